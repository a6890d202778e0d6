/*
 * Builds the segment bar under the layout name "BRVTabBarView" and fills it with tabs. The
 * registered layout makes the bar with a 39-point tab container above a 1-point separator line,
 * and loadFromLayout returns that bar. registerBtClickEvent then lays one equal-width tab per
 * title into the container, each a tagged view holding a title label and an underline picture, and
 * keeps each pair in mbtArrayBt_. A tap runs btClick, which reads the tab's tag as its index,
 * tells the delegate and restyles every pair so only that tab is marked.
 */
#include "app/Views/BRVTabBarView.h"

#include <algorithm>

#include "app/Common/Utility.h"
#include "app/Views/Style.h"
#include "platform/ui/Image.h"
#include "platform/ui/ViewController.h"

namespace {

constexpr const char* kUnderline = "MainIndex_personPage_TabBk";

// Runs once when this file's statics are initialised; the container and line are held weakly by
// the bar, so the bar's subviews are what keep them alive.
const bool layoutsBRVTabBarViewRegistered = [] {
    ui::LayoutRegistry::add("BRVTabBarView", [](ui::Responder*) -> std::shared_ptr<ui::View> {
        double w = ui::Screen::bounds().width();
        auto bar = std::make_shared<BRVTabBarView>(ui::Rect{0, 0, w, 40});
        auto container = std::make_shared<ui::View>(ui::Rect{0, 0, w, 39});
        auto line = std::make_shared<ui::View>(ui::Rect{0, 39, w, 1});
        bar->addSubview(container);
        bar->addSubview(line);
        bar->setViewBtBk(container);
        bar->setViewSeparatorLine(line);
        return bar;
    });
    return true;
}();

}  // namespace

std::shared_ptr<BRVTabBarView> BRVTabBarView::loadFromLayout() {
    (void)layoutsBRVTabBarViewRegistered;
    return std::dynamic_pointer_cast<BRVTabBarView>(ui::LayoutRegistry::load("BRVTabBarView", nullptr));
}

void BRVTabBarView::registerBtClickEvent(std::weak_ptr<BRVTabBarViewDelegate> delegate,
                                         const std::vector<std::string>& arryTitle) {
    delegate_ = std::move(delegate);
    if (auto line = viewSeparatorLine()) line->setBackgroundColor(style::kListBackground);
    // Emptying the stored pairs first keeps btClick's loop to the tabs of this call.
    mbtArrayBt_.clear();
    auto container = viewBtBk();
    if (!container || arryTitle.empty()) return;
    double screenWidth = ui::Screen::bounds().width();
    double count = double(arryTitle.size());
    // Every tab gets the same share of the screen width, e.g. 375 points over 3 titles gives 125.
    double tabWidth = screenWidth / count;
    // Underline: 25 points per display unit of the widest title (two bytes of UTF-16 per unit).
    int32_t units = 0;
    // For example, if convertToInt gives 8 for the widest title, units = (8 + 1) / 2 = 4 and the
    // underline is 100 points.
    for (auto& t : arryTitle) units = std::max(units, (Utility::convertToInt(t) + 1) / 2);
    double lineWidth = double(units) * 25;
    // An underline as wide as a tab is cut to 10 points less: with 12 from convertToInt, 6 units
    // give 150, which becomes 115 in a 125-point tab.
    if (lineWidth >= screenWidth / count) lineWidth = screenWidth / count - 10;
    double h = container->bounds().height();
    auto underline = ui::Image::named(kUnderline);
    for (size_t i = 0; i < arryTitle.size(); ++i) {
        auto tab = std::make_shared<ui::View>(ui::Rect{double(i) * tabWidth, 0, tabWidth, h});
        // The tag is the tab's index, which btClick reads back from the tapped view.
        tab->setTag(int64_t(i));
        container->addSubview(tab);
        auto label = std::make_shared<ui::Label>(ui::Rect{10, 0, tabWidth - 20, h - 4});
        label->setFont(ui::Font::systemFont(16));
        label->setTextAlignment(ui::TextAlignment::Center);
        // The first tab starts as the selected one, matching the underline set on it below.
        label->setTextColor(i == 0 ? style::kBrandOrange : ui::Color::gray(0.4));
        label->setText(arryTitle[i]);
        tab->addSubview(label);
        // The underline is centred in the tab, in its bottom 4 points.
        auto image = std::make_shared<ui::ImageView>(ui::Rect{(tabWidth - lineWidth) / 2, h - 4, lineWidth, 4});
        image->setImage(i == 0 ? underline : nullptr);
        tab->addSubview(image);
        auto tap = std::make_shared<ui::TapGestureRecognizer>();
        tap->addTarget(std::static_pointer_cast<BRVTabBarView>(self()), &BRVTabBarView::btClick);
        tab->addGestureRecognizer(tap);
        mbtArrayBt_.push_back({label, image});
    }
}

void BRVTabBarView::btClick(ui::GestureRecognizer& recognizer) {
    auto tab = recognizer.view();
    if (!tab) return;
    int64_t index = tab->tag();
    // The delegate hears the index before the tabs are restyled.
    if (auto d = delegate()) d->BRVTabBarCurIndex(index);
    auto underline = ui::Image::named(kUnderline);
    for (size_t i = 0; i < mbtArrayBt_.size(); ++i) {
        bool selected = int64_t(i) == index;
        mbtArrayBt_[i].lab->setTextColor(selected ? style::kBrandOrange : ui::Color::gray(0.6));
        mbtArrayBt_[i].imageLine->setImage(selected ? underline : nullptr);
    }
}
