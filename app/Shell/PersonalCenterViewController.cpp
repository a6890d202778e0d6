/*
 * Builds the personal centre screen from a registered layout builder that makes the table and
 * wires this controller in as its data source and delegate. viewDidLoad then fills a one-section
 * menu and builds two table headers: the member card and a logged-out placeholder, chosen by
 * whether a session key is stored. Each appearance with a session and a confirmed login requests
 * the profile, and responseUpdateData writes name and sex into the shared DataModel and redraws
 * the card through the same setCard helpers that fillCard uses. Taps on the card, edit button and
 * prompt all meet in btClickTapGest, told apart by view tag.
 */
#include "app/Shell/PersonalCenterViewController.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "app/Class/NavController/CustomerUITab.h"
#include "app/Common/CommonData.h"
#include "app/Common/CommonHttp.h"
#include "app/Common/DaoUtils.h"
#include "app/Common/DataModel.h"
#include "app/Common/ResponseData.h"
#include "app/Common/Utility.h"
#include "app/Seniors/SeniorScreens.h"
#include "app/Shell/OtherSetViewController.h"
#include "app/Views/CustomerControl.h"
#include "app/Views/KVLazyImageView.h"
#include "app/Views/Style.h"
#include "app/Views/Web/NewWebPageViewController.h"
#include "platform/foundation/HomeFolder.h"
#include "platform/foundation/ValueHelpers.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"

