/*
 * Loads, caches and derives pictures. Named resources are looked up in a resource folder behind a
 * mutex-guarded cache keyed by the name as given. Files and bytes are decoded at a given scale,
 * and pictures meant to fit are decoded to a bound computed from the screen, keeping their source
 * so they can be decoded again later. The decoders all end in wrap, and copies made by resizable
 * share the underlying media picture. Changing the resource folder or the placeholder switch
 * empties the cache, so pictures resolved under the old settings are not served again.
 */
#include "platform/ui/Image.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/HomeFolder.h"
#include "platform/foundation/Resources.h"
#include "platform/media/Picture.h"
#include "platform/ui/View.h"

namespace ui {

namespace {

// Guards cache, resourceDir and placeholdersForMissing; it is held only briefly, never while files
// are read or decoded.
std::mutex cacheMutex;
// Keyed by the name exactly as passed to named, so "back" and "back.png" are separate entries
// holding separately loaded pictures.
std::map<std::string, std::shared_ptr<Image>> cache;
std::string resourceDir;
bool placeholdersForMissing = false;

// Reads the whole file and gives nullopt only when it cannot be opened; an empty file yields empty
// bytes.
std::optional<platform::Bytes> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return platform::Bytes(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

void Image::setResourceDirectory(const std::string& dir) {
    std::lock_guard lock(cacheMutex);
    resourceDir = dir;
    cache.clear();
}

std::string Image::resourceDirectory() {
    std::lock_guard lock(cacheMutex);
    // An empty folder means none has been chosen yet: the default resource path for images is
    // filled in lazily, so setResourceDirectory("") restores the default on the next call.
    if (resourceDir.empty()) resourceDir = platform::resourcePath("images");
    return resourceDir;
}

std::shared_ptr<Image> Image::placeholder(const std::string& name, Size size) {
    // Rounds the point size to whole pixels at scale 1, at least 1 x 1; the default 30 x 30 gives
    // 3600 RGBA bytes.
    int w = std::max(1, int(std::lround(size.width))), h = std::max(1, int(std::lround(size.height)));
    std::vector<uint8_t> grey(size_t(w) * size_t(h) * 4, 0xC8);
    // Every fourth byte is alpha and is set opaque, leaving the three colour bytes grey.
    for (size_t i = 3; i < grey.size(); i += 4) grey[i] = 0xFF;
    auto img = fromPixels(w, h, std::move(grey));
    img->name_ = name;
    img->placeholder_ = true;
    return img;
}

void Image::setPlaceholdersForMissing(bool on) {
    std::lock_guard lock(cacheMutex);
    placeholdersForMissing = on;
    cache.clear();
}

void Image::clearCache() {
    std::lock_guard lock(cacheMutex);
    cache.clear();
}

std::shared_ptr<Image> Image::named(const std::string& name) {
    // An empty name is never looked up or cached.
    if (name.empty()) return nullptr;
    {
        std::lock_guard lock(cacheMutex);
        // The lock is dropped before the files are read, so two callers missing at the same time
        // may both load; the one that stores last wins.
        if (auto it = cache.find(name); it != cache.end()) return it->second;
    }
    std::filesystem::path dir = resourceDirectory();
    std::filesystem::path given(name);
    std::string stem = given.stem().string(), ext = given.extension().string();
    if (ext != ".png" && ext != ".jpg" && ext != ".jpeg") {
        stem = given.filename().string();
        ext.clear();
    }
    std::filesystem::path base = dir / given.parent_path();
    std::vector<std::string> exts =
        ext.empty() ? std::vector<std::string>{".png", ".jpg", ".jpeg"} : std::vector<std::string>{ext};
    std::shared_ptr<Image> found;
    for (const char* suffix : {"@2x", ""}) {
        // An empty resource folder finds nothing, leading straight to the placeholder or null.
        if (dir.empty()) break;
        for (auto& e : exts) {
            if (auto bytes = readFile(base / (stem + suffix + e))) {
                // A "@2x" file is taken at scale 2, so its size in points is half its pixels; a
                // file that reads but fails to decode falls through to the next candidate.
                found = fromBytes(*bytes, *suffix ? 2 : 1);
                if (found) break;
            }
        }
        if (found) break;
    }
    // The placeholder switch is read under the lock. While placeholders are off, a missing picture
    // is not cached, so it is looked for again on each call.
    if (!found) {
        bool standIn;
        {
            std::lock_guard lock(cacheMutex);
            standIn = placeholdersForMissing;
        }
        if (!standIn) return nullptr;
        found = placeholder(name);
    }
    // The cached picture carries the name as asked for, not the name of the file found.
    found->name_ = name;
    std::lock_guard lock(cacheMutex);
    cache[name] = found;
    return found;
}

std::shared_ptr<Image> Image::fromFile(const std::string& path) {
    auto bytes = readFile(path);
    if (!bytes) return nullptr;
    // The scale comes from "@2x." anywhere in the path, including in a folder name.
    double scale = path.find("@2x.") != std::string::npos ? 2 : 1;
    return fromBytes(*bytes, scale);
}

std::shared_ptr<Image> Image::wrap(std::shared_ptr<const platform::media::Picture> picture, double scale) {
    // Every decoder ends here: a failed decode (null picture) or a non-positive scale yields null
    // rather than an empty Image.
    if (!picture || scale <= 0) return nullptr;
    auto img = std::make_shared<Image>();
    img->picture_ = std::move(picture);
    img->scale_ = scale;
    return img;
}

std::shared_ptr<Image> Image::fromBytes(const platform::Bytes& data, double scale) {
    return wrap(platform::media::Picture::decode(data), scale);
}

platform::media::PictureFit Image::fitWithin(Size points) {
    const Rect screen = Screen::bounds();
    const double scale = Screen::scale();
    // Converts points to device pixels, rounded up and kept between 1 and INT_MAX, so a zero or
    // huge size still gives a valid bound.
    auto pixels = [scale](double side) { return int(std::clamp(std::ceil(side * scale), 1.0, double(INT_MAX))); };
    // The third field is the pixel budget for whole decodes: on a 320 x 568 screen at scale 2 it
    // is 8 x 320 x 568 x 4 = 5,816,320 pixels.
    return {pixels(points.width), pixels(points.height),
            uint64_t(kWholeDecodeScreens * screen.width() * screen.height() * scale * scale)};
}

platform::media::PictureFit Image::screenFit() {
    const Rect screen = Screen::bounds();
    // A square of the longer side, so the picture fits whichever way it is turned: 568 points
    // gives 1136 pixels at scale 2.
    const double longer = std::max(screen.width(), screen.height());
    return fitWithin({longer, longer});
}

std::shared_ptr<Image> Image::fromBytesToFit(const platform::Bytes& data) { return fromBytesToFit(data, screenFit()); }

std::shared_ptr<Image> Image::fromBytesToFit(const platform::Bytes& data, const platform::media::PictureFit& fit) {
    // The bytes are copied once into shared storage, which the source and every picture decoded
    // from it then share.
    return fromSourceToFit(sourceOfBytes(std::make_shared<const platform::Bytes>(data)), fit);
}

std::shared_ptr<const ImageSource> Image::sourceOfBytes(std::shared_ptr<const platform::Bytes> data) {
    auto size = platform::media::Picture::headerSize(*data);
    // Only the header is read. Bytes with no readable header give a null source, for which
    // fromSourceToFit returns null.
    if (!size) return nullptr;
    return std::make_shared<const ImageSource>(ImageSource{std::move(data), {}, {size->width, size->height}});
}

Size Image::sizeInHeader(const platform::Bytes& data) {
    auto size = platform::media::Picture::headerSize(data);
    return size ? Size{double(size->width), double(size->height)} : Size{};
}

std::shared_ptr<Image> Image::fromFileToFit(const std::string& path) { return fromFileToFit(path, screenFit()); }

std::shared_ptr<Image> Image::fromFileToFit(const std::string& path, const platform::media::PictureFit& fit) {
    auto size = platform::media::Picture::headerSizeOfFile(path);
    // Only the file's header is read now; the pixels are read when the picture is decoded, and
    // again each time the source is decoded later.
    if (!size) return nullptr;
    return fromSourceToFit(std::make_shared<const ImageSource>(ImageSource{nullptr, path, {size->width, size->height}}),
                           fit);
}

std::shared_ptr<Image> Image::fromSourceToFit(const std::shared_ptr<const ImageSource>& source,
                                              const platform::media::PictureFit& fit) {
    if (!source) return nullptr;
    // Bytes take precedence over the path. The result is at scale 1 because the fit is already
    // given in device pixels.
    auto image = wrap(source->bytes ? platform::media::Picture::decodeToFit(*source->bytes, fit)
                                    : platform::media::Picture::fromFileToFit(source->path, fit),
                      1);
    // The source is attached only on success, so a later, larger decode can start from it.
    if (image) image->source_ = source;
    return image;
}

void Image::decodeToFitOffMain(std::shared_ptr<const ImageSource> source, platform::media::PictureFit fit,
                               std::function<void(std::shared_ptr<Image>)> done) {
    platform::dispatch::Queue::global()->async([source = std::move(source), fit, done = std::move(done)] {
        auto image = fromSourceToFit(source, fit);
        // The hop to the main queue happens for a null result too, so done runs on the main queue
        // either way.
        platform::dispatch::Queue::main()->async([done, image] { done(image); });
    });
}

void Image::decodeToFitOffMain(platform::Bytes data, std::function<void(std::shared_ptr<Image>)> done) {
    decodeToFitOffMain(sourceOfBytes(std::make_shared<const platform::Bytes>(std::move(data))), screenFit(),
                       std::move(done));
}

std::optional<platform::Bytes> ImageSource::data() const {
    // Copies the shared bytes; a file source is read afresh, so it reflects the file as it is now.
    if (bytes) return *bytes;
    return platform::readFileBytes(path);
}

std::shared_ptr<Image> Image::fromPixels(int width, int height, std::vector<uint8_t> rgba, double scale) {
    return wrap(platform::media::Picture::fromPixels(width, height, std::move(rgba)), scale);
}

int Image::pixelWidth() const { return picture_ ? picture_->width() : 0; }
int Image::pixelHeight() const { return picture_ ? picture_->height() : 0; }

const std::vector<uint8_t>& Image::pixels() const {
    // A static empty vector, so the returned reference stays valid when there is no picture.
    static const std::vector<uint8_t> none;
    return picture_ ? picture_->pixels() : none;
}

std::array<uint8_t, 4> Image::pixel(int x, int y) const {
    // A point outside the picture, including any point when there is no picture (width and height
    // 0), yields transparent black.
    if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return {0, 0, 0, 0};
    // Rows are packed RGBA: in a 10-pixel-wide picture, pixel (3, 2) starts at byte (2 x 10 + 3) x
    // 4 = 92.
    const uint8_t* p = &pixels()[(size_t(y) * size_t(pixelWidth()) + size_t(x)) * 4];
    return {p[0], p[1], p[2], p[3]};
}

std::shared_ptr<Image> Image::resizable(const EdgeInsets& capInsets) const {
    // A copy of the whole Image: picture, source, scale and name travel with it, and only the caps
    // change.
    auto img = std::make_shared<Image>(*this);
    img->capInsets_ = capInsets;
    img->resizable_ = true;
    return img;
}

std::shared_ptr<Image> Image::stretchable(double leftCapWidth, double topCapHeight) const {
    Size s = size();
    // The right cap takes all but the left cap and one middle pixel: a width of 20 with a left cap
    // of 9 gives a right cap of 10. A zero cap leaves that axis without caps.
    double right = leftCapWidth > 0 ? std::max(0.0, s.width - leftCapWidth - 1) : 0;
    double bottom = topCapHeight > 0 ? std::max(0.0, s.height - topCapHeight - 1) : 0;
    return resizable({topCapHeight, leftCapWidth, bottom, right});
}

std::shared_ptr<Image> Image::scaledTo(Size size) const {
    // Rounds to whole pixels. The result is at scale 1, so its size in points is the size asked
    // for, rounded.
    int w = int(std::lround(size.width)), h = int(std::lround(size.height));
    if (!picture_ || w <= 0 || h <= 0) return nullptr;
    return wrap(picture_->scaledTo(w, h), 1);
}

std::shared_ptr<Image> Image::cropped(int x, int y, int width, int height) const {
    int pw = pixelWidth(), ph = pixelHeight();
    // Clamping the origin first and then the extent cuts the rectangle to the picture: cropped(90,
    // 70, 20, 20) on a 100 x 80 picture gives a 10 x 10 picture from (90, 70). A rectangle wholly
    // outside, or one with a negative extent, ends up empty and yields null.
    x = std::clamp(x, 0, pw);
    y = std::clamp(y, 0, ph);
    width = std::clamp(width, 0, pw - x);
    height = std::clamp(height, 0, ph - y);
    if (!picture_ || width == 0 || height == 0) return nullptr;
    const auto& src = pixels();
    std::vector<uint8_t> out(size_t(width) * size_t(height) * 4);
    // Copies row by row, reading with the source stride pw and writing with the output stride
    // width.
    for (int row = 0; row < height; ++row)
        std::copy_n(src.begin() + (ptrdiff_t(y + row) * pw + x) * 4, size_t(width) * 4,
                    out.begin() + ptrdiff_t(row) * width * 4);
    // The new picture has scale 1 and carries no name, source or caps.
    return fromPixels(width, height, std::move(out));
}

platform::Bytes Image::jpegData(double quality) const {
    // No picture gives empty bytes, for JPEG and PNG alike.
    return picture_ ? picture_->jpegData(quality) : platform::Bytes();
}

platform::Bytes Image::pngData() const { return picture_ ? picture_->pngData() : platform::Bytes(); }

}  // namespace ui
