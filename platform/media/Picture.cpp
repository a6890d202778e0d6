#include "platform/media/Picture.h"

#include <png.h>
#include <turbojpeg.h>

#include <csetjmp>
#include <cstdio>
// The decompressor's own interface, for its scales, its rows one at a time and its scan count.
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

#include "platform/foundation/HomeFolder.h"

namespace platform::media {
namespace {

bool withinLimit(uint64_t width, uint64_t height) {
    return width > 0 && height > 0 && width * height <= kMaxPicturePixels;
}

// One side scaled by a factor, rounded up, but a product that misses a whole number only by
// floating-point noise stays it; at least one pixel.
double scaledSide(int length, double factor) { return std::max(1.0, std::ceil(length * factor - 1e-3)); }

// The size a picture comes out at under the fit.
std::pair<int, int> fittedSize(int width, int height, const PictureFit& fit) {
    if (width <= fit.width && height <= fit.height) return {width, height};
    const double factor = std::min(double(std::max(fit.width, 1)) / width, double(std::max(fit.height, 1)) / height);
    return {int(scaledSide(width, factor)), int(scaledSide(height, factor))};
}

// One side of an area-averaging resize: every target pixel takes the source pixels its span
// covers, each weighted by how much of it lies inside the span.
struct Span {
    int first = 0;
    std::vector<float> weights;
    int last() const { return first + int(weights.size()) - 1; }
};

std::vector<Span> spans(int source, int target) {
    std::vector<Span> result(static_cast<size_t>(target));
    double step = double(source) / target;
    for (int t = 0; t < target; ++t) {
        double start = t * step, end = std::min(double(source), (t + 1) * step);
        auto& span = result[size_t(t)];
        span.first = std::min(int(std::floor(start)), source - 1);
        int last = std::max(span.first, std::min(int(std::ceil(end)) - 1, source - 1));
        double total = 0;
        for (int s = span.first; s <= last; ++s) {
            double w = std::min(end, s + 1.0) - std::max(start, double(s));
            span.weights.push_back(float(std::max(w, 0.0)));
            total += std::max(w, 0.0);
        }
        if (total <= 0)
            span.weights.assign(span.weights.size(), 1.0f / float(span.weights.size()));
        else
            for (auto& w : span.weights) w = float(w / total);
    }
    return result;
}

// Resizes straight RGBA fed one row at a time, top to bottom, area-averaged with premultiplied
// alpha (transparent pixels lend no colour to their neighbours). It holds the result and the
// source rows, averaged across, that result rows still to come need: never the whole source.
class RowScaler {
public:
    RowScaler(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight)
        : sourceWidth_(sourceWidth),
          sourceHeight_(sourceHeight),
          targetWidth_(targetWidth),
          targetHeight_(targetHeight),
          out_(size_t(targetWidth) * size_t(targetHeight) * 4) {
        if (!copies()) {
            columns_ = spans(sourceWidth, targetWidth);
            rows_ = spans(sourceHeight, targetHeight);
        }
    }

    void add(const uint8_t* row) {
        const int y = added_++;
        if (y >= sourceHeight_) return;
        if (copies()) {
            std::memcpy(&out_[size_t(y) * size_t(targetWidth_) * 4], row, size_t(targetWidth_) * 4);
            return;
        }
        held_.push_back(across(row));
        while (done_ < targetHeight_ && rows_[size_t(done_)].last() == y) emit(done_++);
        const int needed = done_ < targetHeight_ ? rows_[size_t(done_)].first : y + 1;
        for (; firstHeld_ < needed && !held_.empty(); ++firstHeld_) held_.pop_front();
    }

    // The result once every source row came; null before.
    std::shared_ptr<Picture> finish() {
        if (added_ < sourceHeight_) return nullptr;
        return Picture::fromPixels(targetWidth_, targetHeight_, std::move(out_));
    }

private:
    bool copies() const { return sourceWidth_ == targetWidth_ && sourceHeight_ == targetHeight_; }

    // The row averaged across to the target width, premultiplied.
    std::vector<float> across(const uint8_t* row) const {
        std::vector<float> sums(size_t(targetWidth_) * 4);
        for (int x = 0; x < targetWidth_; ++x) {
            float* sum = &sums[size_t(x) * 4];
            const Span& span = columns_[size_t(x)];
            for (size_t k = 0; k < span.weights.size(); ++k) {
                const uint8_t* p = row + size_t(span.first + int(k)) * 4;
                float alpha = p[3] / 255.0f, w = span.weights[k];
                for (int c = 0; c < 3; ++c) sum[c] += w * p[c] * alpha;
                sum[3] += w * p[3];
            }
        }
        return sums;
    }