namespace {

// Width of the edit button's tap area at the card's right edge; setCardProfessional also uses it
// as the professional line's trailing inset, so the text stops short of the pencil.
constexpr double kEditButtonWidth = 60;
// Used both to measure the professional line and as the floor for a single line's height.
constexpr double kProfessionalFontSize = 17;
// Light grey strip across the bottom of both headers.
const ui::Color kBandColor = ui::Color::rgb255(248, 248, 248);

// The picture the placeholder, the card and the refreshed card all show until an avatar loads.
const char* const kDefaultHead = "common_defaultHeadPic";
// Share text the invite row passes to changeShareViewFrame.
const char* const kInviteText = "亲，考研路上怎能没有你！【Brevano】欢迎您加入学霸征途。";

// The paths of the web rows, under the site root or (codes 6 and 7) the main web site root.
std::string webPath(int64_t code) {
    // Only the five web codes reach this through openWebRow. Wealth, settings and invite fall to
    // the empty default. Example: kTaskCenter gives siteRoot() + "taskh5/task".
    switch (code) {
        case PersonalCenterViewController::kAttention:
            return "myattentionh5/myattentionh5";
        case PersonalCenterViewController::kTaskCenter:
            return "taskh5/task";
        case PersonalCenterViewController::kAboutUs:
            return "apph5/aboutus";
        case PersonalCenterViewController::kProfessionalData:
            return "zykzl";
        case PersonalCenterViewController::kProfessionalGuidance:
            return "zt/fdb";
        default:
            return "";
    }
}

// The screen's logged-in test. It picks the header, gates taps and shows or hides the wealth
// value.
bool hasSessionKey() { return !Utility::stringIsNull(DataModel::getModel().sessionKey()); }

// Every card text and the URL's session parameter pass through this conversion.
std::string profileText(const DataModel::Field& field) { return Utility::convertToString(field); }

// A text read the way the platform turns text into a boolean: after white space, "Y", "y", "T",
// "t" or a digit 1 to 9 (leading zeros and a sign skipped) is true.
bool textIsTrue(const std::string& text) {
    // Traces: "  -007" skips the blanks, the sign and both zeros to reach '7', so it is true. "0"
    // skips its zero, runs out and is false. "N" is false.
    size_t i = text.find_first_not_of(" \t\r\n");
    if (i == std::string::npos) return false;
    // At most one sign is skipped.
    if (text[i] == '+' || text[i] == '-') ++i;
    while (i < text.size() && text[i] == '0') ++i;
    // Empty, all blank, a bare sign or all zeros end here as false.
    if (i >= text.size()) return false;
    const char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// The width of the name label for a name: 17 points per two display units, rounded up.
double nameWidth(const std::string& name) { return std::ceil(Utility::convertToInt(name) / 2.0) * 17; }

// The wealth label's width for a value.
double wealthWidth(int64_t value) { return value < 1000 ? 30 : value < 10000 ? 40 : 50; }

// An 8-point strip at y = 109 − 8 = 101 across the full width. Each header gets its own new
// instance.
std::shared_ptr<ui::View> band(double width) {
    auto view = std::make_shared<ui::View>(
        ui::Rect{0, PersonalCenterViewController::kHeaderHeight - PersonalCenterViewController::kBandHeight, width,
                 PersonalCenterViewController::kBandHeight});
    view->setBackgroundColor(kBandColor);
    return view;
}

// Registered under the name that is also the constructor's default nib name.
std::shared_ptr<ui::View> buildPersonalCenterView(ui::Responder* owner) {
    const auto screen = ui::Screen::bounds().size;
    // Below the bars and above the tab bar.
    auto view = std::make_shared<ui::View>(ui::Rect{0, 0, screen.width, screen.height - 64 - 49});
    view->setBackgroundColor(ui::Color::whiteColor());
    auto table = std::make_shared<ui::TableView>(view->bounds(), ui::TableViewStyle::Plain);
    table->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    table->setTableFooterView(std::make_shared<ui::View>());
    view->addSubview(table);
    // Only an owner of this class gets the table wired. Any other owner receives a bare table with
    // no data source. shared_from_this needs the controller to be held by a shared_ptr already.
    // The controller keeps only a weak pointer, so the view owns the table.
    if (auto centre = dynamic_cast<PersonalCenterViewController*>(owner)) {
        auto self = std::static_pointer_cast<PersonalCenterViewController>(centre->shared_from_this());
        table->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
        table->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
        centre->setTabviewOtherSet(table);
    }
    return view;
}

// Registration runs during static initialisation of this file, through the lambda's side effect.
const bool layoutsPersonalCenterViewControllerRegistered = [] {
    ui::LayoutRegistry::add("PersonalCenterViewController", buildPersonalCenterView);
    return true;
}();

// Each tapped view needs its own recognizer. All of them target btClickTapGest, which tells them
// apart by the tapped view's tag.
std::shared_ptr<ui::TapGestureRecognizer> tapTo(const std::shared_ptr<PersonalCenterViewController>& screen) {
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->addTarget(screen, &PersonalCenterViewController::btClickTapGest);
    return tap;
}

}  // namespace

PersonalCenterViewController::PersonalCenterViewController(std::string nibName)
    : UIBaseViewController(std::move(nibName)) {
    // The title is set at construction, before any view loads.
    CustomerControl::setNavBar("个人中心", navigationItem(), nullptr, nullptr);
}

std::shared_ptr<PersonalCenterViewController> PersonalCenterViewController::selfCentre() {
    return std::static_pointer_cast<PersonalCenterViewController>(self());
}

std::string PersonalCenterViewController::siteRoot() { return CommonHttp::serverBaseURL(); }

// The main web site of this deployment is served under the API server's "main/".
std::string PersonalCenterViewController::mainWebSiteRoot() { return CommonHttp::serverBaseURL().append("main/"); }

void PersonalCenterViewController::viewDidLoad() {
    UIBaseViewController::viewDidLoad();
    // initMenu appends, so clearing first keeps a repeated load from stacking a second section.
    groupList_.clear();
    initMenu();
    // Both steps read the table through its weak pointer, so they depend on the layout builder
    // having set it.
    initTableHeaderView();
}

void PersonalCenterViewController::initMenu() {
    // cellForRow draws its own inset separators, so the table's own separators are turned off.
    if (auto table = tabviewOtherSet()) table->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
    // Codes equal positions. didSelectRow and getCellView switch on the code, so a reordered row
    // keeps its action only if it keeps its code.
    groupList_.push_back({{{"我的关注", kAttention, "PersonalCenter_attenion"},
                           {"任务中心", kTaskCenter, "PersonalCenter_taskCenter"},
                           {"我的财富值", kWealth, "PersonalCenter_wealth"},
                           {"设置", kSettings, "PersonalCenter_otherSet@2x"},
                           {"关于我们", kAboutUs, "PersonalCenter_aboutUS"},
                           {"邀请好友", kInvite, "PersonalCenter_askFriend"},
                           {"专业课资料", kProfessionalData, "PersonalCenter_ProfessionalData"},
                           {"专业辅导班", kProfessionalGuidance, "PersonalCenter_ProfessionalGuidance"}},
                          0});
}

// Builds both headers once per load. headerView_ carries the card and the edit area, and
// offLineView_ carries the default head and the login prompt.
void PersonalCenterViewController::initTableHeaderView() {
    const double width = ui::Screen::bounds().width();
    auto screen = selfCentre();
    headerView_ = std::make_shared<ui::View>(ui::Rect{0, 0, width, kHeaderHeight});
    offLineView_ = std::make_shared<ui::View>(ui::Rect{0, 0, width, kHeaderHeight});
    headerView_->setBackgroundColor(ui::Color::clearColor());
    offLineView_->setBackgroundColor(ui::Color::clearColor());

    // Centred vertically: (109 − 55) / 2 = 27. An empty URL leaves the default picture showing.
    auto placeholder = std::make_shared<KVLazyImageView>(ui::Rect{16, (kHeaderHeight - 55) / 2, 55, 55});
    placeholder->setDefaultImage(ui::Image::named(kDefaultHead));
    placeholder->setImageURL(std::string());
    placeholder->layer().cornerRadius = 55 / 2.0;
    placeholder->layer().masksToBounds = true;
    offLineView_->addSubview(placeholder);

    // x = 16 + 55 + 20 = 91, and the prompt is vertically centred at (109 − 40) / 2.
    auto prompt =
        std::make_shared<ui::Label>(ui::Rect{placeholder->frame().maxX() + 20, (kHeaderHeight - 40) / 2, 90, 40});
    prompt->setText("立即登录");
    prompt->setTag(kLoginPromptTag);
    prompt->setUserInteractionEnabled(true);
    prompt->addGestureRecognizer(tapTo(screen));
    offLineView_->addSubview(prompt);
    // Held weakly; the placeholder view owns the label.
    loginPrompt_ = prompt;
    offLineView_->addSubview(band(width));

    // The logged-in card is filled below, after the header has been chosen. The card only replaces
    // the placeholder here or after a Profile response.
    if (auto table = tabviewOtherSet()) table->setTableHeaderView(hasSessionKey() ? headerView_ : offLineView_);
    // Tag 0 is how btClickTapGest recognises a tap on the card itself.
    headerView_->setTag(0);
    headerView_->addGestureRecognizer(tapTo(screen));
    headerView_->addSubview(band(width));

    // If the nib yields nothing, there is no card: fillCard is skipped, and responseUpdateData
    // ignores every response.
    seniorsCellView_ = SeniorsInfoCellView::loadFromNib();
    if (seniorsCellView_) {
        // The card's height is 109 − 8 = 101, which leaves the band visible below it.
        seniorsCellView_->setFrame({0, 0, width, kHeaderHeight - kBandHeight});
        seniorsCellView_->setBackgroundColor(ui::Color::clearColor());
        headerView_->addSubview(seniorsCellView_);
        fillCard();
    }

    // The tap area spans x = width − 60, y = (109 − 40) / 2 − 5 = 29.5, and is 60 by 40.
    auto edit = std::make_shared<ui::View>(
        ui::Rect{width - kEditButtonWidth, (kHeaderHeight - 40) / 2 - 5, kEditButtonWidth, 40});
    edit->setUserInteractionEnabled(true);
    edit->setTag(kEditButtonTag);
    edit->addGestureRecognizer(tapTo(screen));
    auto pencil = std::make_shared<ui::ImageView>(ui::Image::named("PersonalCenter_editInfo"));
    const ui::Size pencilSize = pencil->image() ? pencil->image()->size() : ui::Size{0, 0};
    // The pencil's right edge sits 27 points inside the area's right edge. A missing image gives a
    // zero-sized frame.
    pencil->setFrame(
        {kEditButtonWidth - pencilSize.width - 27, (40 - pencilSize.height) / 2, pencilSize.width, pencilSize.height});
    edit->addSubview(pencil);
    headerView_->addSubview(edit);
    editButton_ = edit;
}

// Requires seniorsCellView_ to be set. The badge, sized 22 by 22, is placed at the head's
// bottom-right corner, about 18.3 points in from its right edge. It is created only when the head
// view exists.
void PersonalCenterViewController::fillCard() {
    auto& card = *seniorsCellView_;
    auto& profile = DataModel::getModel();
    if (auto head = card.kvImageHead()) {
        head->setDefaultImage(ui::Image::named(kDefaultHead));
        head->setImageURL(profileText(profile.headPic()));
        head->layer().cornerRadius = head->frame().height() / 2;
        head->layer().masksToBounds = true;
        auto badge = std::make_shared<ui::ImageView>(
            ui::Rect{head->frame().maxX() - 55.0 / 3, head->frame().maxY() - 22, 22, 22});
        badge->setImage(ui::Image::named("MainIndex_Senior_Flage"));
        badge->setTag(kSeniorBadgeTag);
        card.addSubview(badge);
    }
    // A missing user name becomes an empty name.
    const std::string name = DaoUtils::stringValueFromObj(profile.userName(), "");
    setCardName(name, 0);
    showSeniorBadge();
    // The joining space is always present, so two empty fields give " ".
    setCardProfessional(profileText(profile.university()).append(" ").append(profileText(profile.speciality())));
    if (auto content = card.labContent()) content->setText(profileText(profile.signature()));
    showLevelBadge();
    if (auto line = card.viewBottomLine()) line->setHidden(true);
    const std::string sex = profileText(profile.userSexId());
    // Any value other than exactly "male" or "female" asks for the image named "".
    // responseUpdateData instead treats empty as male and everything else as female.
    setCardSex(sex == "male" ? "UserInfo_Sex_male" : sex == "female" ? "UserInfo_Sex_female" : "");
}

void PersonalCenterViewController::setCardName(const std::string& name, double extraWidth) {
    auto& card = *seniorsCellView_;
    // The name label's width constraint follows nameWidth plus the caller's extra width: 0 here on
    // first fill, 5 after a profile response.
    card.layoutContraintLabName().constant = nameWidth(name) + extraWidth;
    if (auto label = card.labUserName()) label->setText(name);
    card.setNeedsLayout();
}

void PersonalCenterViewController::setCardProfessional(const std::string& text) {
    auto& card = *seniorsCellView_;
    auto label = card.labProfessional();
    // The trailing constraint is set even when the label outlet is missing.
    card.layoutConstSpecifyTrailing().constant = -kEditButtonWidth;
    if (!label) return;
    label->setText(text);
    const double width = ui::Screen::bounds().width();
    const auto font = ui::Font::systemFont(kProfessionalFontSize);
    // Example: a 375-point screen gives 375 − 120 − 60 = 195 points of measuring width.
    const int32_t measureWidth = int32_t(width - 120 - 60);
    // More than one line of the font needs the second line (a bare 17-point threshold would be
    // below the height of a single 17-point line).
    const double oneLine = Utility::getTextSize("国", measureWidth, font).height;
    // Example: text measuring 40 high against a 20-point single line is more than one line. It
    // gets two lines and a 34-point height constraint. Nothing here switches it back to one line.
    if (Utility::getTextSize(text, measureWidth, font).height > std::max(oneLine, kProfessionalFontSize)) {
        label->setNumberOfLines(2);
        card.layoutContraintLabProf().constant = 34;
    }
    card.setNeedsLayout();
}

void PersonalCenterViewController::setCardSex(const std::string& imageName) {
    if (auto sex = seniorsCellView_->imageViewSex()) sex->setImage(ui::Image::named(imageName));
}

// The badge shows only when the student type's text is exactly "senior". Without the badge (no
// head view), nothing happens.
void PersonalCenterViewController::showSeniorBadge() {
    if (auto badge = seniorsCellView_->viewWithTag(kSeniorBadgeTag))
        badge->setHidden(profileText(DataModel::getModel().studentTypeID()) != "senior");
}

void PersonalCenterViewController::showLevelBadge() {
    auto vip = seniorsCellView_->imgViewVip();
    if (!vip) return;
    const auto& profile = DataModel::getModel();
    // Example: level "3" gives "MainIndex_VipFlag_level_3" when certified and
    // "MainIndex_VipFlagExpire_level_3" when not.
    std::string level = profileText(profile.level());
    // As the member rows of the home list: no level is level 0, never a picture named after nothing.
    if (level.empty()) level = "0";
    const bool certified = textIsTrue(profileText(profile.seniorAuthentication()));
    vip->setImage(
        ui::Image::named((certified ? "MainIndex_VipFlag_level_" : "MainIndex_VipFlagExpire_level_") + level));
}

// Logged out: the placeholder is shown, the list is reloaded and the status tip is hidden. With a
// session but no tab control or no confirmed login, nothing happens. Otherwise loading is shown
// and the profile is requested.
void PersonalCenterViewController::viewWillAppear(bool animated) {
    UIBaseViewController::viewWillAppear(animated);
    auto tab = CustomerUITab::sharedTabControl();
    auto table = tabviewOtherSet();
    if (!hasSessionKey()) {
        if (table) {
            table->setTableHeaderView(offLineView_);
            // The wealth row of a member who has logged out must not keep showing the value.
            table->reloadData();
        }
        if (tab) tab->showSysStatusTip(false);
        return;
    }
    if (!tab || !tab->checkIsLogined()) return;
    showLoading();
    auto& profile = DataModel::getModel();
    // The answer arrives in responseUpdateData, which hides the loading and acts only on Profile
    // responses.
    bLL()->personalCenter_getPersonalInfo(profileText(profile.UserId()), profileText(profile.loginName()));
    // The reload refreshes the wealth row from the stored value while the request is in flight.
    if (table) table->reloadData();
}

void PersonalCenterViewController::viewWillDisappear(bool animated) {
    UIBaseViewController::viewWillDisappear(animated);
    auto tab = CustomerUITab::sharedTabControl();
    // This is the counterpart of the hide on appear: leaving while logged out on a nonzero network
    // type shows the tip again.
    if (!hasSessionKey() && tab && tab->getNetworkType() != 0) tab->showSysStatusTip(true);
}

// Logged out, any tap opens the login, whichever view was tapped.
void PersonalCenterViewController::btClickTapGest(ui::GestureRecognizer& gesture) {
    auto tab = CustomerUITab::sharedTabControl();
    if (!hasSessionKey()) {
        if (tab) tab->showLogin();
        return;
    }
    auto tapped = gesture.view();
    auto nav = navigationController();
    if (!tapped || !nav) return;
    // The editor's delegate is this screen. Its refreshUserInfo does nothing, because returning
    // here triggers viewWillAppear's fetch anyway.
    if (tapped->tag() == kEditButtonTag) {
        auto editor = std::make_shared<EditPersonalInfoViewController>("EditPersonalInfoViewController");
        editor->setHidesBottomBarWhenPushed(true);
        editor->setDelegate(std::static_pointer_cast<EditPersonalInfoDelegate>(selfCentre()));
        nav->pushViewController(editor, true);
    } else if (tapped->tag() == 0) {
        // The edit button's own tap reaches the card too: it is not a tap elsewhere on the card.
        if (auto edit = editButton(); edit && edit->pointInside(gesture.locationInView(edit.get()))) return;
        // The member's page gets the stored id, name and login name, plus the current user info or
        // an empty object.
        auto& profile = DataModel::getModel();
        auto page = std::make_shared<SeniorPersonPageInfoViewController>("SeniorPersonPageInfoViewController");
        page->setHidesBottomBarWhenPushed(true);
        page->setMemberId(profileText(profile.UserId()));
        page->setMemberName(profileText(profile.userName()));
        page->setMemberPhone(profileText(profile.loginName()));
        page->setDicHeadInfo(CommonData::getCommonData().dicCurUserInfo().value_or(platform::Value::object()));
        nav->pushViewController(page, true);
    }
}

// A section out of range has no rows.
int64_t PersonalCenterViewController::numberOfRows(ui::TableView&, int64_t section) {
    if (section < 0 || size_t(section) >= groupList_.size()) return 0;
    return int64_t(groupList_[size_t(section)].rows.size());
}

std::shared_ptr<ui::View> PersonalCenterViewController::getCellView(ui::IndexPath indexPath) {
    if (indexPath.section < 0 || size_t(indexPath.section) >= groupList_.size()) return nullptr;
    const auto& rows = groupList_[size_t(indexPath.section)].rows;
    if (indexPath.row < 0 || size_t(indexPath.row) >= rows.size()) return nullptr;
    const auto& row = rows[size_t(indexPath.row)];
    const double width = ui::Screen::bounds().width() - 54;
    auto content = std::make_shared<ui::View>(ui::Rect{27, 0, width, kRowHeight});
    auto icon = std::make_shared<ui::ImageView>(ui::Image::named(row.icon));
    const ui::Size iconSize = icon->image() ? icon->image()->size() : ui::Size{0, 0};
    icon->setFrame({0, (kRowHeight - iconSize.height) / 2, iconSize.width, iconSize.height});
    content->addSubview(icon);
    auto title =
        CustomerControl::initLabelWithFrame({icon->frame().maxX() + 10, 20.5, 170, 15}, std::nullopt,
                                            ui::Font::systemFont(15), style::kTitleText, ui::TextAlignment::Left);
    title->setText(row.title);
    content->addSubview(title);
    // Example: wealth 2500 gives w = 40. On a 375-point screen the right-aligned value sits at x =
    // 281 and the coin at 260.
    if (row.code == kWealth) {
        const bool loggedIn = hasSessionKey();
        const auto& wealth = DataModel::getModel().wealthVal();
        const double w = wealthWidth(DaoUtils::intValueFromNumberObj(wealth, 0));
        auto value = CustomerControl::initLabelWithFrame({width - w, 18, w, 20}, std::nullopt, ui::Font::systemFont(15),
                                                         style::kBrandOrange, ui::TextAlignment::Right);
        value->layer().cornerRadius = 10;
        value->layer().masksToBounds = true;
        value->setText(profileText(wealth));
        value->setHidden(!loggedIn);
        content->addSubview(value);
        auto coin = std::make_shared<ui::ImageView>(ui::Rect{value->frame().x() - 21, 17.5, 21, 20});
        coin->setImage(ui::Image::named("PersonalCenter_wealthValue"));
        // The value label hides only when logged out. The coin also hides when the wealth field is
        // null.
        coin->setHidden(!loggedIn || Utility::stringIsNull(wealth));
        content->addSubview(coin);
    }
    return content;
}

std::shared_ptr<ui::TableViewCell> PersonalCenterViewController::cellForRow(ui::TableView& tableView,
                                                                            ui::IndexPath indexPath) {
    // Each call builds a new cell and its views from scratch, so no subview from an earlier row
    // can carry over.
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "");
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    const double width = ui::Screen::bounds().width();
    // at() throws on an out-of-range index, while getCellView returns null for the same input.
    const auto& rows = groupList_.at(size_t(indexPath.section)).rows;
    const auto& row = rows.at(size_t(indexPath.row));
    // Only the wealth row goes without an arrow; its right side holds the value.
    if (row.code != kWealth) {
        auto arrow = std::make_shared<ui::ImageView>(ui::Image::named("settings_accessory.png"));
        const ui::Size size = arrow->image() ? arrow->image()->size() : ui::Size{0, 0};
        // The arrow's right edge sits 27 points in, lining up with the content's inset.
        arrow->setFrame(
            {tableView.frame().width() - 27 - size.width, (kRowHeight - size.height) / 2, size.width, size.height});
        arrow->setTag(kArrowTag);
        cell->contentView()->addSubview(arrow);
    }
    auto separator = std::make_shared<ui::View>(ui::Rect{27, kRowHeight - 1, width - 54, 1});
    separator->setTag(kSeparatorTag);
    separator->setBackgroundColor(style::kSeparator);
    const bool lastSection = size_t(indexPath.section) + 1 == groupList_.size();
    // Hidden only on the last row of a section that is not the last one. With the single section,
    // every row, including the last, shows its separator.
    separator->setHidden(size_t(indexPath.row) + 1 == rows.size() && !lastSection);
    cell->contentView()->addSubview(separator);
    auto background = std::make_shared<ui::View>(ui::Rect{0, 0, width, kRowHeight});
    background->setBackgroundColor(ui::Color::clearColor());
    cell->setBackgroundView(background);
    if (auto content = getCellView(indexPath)) cell->contentView()->addSubview(content);
    return cell;
}

