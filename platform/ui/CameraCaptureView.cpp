/*
 * The camera capture view, driven by ImagePicker's shared picture source. Whether the source has a
 * camera decides if start runs, its preview picture fills the image view, and takePicture supplies
 * captures. running_ gates capture, while position_ and flash_ are plain state stepped by the two
 * switches.
 */
#include "platform/ui/CameraCaptureView.h"

#include "platform/dispatch/Queue.h"
#include "platform/ui/ImagePicker.h"
#include "platform/ui/ViewController.h"

namespace ui {

// A black background with aspect fill and clipping, so the view shows black whenever no image is
// set.
CameraCaptureView::CameraCaptureView(int quality) : quality_(quality), view_(std::make_shared<ImageView>()) {
    view_->setBackgroundColor(Color::blackColor());
    view_->setContentMode(ContentMode::ScaleAspectFill);
    view_->setClipsToBounds(true);
}

CameraCaptureView::~CameraCaptureView() = default;

void CameraCaptureView::attach(ViewController& owner, std::weak_ptr<CameraCaptureViewDelegate> delegate) {
    delegate_ = std::move(delegate);
    // Index 0 puts the view beneath the owner's existing subviews.
    owner.view()->insertSubview(view_, 0);
}

void CameraCaptureView::start() {
    auto source = ImagePicker::pictureSource();
    running_ = source->hasCamera();
    view_->setImage(running_ ? source->previewPicture() : nullptr);
}

void CameraCaptureView::stop() {
    running_ = false;
    view_->setImage(nullptr);
}

void CameraCaptureView::capture() {
    if (!running_) return;
    auto picture = ImagePicker::pictureSource()->takePicture();
    if (!picture) return;
    // A still capture completes after the request, as a real session's does.
    std::weak_ptr<CameraCaptureView> weak = weak_from_this();
    platform::dispatch::Queue::main()->async([weak, picture] {
        auto self = weak.lock();
        if (!self) return;
        if (auto d = self->delegate_.lock()) d->didCaptureImage(*self, picture);
    });
}

void CameraCaptureView::switchCamera() {
    if (!ImagePicker::pictureSource()->hasCamera()) return;
    position_ = position_ == CameraPosition::Back ? CameraPosition::Front : CameraPosition::Back;
    if (auto d = delegate_.lock()) d->didChangeDevice(*this, position_);
}

int CameraCaptureView::switchFlash() {
    // Cycles 0→1→2→0: from 2, (2 + 1) % 3 gives 0.
    flash_ = (flash_ + 1) % 3;
    return flash_;
}

}  // namespace ui
