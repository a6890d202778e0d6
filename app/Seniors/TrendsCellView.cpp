/*
 * Builds and fills the view for one trend row. build lays the views out in code under the
 * "TrendsCellView" layout, and loadFromNib loads it back through the registry. fill sets the
 * author, content, pictures and bar from a record and stores their sizes in layout constants.
 * layoutSubviews then stacks content, pictures and bar downward from kContentTop and pins the band
 * to the bottom. height computes the same stack from the record alone, so a table can size a row
 * before any cell exists. The TrendsCellOptions presets change the flag size, the delete rule and
 * whether the view count shows.
 */
#include "app/Seniors/SeniorsShared.h"
#include "app/Seniors/TrendsCellView.h"

#include <algorithm>
#include <cmath>

#include "app/Common/DataModel.h"
#include "app/Common/Utility.h"
#include "app/Views/Style.h"
#include "platform/foundation/ValueHelpers.h"
#include "platform/ui/GestureRecognizer.h"

namespace {

// Sizes in points: avatar side, counts bar height, bottom band height, and the gaps above the
// pictures and above the bar.
constexpr double kAvatarSide = 40, kBarHeight = 36, kBandHeight = 10, kPictureGap = 5, kBarGap = 8;
const ui::Color kTextGrey = ui::Color::gray(0.4);

// Registers build under the layout name during static initialization; loadFromNib reads the flag.
const bool layoutsTrendsCellViewRegistered = [] {
    ui::LayoutRegistry::add("TrendsCellView", TrendsCellView::build);
    return true;
}();

using seniors::screenWidth;

// 16 points per two display units (a CJK character counts 2), rounded up.
double nameWidth(const std::string& text) { return 16 * std::ceil(Utility::convertToInt(text) / 2.0); }

using seniors::userId;

// Makes an image view at the given frame showing the named image.
std::shared_ptr<ui::ImageView> icon(const ui::Rect& frame, const std::string& name) {
    auto view = std::make_shared<ui::ImageView>(frame);
    view->setImage(Utility::getImageFromNamed(name));
    return view;
}

}  // namespace

// ---- Options

TrendsCellOptions TrendsCellOptions::circle() {
    // Circle preset: an 18-point senior flag inset 15, delete only on the member's own trends, and
    // the cell tagged with its row.
    TrendsCellOptions options;
    options.seniorFlagSide = 18;
    options.seniorFlagInset = 15;
    options.deleteShown = Delete::WhenAuthor;
    options.tagView = true;
    return options;
}

TrendsCellOptions TrendsCellOptions::personalPage(bool ownPage, std::string certified, std::string sexId) {
    TrendsCellOptions options;
    // Personal-page preset: a 22-point flag inset 55/3. The owner's certification and sex override
    // the record's, and delete shows always on one's own page and never on another's.
    options.seniorFlagSide = 22;
    options.seniorFlagInset = 55.0 / 3;
    options.ownerCertified = std::move(certified);
    options.ownerSexId = std::move(sexId);
    options.deleteShown = ownPage ? Delete::Always : Delete::Never;
    return options;
}

TrendsCellOptions TrendsCellOptions::detail() {
    TrendsCellOptions options;
    // Detail preset: only hides the view count and its icon.
    options.showViewCount = false;
    return options;
}

// ---- Layout file