// Rows act only for a confirmed login and only in section 0. The wealth row falls to the default
// and does nothing.
void PersonalCenterViewController::didSelectRow(ui::TableView& tableView, ui::IndexPath indexPath) {
    tableView.deselectRow(indexPath, true);
    auto tab = CustomerUITab::sharedTabControl();
    if (!tab || !tab->checkIsLogined()) return;
    if (indexPath.section != 0 || groupList_.empty()) return;
    const auto& rows = groupList_[0].rows;
    if (indexPath.row < 0 || size_t(indexPath.row) >= rows.size()) return;
    const auto& row = rows[size_t(indexPath.row)];
    switch (row.code) {
        case kAttention:
        case kTaskCenter:
        case kAboutUs:
        case kProfessionalData:
        case kProfessionalGuidance:
            return openWebRow(row);
        case kSettings: {
            auto settings = std::make_shared<OtherSetViewController>("OtherSetViewController");
            settings->setHidesBottomBarWhenPushed(true);
            if (auto nav = navigationController()) nav->pushViewController(settings, true);
            return;
        }
        case kInvite:
            // The shared link is siteRoot() + "apph5/invite".
            return tab->changeShareViewFrame(kInviteText, siteRoot().append("apph5/invite"), "CommonShare_Icon",
                                             "[Brevano]");
        default:
            return;
    }
}

