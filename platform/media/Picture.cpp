#include "platform/media/Picture.h"

#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>

#include "platform/foundation/HomeFolder.h"

namespace platform::media {
namespace {

bool withinLimit(uint64_t width, uint64_t height) {
    return width > 0 && height > 0 && width * height <= kMaxPicturePixels;
}

std::shared_ptr<Picture> decodePng(const Bytes& data) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return nullptr;
    if (!withinLimit(image.width, image.height)) {
        png_image_free(&image);
        return nullptr;
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return nullptr;
    }
    return Picture::fromPixels(int(image.width), int(image.height), std::move(pixels));
}

std::shared_ptr<Picture> decodeJpeg(const Bytes& data) {
    tjhandle tj = tjInitDecompress();
    if (!tj) return nullptr;
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    std::shared_ptr<Picture> result;
    auto* buffer = const_cast<unsigned char*>(data.data());
    auto size = static_cast<unsigned long>(data.size());
    if (tjDecompressHeader3(tj, buffer, size, &width, &height, &subsampling, &colorspace) == 0 &&
        withinLimit(uint64_t(std::max(width, 0)), uint64_t(std::max(height, 0)))) {
        std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
        if (tjDecompress2(tj, buffer, size, pixels.data(), width, 0, height, TJPF_RGBA, 0) == 0)
            result = Picture::fromPixels(width, height, std::move(pixels));
    }
    tjDestroy(tj);
    return result;
}

// One side of an area-averaging resize: every target pixel takes the source pixels its span
// covers, each weighted by how much of it lies inside the span.
struct Span {
    int first = 0;
    std::vector<float> weights;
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

}  // namespace

Picture::Picture(int width, int height, std::vector<uint8_t> rgba)
    : width_(width), height_(height), pixels_(std::move(rgba)) {}

std::shared_ptr<Picture> Picture::decode(const Bytes& data) {
    static const uint8_t pngSignature[] = {0x89, 'P', 'N', 'G'};
    static const uint8_t jpegSignature[] = {0xFF, 0xD8, 0xFF};
    if (data.size() >= 4 && std::equal(pngSignature, pngSignature + 4, data.begin())) return decodePng(data);
    if (data.size() >= 3 && std::equal(jpegSignature, jpegSignature + 3, data.begin())) return decodeJpeg(data);
    return nullptr;
}

std::shared_ptr<Picture> Picture::fromFile(const std::string& path) {
    auto data = readFileBytes(path, 256u << 20);
    return data ? decode(*data) : nullptr;
}

std::shared_ptr<Picture> Picture::fromPixels(int width, int height, std::vector<uint8_t> rgba) {
    if (width <= 0 || height <= 0 || rgba.size() != size_t(width) * size_t(height) * 4) return nullptr;
    return std::shared_ptr<Picture>(new Picture(width, height, std::move(rgba)));
}

std::shared_ptr<Picture> Picture::scaledBy(double factor) const {
    if (!(factor > 0) || !std::isfinite(factor)) return nullptr;
    // Rounded up, but a product that misses a whole number only by floating-point noise stays it.
    auto side = [&](int length) { return std::max(1.0, std::ceil(length * factor - 1e-3)); };
    double targetWidth = side(width_), targetHeight = side(height_);
    if (targetWidth * targetHeight > double(kMaxPicturePixels)) return nullptr;
    return scaledTo(int(targetWidth), int(targetHeight));
}

std::shared_ptr<Picture> Picture::scaledTo(int tw, int th) const {
    if (tw < 1 || th < 1 || uint64_t(tw) * uint64_t(th) > kMaxPicturePixels) return nullptr;
    if (tw == width_ && th == height_) return fromPixels(width_, height_, pixels_);

    // Averaged with premultiplied alpha, so transparent pixels lend no colour to their neighbours.
    auto columns = spans(width_, tw), rows = spans(height_, th);
    std::vector<float> horizontal(size_t(tw) * size_t(height_) * 4);
    for (int y = 0; y < height_; ++y) {
        const uint8_t* row = &pixels_[size_t(y) * size_t(width_) * 4];
        for (int x = 0; x < tw; ++x) {
            float sum[4] = {};
            const Span& span = columns[size_t(x)];
            for (size_t k = 0; k < span.weights.size(); ++k) {
                const uint8_t* p = row + size_t(span.first + int(k)) * 4;
                float alpha = p[3] / 255.0f, w = span.weights[k];
                for (int c = 0; c < 3; ++c) sum[c] += w * p[c] * alpha;
                sum[3] += w * p[3];
            }
            std::copy(sum, sum + 4, &horizontal[(size_t(y) * size_t(tw) + size_t(x)) * 4]);
        }
    }
    std::vector<uint8_t> out(size_t(tw) * size_t(th) * 4);
    for (int y = 0; y < th; ++y) {
        const Span& span = rows[size_t(y)];
        for (int x = 0; x < tw; ++x) {
            float sum[4] = {};
            for (size_t k = 0; k < span.weights.size(); ++k) {
                const float* p = &horizontal[(size_t(span.first + int(k)) * size_t(tw) + size_t(x)) * 4];
                for (int c = 0; c < 4; ++c) sum[c] += span.weights[k] * p[c];
            }
            uint8_t* target = &out[(size_t(y) * size_t(tw) + size_t(x)) * 4];
            float alpha = sum[3] / 255.0f;
            for (int c = 0; c < 3; ++c)
                target[c] = alpha > 0 ? uint8_t(std::clamp(std::lround(sum[c] / alpha), 0L, 255L)) : 0;
            target[3] = uint8_t(std::clamp(std::lround(sum[3]), 0L, 255L));
        }
    }
    return fromPixels(tw, th, std::move(out));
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