std::shared_ptr<ui::View> TrendsCellView::build(ui::Responder*) {
    const double w = screenWidth();
    // The 244-point height is only a starting size; fill sets the real height from the record.
    auto cell = std::make_shared<TrendsCellView>(ui::Rect{0, 0, w, 244});
    cell->setBackgroundColor(ui::Color::whiteColor());

    auto head = std::make_shared<KVLazyImageView>(ui::Rect{20, 12, kAvatarSide, kAvatarSide});
    auto name = style::label({68, 14, 60, 18}, 15, style::kNameText);
    auto level = std::make_shared<ui::ImageView>(ui::Rect{132, 16, 26, 13});
    auto sex = std::make_shared<ui::ImageView>(ui::Rect{162, 16, 13, 13});
    auto college = std::make_shared<ui::View>(ui::Rect{68, 34, w - 140, 18});
    auto university = style::label({0, 0, 60, 18}, 13, ui::Color::grayColor());
    auto speciality = style::label({66, 0, w - 206, 18}, 13, ui::Color::grayColor());
    college->addSubview(university);
    college->addSubview(speciality);
    auto date = style::label({w - 150, 14, 130, 16}, 11, ui::Color::grayColor(), {}, ui::TextAlignment::Right);
    auto del = ui::Button::withType(ui::ButtonType::Custom);
    del->setFrame({w - 60, 32, 40, 22});
    del->setTitle("删除");
    del->setTitleColor(ui::Color::grayColor());
    del->titleLabel()->setFont(ui::Font::systemFont(13));

    // The 120-point content height is a placeholder that layoutSubviews replaces with the measured
    // one.
    auto content = std::make_shared<SHLUILabel>(ui::Rect{20, kContentTop, w - 40, 120});
    auto pictures = std::make_shared<ui::View>(ui::Rect{20, kContentTop + 120 + kPictureGap, w - 40, 0});
    pictures->setClipsToBounds(true);
    // A hidden, empty image view kept in the picture area and exposed as viewTrendsPic_.
    auto unused = std::make_shared<KVLazyImageView>(ui::Rect{});
    unused->setHidden(true);
    pictures->addSubview(unused);

    auto browser = icon({20, 11, 16, 14}, "MainIndex_TrendsDetailBrowse");
    auto browserNum = style::label({40, 9, 60, 18}, 13, ui::Color::grayColor());
    auto praise = std::make_shared<ui::View>(ui::Rect{w - 230, 0, 70, kBarHeight});
    praise->addSubview(icon({0, 11, 14, 14}, "MainIndex_TrendsDetailPraise"));
    auto zan = style::label({20, 9, 50, 18}, 13, ui::Color::grayColor());
    praise->addSubview(zan);
    auto replies = std::make_shared<ui::View>(ui::Rect{w - 150, 0, 70, kBarHeight});
    replies->addSubview(icon({0, 11, 14, 14}, "MainIndex_TrendsReply"));
    auto replyCount = style::label({20, 9, 50, 18}, 13, ui::Color::grayColor());
    replies->addSubview(replyCount);
    auto share = std::make_shared<ui::View>(ui::Rect{w - 70, 0, 50, kBarHeight});
    share->addSubview(icon({18, 11, 14, 14}, "MainIndex_TrendsShare"));
    auto bar = std::make_shared<ui::View>(ui::Rect{0, 0, w, kBarHeight});
    // layoutSubviews finds the bar by tag -1 and the band by tag -2.
    bar->setTag(-1);
    for (const std::shared_ptr<ui::View>& v :
         std::initializer_list<std::shared_ptr<ui::View>>{browser, browserNum, praise, replies, share})
        bar->addSubview(v);
    auto band = std::make_shared<ui::View>(ui::Rect{0, 0, w, kBandHeight});
    band->setBackgroundColor(style::kPageBackground);
    band->setTag(-2);

    for (const std::shared_ptr<ui::View>& v : std::initializer_list<std::shared_ptr<ui::View>>{
             head, name, level, sex, college, date, del, content, pictures, bar, band})
        cell->addSubview(v);
    cell->kvImageHead_ = head;
    cell->viewTrendsPic_ = unused;
    cell->shlabContent_ = content;
    cell->imageViewSex_ = sex;
    cell->viewShowPicBk_ = pictures;
    cell->btDelTrend_ = del;
    cell->labZanNum_ = zan;
    cell->labMessageCount_ = replyCount;
    cell->labDate_ = date;
    cell->viewPraise_ = praise;
    cell->viewShare_ = share;
    cell->labCollege_ = university;
    cell->labSpeciality_ = speciality;
    cell->viewCollege_ = college;
    cell->labName_ = name;
    cell->imageViewLevel_ = level;
    cell->labBrowserNum_ = browserNum;
    cell->imageViewBrowser_ = browser;
    // Lays the views out once with the constants' starting values.
    cell->layoutSubviews();
    return cell;
}

