/*
 * Routes a view's picture request through the shared memory cache, the network request queue and
 * an off-main decode, keyed per view by its pointer. Each request gets a fresh ticket stored in
 * pending_. Both the response callback and decoded compare that ticket, so a load that was
 * cancelled, or replaced by a later call for the same view, is dropped silently.
 */
#include "platform/ui/ImageDownloader.h"

#include "platform/net/RequestQueue.h"

namespace ui {

ImageDownloader& ImageDownloader::shared() {
    static auto* downloader = new ImageDownloader;  // lives as long as the process
    return *downloader;
}

ImageDownloader::ImageDownloader() : queue_(std::make_unique<platform::net::RequestQueue>(4)) {}

void ImageDownloader::cancel(const ImageView* view) {
    auto it = pending_.find(view);
    if (it == pending_.end()) return;
    // Stops the download if it is still running; erasing the entry also makes any decode already
    // under way find nothing.
    if (it->second.operation) it->second.operation->cancel();
    pending_.erase(it);
}

std::shared_ptr<Image> ImageDownloader::cachedImage(const std::string& url) const {
    auto it = cache_.find(url);
    return it == cache_.end() ? nullptr : it->second;
}

void ImageDownloader::setImageWithURL(const std::shared_ptr<ImageView>& view, const std::string& url,
                                      std::shared_ptr<Image> placeholder,
                                      std::function<void(const std::shared_ptr<Image>&)> loaded) {
    if (!view) return;
    cancel(view.get());
    // A cache hit shows the picture and calls loaded at once, without any request.
    if (auto cached = cachedImage(url)) {
        view->setImage(cached);
        if (loaded) loaded(cached);
        return;
    }
    // Even a null placeholder is set, which clears the view's previous picture.
    view->setImage(std::move(placeholder));
    if (url.empty()) return;
    platform::net::Request request;
    request.url = url;
    request.timeoutSeconds = 30;
    const ImageView* key = view.get();
    const uint64_t ticket = ++lastTicket_;
    auto operation = queue_->add(request, [this, key, ticket](const platform::net::Response& response) {
        auto it = pending_.find(key);
        if (it == pending_.end() || it->second.ticket != ticket) return;
        // A failed download or an error status ends the load and leaves the placeholder; loaded is
        // not called.
        if (response.error || response.status >= 400) {
            pending_.erase(it);
            return;
        }
        Image::decodeToFitOffMain(response.body,
                                  [this, key, ticket](std::shared_ptr<Image> image) { decoded(key, ticket, image); });
    });
    // Stored after add. The view is held only weakly, so the load does not keep it alive.
    pending_[key] = {view, url, operation, std::move(loaded), ticket};
}

void ImageDownloader::decoded(const ImageView* key, uint64_t ticket, const std::shared_ptr<Image>& image) {
    auto it = pending_.find(key);
    if (it == pending_.end() || it->second.ticket != ticket) return;
    Pending load = std::move(it->second);
    pending_.erase(it);
    // Undecodable data leaves the placeholder. If the view is gone by now, the picture is still
    // cached.
    if (!image) return;
    cache_[load.url] = image;
    auto target = load.view.lock();
    if (!target) return;
    target->setImage(image);
    if (load.loaded) load.loaded(image);
}

}  // namespace ui
