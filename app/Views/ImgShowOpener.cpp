/*
 * Turns a post's picture records into the browser's list of pictures. Each "sOrigPic" address is
 * fetched synchronously and kept only when its data decode to a picture. Each kept address keeps
 * its place among the records, so a tapped record can be mapped to a position in the shortened
 * list. showPictures fetches on a global queue and presents the browser from the main queue;
 * decodablePictureURLs fetches on the calling thread.
 */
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

// An empty address is rejected without a request. Otherwise the call blocks until the response
// arrives or the 20-second time-out passes, and a transport error counts the same as undecodable
// data.
bool decodesToPicture(const std::string& url) {
    if (url.empty()) return false;
    platform::net::Request request;
    request.url = url;
    request.timeoutSeconds = kFetchTimeoutSeconds;
    auto response = platform::net::sendSynchronous(request);
    if (response.error) return false;
    return ui::Image::fromBytesToFit(response.body) != nullptr;
}

// The decodable addresses with their places in the records.
std::vector<std::pair<std::string, int64_t>> decodablePictures(const platform::Value& arrPic) {
    std::vector<std::pair<std::string, int64_t>> found;
    if (!arrPic.is_array()) return found;
    // The place counts every record, including ones that are no object or have no address, so
    // places index the original list. For example, records [good, bad, good] give places 0 and 2.
    int64_t place = 0;
    for (const auto& record : arrPic) {
        std::optional<platform::Value> address;
        if (record.is_object() && record.contains("sOrigPic")) address = record["sOrigPic"];
        std::string url = DaoUtils::stringValueFromObj(address, "");
        if (decodesToPicture(url)) found.emplace_back(std::move(url), place);
        ++place;
    }
    return found;
}

}  // namespace

std::vector<std::string> decodablePictureURLs(const platform::Value& arrPic) {
    std::vector<std::string> urls;
    for (auto& [url, place] : decodablePictures(arrPic)) urls.push_back(std::move(url));
    return urls;
}

// Returns the first list position whose record place is at or after the tap. With places {0, 2,
// 5}: a tap at 2 gives 1, a tap at 3 gives 2 (place 5), and a tap at 6 finds none and falls back
// to the last position, 2. An empty list gives 0.
int64_t startIndex(const std::vector<int64_t>& decodablePlaces, int64_t tapped) {
    for (size_t i = 0; i < decodablePlaces.size(); ++i)
        if (decodablePlaces[i] >= tapped) return int64_t(i);
    return decodablePlaces.empty() ? 0 : int64_t(decodablePlaces.size()) - 1;
}

void showPictures(const std::shared_ptr<ui::ViewController>& opener, const platform::Value& arrPic, int64_t index) {
    // A weak reference, so the pending fetches do not keep the opener alive; if it is gone when
    // they finish, nothing is presented.
    std::weak_ptr<ui::ViewController> weakOpener = opener;
    // The records and index are captured by value because the task may run after the caller's
    // values are gone.
    platform::dispatch::Queue::global()->async([weakOpener, arrPic, index] {
        std::vector<ImgShowItem> items;
        std::vector<int64_t> places;
        for (auto& [url, place] : decodablePictures(arrPic)) {
            items.emplace_back(std::move(url));
            places.push_back(place);
        }
        const int64_t start = startIndex(places, index);
        // The lambda is mutable so that the captured items can be moved into the browser rather
        // than copied.
        platform::dispatch::Queue::main()->async([weakOpener, items = std::move(items), start]() mutable {
            auto from = weakOpener.lock();
            if (!from || items.empty()) return;
            auto browser = std::make_shared<ImgShowViewController>(std::move(items), start);
            from->presentViewController(ui::NavigationController::withRoot(browser), true);
        });
    });
}

}  // namespace ImgShowOpener
