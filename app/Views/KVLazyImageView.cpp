#include "app/Views/KVLazyImageView.h"

#include <filesystem>

#include "app/Common/Utility.h"
#include "platform/foundation/HomeFolder.h"
#include "platform/net/RequestQueue.h"

KVLazyImageView::KVLazyImageView(const ui::Rect& frame)
    : ui::View(frame), requests_(std::make_unique<platform::net::RequestQueue>(1)) {
    lazyImageView_ = std::make_shared<ui::ImageView>(bounds());
    lazyImageView_->setContentMode(ui::ContentMode::ScaleAspectFill);
    addSubview(lazyImageView_);
    setBackgroundColor(ui::Color::clearColor());
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    // The recogniser lives in the view and reaches it through its view, never past it.
    tap->addTarget(std::weak_ptr<void>(tap), [](ui::GestureRecognizer& g) {
        if (auto v = std::dynamic_pointer_cast<KVLazyImageView>(g.view())) v->singleClick(g);
    });
    addGestureRecognizer(tap);
}

KVLazyImageView::~KVLazyImageView() = default;  // the queue cancels a running download

std::shared_ptr<ui::Image> KVLazyImageView::defaultImage() const {
    return defaultImage_ ? defaultImage_ : Utility::getImageFromNamed("default-image.png");
}

void KVLazyImageView::showDefault() { lazyImageView_->setImage(defaultImage()); }

std::optional<std::string> KVLazyImageView::md5(const std::optional<std::string>& text) { return Utility::md5(text); }

std::string KVLazyImageView::cacheFolder() {
    return (std::filesystem::path(platform::cachesPath()) / "DefaultImageCaches").string();
}

std::string KVLazyImageView::cachePathForURL(const std::string& url) {
    return (std::filesystem::path(cacheFolder()) / (md5(url).value_or("") + ".png")).string();
}

std::string KVLazyImageView::localImagePath() const {
    if (!imageURL_ || imageURL_->empty()) return "";
    std::string path = cachePathForURL(*imageURL_);
    std::error_code ec;
    return std::filesystem::exists(path, ec) ? path : "";
}

void KVLazyImageView::deleteCatchImagePath(const std::string& url) {
    std::error_code ec;
    std::filesystem::remove(cachePathForURL(url), ec);
}

void KVLazyImageView::writeCacheFile(const std::string& path, const platform::Bytes& png) {
    // Written aside and renamed over the file, so that a reader never sees half a picture.
    platform::makePrivateFolder(cacheFolder());
    platform::writeFileAtomically(path, png);
}

void KVLazyImageView::setImageURL(const std::optional<std::string>& url) {
    if (url == imageURL_ && !bIsAgaindown_) return;
    imageURL_ = url;
    if (!url) {
        drawFinished_ = false;
        showDefault();
        return;
    }
    drawFinished_ = false;
    cancelDownload();
    startDownload();
}

void KVLazyImageView::cancelDownload() {
    if (download_) download_->cancel();
    download_.reset();
}

void KVLazyImageView::reloadImage() {
    drawFinished_ = false;
    cancelDownload();
    startDownload();
}

void KVLazyImageView::startDownload() {
    if (!imageURL_) {
        showDefault();
        return;
    }
    if (drawFinished_) return;
    if (auto path = localImagePath(); !path.empty()) {
        if (auto image = ui::Image::fromFileToFit(path)) {
            lazyImageView_->setImage(image);
            downLoadImageFinished();
            drawFinished_ = true;
            return;
        }
        // A torn or foreign file is a miss: drop it so that the download below replaces it.
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    showDefault();
    if (requestNum_ > 2 || download_) return;
    platform::net::Request request;
    request.url = *imageURL_;
    request.timeoutSeconds = 20;
    request.reuseConnection = true;
    std::weak_ptr<ui::View> weak = self();
    download_ = requests_->add(request, [weak, url = *imageURL_](const platform::net::Response& response) {
        auto view = std::static_pointer_cast<KVLazyImageView>(weak.lock());
        if (!view) return;
        if (response.error)
            view->downloadEnded(url, std::nullopt);
        else
            view->downloadEnded(url, response.body);
    });
}

void KVLazyImageView::downloadEnded(const std::string& url, std::optional<platform::Bytes> body) {
    if (!body) {
        download_.reset();
        showDefault();
        ++requestNum_;
        return;
    }
    // Decoded off the main thread; the download is under way until its picture is decoded, and a
    // picture of a download cancelled meanwhile is dropped.
    std::weak_ptr<ui::View> weak = self();
    ui::Image::decodeToFitOffMain(std::move(*body), [weak, url, load = download_](std::shared_ptr<ui::Image> image) {
        auto view = std::static_pointer_cast<KVLazyImageView>(weak.lock());
        if (view && view->download_ == load) view->pictureDecoded(url, image);
    });
}

void KVLazyImageView::pictureDecoded(const std::string& url, const std::shared_ptr<ui::Image>& image) {
    download_.reset();
    // The address may have been cleared meanwhile: the picture is then cached under its own
    // address but not shown, since the view no longer stands for it.
    const bool current = imageURL_ == url;
    // A picture beyond the decoder's pixel limit is no picture here; a large one is kept only as
    // large as it can be shown.
    if (image) {
        writeCacheFile(cachePathForURL(url), image->pngData());
        if (current) {
            lazyImageView_->setImage(image);
            downLoadImageFinished();
            // The picture's own size is known now (and cached): a list sized by it may lay out again.
            if (auto delegate = selDelegate_.lock()) delegate->downLoadFinished();
        }
    } else if (current) {
        showDefault();
    }
    drawFinished_ = true;
}

void KVLazyImageView::clearImage() {
    if (lazyImageView_) showDefault();
}

void KVLazyImageView::clearImageBg() {
    for (auto& v : subviews())
        if (v->tag() == 999) {
            v->removeFromSuperview();
            return;
        }
}

void KVLazyImageView::singleClick(ui::GestureRecognizer&) {
    auto keep = weak_from_this().lock();
    if (auto d = selDelegate_.lock()) d->imageSingleClick(*this);
}
