#pragma once
// Pictures: decoding JPEG and PNG, encoding JPEG at a quality and PNG, and scaling with the
// aspect ratio kept. Pixels are straight (not premultiplied) RGBA, row after row.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace platform::media {

struct Size {
    double width = 0;
    double height = 0;
};

// Pictures larger than this many pixels (40 megapixels) are refused when decoding, before their
// pixels are allocated, and when scaling, so a small file cannot claim hundreds of megabytes.
inline constexpr uint64_t kMaxPicturePixels = 40'000'000;

class Picture {
public:
    // Decodes JPEG or PNG bytes (told apart by their signature); null for anything else, for
    // damaged data and for pictures beyond kMaxPicturePixels.
    static std::shared_ptr<Picture> decode(const Bytes& data);
    static std::shared_ptr<Picture> fromFile(const std::string& path);
    // Null when the pixel count does not match width x height x 4 or a side is not positive.
    static std::shared_ptr<Picture> fromPixels(int width, int height, std::vector<uint8_t> rgba);

    int width() const { return width_; }
    int height() const { return height_; }
    Size size() const { return {double(width_), double(height_)}; }
    const std::vector<uint8_t>& pixels() const { return pixels_; }

    // The picture resized to its size times `factor`, each side rounded up to a whole pixel (at
    // least one); the colours are area-averaged. Null for a factor that is not positive or for a
    // result beyond kMaxPicturePixels.
    std::shared_ptr<Picture> scaledBy(double factor) const;
    // The picture resized to exactly width x height, area-averaged. Null for a side below 1 or a
    // result beyond kMaxPicturePixels.
    std::shared_ptr<Picture> scaledTo(int width, int height) const;

    // JPEG at quality 0..1 (transparent pixels are flattened onto black); empty on failure.
    Bytes jpegData(double quality) const;
    // PNG keeps the alpha channel; empty on failure.
    Bytes pngData() const;

private:
    Picture(int width, int height, std::vector<uint8_t> rgba);

    int width_ = 0, height_ = 0;
    std::vector<uint8_t> pixels_;
};

}  // namespace platform::media