std::shared_ptr<TrendsCellView> TrendsCellView::loadFromNib() {
    (void)layoutsTrendsCellViewRegistered;
    // Gives null when the registry returns nothing or some other view type.
    return std::dynamic_pointer_cast<TrendsCellView>(ui::LayoutRegistry::load("TrendsCellView", nullptr));
}

void TrendsCellView::layoutSubviews() {
    const double w = bounds().width();
    if (auto name = labName()) {
        auto f = name->frame();
        // The name takes its width from the constant, and the level and sex badges follow it 4
        // points apart. A name at x 68 and 32 wide puts the level at 104 and the sex icon at 134.
        name->setFrame({f.x(), f.y(), layoutConstNameWidth_.constant, f.height()});
        double x = name->frame().maxX() + 4;
        for (const auto& badge : {imageViewLevel(), imageViewSex()}) {
            if (!badge) continue;
            auto b = badge->frame();
            badge->setFrame({x, b.y(), b.width(), b.height()});
            x += b.width() + 4;
        }
    }
    if (auto university = labCollege()) {
        auto f = university->frame();
        university->setFrame({f.x(), f.y(), layoutCollegeWidth_.constant, f.height()});
        if (auto speciality = labSpeciality()) {
            // The speciality starts 6 points after the university and runs to the college view's
            // width of w - 140, never below 0. With w 375 and a 48-point university it starts at
            // 54 and is 181 wide.
            const double x = university->frame().maxX() + 6;
            speciality->setFrame({x, 0, std::max(0.0, w - 140 - x), f.height()});
        }
    }
    // Stacks the views vertically: content at kContentTop, pictures 5 points below it, the bar 8
    // points below those. The band always sits on the bottom edge.
    double y = kContentTop;
    if (auto content = shlabContent()) {
        auto f = content->frame();
        content->setFrame({f.x(), y, f.width(), layoutConstContentHeight_.constant});
    }
    y += layoutConstContentHeight_.constant + kPictureGap;
    if (auto pictures = viewShowPicBk()) {
        auto f = pictures->frame();
        pictures->setFrame({f.x(), y, f.width(), layoutconstPicBkHeight_.constant});
    }
    y += layoutconstPicBkHeight_.constant + kBarGap;
    for (auto& v : subviews()) {
        if (v->tag() == -1) v->setFrame({0, y, w, kBarHeight});
        if (v->tag() == -2) v->setFrame({0, bounds().height() - kBandHeight, w, kBandHeight});
    }
}

// ---- Heights

void TrendsCellView::styleText(SHLUILabel& label, const std::string& text, double fontSize) {
    // Used both for measuring and for filling, so the measured height matches the shown text.
    label.setText(text);
    label.setFont(ui::Font::systemFont(fontSize));
    label.setLinesSpacing(5);
    label.setTextColor(kTextGrey);
    label.setLineBreakMode(ui::LineBreakMode::WordWrap);
    label.setNumberOfLines(0);
}

int64_t TrendsCellView::textHeight(const std::string& text, double fontSize) {
    SHLUILabel label;
    styleText(label, text, fontSize);
    // Measures at the screen width less 40, the content label's width.
    return label.getAttributedStringHeightWidthValue(int64_t(screenWidth() - 40));
}

bool TrendsCellView::wrapsPastOneLine(const std::string& text, double width, double fontSize) {
    const ui::Font font = ui::Font::systemFont(fontSize);
    // The text wraps if it is taller than a single "X" at the same width and font.
    return Utility::getTextSize(text, int32_t(width), font).height >
           Utility::getTextSize("X", int32_t(width), font).height;
}

// A third of the screen width less 44; on a 375-point screen that is about 110.3.
double TrendsCellView::pictureRowHeight() { return (screenWidth() - 44) / 3; }

bool TrendsCellView::hasPictures(const platform::Value& trend) {
    return trend.is_object() && trend.contains("arrPic") && trend["arrPic"].is_array() && !trend["arrPic"].empty();
}

double TrendsCellView::height(const platform::Value& trend, double fontSize) {
    const double text = double(textHeight(platform::stringOr(trend, "sContent"), fontSize));
    // Adds one picture row no matter how many pictures there are. A 40-point text with pictures on
    // a 375-point screen gives 40 + kFixedHeight + 110.3.
    return text + kFixedHeight + (hasPictures(trend) ? pictureRowHeight() : 0);
}

