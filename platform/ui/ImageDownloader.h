#pragma once
// Loading pictures of addresses into image views, with a memory cache shared by the whole app (a
// picture larger than the screen is kept scaled down to it).
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/ui/ImageView.h"

namespace platform::net {
class RequestQueue;
class Operation;
}  // namespace platform::net

namespace ui {

class ImageDownloader {
public:
    static ImageDownloader& shared();

    // Shows the placeholder at once, then the address's picture: from the cache, else when its
    // download ends (a failed or undecodable download leaves the placeholder). A later call for the
    // same view replaces the earlier one. `loaded` runs once the address's picture is on the view.
    void setImageWithURL(const std::shared_ptr<ImageView>& view, const std::string& url,
                         std::shared_ptr<Image> placeholder = nullptr,
                         std::function<void(const std::shared_ptr<Image>&)> loaded = nullptr);
    void cancel(const ImageView* view);
    std::shared_ptr<Image> cachedImage(const std::string& url) const;
    // Puts a picture the app already holds into the cache under an address of its own choosing.
    void setCachedImage(const std::string& url, std::shared_ptr<Image> image) { cache_[url] = std::move(image); }
    void clearMemory() { cache_.clear(); }
    size_t pendingCount() const { return pending_.size(); }

private:
    ImageDownloader();
    struct Pending {
        std::weak_ptr<ImageView> view;
        std::string url;
        std::shared_ptr<platform::net::Operation> operation;
    };
    std::unique_ptr<platform::net::RequestQueue> queue_;
    std::map<const ImageView*, Pending> pending_;
    std::map<std::string, std::shared_ptr<Image>> cache_;
};

}  // namespace ui
