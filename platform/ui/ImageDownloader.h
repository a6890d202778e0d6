#pragma once
// Loading pictures of addresses into image views, with a memory cache shared by the whole app. A
// picture is decoded off the main thread at the size pictures are shown at most (Image's screen
// fit), and kept so, with the bytes it came in as its source (to be decoded again larger, or saved
// as it came).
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
    // A view's load until its picture is on it: downloading, then decoding.
    struct Pending {
        std::weak_ptr<ImageView> view;
        std::string url;
        std::shared_ptr<platform::net::Operation> operation;
        std::function<void(const std::shared_ptr<Image>&)> loaded;
        uint64_t ticket = 0;  // tells this load from a later one of the same view
    };
    // The load's decoded picture (or none), on the main queue: cached and shown unless the load
    // was cancelled or replaced meanwhile.
    void decoded(const ImageView* key, uint64_t ticket, const std::shared_ptr<Image>& image);
    std::unique_ptr<platform::net::RequestQueue> queue_;
    std::map<const ImageView*, Pending> pending_;
    uint64_t lastTicket_ = 0;
    std::map<std::string, std::shared_ptr<Image>> cache_;
};

}  // namespace ui