    // Result row y averaged down from the held rows its span covers.
    void emit(int y) {
        const Span& span = rows_[size_t(y)];
        for (int x = 0; x < targetWidth_; ++x) {
            float sum[4] = {};
            for (size_t k = 0; k < span.weights.size(); ++k) {
                const float* p = &held_[size_t(span.first + int(k) - firstHeld_)][size_t(x) * 4];
                for (int c = 0; c < 4; ++c) sum[c] += span.weights[k] * p[c];
            }
            uint8_t* target = &out_[(size_t(y) * size_t(targetWidth_) + size_t(x)) * 4];
            float alpha = sum[3] / 255.0f;
            for (int c = 0; c < 3; ++c)
                target[c] = alpha > 0 ? uint8_t(std::clamp(std::lround(sum[c] / alpha), 0L, 255L)) : 0;
            target[3] = uint8_t(std::clamp(std::lround(sum[3]), 0L, 255L));
        }
    }

    int sourceWidth_, sourceHeight_, targetWidth_, targetHeight_;
    std::vector<Span> columns_, rows_;
    std::vector<uint8_t> out_;
    std::deque<std::vector<float>> held_;
    int firstHeld_ = 0, added_ = 0, done_ = 0;
};

// What a decoder reads, from its start: bytes in memory, or a file opened for it.
class PictureInput {
public:
    explicit PictureInput(const Bytes& bytes) : bytes_(&bytes) {}
    explicit PictureInput(const std::string& path) : file_(std::fopen(path.c_str(), "rb")) {}
    ~PictureInput() {
        if (file_) std::fclose(file_);
    }
    PictureInput(const PictureInput&) = delete;
    PictureInput& operator=(const PictureInput&) = delete;

    enum class Format { Unknown, Png, Jpeg };
    // Told by the signature; the input is at its start again afterwards.
    Format format() {
        static const uint8_t pngSignature[] = {0x89, 'P', 'N', 'G'};
        static const uint8_t jpegSignature[] = {0xFF, 0xD8, 0xFF};
        uint8_t head[4] = {};
        const size_t got = read(head, sizeof head);
        offset_ = 0;
        if (file_ && std::fseek(file_, 0, SEEK_SET) != 0) return Format::Unknown;
        if (got >= 4 && std::equal(pngSignature, pngSignature + 4, head)) return Format::Png;
        if (got >= 3 && std::equal(jpegSignature, jpegSignature + 3, head)) return Format::Jpeg;
        return Format::Unknown;
    }
    // Up to `size` bytes from where the last read ended; how many came.
    size_t read(uint8_t* out, size_t size) {
        if (file_) return std::fread(out, 1, size, file_);
        if (!bytes_) return 0;
        size = std::min(size, bytes_->size() - offset_);
        // Empty bytes may have no storage at all: nothing is copied from none.
        if (size == 0) return 0;
        std::memcpy(out, bytes_->data() + offset_, size);
        offset_ += size;
        return size;
    }
    const Bytes* bytes() const { return bytes_; }
    FILE* file() const { return file_; }

private:
    const Bytes* bytes_ = nullptr;
    FILE* file_ = nullptr;
    size_t offset_ = 0;
};

// ---- PNG, through libpng's row interface. Its errors jump back to the setjmp of the function
// that called it, so those functions keep nothing with a destructor of their own: what must be
// freed lives in their callers.

struct PngReader {
    explicit PngReader(PictureInput& input) : input(input) {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, &PngReader::fail, &PngReader::warn);
        if (png) info = png_create_info_struct(png);
        if (info) png_set_read_fn(png, this, &PngReader::readInput);
    }
    ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    static void fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
    static void warn(png_structp, png_const_charp) {}
    static void readInput(png_structp png, png_bytep out, png_size_t size) {
        auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
        if (reader->input.read(out, size) != size) png_error(png, "the picture ends early");
    }

