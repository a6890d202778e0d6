#pragma once
// What the application's camera hands to the screen that opened it: the picture taken, or the cut
// of the crop screen, which goes straight to the first screen below the camera.
#include <memory>

namespace ui {
class Image;
}

class BRVcamaraViewgate {
public:
    virtual ~BRVcamaraViewgate() = default;
    virtual void captureImage(const std::shared_ptr<ui::Image>& picture) { (void)picture; }
    // The crop screen's cut, handed over just before the stack pops back to this screen; ignored
    // unless the screen takes it.
    virtual void receiveCroppedImage(const std::shared_ptr<ui::Image>& picture) { (void)picture; }
};
