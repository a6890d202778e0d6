#pragma once
// Pictures: decoding JPEG and PNG (whole, or to fit the size they are shown at), encoding JPEG at
// a quality and PNG, and scaling with the aspect ratio kept. Pixels are straight (not
// premultiplied) RGBA, row after row.
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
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

// How large a picture decoded to be shown may come out.
struct PictureFit {
    // The largest sides of the result in pixels: a larger picture comes out scaled down to fit,
    // aspect kept, each side rounded up (as scaledBy rounds); one that fits comes out as it is.
    int width = INT_MAX;
    int height = INT_MAX;
    // A picture that its library can only decode whole, at its full size (an interlaced PNG, a
    // JPEG in several scans, a progressive one among them), is refused beyond this many pixels.
    uint64_t mostWholePixels = kMaxPicturePixels;
};

class Picture {
public:
    // Decodes JPEG or PNG bytes (told apart by their signature); null for anything else, for
    // damaged data and for pictures beyond kMaxPicturePixels.
    static std::shared_ptr<Picture> decode(const Bytes& data);
    static std::shared_ptr<Picture> fromFile(const std::string& path);
    // Decodes no more pixels than the fit asks for: a JPEG at the smallest of the library's scales
    // (1/2, 1/4, 1/8) that is still at least the fitted size, then area-averaged to it; a PNG row
    // by row, each row averaged into the result as it comes. Only the rows the next result row
    // needs are held, never the whole picture at its full size (but for the pictures decoded only
    // whole, within the fit's limit). Null as for decode, and beyond the fit's limit.
    static std::shared_ptr<Picture> decodeToFit(const Bytes& data, const PictureFit& fit);
    static std::shared_ptr<Picture> fromFileToFit(const std::string& path, const PictureFit& fit);
    // The width and height in a JPEG or PNG header, read without decoding any pixel; none for
    // anything else or a damaged header. A file is read only as far as its header goes.
    static std::optional<Size> headerSize(const Bytes& data);
    static std::optional<Size> headerSizeOfFile(const std::string& path);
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
