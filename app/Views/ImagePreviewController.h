#pragma once
// A previewer of one picture on the picture chooser's stack, in two modes: preview (the picture
// fills the screen's width and can be zoomed; "选取" hands the whole picture on) and square cut
// (the picture is moved and scaled under a square as wide as the screen; "选取" hands on what the
// square shows).
#include <memory>

#include "app/Views/BaseViewController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"

class ImagePreviewController : public UIBaseViewController, public ui::ScrollViewDelegate {
public:
    const std::shared_ptr<ui::Image>& selImage() const { return selImage_; }
    void setSelImage(std::shared_ptr<ui::Image> image) { selImage_ = std::move(image); }
    // 0 (the default) previews; any other value cuts a square.
    int32_t cutType() const { return cutType_; }
    void setCutType(int32_t t) { cutType_ = t; }

    void viewWillAppear(bool animated) override;
    void backClicked(ui::BarButtonItem&);
    void sendClicked(ui::Control&);
    void selectClicked(ui::BarButtonItem&);
    // The content size that lets the picture move anywhere inside the square.
    ui::Size getNewContentSize() const;
    // The picture's pixels inside `rect` (in the picture's pixels) as a new picture.
    static std::shared_ptr<ui::Image> getImageFromImage(const std::shared_ptr<ui::Image>& image, ui::Size subImageSize,
                                                        ui::Rect subImageRect);
    std::shared_ptr<ui::ScrollView> scrollView() const { return scrollView_; }
    std::shared_ptr<ui::ImageView> imageView() const { return imageView_; }

    std::shared_ptr<ui::View> viewForZooming(ui::ScrollView&) override { return imageView_; }
    void scrollViewDidEndZooming(ui::ScrollView&, ui::View*, double) override;
    // The previewer sends no requests.
    void responseUpdateData(std::shared_ptr<ResponseData>, std::shared_ptr<KVError>) override {}

private:
    void buildPreview();
    void buildSquareCut();
    void handOn(const std::shared_ptr<ui::Image>& picture);
    std::shared_ptr<ui::Image> selImage_;
    int32_t cutType_ = 0;
    std::shared_ptr<ui::ScrollView> scrollView_;
    std::shared_ptr<ui::ImageView> imageView_;
};
