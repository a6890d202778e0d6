#pragma once
// What the application's camera hands to the screen that opened it: the picture taken.
#include <memory>

namespace ui {
class Image;
}

class BRVcamaraViewgate {
public:
    virtual ~BRVcamaraViewgate() = default;
    virtual void captureImage(const std::shared_ptr<ui::Image>& picture) { (void)picture; }
};
