#include "tools/apiserver/Pictures.h"

#include <array>
#include <cstdint>
#include <regex>
#include <utility>
#include <vector>

#include "platform/media/Picture.h"

namespace apiserver {

namespace {

using Sizes = std::vector<std::pair<int, int>>;

// Sizes per kind of picture; no size belongs to two kinds.
const Sizes kThumbSizes = {{200, 150}, {150, 200}, {240, 120}, {160, 160}};
const Sizes kOrigSizes = {{800, 600}, {600, 800}, {960, 540}};
const Sizes kBannerSizes = {{640, 300}};
constexpr int kAvatarSide = 180;
constexpr int kLargestSide = 1024;
constexpr double kJpegQuality = 0.85;

// FNV-1a, so that a name picks the same size and colour on every machine.
uint32_t nameHash(const std::string& name) {
    uint32_t hash = 2166136261u;
    for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
    return hash;
}

// A vertical blend between two colours of the name, with a light diagonal band.
std::vector<uint8_t> paint(int width, int height, uint32_t hash) {
    const std::array<uint8_t, 3> top = {uint8_t(60 + hash % 160), uint8_t(60 + (hash >> 8) % 160),
                                        uint8_t(60 + (hash >> 16) % 160)};
    const std::array<uint8_t, 3> bottom = {uint8_t(top[1] / 2), uint8_t(top[2] / 2), uint8_t(top[0] / 2)};
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    const int band = std::max(4, std::min(width, height) / 8);
    for (int y = 0; y < height; ++y) {
        double t = height > 1 ? double(y) / (height - 1) : 0;
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
            bool inBand = std::abs(x * height / std::max(width, 1) - y) < band;
            for (int c = 0; c < 3; ++c) {
                double value = top[c] * (1 - t) + bottom[c] * t;
                p[c] = uint8_t(inBand ? (value + 255) / 2 : value);
            }
            p[3] = 255;
        }
    }
    return rgba;
}

std::optional<ServedPicture> generated(int width, int height, const std::string& name) {
    auto picture = platform::media::Picture::fromPixels(width, height, paint(width, height, nameHash(name)));
    if (!picture) return std::nullopt;
    auto jpeg = picture->jpegData(kJpegQuality);
    return ServedPicture{std::string(jpeg.begin(), jpeg.end()), "image/jpeg", width, height};
}

}  // namespace

std::optional<ServedPicture> pictureForPath(const std::string& path) {
    static const std::regex avatar(R"(/avatar/([^/]+)/(\d{1,4})x(\d{1,4})\.jpg)");
    static const std::regex upload(R"(/upload/(thumb|orig|banner)/([^/]+)\.jpg)");
    std::smatch match;
    if (std::regex_match(path, match, avatar)) {
        int width = std::stoi(match[2]), height = std::stoi(match[3]);
        if (width < 1 || height < 1 || width > kLargestSide || height > kLargestSide) width = height = kAvatarSide;
        return generated(width, height, match[1]);
    }
    if (!std::regex_match(path, match, upload)) return std::nullopt;
    const std::string kind = match[1], name = match[2];
    if (name.find("broken") != std::string::npos)
        return ServedPicture{"this is no picture: " + name, "image/jpeg", 0, 0};
    const Sizes& sizes = kind == "thumb" ? kThumbSizes : kind == "orig" ? kOrigSizes : kBannerSizes;
    auto [width, height] = sizes[nameHash(name) % sizes.size()];
    return generated(width, height, kind + "/" + name);
}

}  // namespace apiserver
