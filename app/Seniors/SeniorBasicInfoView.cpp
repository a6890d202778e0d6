/*
 * Builds the member page header in code and registers it under its layout name, storing weak
 * references to its subviews in the header object. loadFromNib loads it through the registry.
 * layoutSubviews then sizes the name to its text, lines up the level and sex badges after it, and
 * stretches the school line down to the bottom distance.
 */
#include "app/Seniors/SeniorBasicInfoView.h"

#include "app/Common/Utility.h"
#include "app/Views/Style.h"

namespace {

// The picture band is 150 high and the info part starts at 120, so the info part overlaps the
// picture's last 30 points.
constexpr double kPictureHeight = 150, kInfoTop = 120, kCollegeTop = 62;

const bool layoutsSeniorBasicInfoViewRegistered = [] {
    ui::LayoutRegistry::add("SeniorBasicInfoView", SeniorBasicInfoView::build);
    return true;
}();

}  // namespace

std::shared_ptr<ui::View> SeniorBasicInfoView::build(ui::Responder*) {
    const double w = ui::Screen::bounds().width();
    auto header = std::make_shared<SeniorBasicInfoView>(ui::Rect{0, 0, w, kHeight});
    header->setBackgroundColor(ui::Color::whiteColor());
    auto picture = std::make_shared<ui::View>(ui::Rect{0, 0, w, kPictureHeight});
    picture->setClipsToBounds(true);
    auto info = std::make_shared<ui::View>(ui::Rect{0, kInfoTop, w, kHeight - kInfoTop});
    // At y -30 inside the info part, the ring rises 30 into the picture; the head picture sits 4
    // points inside it, 72 of 80.
    auto ring = std::make_shared<KVLazyImageView>(ui::Rect{15, -30, 80, 80});
    ring->setBackgroundColor(ui::Color::whiteColor());
    auto head = std::make_shared<KVLazyImageView>(ui::Rect{19, -26, 72, 72});
    auto name = style::label({105, 36, 80, 20}, 16, style::kNameText);
    name->setFont(ui::Font::boldSystemFont(16));
    auto vip = std::make_shared<ui::ImageView>(ui::Rect{190, 40, 26, 13});
    auto sex = std::make_shared<ui::ImageView>(ui::Rect{220, 40, 13, 13});
    // This height is replaced in layoutSubviews from the info part's height.
    auto college = style::label({105, kCollegeTop, w - 120, 30}, 14, ui::Color::grayColor());
    auto follow = ui::Button::withType(ui::ButtonType::Custom);
    follow->setFrame({w - 90, 6, 75, 26});
    follow->setImage(Utility::getImageFromNamed("Maindex_psersonPage_attention"));
    follow->setTitleColor(style::kAccountOrange);
    follow->titleLabel()->setFont(ui::Font::systemFont(14));
    follow->setBackgroundColor(ui::Color::whiteColor());
    for (const std::shared_ptr<ui::View>& v :
         std::initializer_list<std::shared_ptr<ui::View>>{ring, head, name, vip, sex, college, follow})
        info->addSubview(v);
    header->addSubview(picture);
    header->addSubview(info);
    header->kvLazyHead_ = head;
    header->kvLazyImageBk_ = ring;
    header->viewDisplayPicBk_ = picture;
    header->viewUserInfo_ = info;
    header->btAttention_ = follow;
    header->labName_ = name;
    header->labCollege_ = college;
    header->imgViewVip_ = vip;
    header->imageViewSex_ = sex;
    // Lays the labels out once at build time, before any text is set.
    header->layoutSubviews();
    return header;
}

std::shared_ptr<SeniorBasicInfoView> SeniorBasicInfoView::loadFromNib() {
    (void)layoutsSeniorBasicInfoViewRegistered;
    // Null when the registry gives back a view of some other type.
    return std::dynamic_pointer_cast<SeniorBasicInfoView>(ui::LayoutRegistry::load("SeniorBasicInfoView", nullptr));
}

void SeniorBasicInfoView::layoutSubviews() {
    if (auto name = labName()) {
        auto f = name->frame();
        // The name takes its text's width, capped at 200.
        const double width = std::min(name->sizeThatFits({200, f.height()}).width, 200.0);
        name->setFrame({f.x(), f.y(), width, f.height()});
        // Example: a name at x 105 that is 60 wide puts the level badge at 170 and the sex badge
        // at 200 (170 + 26 + 4).
        double x = name->frame().maxX() + 5;
        for (const auto& badge : {imgViewVip(), imageViewSex()}) {
            if (!badge) continue;
            auto b = badge->frame();
            badge->setFrame({x, b.y(), b.width(), b.height()});
            x += b.width() + 4;
        }
    }
    if (auto college = labCollege(); college && viewUserInfo()) {
        auto f = college->frame();
        // With the info part 130 high and a bottom distance of 20, the school line gets 130 - 62 -
        // 20 = 48; a negative result is clamped to 0.
        const double height = viewUserInfo()->bounds().height() - kCollegeTop - layoutConstBottom_.constant;
        college->setFrame({f.x(), kCollegeTop, f.width(), std::max(0.0, height)});
    }
}