// ---- Filling

std::shared_ptr<ui::View> TrendsCellView::makeRow(const platform::Value& trend, int64_t row,
                                                  const TrendsCellOptions& options,
                                                  const std::shared_ptr<TrendsCellDelegate>& delegate) {
    auto container = std::make_shared<ui::View>(ui::Rect{0, 0, screenWidth(), 265});
    // The container takes the trend's full height, and the cell view inside it is sized the same
    // by fill.
    container->setFrame({0, 0, screenWidth(), height(trend)});
    auto view = loadFromNib();
    // If the layout cannot be loaded, an empty container of the right height is returned.
    if (!view) return container;
    view->fill(trend, row, options, delegate);
    container->addSubview(view);
    return container;
}

void TrendsCellView::fill(const platform::Value& trend, int64_t row, const TrendsCellOptions& options,
                          const std::shared_ptr<TrendsCellDelegate>& delegate) {
    const double w = screenWidth();
    setFrame({0, 0, w, height(trend)});
    // Only the circle preset tags the cell view with its row.
    if (options.tagView) setTag(row);
    fillAuthor(trend, row, options, delegate);

    if (auto content = shlabContent()) {
        const std::string text = platform::stringOr(trend, "sContent");
        styleText(*content, text, 15);
        const double h = double(textHeight(text));
        auto f = content->frame();
        // Truncates x, y and width to whole points; the height is the measured text height.
        content->setFrame({std::trunc(f.x()), std::trunc(f.y()), std::trunc(w - 40), h});
        layoutConstContentHeight_.constant = h;
    }
    fillPictures(trend, row, delegate);
    fillBar(trend, row, options, delegate);
    // Runs after fillPictures and fillBar have set their constants, so the final layout uses them.
    layoutSubviews();
}

void TrendsCellView::fillAuthor(const platform::Value& trend, int64_t row, const TrendsCellOptions& options,
                                const std::shared_ptr<TrendsCellDelegate>& delegate) {
    auto head = kvImageHead();
    if (head) {
        head->setDefaultImage(Utility::getImageFromNamed("common_defaultHeadPic"));
        head->setSelDelegate(delegate);
        const std::string avatar = platform::stringOr(trend, "sAvatar");
        head->setImageURL(avatar.empty() ? std::nullopt : std::optional<std::string>(avatar));
        head->layer().cornerRadius = head->frame().height() / 2;
        head->layer().masksToBounds = true;
        head->setNKvIamgeType(kAvatarKind);
        head->setTag(row);
    }
    // A flag appears only when the preset gives it a size and the record is a senior. It sits at
    // the avatar's bottom-right corner.
    if (head && options.seniorFlagSide > 0 && platform::stringOr(trend, "StudentTypeID") == "senior") {
        const double side = options.seniorFlagSide;
        auto flag = icon({head->frame().maxX() - options.seniorFlagInset, head->frame().maxY() - side, side, side},
                         "MainIndex_Senior_Flage");
        addSubview(flag);
        seniorFlag_ = flag;
    }
    // The owner's certification, when the preset has one, wins over the record's.
    const std::string certified = options.ownerCertified.value_or(platform::stringOr(trend, "bSeniorAuthentication"));
    const std::string level = platform::stringOr(trend, "lLevel", "0");
    if (auto badge = imageViewLevel())
        badge->setImage(Utility::getImageFromNamed(
            (platform::textBoolValue(certified) ? "MainIndex_VipFlag_level_" : "MainIndex_VipFlagExpire_level_") +
            level));
    if (auto name = labName()) {
        const std::string text = platform::stringOr(trend, "sName");
        name->setText(text);
        // Uses 16 points per two units: a name of 4 units is 32 points wide.
        layoutConstNameWidth_.constant = nameWidth(text);
    }
    if (auto university = labCollege()) {
        const std::string text = platform::stringOr(trend, "sUniversity");
        university->setText(text);
        layoutCollegeWidth_.constant = nameWidth(text);
    }
    if (auto speciality = labSpeciality()) speciality->setText(platform::stringOr(trend, "sSpeciality"));
    if (auto date = labDate()) date->setText(platform::stringOr(trend, "dNewDate"));
    // The preset's owner sex, when set, wins over the record's. An empty value or "male" shows the
    // male icon.
    const std::string sex = options.ownerSexId.value_or(platform::stringOr(trend, "SexID", "male"));
    if (auto sexIcon = imageViewSex())
        sexIcon->setImage(
            Utility::getImageFromNamed(sex.empty() || sex == "male" ? "UserInfo_Sex_male" : "UserInfo_Sex_female"));
}

