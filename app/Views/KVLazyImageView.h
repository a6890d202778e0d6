#pragma once
// The image view of lists and pages: shows a default picture at once, then the picture of an
// address from the file cache, or downloads it (20 s), decodes it off the main thread no larger
// than the screen (Image's screen fit), caches it as PNG and shows it; reports taps.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

namespace platform::net {
class RequestQueue;
class Operation;
}  // namespace platform::net

class KVLazyImageView;

class KVLazyImageViewSingleClickDelegate {
public:
    virtual ~KVLazyImageViewSingleClickDelegate() = default;
    virtual void imageSingleClick(KVLazyImageView&) {}
    // A downloaded picture is shown and in the cache (not sent for pictures read from the cache).
    virtual void downLoadFinished() {}
};

class KVLazyImageView : public ui::View {
public:
    explicit KVLazyImageView(const ui::Rect& frame = {});
    ~KVLazyImageView() override;

    // The same address again does nothing (unless bIsAgaindown); none shows the default picture.
    void setImageURL(const std::optional<std::string>& url);
    const std::optional<std::string>& imageURL() const { return imageURL_; }
    // Shown at once unless a loaded picture is on show.
    void setDefaultImage(std::shared_ptr<ui::Image> image) {
        defaultImage_ = std::move(image);
        if (!drawFinished_) showDefault();
    }
    // The picture shown while loading and after a failure ("default-image.png" when none is set).
    std::shared_ptr<ui::Image> defaultImage() const;
    std::shared_ptr<ui::ImageView> lazyImageView() const { return lazyImageView_; }
    void setSelDelegate(std::weak_ptr<KVLazyImageViewSingleClickDelegate> d) { selDelegate_ = std::move(d); }
    int64_t nKvIamgeType() const { return nKvIamgeType_; }
    void setNKvIamgeType(int64_t t) { nKvIamgeType_ = t; }
    int64_t nNextImageIndex() const { return nNextImageIndex_; }
    void setNNextImageIndex(int64_t i) { nNextImageIndex_ = i; }
    bool bIsAgaindown() const { return bIsAgaindown_; }
    void setBIsAgaindown(bool b) { bIsAgaindown_ = b; }
    int32_t requestNum() const { return requestNum_; }
    bool drawFinished() const { return drawFinished_; }
    // A download, or the decoding of its picture, is under way.
    bool isDownloading() const { return download_ != nullptr; }

    void startDownload();
    void cancelDownload();
    void reloadImage();
    // The cache file of the address when it exists, else "".
    std::string localImagePath() const;
    bool isLocalImage() const { return !localImagePath().empty(); }
    void clearImage();
    void clearImageBg();
    void singleClick(ui::GestureRecognizer& recognizer);
    virtual void downLoadImageFinished() {}

    // The cache folder ("DefaultImageCaches" in the caches folder) and an address's file in it.
    static std::string cacheFolder();
    static std::string cachePathForURL(const std::string& url);
    static void deleteCatchImagePath(const std::string& url);
    // 32 upper-case hexadecimal digits; none or "" unchanged.
    static std::optional<std::string> md5(const std::optional<std::string>& text);

private:
    // Writes a cache file whole or not at all.
    static void writeCacheFile(const std::string& path, const platform::Bytes& png);
    void showDefault();
    void downloadEnded(const std::string& url, std::optional<platform::Bytes> body);
    void pictureDecoded(const std::string& url, const std::shared_ptr<ui::Image>& image);
    std::shared_ptr<ui::ImageView> lazyImageView_;
    std::optional<std::string> imageURL_;
    std::shared_ptr<ui::Image> defaultImage_;
    std::weak_ptr<KVLazyImageViewSingleClickDelegate> selDelegate_;
    std::unique_ptr<platform::net::RequestQueue> requests_;
    std::shared_ptr<platform::net::Operation> download_;
    int32_t requestNum_ = 0;
    bool drawFinished_ = false, loadFail_ = false, bIsAgaindown_ = false;
    int64_t nKvIamgeType_ = 0, nNextImageIndex_ = 0;
};
