/*
 * Builds the senior row view in code at 320 by 80 and registers it under "SeniorsInfoCellView";
 * loadFromNib loads a new one from the registry. The builder sizes the name and professional
 * labels from the cell's constraint constants and passes each subview to the cell's weak setters.
 * layoutSubviews recomputes the frames from the real bounds and the same constants, so changing a
 * constant and laying out again moves the badges and labels.
 */
#include "app/Seniors/SeniorsInfoCellView.h"

namespace {

constexpr double kWidth = 320, kHeight = 80;

std::shared_ptr<ui::View> buildSeniorsInfoCellView(ui::Responder*) {
    auto cell = std::make_shared<SeniorsInfoCellView>(ui::Rect{0, 0, kWidth, kHeight});
    cell->setBackgroundColor(ui::Color::whiteColor());
    auto head = std::make_shared<KVLazyImageView>(ui::Rect{10, 10, 60, 60});
    head->layer().cornerRadius = 30;
    head->layer().masksToBounds = true;
    auto name = std::make_shared<ui::Label>(ui::Rect{80, 10, cell->layoutContraintLabName().constant, 20});
    name->setFont(ui::Font::boldSystemFont(15));
    auto vip = std::make_shared<ui::ImageView>(ui::Rect{205, 12, 16, 16});
    auto sex = std::make_shared<ui::ImageView>(ui::Rect{225, 12, 16, 16});
    const double trailing = cell->layoutConstSpecifyTrailing().constant;
    // At the default trailing of -10, the width is 320 - 80 - 10 = 230.
    auto professional =
        std::make_shared<ui::Label>(ui::Rect{80, 32, kWidth - 80 + trailing, cell->layoutContraintLabProf().constant});
    professional->setFont(ui::Font::systemFont(13));
    professional->setTextColor(ui::Color::grayColor());
    auto content = std::make_shared<ui::Label>(ui::Rect{80, 52, kWidth - 90, 20});
    content->setFont(ui::Font::systemFont(13));
    content->setTextColor(ui::Color::darkGrayColor());
    auto line = std::make_shared<ui::View>(ui::Rect{0, kHeight - 1, kWidth, 1});
    line->setBackgroundColor(ui::Color::rgb255(207, 210, 213, 0.7));
    for (const std::shared_ptr<ui::View>& v :
         {std::shared_ptr<ui::View>(head), std::shared_ptr<ui::View>(name), std::shared_ptr<ui::View>(vip),
          std::shared_ptr<ui::View>(sex), std::shared_ptr<ui::View>(professional), std::shared_ptr<ui::View>(content),
          line})
        cell->addSubview(v);
    cell->setKvImageHead(head);
    cell->setLabUserName(name);
    cell->setImgViewVip(vip);
    cell->setImageViewSex(sex);
    cell->setLabProfessional(professional);
    cell->setLabContent(content);
    cell->setViewBottomLine(line);
    return cell;
}

const bool layoutsSeniorsInfoCellViewRegistered = [] {
    ui::LayoutRegistry::add("SeniorsInfoCellView", buildSeniorsInfoCellView);
    return true;
}();

}  // namespace

void SeniorsInfoCellView::layoutSubviews() {
    const double width = bounds().width();
    auto name = labUserName(), professional = labProfessional(), content = labContent();
    auto vip = imgViewVip(), sex = imageViewSex();
    auto line = viewBottomLine();
    // If any part cannot be locked, nothing moves.
    if (!name || !professional || !content || !vip || !sex || !line) return;
    ui::Rect f = name->frame();
    name->setFrame({f.x(), f.y(), layoutContraintLabName_.constant, f.height()});
    f = vip->frame();
    // The badges follow the name: x 80 plus width 120 puts vip at 205 and sex at 205 + 16 + 4 =
    // 225, matching build.
    vip->setFrame({name->frame().maxX() + 5, f.y(), f.width(), f.height()});
    f = sex->frame();
    sex->setFrame({vip->frame().maxX() + 4, f.y(), f.width(), f.height()});
    f = professional->frame();
    professional->setFrame(
        {f.x(), f.y(), width - f.x() + layoutConstSpecifyTrailing_.constant, layoutContraintLabProf_.constant});
    f = content->frame();
    // The summary sits two points under the professional label: 32 + 18 + 2 = 52, as in build.
    content->setFrame({f.x(), professional->frame().maxY() + 2, width - f.x() - 10, f.height()});
    line->setFrame({0, bounds().height() - 1, width, 1});
}

std::shared_ptr<SeniorsInfoCellView> SeniorsInfoCellView::loadFromNib() {
    return std::dynamic_pointer_cast<SeniorsInfoCellView>(ui::LayoutRegistry::load("SeniorsInfoCellView", nullptr));
}
