#pragma once
// The camera capture view: a camera's live picture inside a screen, still captures, the switch
// between the back and front cameras and the flash.
//
// Contract:
// - The camera is the one of ImagePicker::pictureSource(): without a camera (the default here) the
//   view stays black, `start` leaves it stopped and `capture` delivers nothing. While the camera
//   runs the view shows the source's preview picture filling it; stopped, it is black.
// - `attach` puts the view into the owner's view (at the bottom, under the owner's controls) and
//   makes `delegate` the receiver of the callbacks.
// - `capture` takes a picture only while the camera runs; the picture reaches the delegate's
//   `didCaptureImage` on the main queue, after the call has returned.
// - `switchCamera` turns to the other camera (the running state is kept) and tells the delegate
//   `didChangeDevice`; it does nothing without a camera.
// - `switchFlash` steps the flash mode off (0) → on (1) → auto (2) → off and answers the new mode.
// - Pictures are upright here; orientation fixing after capture is only a recorded setting.
#include <memory>

#include "platform/ui/ImageView.h"

namespace ui {

class CameraCaptureView;
class Image;
class ViewController;

enum class CameraPosition { Back = 0, Front = 1 };

class CameraCaptureViewDelegate {
public:
    virtual ~CameraCaptureViewDelegate() = default;
    virtual void didCaptureImage(CameraCaptureView&, const std::shared_ptr<Image>&) {}
    virtual void didChangeDevice(CameraCaptureView&, CameraPosition) {}
};

class CameraCaptureView : public std::enable_shared_from_this<CameraCaptureView> {
public:
    // The capture session's quality preset (3: still photographs).
    static constexpr int kQualityPhoto = 3;
    enum FlashMode { FlashOff = 0, FlashOn = 1, FlashAuto = 2 };

    explicit CameraCaptureView(int quality);
    ~CameraCaptureView();

    void attach(ViewController& owner, std::weak_ptr<CameraCaptureViewDelegate> delegate);
    const std::shared_ptr<ImageView>& view() const { return view_; }
    int quality() const { return quality_; }
    bool fixOrientationAfterCapture() const { return fixOrientation_; }
    void setFixOrientationAfterCapture(bool fix) { fixOrientation_ = fix; }

    void start();
    void stop();
    bool isRunning() const { return running_; }
    void capture();
    void switchCamera();
    CameraPosition position() const { return position_; }
    int switchFlash();
    int flashMode() const { return flash_; }

private:
    int quality_;
    std::shared_ptr<ImageView> view_;
    std::weak_ptr<CameraCaptureViewDelegate> delegate_;
    bool fixOrientation_ = true;
    bool running_ = false;
    CameraPosition position_ = CameraPosition::Back;
    int flash_ = FlashOff;
};

}  // namespace ui
