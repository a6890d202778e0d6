#pragma once
// The live picture of a capture session's camera inside a screen: every frame the camera gives,
// drawn filling the view (aspect fill, clipped).
#include <memory>

#include "platform/ui/ImageView.h"

namespace platform::media {
class VideoCaptureSession;
}

namespace ui {

class CapturePreviewLayer : public ImageView {
public:
    CapturePreviewLayer();
    // Shows the session's frames from now on (on the main queue); the view does not keep the session.
    void setSession(const std::shared_ptr<platform::media::VideoCaptureSession>& session);
};

}  // namespace ui
