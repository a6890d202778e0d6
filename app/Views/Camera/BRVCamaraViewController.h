#pragma once
// The application's own full-screen camera: the live picture with a round snap button and a cancel
// button. A capture stops the camera and pushes the crop screen with the picture; the crop screen
// hands its cut to the asking or answering screen below and pops back to it, past this screen.
#include <memory>

#include "app/Views/BRVcamaraViewgate.h"
#include "app/Views/BaseViewController.h"
#include "app/Views/Camera/BRVUserPhotoViewController.h"
#include "app/Views/Crop/RKCropImageController.h"
#include "platform/ui/CameraCaptureView.h"
#include "platform/ui/Control.h"

namespace ui {
class Image;
}

class BRVCamaraViewController : public UIBaseViewController,
                                public ui::CameraCaptureViewDelegate,
                                public BRVUsePhotoViewgate,
                                public RKCropImageViewDelegate {
public:
    explicit BRVCamaraViewController(std::string nibName = "BRVCamaraViewController");

    std::shared_ptr<BRVcamaraViewgate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<BRVcamaraViewgate> d) { delegate_ = std::move(d); }

    void viewDidLoad() override;
    // The screen calls no server.
    void responseUpdateData(std::shared_ptr<ResponseData>, std::shared_ptr<KVError>) override {}
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void snapButtonPressed(ui::Control&);
    // Cancel: back to the opener.
    void btleft(ui::Control&);
    void switchButtonPressed(ui::Control&);
    // The flash button shows the selected state exactly while the flash is off.
    void flashButtonPressed(ui::Control&);

    // The camera's picture: the camera stops and the crop screen opens with it.
    void didCaptureImage(ui::CameraCaptureView&, const std::shared_ptr<ui::Image>& picture) override;
    void didChangeDevice(ui::CameraCaptureView&, ui::CameraPosition) override {}
    // A picture handed back by the crop screen: forwarded to the delegate, then this screen pops.
    void captureImage(const std::shared_ptr<ui::Image>& picture) override;

    // The line crop screen over this one, with the picture stretched to this screen's size (no
    // control opens it).
    void cropTapped(const std::shared_ptr<ui::Image>& picture);
    // The line crop's cut, turned a quarter anticlockwise, goes to the delegate; then this screen pops.
    void cropImageViewControllerDidFinished(const std::shared_ptr<ui::Image>& picture) override;

    // The picture turned: 1 half a turn, 2 a quarter turn anticlockwise, 3 a quarter turn
    // clockwise, anything else a plain redraw; drawn at one pixel per point of the picture.
    static std::shared_ptr<ui::Image> image(const std::shared_ptr<ui::Image>& picture, int rotation);
    // The picture upright. Pictures here carry no orientation of their own, so every picture is
    // already upright and comes back as it is.
    static std::shared_ptr<ui::Image> fixOrientation(const std::shared_ptr<ui::Image>& picture);

    const std::shared_ptr<ui::CameraCaptureView>& camera() const { return camera_; }
    const std::shared_ptr<ui::Button>& snapButton() const { return snapButton_; }
    const std::shared_ptr<ui::Button>& cancelButton() const { return cancelButton_; }
    // The layout file may provide these; the screen makes neither.
    const std::shared_ptr<ui::Button>& switchButton() const { return switchButton_; }
    void setSwitchButton(std::shared_ptr<ui::Button> b) { switchButton_ = std::move(b); }
    const std::shared_ptr<ui::Button>& flashButton() const { return flashButton_; }
    void setFlashButton(std::shared_ptr<ui::Button> b) { flashButton_ = std::move(b); }

private:
    template <class T>
    std::shared_ptr<T> selfAs() {
        return std::dynamic_pointer_cast<T>(shared_from_this());
    }
    std::weak_ptr<BRVcamaraViewgate> delegate_;
    std::shared_ptr<ui::CameraCaptureView> camera_;
    std::shared_ptr<ui::Button> snapButton_, cancelButton_, switchButton_, flashButton_;
};
