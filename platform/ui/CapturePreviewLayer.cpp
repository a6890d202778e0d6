/*
 * Feeds a capture session's frames into this image view: each frame becomes a picture, which is
 * then set on the main queue.
 */
#include "platform/ui/CapturePreviewLayer.h"

#include "platform/dispatch/Queue.h"
#include "platform/media/VideoCapture.h"
#include "platform/ui/Image.h"

namespace ui {

CapturePreviewLayer::CapturePreviewLayer() {
    setContentMode(ContentMode::ScaleAspectFill);
    setClipsToBounds(true);
}

void CapturePreviewLayer::setSession(const std::shared_ptr<platform::media::VideoCaptureSession>& session) {
    // A null session is ignored, leaving the view as it was.
    if (!session) return;
    // Held weakly, so the session's handler does not keep the layer alive and frames arriving
    // after it is gone are dropped. The layer must already be owned by a shared_ptr.
    std::weak_ptr<CapturePreviewLayer> weak = std::static_pointer_cast<CapturePreviewLayer>(shared_from_this());
    session->setPreviewHandler([weak](const platform::media::BiPlanarFrame& frame) {
        auto picture = Image::fromPixels(int(frame.width), int(frame.height), frame.rgba());
        platform::dispatch::Queue::main()->async([weak, picture] {
            if (auto self = weak.lock()) self->setImage(picture);
        });
    });
}

}  // namespace ui