// Example: kProfessionalData opens serverBaseURL + "main/zykzl?SID=" followed by the session key.
// The other three web rows use serverBaseURL without "main/". The page's title is the row's title.
void PersonalCenterViewController::openWebRow(const MenuRow& row) {
    const bool mainSite = row.code == kProfessionalData || row.code == kProfessionalGuidance;
    const std::string url = (mainSite ? mainWebSiteRoot() : siteRoot()).append(webPath(row.code));
    auto page = std::make_shared<NewWebPageViewController>();
    page->setStartPage(url + "?SID=" + profileText(DataModel::getModel().sessionKey()));
    page->setTitle(row.title);
    page->setLbType("0");
    page->setRbType("0");
    page->setAnimation("");
    page->setRButtonCallBack("");
    page->setCloseCallBack("");
    page->setHidesBottomBarWhenPushed(true);
    if (auto nav = navigationController()) nav->pushViewController(page, true);
}

void PersonalCenterViewController::responseUpdateData(std::shared_ptr<ResponseData> response,
                                                      std::shared_ptr<KVError> error) {
    // Hidden first, so every path, including errors and ignored responses, ends the loading
    // started on appear.
    hiddenLoading();
    // Errors take the one rule of the screens, so that an expired session ends here too.
    if (error && error->foundError()) return showError(error->no(), error->message());
    // Responses of other actions, or any response when there is no card, change nothing.
    if (!response || response->dataType() != ApiAction::Profile || !seniorsCellView_) return;
    const auto& data = response->data();
    // When data is not an object or has no "info", every field below is read from a null value.
    const platform::Value info = data.is_object() && data.contains("info") ? data["info"] : platform::Value();
    const std::string avatar = platform::stringOr(info, "sAvatar"), name = platform::stringOr(info, "sName"),
                      sex = platform::stringOr(info, "SexID");
    auto& profile = DataModel::getModel();
    // Only name and sex are written back to the model. University and speciality are shown on the
    // card but not stored.
    profile.setUserName(name);
    profile.setUserSexId(sex);

    if (auto head = seniorsCellView_->kvImageHead()) {
        head->setDefaultImage(ui::Image::named(kDefaultHead));
        head->setBIsAgaindown(true);
        head->setImageURL(avatar);
        head->layer().cornerRadius = head->frame().height() / 2;
        head->layer().masksToBounds = true;
    }
    // The extra 5 points here replace the 0 that fillCard adds.
    setCardName(name, 5);
    showSeniorBadge();
    // The card may have been built before the login stored the member's level.
    showLevelBadge();
    setCardProfessional(
        platform::stringOr(info, "sUniversity").append(" ").append(platform::stringOr(info, "sSpeciality")));
    if (auto content = seniorsCellView_->labContent()) content->setText(profileText(profile.signature()));
    setCardSex(sex.empty() || sex == "male" ? "UserInfo_Sex_male" : "UserInfo_Sex_female");
    // Only a successful Profile response swaps a logged-in member from the placeholder to the
    // card.
    if (auto table = tabviewOtherSet()) table->setTableHeaderView(headerView_);
}

