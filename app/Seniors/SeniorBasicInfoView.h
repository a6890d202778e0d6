#pragma once
// The header of a member's page ("SeniorBasicInfoView" layout file): a background picture, the
// member's picture in a ring, name, level badge and sex, the school line, and the follow button
// with the fans count.
#include <memory>

#include "app/Views/KVLazyImageView.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

class SeniorBasicInfoView : public ui::View {
public:
    static constexpr double kHeight = 250;

    using ui::View::View;
    static std::shared_ptr<SeniorBasicInfoView> loadFromNib();
    static std::shared_ptr<ui::View> build(ui::Responder*);
    // Places the badges after the name and the school line from its height and bottom distance.
    void layoutSubviews() override;

    std::shared_ptr<KVLazyImageView> kvLazyHead() const { return kvLazyHead_.lock(); }
    std::shared_ptr<KVLazyImageView> kvLazyImageBk() const { return kvLazyImageBk_.lock(); }
    std::shared_ptr<ui::View> viewDisplayPicBk() const { return viewDisplayPicBk_.lock(); }
    std::shared_ptr<ui::Button> btAttention() const { return btAttention_.lock(); }
    std::shared_ptr<ui::Label> labName() const { return labName_.lock(); }
    std::shared_ptr<ui::Label> labCollege() const { return labCollege_.lock(); }
    std::shared_ptr<ui::ImageView> imgViewVip() const { return imgViewVip_.lock(); }
    std::shared_ptr<ui::View> viewUserInfo() const { return viewUserInfo_.lock(); }
    std::shared_ptr<ui::ImageView> imageViewSex() const { return imageViewSex_.lock(); }
    // The distance below the school line.
    ui::LayoutConstraint& layoutConstBottom() { return layoutConstBottom_; }
    // The user follows this member.
    bool bIsAttend() const { return bIsAttend_; }
    void setBIsAttend(bool v) { bIsAttend_ = v; }

private:
    std::weak_ptr<KVLazyImageView> kvLazyHead_, kvLazyImageBk_;
    std::weak_ptr<ui::View> viewDisplayPicBk_, viewUserInfo_;
    std::weak_ptr<ui::Button> btAttention_;
    std::weak_ptr<ui::Label> labName_, labCollege_;
    std::weak_ptr<ui::ImageView> imgViewVip_, imageViewSex_;
    ui::LayoutConstraint layoutConstBottom_{"labCollege.bottom", 20};
    bool bIsAttend_ = false;
};
