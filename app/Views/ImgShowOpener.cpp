#include "app/Views/ImgShowOpener.h"

#include "app/Common/DaoUtils.h"
#include "app/Views/ImgShowViewController.h"
#include "platform/dispatch/Queue.h"
#include "platform/net/Http.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"

namespace ImgShowOpener {

namespace {

// The full-size pictures are fetched with the picture cache's time-out.
constexpr double kFetchTimeoutSeconds = 20;

bool decodesToPicture(const std::string& url) {
    if (url.empty()) return false;
    platform::net::Request request;
    request.url = url;
    request.timeoutSeconds = kFetchTimeoutSeconds;
    auto response = platform::net::sendSynchronous(request);
    if (response.error) return false;
    return ui::Image::fromBytes(response.body) != nullptr;
}

}  // namespace

std::vector<std::string> decodablePictureURLs(const platform::Value& arrPic) {
    std::vector<std::string> urls;
    if (!arrPic.is_array()) return urls;
    for (const auto& record : arrPic) {
        std::optional<platform::Value> address;
        if (record.is_object() && record.contains("sOrigPic")) address = record["sOrigPic"];
        std::string url = DaoUtils::stringValueFromObj(address, "");
        if (decodesToPicture(url)) urls.push_back(std::move(url));
    }
    return urls;
}

void showPictures(const std::shared_ptr<ui::ViewController>& opener, const platform::Value& arrPic, int64_t index) {
    std::weak_ptr<ui::ViewController> weakOpener = opener;
    platform::dispatch::Queue::global()->async([weakOpener, arrPic, index] {
        auto urls = decodablePictureURLs(arrPic);
        platform::dispatch::Queue::main()->async([weakOpener, urls = std::move(urls), index]() mutable {
            auto from = weakOpener.lock();
            if (!from || urls.empty()) return;
            std::vector<ImgShowItem> items(urls.begin(), urls.end());
            auto browser = std::make_shared<ImgShowViewController>(std::move(items), index);
            from->presentViewController(ui::NavigationController::withRoot(browser), true);
        });
    });
}

}  // namespace ImgShowOpener