// ---- Cache size and clearing, dialling

namespace {

// Folders under the caches path that both the size count and the clearing walk.
const char* const kCacheFolders[] = {"DefaultImageCaches", "Recorders"};

}  // namespace

// Sums regular-file sizes recursively. A missing folder is skipped, and an iteration error ends
// that folder's walk while keeping what was counted so far.
uint64_t PersonalCenterViewController::calCacheSize() {
    namespace fs = std::filesystem;
    uint64_t total = 0;
    for (const char* name : kCacheFolders) {
        std::error_code ec;
        const fs::path folder = fs::path(platform::cachesPath()) / name;
        if (!fs::exists(folder, ec)) continue;
        for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            std::error_code sizeError;
            if (it->is_regular_file(sizeError)) total += it->file_size(sizeError);
        }
    }
    return total;
}

void PersonalCenterViewController::updateCalCacheSize() {
    // The threshold is 0.1 MB, or 102.4 KB. Examples: 3,145,728 bytes gives "3.00MB", 51,200 bytes
    // gives "50.00KB", and 0 bytes leaves the text empty.
    const double kilobytes = double(calCacheSize()) / 1024, megabytes = kilobytes / 1024;
    char text[64] = "";
    if (megabytes > 0.1)
        std::snprintf(text, sizeof text, "%0.2fMB", megabytes);
    else if (kilobytes > 0)
        std::snprintf(text, sizeof text, "%0.2fKB", kilobytes);
    labClearData_->setText(text);
}

// Files are removed only when the table returns a cell at indexPath. Each entry inside a folder is
// removed, the folders themselves stay, and removal errors are ignored entry by entry.
void PersonalCenterViewController::cleanData(ui::IndexPath indexPath) {
    namespace fs = std::filesystem;
    auto table = tabviewOtherSet();
    if (table && table->cellForRow(indexPath)) {
        for (const char* name : kCacheFolders) {
            std::error_code ec;
            const fs::path folder = fs::path(platform::cachesPath()) / name;
            for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
                 it.increment(ec)) {
                std::error_code removeError;
                fs::remove_all(it->path(), removeError);
            }
        }
    }
    // The label is cleared and the success message shown whether or not anything was removed.
    labClearData_->setText("");
    showCustomLoading("清理缓存数据成功");
}

void PersonalCenterViewController::clickedButtonAtIndex(ui::AlertView& alertView, int64_t buttonIndex) {
    // Dials only for the alert tagged 4, its button at index 1, and a stored phone number.
    if (alertView.tag() == 4 && buttonIndex == 1 && !strPhone_.empty()) Utility::makeCall(strPhone_);
}
