#pragma once
// A pushed viewer of one picture given by address, which the user turns, pinches and drags freely.
#include <memory>
#include <string>

#include "app/Views/BaseViewController.h"
#include "app/Views/KVLazyImageView.h"
#include "platform/ui/GestureRecognizer.h"

class BrowserPhotoViewController : public UIBaseViewController {
public:
    static constexpr double kTopBarHeight = 70;

    explicit BrowserPhotoViewController(std::string nibName = "");

    // The picture's address, set before the view loads.
    void setImageUrlPath(std::string url) { imageUrlPath_ = std::move(url); }
    const std::string& imageUrlPath() const { return imageUrlPath_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // The viewer asks the API server nothing.
    void responseUpdateData(std::shared_ptr<ResponseData>, std::shared_ptr<KVError>) override {}
    void btClickBack(ui::GestureRecognizer&);
    void addGestureRecognizerToView(const std::shared_ptr<ui::View>& view);
    void rotateView(ui::GestureRecognizer& recognizer);
    void pinchView(ui::GestureRecognizer& recognizer);
    void panView(ui::GestureRecognizer& recognizer);

    const std::shared_ptr<KVLazyImageView>& kvLazyImage() const { return kvLazyImage_; }
    const std::shared_ptr<ui::ImageView>& backImage() const { return backImage_; }
    const ui::Rect& oldFrame() const { return oldFrame_; }
    const ui::Rect& largeFrame() const { return largeFrame_; }
    // The picture view's frame as it shows, its turn and scale included.
    static ui::Rect shownFrame(const ui::View& view);

private:
    std::shared_ptr<BrowserPhotoViewController> selfBrowser();
    // Drops the turn and scale and puts the picture view at `frame`.
    void placePicture(const ui::Rect& frame);

    std::string imageUrlPath_;
    std::shared_ptr<KVLazyImageView> kvLazyImage_;
    std::shared_ptr<ui::ImageView> backImage_;
    ui::Rect oldFrame_, largeFrame_;
};
