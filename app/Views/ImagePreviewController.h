#pragma once
// A previewer of one picture on the picture chooser's stack: the picture fills the screen's width
// and can be zoomed; "选取" hands the whole picture to the chooser.
#include <memory>

#include "app/Views/BaseViewController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"

class ImagePreviewController : public UIBaseViewController, public ui::ScrollViewDelegate {
public:
    const std::shared_ptr<ui::Image>& selImage() const { return selImage_; }
    void setSelImage(std::shared_ptr<ui::Image> image) { selImage_ = std::move(image); }
    // 0 (the default) previews; other modes are not offered.
    int32_t cutType() const { return cutType_; }
    void setCutType(int32_t t) { cutType_ = t; }

    void viewWillAppear(bool animated) override;
    void sendClicked(ui::Control&);
    std::shared_ptr<ui::ScrollView> scrollView() const { return scrollView_; }
    std::shared_ptr<ui::ImageView> imageView() const { return imageView_; }

    std::shared_ptr<ui::View> viewForZooming(ui::ScrollView&) override { return imageView_; }
    // The previewer sends no requests.
    void responseUpdateData(std::shared_ptr<ResponseData>, std::shared_ptr<KVError>) override {}

private:
    std::shared_ptr<ui::Image> selImage_;
    int32_t cutType_ = 0;
    std::shared_ptr<ui::ScrollView> scrollView_;
    std::shared_ptr<ui::ImageView> imageView_;
};
