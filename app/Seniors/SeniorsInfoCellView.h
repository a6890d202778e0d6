#pragma once
// The view of one senior row ("SeniorsInfoCellView" layout file): avatar, name, level badge, sex,
// professional line and summary, filled by the screens that list seniors.
#include <memory>

#include "app/Views/KVLazyImageView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

class SeniorsInfoCellView : public ui::View {
public:
    using ui::View::View;
    // Builds a new row view from its layout file.
    static std::shared_ptr<SeniorsInfoCellView> loadFromNib();
    // Applies the constraints: the badges follow the name's width, the summary sits under the
    // professional line, the bottom line at the bottom.
    void layoutSubviews() override;

    std::shared_ptr<KVLazyImageView> kvImageHead() const { return kvImageHead_.lock(); }
    void setKvImageHead(std::weak_ptr<KVLazyImageView> v) { kvImageHead_ = std::move(v); }
    std::shared_ptr<ui::Label> labUserName() const { return labUserName_.lock(); }
    void setLabUserName(std::weak_ptr<ui::Label> v) { labUserName_ = std::move(v); }
    std::shared_ptr<ui::Label> labProfessional() const { return labProfessional_.lock(); }
    void setLabProfessional(std::weak_ptr<ui::Label> v) { labProfessional_ = std::move(v); }
    std::shared_ptr<ui::Label> labContent() const { return labContent_.lock(); }
    void setLabContent(std::weak_ptr<ui::Label> v) { labContent_ = std::move(v); }
    std::shared_ptr<ui::ImageView> imgViewVip() const { return imgViewVip_.lock(); }
    void setImgViewVip(std::weak_ptr<ui::ImageView> v) { imgViewVip_ = std::move(v); }
    std::shared_ptr<ui::ImageView> imageViewSex() const { return imageViewSex_.lock(); }
    void setImageViewSex(std::weak_ptr<ui::ImageView> v) { imageViewSex_ = std::move(v); }
    std::shared_ptr<ui::View> viewBottomLine() const { return viewBottomLine_.lock(); }
    void setViewBottomLine(std::weak_ptr<ui::View> v) { viewBottomLine_ = std::move(v); }
    // Width of the name label, height of the professional label, right margin of the latter.
    ui::LayoutConstraint& layoutContraintLabName() { return layoutContraintLabName_; }
    ui::LayoutConstraint& layoutContraintLabProf() { return layoutContraintLabProf_; }
    ui::LayoutConstraint& layoutConstSpecifyTrailing() { return layoutConstSpecifyTrailing_; }

private:
    std::weak_ptr<KVLazyImageView> kvImageHead_;
    std::weak_ptr<ui::Label> labUserName_, labProfessional_, labContent_;
    std::weak_ptr<ui::ImageView> imgViewVip_, imageViewSex_;
    std::weak_ptr<ui::View> viewBottomLine_;
    ui::LayoutConstraint layoutContraintLabName_{"labName.width", 120};
    ui::LayoutConstraint layoutContraintLabProf_{"labProfessional.height", 18};
    // The professional label's right edge from the row's (negative: inside it).
    ui::LayoutConstraint layoutConstSpecifyTrailing_{"labProfessional.trailing", -10};
};
