/*
 * Keeps saved pictures as file bytes in one process-wide list guarded by a mutex; readers get a
 * copy of the list.
 */
#include "platform/ui/PhotoAlbum.h"

#include <mutex>

namespace ui {

namespace {
std::mutex albumMutex;
std::vector<platform::Bytes> album;
}  // namespace

bool PhotoAlbum::saveImage(const std::shared_ptr<Image>& image) {
    if (!image) return false;
    std::optional<platform::Bytes> file;
    if (image->source()) file = image->source()->data();
    // With no source, or a source that yields no bytes, the picture's pixels are encoded as PNG
    // instead.
    if (!file || file->empty()) file = image->pngData();
    if (file->empty()) return false;
    std::lock_guard lock(albumMutex);
    album.push_back(std::move(*file));
    return true;
}

std::vector<platform::Bytes> PhotoAlbum::savedPictures() {
    std::lock_guard lock(albumMutex);
    return album;
}

void PhotoAlbum::clear() {
    std::lock_guard lock(albumMutex);
    album.clear();
}

}  // namespace ui
