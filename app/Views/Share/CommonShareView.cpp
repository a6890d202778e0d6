/*
 * Builds the share panel as a registered layout: a dimmed, tappable area above a white sheet of
 * six share targets in two rows of three. initView, run once the panel is held by a shared
 * pointer, gives each target a tap that hands a share record to the share route. It also gives the
 * background a tap that asks the delegate to change the share view. Each target's tag is its
 * index, which becomes the record's btIndex.
 */
#include "app/Views/Share/CommonShareView.h"

#include "app/Common/Utility.h"
#include "app/Views/Routes.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace {

struct TargetLook {
    const char* image;
    const char* name;
    ui::Color color;
};

// One look per target, in index order; that index becomes the tag and the btIndex the share
// dispatch receives.
const TargetLook kTargets[CommonShareView::kTargetCount] = {
    {"share_sina", "新浪微博", ui::Color::rgb255(230, 22, 45)},
    {"share_qq", "QQ", ui::Color::rgb255(18, 183, 245)},
    {"share_qzone", "QQ空间", ui::Color::rgb255(255, 190, 0)},
    {"share_wxchat", "微信好友", ui::Color::rgb255(26, 173, 25)},
    {"share_sms", "短信", ui::Color::rgb255(92, 184, 92)},
    {"share_wxfriend", "朋友圈", ui::Color::rgb255(80, 160, 60)},
};

// The panel: the tappable background above a white sheet of two rows of three targets.
std::shared_ptr<ui::View> buildCommonShareView(ui::Responder*) {
    const ui::Rect screen = ui::Screen::bounds();
    const double sheetHeight = 220, cell = screen.width() / 3, icon = 56;
    auto panel = std::make_shared<CommonShareView>(screen);
    auto background = std::make_shared<ui::View>(ui::Rect{0, 0, screen.width(), screen.height() - sheetHeight});
    auto sheet = std::make_shared<ui::View>(ui::Rect{0, screen.height() - sheetHeight, screen.width(), sheetHeight});
    sheet->setBackgroundColor(ui::Color::whiteColor());
    for (int64_t i = 0; i < CommonShareView::kTargetCount; ++i) {
        // The column is i % 3 and the row i / 3: target 4 sits in column 1 at x = cell and in row
        // 1 at y = 120.
        const double x = cell * double(i % 3), y = 20 + 100 * double(i / 3);
        // The 56-point icon is centred in its cell, with its name in a label 4 points below it.
        auto picture = std::make_shared<ui::ImageView>(ui::Rect{x + (cell - icon) / 2, y, icon, icon});
        picture->setImage(Utility::getImageFromNamed(kTargets[i].image));
        picture->setBackgroundColor(kTargets[i].color);
        picture->layer().cornerRadius = 12;
        picture->layer().masksToBounds = true;
        auto name = std::make_shared<ui::Label>(ui::Rect{x, y + icon + 4, cell, 18});
        name->setText(kTargets[i].name);
        name->setFont(ui::Font::systemFont(13));
        name->setTextAlignment(ui::TextAlignment::Center);
        sheet->addSubview(picture);
        sheet->addSubview(name);
        // The panel keeps only weak references to its pictures; the sheet owns them.
        panel->setTargetView(i, picture);
    }
    panel->addSubview(background);
    panel->addSubview(sheet);
    panel->setViewBk(background);
    return panel;
}

// Registers the builder during static initialisation, before loadFromNib can ask for the layout.
const bool layoutsCommonShareViewRegistered = [] {
    ui::LayoutRegistry::add("CommonShareView", buildCommonShareView);
    return true;
}();

}  // namespace

std::shared_ptr<CommonShareView> CommonShareView::loadFromNib() {
    // Null when the registered builder yields something other than a CommonShareView.
    return std::dynamic_pointer_cast<CommonShareView>(ui::LayoutRegistry::load("CommonShareView", nullptr));
}

std::shared_ptr<ui::ImageView> CommonShareView::targetView(int64_t index) const {
    // Out-of-range indexes and pictures no longer alive give null.
    return index >= 0 && index < kTargetCount ? targets_[index].lock() : nullptr;
}

void CommonShareView::setTargetView(int64_t index, const std::shared_ptr<ui::ImageView>& view) {
    if (index >= 0 && index < kTargetCount) targets_[index] = view;
}

void CommonShareView::initView() {
    // shared_from_this needs the panel to be owned by a shared pointer already, as the one from
    // loadFromNib is.
    auto me = std::static_pointer_cast<CommonShareView>(shared_from_this());
    setBackgroundColor(ui::Color::rgb255(0, 0, 0, 0.65));
    if (auto background = viewBk()) {
        auto tap = std::make_shared<ui::TapGestureRecognizer>();
        tap->addTarget(me, &CommonShareView::btClickHideView);
        background->addGestureRecognizer(tap);
    }
    for (int64_t i = 0; i < kTargetCount; ++i) {
        auto picture = targetView(i);
        if (!picture) continue;
        // The tag is what btClickShare reads back as the target's index.
        picture->setTag(i);
        picture->setUserInteractionEnabled(true);
        auto tap = std::make_shared<ui::TapGestureRecognizer>();
        tap->addTarget(me, &CommonShareView::btClickShare);
        picture->addGestureRecognizer(tap);
    }
}

platform::Value CommonShareView::shareRecord(int64_t index) const {
    platform::Value record = platform::Value::object();
    record["content"] = shareContent_;
    record["url"] = shareUrl_;
    record["pic"] = sharePic_;
    record["btIndex"] = index;
    record["title"] = shareTitle_;
    return record;
}

void CommonShareView::btClickShare(ui::GestureRecognizer& recognizer) {
    auto picture = recognizer.view();
    if (!picture) return;
    Routes::shared().shareRecord(shareRecord(picture->tag()));
}

void CommonShareView::btClickHideView(ui::GestureRecognizer&) {
    if (auto d = delegate()) d->changeShareView();
}