    PictureInput& input;
    png_structp png = nullptr;
    png_infop info = nullptr;
    uint32_t width = 0, height = 0;
    bool interlaced = false;
};

bool readPngHeader(PngReader& reader) {
    if (!reader.info) return false;
    if (setjmp(png_jmpbuf(reader.png))) return false;
    png_read_info(reader.png, reader.info);
    reader.width = png_get_image_width(reader.png, reader.info);
    reader.height = png_get_image_height(reader.png, reader.info);
    reader.interlaced = png_get_interlace_type(reader.png, reader.info) != PNG_INTERLACE_NONE;
    return true;
}

// Asks libpng for 8-bit RGBA rows whatever the file holds (sRGB, as the platform draws).
void requestRgba(png_structp png, png_infop info) {
    const int type = png_get_color_type(png, info);
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_set_alpha_mode(png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
    png_set_expand(png);  // palettes and grey below 8 bits to 8 bits, tRNS to alpha
    png_set_scale_16(png);
    if (!(type & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
    if (!(type & PNG_COLOR_MASK_ALPHA) && !transparency) png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
}

// The rows into the scaler: one at a time, or (interlaced) all of them first into `whole`.
bool readPngRows(PngReader& reader, RowScaler& scaler, std::vector<uint8_t>& row, std::vector<uint8_t>& whole,
                 std::vector<png_bytep>& rows) {
    if (setjmp(png_jmpbuf(reader.png))) return false;
    requestRgba(reader.png, reader.info);
    const size_t stride = size_t(reader.width) * 4;
    if (png_get_rowbytes(reader.png, reader.info) != stride) return false;
    if (reader.interlaced) {
        whole.resize(stride * reader.height);
        rows.resize(reader.height);
        for (uint32_t y = 0; y < reader.height; ++y) rows[y] = &whole[y * stride];
        png_read_image(reader.png, rows.data());
        for (auto* r : rows) scaler.add(r);
    } else {
        row.resize(stride);
        for (uint32_t y = 0; y < reader.height; ++y) {
            png_read_row(reader.png, row.data(), nullptr);
            scaler.add(row.data());
        }
    }
    return true;  // what follows the pixels is not read
}

std::shared_ptr<Picture> decodePng(PictureInput& input, const PictureFit& fit) {
    PngReader reader(input);
    if (!readPngHeader(reader) || !withinLimit(reader.width, reader.height)) return nullptr;
    if (reader.interlaced && uint64_t(reader.width) * reader.height > fit.mostWholePixels) return nullptr;
    const auto [width, height] = fittedSize(int(reader.width), int(reader.height), fit);
    RowScaler scaler(int(reader.width), int(reader.height), width, height);
    std::vector<uint8_t> row, whole;
    std::vector<png_bytep> rows;
    if (!readPngRows(reader, scaler, row, whole, rows)) return nullptr;
    return scaler.finish();
}

// ---- JPEG, through libjpeg's interface: its errors, warnings about damaged data among them, jump
// back as libpng's do.

struct JpegReader {
    explicit JpegReader(PictureInput& input) {
        info.err = jpeg_std_error(&errors.manager);
        errors.manager.error_exit = &JpegReader::fail;
        errors.manager.emit_message = &JpegReader::message;
        jpeg_create_decompress(&info);
        if (input.file())
            jpeg_stdio_src(&info, input.file());
        else
            jpeg_mem_src(&info, input.bytes()->data(), static_cast<unsigned long>(input.bytes()->size()));
    }
    ~JpegReader() { jpeg_destroy_decompress(&info); }
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;

    struct Errors {
        jpeg_error_mgr manager;
        std::jmp_buf jump;
    };
    static void fail(j_common_ptr info) { std::longjmp(reinterpret_cast<Errors*>(info->err)->jump, 1); }
    // A warning (level -1) means damaged data: the picture is refused as a whole.
    static void message(j_common_ptr info, int level) {
        if (level < 0) fail(info);
    }

    jpeg_decompress_struct info{};
    Errors errors{};
};

bool readJpegHeader(JpegReader& reader) {
    if (setjmp(reader.errors.jump)) return false;
    return jpeg_read_header(&reader.info, TRUE) == JPEG_HEADER_OK;
}

// Chooses the library's smallest scale that still gives at least the fitted size.
bool startJpeg(JpegReader& reader, int width, int height) {
    if (setjmp(reader.errors.jump)) return false;
    auto& info = reader.info;
    info.out_color_space = JCS_EXT_RGBA;
    info.scale_num = 1;
    for (unsigned denominator : {8u, 4u, 2u, 1u}) {
        info.scale_denom = denominator;
        jpeg_calc_output_dimensions(&info);
        if (int(info.output_width) >= width && int(info.output_height) >= height) break;
    }
    return jpeg_start_decompress(&info) != 0;
}

bool readJpegRows(JpegReader& reader, RowScaler& scaler, std::vector<uint8_t>& row) {
    if (setjmp(reader.errors.jump)) return false;
    auto& info = reader.info;
    row.resize(size_t(info.output_width) * 4);
    JSAMPROW rows[] = {row.data()};
    while (info.output_scanline < info.output_height) {
        if (jpeg_read_scanlines(&info, rows, 1) != 1) return false;
        scaler.add(row.data());
    }
    jpeg_finish_decompress(&info);
    return true;
}

bool jpegDecodesOnlyWhole(JpegReader& reader) {
    if (setjmp(reader.errors.jump)) return true;
    return jpeg_has_multiple_scans(&reader.info) != 0;
}

std::shared_ptr<Picture> decodeJpeg(PictureInput& input, const PictureFit& fit) {
    JpegReader reader(input);
    if (!readJpegHeader(reader)) return nullptr;
    const uint64_t width = reader.info.image_width, height = reader.info.image_height;
    if (!withinLimit(width, height)) return nullptr;
    if (jpegDecodesOnlyWhole(reader) && width * height > fit.mostWholePixels) return nullptr;
    const auto [fittedWidth, fittedHeight] = fittedSize(int(width), int(height), fit);
    if (!startJpeg(reader, fittedWidth, fittedHeight)) return nullptr;
    RowScaler scaler(int(reader.info.output_width), int(reader.info.output_height), fittedWidth, fittedHeight);
    std::vector<uint8_t> row;
    if (!readJpegRows(reader, scaler, row)) return nullptr;
    return scaler.finish();
}

std::shared_ptr<Picture> decodeInput(PictureInput& input, const PictureFit& fit) {
    switch (input.format()) {
        case PictureInput::Format::Png:
            return decodePng(input, fit);
        case PictureInput::Format::Jpeg:
            return decodeJpeg(input, fit);
        default:
            return nullptr;
    }
}

std::optional<Size> sizeIfAny(uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) return std::nullopt;
    return Size{double(width), double(height)};
}

std::optional<Size> headerSizeOfInput(PictureInput& input) {
    switch (input.format()) {
        case PictureInput::Format::Png: {
            PngReader reader(input);
            return readPngHeader(reader) ? sizeIfAny(reader.width, reader.height) : std::nullopt;
        }
        case PictureInput::Format::Jpeg: {
            JpegReader reader(input);
            return readJpegHeader(reader) ? sizeIfAny(reader.info.image_width, reader.info.image_height) : std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

}  // namespace

Picture::Picture(int width, int height, std::vector<uint8_t> rgba)
    : width_(width), height_(height), pixels_(std::move(rgba)) {}

std::shared_ptr<Picture> Picture::decode(const Bytes& data) { return decodeToFit(data, {}); }

std::shared_ptr<Picture> Picture::fromFile(const std::string& path) { return fromFileToFit(path, {}); }

std::shared_ptr<Picture> Picture::decodeToFit(const Bytes& data, const PictureFit& fit) {
    PictureInput input(data);
    return decodeInput(input, fit);
}

std::shared_ptr<Picture> Picture::fromFileToFit(const std::string& path, const PictureFit& fit) {
    PictureInput input(path);
    return input.file() ? decodeInput(input, fit) : nullptr;
}

std::optional<Size> Picture::headerSize(const Bytes& data) {
    PictureInput input(data);
    return headerSizeOfInput(input);
}

std::optional<Size> Picture::headerSizeOfFile(const std::string& path) {
    PictureInput input(path);
    return input.file() ? headerSizeOfInput(input) : std::nullopt;
}

std::shared_ptr<Picture> Picture::fromPixels(int width, int height, std::vector<uint8_t> rgba) {
    if (width <= 0 || height <= 0 || rgba.size() != size_t(width) * size_t(height) * 4) return nullptr;
    return std::shared_ptr<Picture>(new Picture(width, height, std::move(rgba)));
}

std::shared_ptr<Picture> Picture::scaledBy(double factor) const {
    if (!(factor > 0) || !std::isfinite(factor)) return nullptr;
    double targetWidth = scaledSide(width_, factor), targetHeight = scaledSide(height_, factor);
    if (targetWidth * targetHeight > double(kMaxPicturePixels)) return nullptr;
    return scaledTo(int(targetWidth), int(targetHeight));
}

std::shared_ptr<Picture> Picture::scaledTo(int tw, int th) const {
    if (tw < 1 || th < 1 || uint64_t(tw) * uint64_t(th) > kMaxPicturePixels) return nullptr;
    RowScaler scaler(width_, height_, tw, th);
    for (int y = 0; y < height_; ++y) scaler.add(&pixels_[size_t(y) * size_t(width_) * 4]);
    return scaler.finish();
}
Bytes Picture::jpegData(double quality) const {
    tjhandle tj = tjInitCompress();
    if (!tj) return {};
    std::vector<uint8_t> rgb(size_t(width_) * size_t(height_) * 3);
    for (size_t i = 0, n = size_t(width_) * size_t(height_); i < n; ++i) {
        unsigned alpha = pixels_[i * 4 + 3];
        for (size_t c = 0; c < 3; ++c) rgb[i * 3 + c] = uint8_t(pixels_[i * 4 + c] * alpha / 255);
    }
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    int q = std::clamp(int(std::lround(quality * 100)), 1, 100);
    Bytes result;
    if (tjCompress2(tj, rgb.data(), width_, 0, height_, TJPF_RGB, &out, &outSize, TJSAMP_420, q, 0) == 0)
        result.assign(out, out + outSize);
    tjFree(out);
    tjDestroy(tj);
    return result;
}

Bytes Picture::pngData() const {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width_);
    image.height = png_uint_32(height_);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels_.data(), 0, nullptr)) return {};
    Bytes out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels_.data(), 0, nullptr)) return {};
    out.resize(size);
    return out;
}

}  // namespace platform::media
