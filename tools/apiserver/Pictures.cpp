#include "tools/apiserver/Pictures.h"

#include <httplib.h>

#include <array>
#include <cstdint>
#include <future>
#include <list>
#include <mutex>
#include <optional>
#include <regex>
#include <unordered_map>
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

// What a path asks for: the picture's size and the name that colours it (no size: a broken one).
struct Wanted {
    int width = 0, height = 0;
    std::string name;
};

std::optional<Wanted> wantedPicture(const std::string& path) {
    static const std::regex avatar(R"(/avatar/([^/]+)/(\d{1,4})x(\d{1,4})\.jpg)");
    static const std::regex upload(R"(/upload/(thumb|orig|banner)/([^/]+)\.jpg)");
    std::smatch match;
    if (std::regex_match(path, match, avatar)) {
        int width = std::stoi(match[2]), height = std::stoi(match[3]);
        if (width < 1 || height < 1 || width > kLargestSide || height > kLargestSide) width = height = kAvatarSide;
        return Wanted{width, height, match[1]};
    }
    if (!std::regex_match(path, match, upload)) return std::nullopt;
    const std::string kind = match[1], name = match[2];
    if (name.find("broken") != std::string::npos) return Wanted{0, 0, name};
    const Sizes& sizes = kind == "thumb" ? kThumbSizes : kind == "orig" ? kOrigSizes : kBannerSizes;
    auto [width, height] = sizes[nameHash(name) % sizes.size()];
    return Wanted{width, height, kind + "/" + name};
}

std::shared_ptr<const ServedPicture> picture(const Wanted& wanted) {
    if (wanted.width == 0)
        return std::make_shared<const ServedPicture>(
            ServedPicture{"this is no picture: " + wanted.name, "image/jpeg", 0, 0});
    auto picture = platform::media::Picture::fromPixels(wanted.width, wanted.height,
                                                        paint(wanted.width, wanted.height, nameHash(wanted.name)));
    if (!picture) return nullptr;
    auto jpeg = picture->jpegData(kJpegQuality);
    return std::make_shared<const ServedPicture>(
        ServedPicture{std::string(jpeg.begin(), jpeg.end()), "image/jpeg", wanted.width, wanted.height});
}

// The pictures made, by path, the most recently asked for first, within kKeptPictureBytes.
class KeptPictures {
public:
    std::shared_ptr<const ServedPicture> find(const std::string& path) {
        std::lock_guard lock(mutex_);
        auto found = index_.find(path);
        if (found == index_.end()) return nullptr;
        order_.splice(order_.begin(), order_, found->second);
        return found->second->second;
    }
    void keep(const std::string& path, std::shared_ptr<const ServedPicture> picture) {
        std::lock_guard lock(mutex_);
        if (index_.count(path)) return;
        order_.emplace_front(path, std::move(picture));
        index_[path] = order_.begin();
        bytes_ += cost(order_.front());
        while (bytes_ > kKeptPictureBytes && order_.size() > 1) {
            bytes_ -= cost(order_.back());
            index_.erase(order_.back().first);
            order_.pop_back();
        }
    }

private:
    using Entry = std::pair<std::string, std::shared_ptr<const ServedPicture>>;
    // The bytes and what keeping them takes besides (the path, twice, and the entry's nodes).
    static size_t cost(const Entry& entry) { return entry.second->body.size() + 2 * entry.first.size() + 128; }

    std::mutex mutex_;
    std::list<Entry> order_;
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
    size_t bytes_ = 0;
};

// Makes the pictures, one at a time and in the order they are asked for, on a thread of its own:
// the memory of their pixels is taken and given back in one place, where every connection's thread
// would keep what it freed, and no request waits for more than the pictures asked for before it. A
// picture asked for again while it waits or is made is made once: the later request waits for it.
class PictureMaker {
public:
    using Made = std::shared_future<std::shared_ptr<const ServedPicture>>;

    explicit PictureMaker(KeptPictures& kept) : kept_(kept) {}
    ~PictureMaker() { thread_.shutdown(); }

    std::shared_ptr<const ServedPicture> make(const std::string& path, const Wanted& wanted) {
        Made made;
        {
            std::lock_guard lock(mutex_);
            if (auto picture = kept_.find(path)) return picture;  // made meanwhile
            auto waiting = waiting_.find(path);
            if (waiting != waiting_.end()) {
                made = waiting->second;
            } else {
                auto task = std::make_shared<std::packaged_task<std::shared_ptr<const ServedPicture>()>>(
                    [this, path, wanted] { return makeAndKeep(path, wanted); });
                made = waiting_[path] = task->get_future().share();
                thread_.enqueue([task] { (*task)(); });
            }
        }
        return made.get();
    }

private:
    std::shared_ptr<const ServedPicture> makeAndKeep(const std::string& path, const Wanted& wanted) {
        auto made = picture(wanted);
        std::lock_guard lock(mutex_);
        if (made) kept_.keep(path, made);
        waiting_.erase(path);
        return made;
    }

    KeptPictures& kept_;
    std::mutex mutex_;
    std::unordered_map<std::string, Made> waiting_;  // by path: waiting to be made, or being made
    httplib::ThreadPool thread_{1};                  // takes its jobs in their order
};

}  // namespace

std::shared_ptr<const ServedPicture> pictureForPath(const std::string& path) {
    static KeptPictures kept;
    static PictureMaker maker(kept);
    auto wanted = wantedPicture(path);
    if (!wanted) return nullptr;
    if (auto picture = kept.find(path)) return picture;
    return maker.make(path, *wanted);
}

}  // namespace apiserver
