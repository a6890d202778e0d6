/*
 * Builds the identity card and diploma panels from one shared layout, where only the button title
 * differs, and registers both builders under their layout names. Each loadFromNib loads its panel
 * through the registry. layoutSubviews keeps the picture and the upload button below the
 * instructions label, whatever its height.
 */
#include "app/Seniors/SeniorCertificationPanels.h"

#include "app/Common/Utility.h"
#include "app/Views/Style.h"

namespace {

constexpr double kPanelMargin = 15, kTop = 10, kPictureSide = 110, kGap = 12;

std::shared_ptr<ui::View> buildIDCard(ui::Responder*);
std::shared_ptr<ui::View> buildDiploma(ui::Responder*);

const bool layoutsSeniorCertificationPanelsRegistered = [] {
    ui::LayoutRegistry::add("IDCardSeniorView", buildIDCard);
    ui::LayoutRegistry::add("DiplomaSeniorView", buildDiploma);
    return true;
}();

}  // namespace

void SeniorCertificationPanel::build(SeniorCertificationPanel& panel, const char* uploadTitle) {
    const double w = ui::Screen::bounds().width();
    // Starts 240 high; the picture and button get their vertical places in layoutSubviews.
    panel.setFrame({0, 0, w, 240});
    panel.setBackgroundColor(ui::Color::whiteColor());
    auto remark = std::make_shared<SHLUILabel>(ui::Rect{kPanelMargin, kTop, w - 2 * kPanelMargin, 60});
    auto picture = std::make_shared<ui::ImageView>(ui::Rect{kPanelMargin, 0, kPictureSide, kPictureSide});
    picture->setBackgroundColor(style::kPageBackground);
    auto upload = ui::Button::withType(ui::ButtonType::Custom);
    // The button sits right of the picture, at 2 x 15 + 110 = 140.
    upload->setFrame({2 * kPanelMargin + kPictureSide, 0, 110, 32});
    upload->setTitle(uploadTitle);
    upload->setTitleColor(ui::Color::whiteColor());
    panel.addSubview(remark);
    panel.addSubview(picture);
    panel.addSubview(upload);
    panel.shlabIdCardRemark_ = remark;
    panel.pictureView_ = picture;
    panel.btUpload_ = upload;
}

void SeniorCertificationPanel::layoutSubviews() {
    auto remark = shlabIdCardRemark();
    auto picture = pictureView();
    auto upload = btUpload();
    // Does nothing until build has filled in all three views.
    if (!remark || !picture || !upload) return;
    // Example: instructions from y 10 to 70 put the picture at 82, and the 32-high button is
    // centred beside it at 82 + (110 - 32) / 2 = 121.
    const double top = remark->frame().maxY() + kGap;
    auto f = picture->frame();
    picture->setFrame({f.x(), top, f.width(), f.height()});
    f = upload->frame();
    upload->setFrame({f.x(), top + (kPictureSide - f.height()) / 2, f.width(), f.height()});
}

namespace {

std::shared_ptr<ui::View> buildIDCard(ui::Responder*) {
    auto panel = std::make_shared<IDCardSeniorView>();
    SeniorCertificationPanel::build(*panel, "上传身份证");
    return panel;
}

std::shared_ptr<ui::View> buildDiploma(ui::Responder*) {
    auto panel = std::make_shared<DiplomaSeniorView>();
    SeniorCertificationPanel::build(*panel, "上传毕业证");
    return panel;
}

}  // namespace

std::shared_ptr<IDCardSeniorView> IDCardSeniorView::loadFromNib() {
    (void)layoutsSeniorCertificationPanelsRegistered;
    // Null when the registry gives back a view of some other type.
    return std::dynamic_pointer_cast<IDCardSeniorView>(ui::LayoutRegistry::load("IDCardSeniorView", nullptr));
}

std::shared_ptr<DiplomaSeniorView> DiplomaSeniorView::loadFromNib() {
    (void)layoutsSeniorCertificationPanelsRegistered;
    return std::dynamic_pointer_cast<DiplomaSeniorView>(ui::LayoutRegistry::load("DiplomaSeniorView", nullptr));
}
