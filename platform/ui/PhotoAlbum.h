#pragma once
// The device's photo album. There is none here: saved pictures are kept, in order, as the files the
// album would hold, for whoever looks (tests, the scenario runner).
#include <memory>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/Image.h"

namespace ui {

class PhotoAlbum {
public:
    // A picture decoded from a file or from bytes goes in as it came (those bytes: the whole
    // picture, whatever size it was decoded at to be shown); any other picture, or one whose file
    // cannot be read any more, as a PNG of its pixels. False when nothing was saved.
    static bool saveImage(const std::shared_ptr<Image>& image);
    static std::vector<platform::Bytes> savedPictures();
    static void clear();
};

}  // namespace ui
