#include "platform/ui/PhotoAlbum.h"

#include <mutex>

namespace ui {

namespace {
std::mutex albumMutex;
std::vector<std::shared_ptr<Image>> album;
}  // namespace

void PhotoAlbum::saveImage(const std::shared_ptr<Image>& image) {
    if (!image) return;
    std::lock_guard lock(albumMutex);
    album.push_back(image);
}

std::vector<std::shared_ptr<Image>> PhotoAlbum::savedImages() {
    std::lock_guard lock(albumMutex);
    return album;
}

void PhotoAlbum::clear() {
    std::lock_guard lock(albumMutex);
    album.clear();
}

}  // namespace ui