void TrendsCellView::fillPictures(const platform::Value& trend, int64_t row,
                                  const std::shared_ptr<TrendsCellDelegate>& delegate) {
    auto area = viewShowPicBk();
    // The tile width is the screen width less both margins and 6, divided by 3. With the area at x
    // 20 on a 375-point screen that is about 109.7. Tiles sit in a single row at index times this
    // width, inside an area that clips to its bounds.
    const double w = (screenWidth() - 2 * (area ? area->frame().x() : 0) - 6) / 3;
    const double t = pictureRowHeight();
    if (area && hasPictures(trend)) {
        int64_t i = 0;
        for (const auto& entry : trend["arrPic"]) {
            auto tile = std::make_shared<KVLazyImageView>(ui::Rect{double(i) * w, 0, w - 2, t});
            tile->setClipsToBounds(true);
            tile->setDefaultImage(Utility::getImageFromNamed("default_big"));
            const std::string url = platform::stringOr(entry, "sOrigPic");
            tile->setImageURL(url.empty() ? std::nullopt : std::optional<std::string>(url));
            tile->setNKvIamgeType(kPictureKind);
            // The index lets the delegate know which picture of the row was tapped.
            tile->setNNextImageIndex(i);
            tile->setSelDelegate(delegate);
            tile->setTag(row);
            area->addSubview(tile);
            ++i;
        }
    }
    // Without pictures the area's constant is 0, so the bar moves up to just below the text.
    layoutconstPicBkHeight_.constant = hasPictures(trend) ? t : 0;
}

void TrendsCellView::fillBar(const platform::Value& trend, int64_t row, const TrendsCellOptions& options,
                             const std::shared_ptr<TrendsCellDelegate>& delegate) {
    if (auto del = btDelTrend()) {
        del->setTag(row);
        // The delete, share and praise views carry the row tag, so the delegate can find the trend
        // that was tapped.
        del->addTarget(delegate, &TrendsCellDelegate::btClickDelTrend, ui::TouchUpInside);
        // Never hides the button and Always shows it; WhenAuthor shows it only when the trend's
        // MemberID equals the logged-in member's id.
        bool shown = options.deleteShown == TrendsCellOptions::Delete::Always;
        if (options.deleteShown == TrendsCellOptions::Delete::WhenAuthor)
            shown = platform::stringOr(trend, "MemberID") == userId();
        del->setHidden(!shown);
    }
    if (auto replies = labMessageCount()) replies->setText(platform::stringOr(trend, "lReply"));
    if (auto share = viewShare()) {
        auto tap = std::make_shared<ui::TapGestureRecognizer>();
        tap->addTarget(delegate, &TrendsCellDelegate::btShare);
        share->addGestureRecognizer(tap);
        share->setTag(row);
    }
    if (auto zan = labZanNum()) {
        const std::string praise = platform::stringOr(trend, "lZan");
        // An empty praise count shows as "0".
        zan->setText(praise.empty() ? "0" : praise);
    }
    if (auto praise = viewPraise()) {
        praise->setTag(row);
        praise->setUserInteractionEnabled(true);
        auto tap = std::make_shared<ui::TapGestureRecognizer>();
        tap->addTarget(delegate, &TrendsCellDelegate::btPraise);
        praise->addGestureRecognizer(tap);
    }
    if (auto views = labBrowserNum()) {
        views->setText(platform::stringOr(trend, "lView", "0"));
        // The detail preset hides both the view count and its icon.
        views->setHidden(!options.showViewCount);
    }
    if (auto browser = imageViewBrowser()) browser->setHidden(!options.showViewCount);
}
