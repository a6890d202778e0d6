#pragma once
// The device's photo album. There is none here: saved pictures are recorded, in order, for whoever
// looks (tests, the scenario runner).
#include <memory>
#include <vector>

#include "platform/ui/Image.h"

namespace ui {

class PhotoAlbum {
public:
    static void saveImage(const std::shared_ptr<Image>& image);
    static std::vector<std::shared_ptr<Image>> savedImages();
    static void clear();
};

}  // namespace ui
