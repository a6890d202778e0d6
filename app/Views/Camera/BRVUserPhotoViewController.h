#pragma once
// The step after a capture with the application's camera: the picture shown whole in its own
// proportions with a resizable frame over it. "使用照片" cuts out what the frame encloses as shown
// (turned to landscape when it is taller than wide, narrowed to the screen's width when wider) and
// hands it to the screen below the camera on the stack (receiveCroppedImage of BRVcamaraViewgate),
// popping back to it; "取消" returns to the camera.
#include <memory>

#include "app/Views/BaseViewController.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ResizableFrameView.h"

// What the crop screen can hand back to the camera screen.
class BRVUsePhotoViewgate {
public:
    virtual ~BRVUsePhotoViewgate() = default;
    virtual void captureImage(const std::shared_ptr<ui::Image>& picture) { (void)picture; }
};

// The receiver of a region cut by shotScreenModel.
class passImageDelegate {
public:
    virtual ~passImageDelegate() = default;
    virtual void passImage(const std::shared_ptr<ui::Image>& picture) = 0;
};

// Cuts a region out of what a view shows.
class shotScreenModel {
public:
    std::shared_ptr<passImageDelegate> delegate() const { return delegate_.lock(); }
    // The view drawn at one pixel per point with only the rectangle drawn (the picture keeps the
    // view's size); handed to `delegate` with passImage and returned.
    std::shared_ptr<ui::Image> imageFromView(ui::View& view, const ui::Rect& frame,
                                             std::weak_ptr<passImageDelegate> delegate);

private:
    std::weak_ptr<passImageDelegate> delegate_;
};

class BRVUserPhotoViewController : public UIBaseViewController,
                                   public ui::ResizableFrameViewDelegate,
                                   public ui::GestureRecognizerDelegate,
                                   public passImageDelegate {
public:
    explicit BRVUserPhotoViewController(std::string nibName = "BRVUserPhotoViewController");

    const std::shared_ptr<ui::Image>& image() const { return image_; }
    void setImage(std::shared_ptr<ui::Image> image) { image_ = std::move(image); }
    std::shared_ptr<BRVUsePhotoViewgate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<BRVUsePhotoViewgate> d) { delegate_ = std::move(d); }

    void viewDidLoad() override;
    // The screen calls no server.
    void responseUpdateData(std::shared_ptr<ResponseData>, std::shared_ptr<KVError>) override {}
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // "使用照片": the cut and the hand-over.
    void btClickPhoto(ui::Control&);
    // "取消": back to the camera.
    void btClickCancel(ui::Control&);
    // Another way of cutting that no control starts: a fixed strip of `image`, handed to `delegate`.
    void btClickUsePhoto(ui::Control&);
    // A rectangle dragged out with a pan gesture (no recogniser is installed for it): on its end,
    // what the screen shows inside it is cut out by shotScreenModel.
    void panGestureRecognizerTap(ui::GestureRecognizer& recognizer);
    void passImage(const std::shared_ptr<ui::Image>& picture) override;

    void frameViewDidBeginEditing(ui::ResizableFrameView& frame) override;
    void frameViewDidEndEditing(ui::ResizableFrameView& frame) override;
    void hideEditingHandles(ui::GestureRecognizer&);
    // A tap on the current frame keeps its handles; a tap anywhere else hides them.
    bool shouldReceiveTouch(ui::GestureRecognizer&, const ui::Touch& touch) override;

    // What the view shows at one pixel per point, inside the rectangle (widened to whole pixels).
    static std::shared_ptr<ui::Image> captureView(ui::View& view, const ui::Rect& frame);
    // The picture's pixels inside the rectangle (widened to whole pixels, cut to the picture).
    static std::shared_ptr<ui::Image> imageFromImage(const std::shared_ptr<ui::Image>& picture, const ui::Rect& rect);
    std::shared_ptr<ui::Image> getSubImage(const ui::Rect& rect) const { return imageFromImage(image_, rect); }
    static std::shared_ptr<ui::Image> image(const std::shared_ptr<ui::Image>& picture, int rotation);

    const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<ui::Button>& photoButton() const { return photoButton_; }
    const std::shared_ptr<ui::Button>& cancelButton() const { return cancelButton_; }
    const std::shared_ptr<ui::ResizableFrameView>& currentlyEditingView() const { return currentlyEditing_; }
    const std::shared_ptr<ui::ResizableFrameView>& lastEditedView() const { return lastEdited_; }
    // Where the frame may lie: the picture as shown, above the buttons' row.
    const std::shared_ptr<ui::View>& cropArea() const { return cropArea_; }
    const std::shared_ptr<ui::View>& selectionView() const { return selection_; }

private:
    // The first screen below that is neither a crop nor a camera screen gets the picture when it is a
    // camera opener (the asking screen and the question detail take it), and the stack pops to it.
    void handToScreenBelow(const std::shared_ptr<ui::Image>& picture);
    std::shared_ptr<BRVUserPhotoViewController> selfCrop();

    std::shared_ptr<ui::Image> image_;
    std::weak_ptr<BRVUsePhotoViewgate> delegate_;
    std::shared_ptr<ui::ImageView> imageView_;
    std::shared_ptr<ui::Button> photoButton_, cancelButton_;
    std::shared_ptr<ui::ResizableFrameView> currentlyEditing_, lastEdited_;
    std::shared_ptr<ui::View> cropArea_;
    std::shared_ptr<ui::View> selection_;
    std::shared_ptr<shotScreenModel> shotModel_;
};
