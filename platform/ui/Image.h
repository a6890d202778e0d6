#pragma once
// Pictures: decoded RGBA pixels (a media picture), their size in points, their resource name, and
// cap insets.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/Geometry.h"

namespace platform::media {
class Picture;
struct PictureFit;
}  // namespace platform::media

namespace ui {

// What a picture decoded to fit was decoded from, so that it can be decoded again at another size
// and kept as it came: the bytes (shared by the pictures decoded from them, never copied again) or
// the file, and the whole picture's size in pixels from its header.
struct ImageSource {
    std::shared_ptr<const platform::Bytes> bytes;
    std::string path;
    Size pixelSize;
    // The bytes as they came (the file read again); none when the file cannot be read any more.
    std::optional<platform::Bytes> data() const;
};

class Image {
public:
    // The app's picture of that name from the resource folder (PNG or JPEG, "@2x" preferred),
    // cached; null when there is no such picture. "name.png" and "name" find the same file.
    static std::shared_ptr<Image> named(const std::string& name);
    static std::shared_ptr<Image> fromFile(const std::string& path);
    // Decodes PNG or JPEG bytes; null for anything else or damaged data.
    static std::shared_ptr<Image> fromBytes(const platform::Bytes& data, double scale = 1);

    // Pictures from the network or a peer are decoded at the size they are shown, never whole:
    // within `points` at the screen's scale, aspect kept; by default within a square of the
    // screen's longer side, the most at which a picture is shown (1136 pixels on the 320 x 568
    // point screen at scale 2). A picture that can be decoded only whole at its full size is
    // refused beyond kWholeDecodeScreens times the screen's pixels. At scale 1; may run off the
    // main thread. The picture keeps its source (the file's path, or the bytes themselves for as
    // long as it lives), to be decoded again larger or kept as it came.
    static constexpr int kWholeDecodeScreens = 8;
    static platform::media::PictureFit fitWithin(Size points);
    static platform::media::PictureFit screenFit();
    static std::shared_ptr<Image> fromBytesToFit(const platform::Bytes& data);
    static std::shared_ptr<Image> fromBytesToFit(const platform::Bytes& data, const platform::media::PictureFit& fit);
    static std::shared_ptr<Image> fromFileToFit(const std::string& path);
    static std::shared_ptr<Image> fromFileToFit(const std::string& path, const platform::media::PictureFit& fit);
    // The source's picture decoded to the fit (the source kept); null for a source that does not
    // decode.
    static std::shared_ptr<Image> fromSourceToFit(const std::shared_ptr<const ImageSource>& source,
                                                  const platform::media::PictureFit& fit);
    // fromSourceToFit on a global queue; `done` gets the picture (null for none) on the main queue.
    static void decodeToFitOffMain(std::shared_ptr<const ImageSource> source, platform::media::PictureFit fit,
                                   std::function<void(std::shared_ptr<Image>)> done);
    // The size a picture's header gives, in points at scale 1, no pixel decoded; zero for bytes
    // that are no picture.
    static Size sizeInHeader(const platform::Bytes& data);
    // fromBytesToFit on a global queue; `done` gets the picture (null for none) on the main queue.
    static void decodeToFitOffMain(platform::Bytes data, std::function<void(std::shared_ptr<Image>)> done);
    // Straight (not premultiplied) RGBA, row after row.
    static std::shared_ptr<Image> fromPixels(int width, int height, std::vector<uint8_t> rgba, double scale = 1);

    // A generated stand-in for a picture resource that is not there: grey pixels of that size,
    // drawn by the renderer as a grey box with its name. `named` answers one for a missing name
    // only while placeholders are on (the interactive window turns them on); otherwise a missing
    // name answers none.
    static std::shared_ptr<Image> placeholder(const std::string& name, Size size = {30, 30});
    static void setPlaceholdersForMissing(bool on);
    bool isPlaceholder() const { return placeholder_; }

    static void setResourceDirectory(const std::string& dir);
    static std::string resourceDirectory();
    static void clearCache();

    Size size() const { return {pixelWidth() / scale_, pixelHeight() / scale_}; }
    int pixelWidth() const;
    int pixelHeight() const;
    double scale() const { return scale_; }
    const std::vector<uint8_t>& pixels() const;
    const std::shared_ptr<const platform::media::Picture>& picture() const { return picture_; }
    // What the picture was decoded from when it was decoded to fit; null for other pictures.
    const std::shared_ptr<const ImageSource>& source() const { return source_; }
    // RGBA of one pixel.
    std::array<uint8_t, 4> pixel(int x, int y) const;
    const std::string& name() const { return name_; }

    const EdgeInsets& capInsets() const { return capInsets_; }
    bool isResizable() const { return resizable_; }
    std::shared_ptr<Image> resizable(const EdgeInsets& capInsets) const;
    // The older form: the cap widths and the middle pixel stretch.
    std::shared_ptr<Image> stretchable(double leftCapWidth, double topCapHeight) const;

    // The picture drawn stretched into exactly `size` points at scale 1 (aspect not kept).
    std::shared_ptr<Image> scaledTo(Size size) const;
    // The pixels inside the rectangle (in pixels, cut to the picture) as a new picture at scale 1;
    // null when nothing is left.
    std::shared_ptr<Image> cropped(int x, int y, int width, int height) const;
    // JPEG at quality 0..1 (opaque: transparent pixels come out black); PNG keeps alpha.
    platform::Bytes jpegData(double quality) const;
    platform::Bytes pngData() const;

private:
    static std::shared_ptr<Image> wrap(std::shared_ptr<const platform::media::Picture> picture, double scale);
    // Null for bytes whose header names no picture.
    static std::shared_ptr<const ImageSource> sourceOfBytes(std::shared_ptr<const platform::Bytes> data);
    std::shared_ptr<const platform::media::Picture> picture_;  // shared by copies (cap insets)
    std::shared_ptr<const ImageSource> source_;
    double scale_ = 1;
    std::string name_;
    EdgeInsets capInsets_;
    bool resizable_ = false;
    bool placeholder_ = false;
};

}  // namespace ui
