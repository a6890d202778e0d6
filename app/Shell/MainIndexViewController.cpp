/*
 * Builds and drives the home screen: a table whose header is the advert banner, whose single
 * section header holds three quick buttons and a title strip, and whose rows are featured seniors,
 * with a footer that asks for the next page. A layout builder registered at start-up creates the
 * table and wires it to the controller. viewDidLoad then adds the header, footer, hidden
 * empty-state views and pull-to-refresh header, subscribes to the "refreshMainIndex" notification
 * and asks for the first page. Each HomeSeniors reply refills the banner, keeps the server's
 * cursor, and either replaces the rows (after refreshData) or appends them (after a footer tap).
 * Row taps and quick buttons push further screens only after the tab controller's login check;
 * avatar taps skip that check.
 */
#include "app/Shell/MainIndexViewController.h"

#include <cmath>

#include "app/Class/NavController/CustomerUITab.h"
#include "app/Common/CommonHttp.h"
#include "app/Common/DataModel.h"
#include "app/Common/Utility.h"
#include "app/QA/RequestAnswerViewController.h"
#include "app/Seniors/SeniorsInfoCellView.h"
#include "app/Views/CustomerControl.h"
#include "app/Views/Style.h"
#include "app/Views/Web/NewWebPageViewController.h"
#include "platform/foundation/Logging.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/ValueHelpers.h"
#include "platform/ui/NavigationController.h"

namespace {

// The banner is as high as the screen width × 54/125.
constexpr double kBannerRatio = 2.314814814814815;
// Height of the "load more" footer; its label is centred, e.g. at x = (375 − 130) / 2 = 122.5 on a
// 375-point screen.
constexpr double kFooterHeight = 40;
// Row heights for a professional line of one or two lines; heightForRow, getCellView and
// fillCellView all pick between these two values in the same way.
constexpr double kRowHeight = 81, kTallRowHeight = 105;
// A professional line measured taller than this wraps to a second line.
constexpr double kOneLineHeight = 18;

// Tags of the quick-button views; btClick switches on the tapped view's tag, so these values must
// stay distinct.
enum QuickButtonTag : int64_t { kSearchSeniors = 0, kSearchAnswer = 1, kFunnyTest = 2 };

struct QuickButton {
    const char* title;
    int64_t tag;
    const char* picture;
};
// Array order sets the left-to-right order, so "找学长" sits in the middle although its tag is 0.
constexpr QuickButton kQuickButtons[] = {
    {"求解答", kSearchAnswer, "MainIndex_SearchAnswer"},
    {"找学长", kSearchSeniors, "MainIndex_SearchSeniors"},
    {"趣测评", kFunnyTest, "MainIndex_SearchInfo"},
};

double screenWidth() { return ui::Screen::bounds().width(); }

// A row's field as text; anything but a text (or a row that is no record) gives the default.
std::string text(const platform::Value& row, const char* key, std::string defaultValue = "") {
    return platform::stringOr(row, key, std::move(defaultValue));
}

bool isSenior(const platform::Value& row) { return text(row, "StudentTypeID") == "senior"; }

// The professional line as shown in the list, with the defaults of a row that lacks them.
std::string professional(const platform::Value& row) {
    return text(row, "sUniversity", "暂无院校").append(" ").append(text(row, "sSpeciality", "暂无专业"));
}

bool needsTwoLines(const std::string& professionalText) {
    return Utility::getTextSize(professionalText, int32_t(screenWidth() - 93), ui::Font::systemFont(14)).height >
           kOneLineHeight;
}

// True when the model holds a session key; only the pull-to-refresh handlers use this rather than
// the tab controller's check.
bool loggedIn() { return !Utility::stringIsNull(DataModel::getModel().sessionKey()); }

// The root tab controller's login check; without a tab controller nobody can log in.
bool checkIsLogined() {
    auto tab = CustomerUITab::sharedTabControl();
    return tab && tab->checkIsLogined();
}

// Layout builder for "MainIndexViewController": a white full-screen view holding one table that
// resizes with it.
std::shared_ptr<ui::View> buildMainIndexView(ui::Responder* owner) {
    auto view = std::make_shared<ui::View>(ui::Screen::bounds());
    view->setBackgroundColor(ui::Color::whiteColor());
    auto table = std::make_shared<ui::TableView>(view->bounds(), ui::TableViewStyle::Plain);
    table->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    table->setBackgroundColor(style::kListBackground);
    view->addSubview(table);
    // Only a MainIndexViewController owner gets the table as data source, delegate and outlet; for
    // any other owner the table stays unwired. shared_from_this requires the controller to be
    // owned by a shared_ptr already.
    if (auto screen = dynamic_cast<MainIndexViewController*>(owner)) {
        auto self = std::static_pointer_cast<MainIndexViewController>(screen->shared_from_this());
        table->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
        table->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
        screen->setTabViewSeniors(table);
    }
    return view;
}

// Runs during static initialisation, so the builder is registered before any screen loads its
// layout.
const bool layoutsMainIndexViewControllerRegistered = [] {
    ui::LayoutRegistry::add("MainIndexViewController", buildMainIndexView);
    return true;
}();

// Attaches a tap recognizer whose target is the screen; returned so a caller can adjust it.
std::shared_ptr<ui::TapGestureRecognizer> tapOn(const std::shared_ptr<ui::View>& view,
                                                const std::shared_ptr<MainIndexViewController>& screen,
                                                void (MainIndexViewController::*action)(ui::GestureRecognizer&)) {
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->addTarget(screen, action);
    view->addGestureRecognizer(tap);
    return tap;
}

}  // namespace

MainIndexViewController::MainIndexViewController(std::string nibName) : UIBaseViewController(std::move(nibName)) {
    // Sets the navigation bar title, with no left or right button.
    CustomerControl::setNavBar("Brevano", navigationItem(), nullptr, nullptr);
}

MainIndexViewController::~MainIndexViewController() {
    // Drops the observer registered in viewDidLoad under this object's address; its block holds
    // only a weak pointer, so a notification arriving during teardown does nothing.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

std::shared_ptr<MainIndexViewController> MainIndexViewController::selfHome() {
    return std::static_pointer_cast<MainIndexViewController>(self());
}

void MainIndexViewController::viewDidLoad() {
    UIBaseViewController::viewDidLoad();
    // Set here and again by refreshData, so the first reply replaces the list instead of appending
    // to it.
    bFirstLoad_ = true;
    auto table = tabViewSeniors();
    addTableHeader(*table);
    addTableFooter(*table);
    table->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
    // The list starts empty, so numberOfRows reports 0 until the first reply.
    groupList_.clear();
    addEmptyStateViews();
    addRefreshHeader(*table);
    // A weak capture keeps the notification centre from keeping the screen alive.
    std::weak_ptr<MainIndexViewController> weak = selfHome();
    platform::NotificationCenter::defaultCenter().addObserver(
        "refreshMainIndex", nullptr,
        [weak](const platform::Notification& n) {
            if (auto home = weak.lock()) home->onNotifyRefreshMainView(n);
        },
        this);
    refreshData();
}

void MainIndexViewController::addTableHeader(ui::TableView& table) {
    // E.g. a 375-point screen gives a banner 375 / 2.3148 ≈ 162 points high.
    const double bannerHeight = screenWidth() / kBannerRatio;
    auto header = std::make_shared<ui::View>(ui::Rect{0, 0, screenWidth(), bannerHeight});
    header->setBackgroundColor(ui::Color::clearColor());
    // The banner is created once and kept; a later call builds a new header view but reuses the
    // same banner.
    if (!mScrollPageView_) {
        mScrollPageView_ = std::make_shared<SGAutoAdvertView>(ui::Rect{0, 0, view()->bounds().width(), bannerHeight});
        mScrollPageView_->setDelegate(std::static_pointer_cast<ScrollPageViewDelegate>(selfHome()));
        // A row without a picture: the banner's default picture until the first reply.
        mScrollPageView_->setArrayAdvertInfo({platform::Value::object({{"sTitle", ""}})});
        mScrollPageView_->refreshAdvertData();
    }
    header->addSubview(mScrollPageView_);
    table.setTableHeaderView(header);
}

void MainIndexViewController::addTableFooter(ui::TableView& table) {
    const double width = screenWidth();
    auto footer = std::make_shared<ui::View>(ui::Rect{0, 0, width, kFooterHeight});
    footer->setBackgroundColor(ui::Color::clearColor());
    auto more = style::label({(width - 130) / 2, 12, 130, 16}, 16, ui::Color::gray(153.0 / 255), "加载更多...",
                             ui::TextAlignment::Center);
    footer->addSubview(more);
    // Tapping anywhere on the footer runs btClickGestureReg.
    tapOn(footer, selfHome(), &MainIndexViewController::btClickGestureReg);
    table.setTableFooterView(footer);
}

void MainIndexViewController::addEmptyStateViews() {
    // Made and kept hidden: an empty list shows just the banner and the quick buttons.
    const double width = screenWidth(), half = view()->bounds().height() / 2;
    sadImg_ = std::make_shared<ui::ImageView>(ui::Image::named("error_sad.png"));
    ui::Size picture = sadImg_->image() ? sadImg_->image()->size() : ui::Size{};
    sadImg_->setFrame({(width - picture.width) / 2, half - 2 * picture.height, picture.width, picture.height});
    sadImg_->setHidden(true);
    view()->addSubview(sadImg_);
    hintLabel_ =
        style::label({0, half, width, 20}, 17, ui::Color::blackColor(), "暂时无学长信息", ui::TextAlignment::Center);
    hintLabel_->setBackgroundColor(ui::Color::clearColor());
    hintLabel_->setTextColor(ui::Color::gray(119.0 / 255));
    hintLabel_->setHidden(true);
    view()->addSubview(hintLabel_);
}

void MainIndexViewController::addRefreshHeader(ui::TableView& table) {
    if (!refreshHeaderView_) {
        const double height = table.bounds().height();
        // Placed one table-height above the content, so it comes into view only when the table is
        // pulled down.
        refreshHeaderView_ =
            std::make_shared<ui::RefreshTableHeaderView>(ui::Rect{0, -height, view()->bounds().width(), height});
        // The screen answers the header's loading and last-updated questions and starts
        // refreshData when the pull is released.
        refreshHeaderView_->setDelegate(std::static_pointer_cast<ui::RefreshTableHeaderDelegate>(selfHome()));
        table.addSubview(refreshHeaderView_);
    }
    // Runs on every call, including when the header already exists.
    refreshHeaderView_->refreshLastUpdatedDate();
}

void MainIndexViewController::viewWillAppear(bool animated) {
    UIBaseViewController::viewWillAppear(animated);
    // The network and system status tips are shown only once the intro flag exists in user
    // defaults.
    if (!platform::UserDefaults::standardUserDefaults().objectForKey("intro_screen_viewed")) return;
    if (auto tab = CustomerUITab::sharedTabControl()) {
        tab->showNetStatusTip(true);
        tab->showSysStatusTip(true);
    }
}

// ---- Loading

void MainIndexViewController::refreshData() {
    bFirstLoad_ = true;
    showLoading();
    // An empty cursor asks the server for the first page.
    bLL()->mainIndex_senior_getSeniorsData("");
}

void MainIndexViewController::btClickGestureReg(ui::GestureRecognizer&) {
    // The login check comes before the paging check, so a logged-out user sees neither the hint
    // nor a request.
    if (!checkIsLogined()) return;
    // bNoMoreData_ is set when the last page was full; a short page means the list is complete, so
    // only a hint is shown.
    if (!bNoMoreData_) {
        showCustomLoading("没有更多数据");
        return;
    }
    showLoading();
    // Asks for the page after the cursor kept from the last reply; bFirstLoad_ stays false, so the
    // reply is appended.
    bLL()->mainIndex_senior_getSeniorsData(paginationID_);
}

void MainIndexViewController::finishRefreshing() {
    reloading_ = false;
    // Lets the refresh header close its pulled-down area once loading has finished.
    if (auto table = tabViewSeniors()) refreshHeaderView_->refreshScrollViewDataSourceDidFinishedLoading(*table);
}

void MainIndexViewController::responseUpdateData(std::shared_ptr<ResponseData> response,
                                                 std::shared_ptr<KVError> error) {
    hiddenLoading();
    if (error && error->foundError()) {
        showError(error->no(), error->message());
        // Nothing is outstanding any more: the header must not stay open.
        finishRefreshing();
        return;
    }
    // Replies for any other request are ignored, and the loading indicator has already been
    // hidden.
    if (!response || response->dataType() != ApiAction::HomeSeniors) return;
    platform::Value& data = response->data();
    static const platform::Value kNone = platform::Value::object();
    // A reply whose data or "info" is not an object is read as an empty record, so every lookup
    // below falls back to its default.
    const platform::Value& info =
        data.is_object() && data.contains("info") && data["info"].is_object() ? data["info"] : kNone;
    // Emptied first so the reply's banners replace the old ones; a reply without banners leaves
    // the list empty, including the placeholder row set when the banner was made.
    mScrollPageView_->setArrayAdvertInfo({});
    if (info.contains("arrBanner") && info["arrBanner"].is_array() && !info["arrBanner"].empty()) {
        mScrollPageView_->setBIsRefreshFlag(true);
        mScrollPageView_->setArrayAdvertInfo(info["arrBanner"].get<std::vector<platform::Value>>());
        mScrollPageView_->refreshAdvertData();
    }
    // Kept for the footer's next request; a missing cursor becomes "".
    paginationID_ = text(info, "PaginationID");
    platform::Value seniors =
        info.contains("arrSenior") && info["arrSenior"].is_array() ? info["arrSenior"] : platform::Value::array();
    // E.g. a page of 20 rows sets the flag and allows another footer request, while 13 rows clear
    // it.
    bNoMoreData_ = seniors.size() == kPageSize;
    if (bFirstLoad_) {
        bFirstLoad_ = false;
        groupList_.clear();
        // The single section; its second member is always 0.
        groupList_.emplace_back(std::move(seniors), 0);
    } else if (!groupList_.empty()) {
        auto& rows = groupList_.front().first;
        for (auto& row : seniors) rows.push_back(std::move(row));
    }
    if (auto table = tabViewSeniors()) table->reloadData();
    finishRefreshing();
}

// ---- Table

const platform::Value& MainIndexViewController::seniorRows() const {
    static const platform::Value kEmpty = platform::Value::array();
    // Returns a shared empty array before the first reply, so callers never need to check for a
    // missing section.
    return groupList_.empty() ? kEmpty : groupList_.front().first;
}

const platform::Value* MainIndexViewController::rowAt(int64_t row) const {
    const platform::Value& rows = seniorRows();
    // Negative or out-of-range positions give nullptr; every table callback relies on this check.
    if (row < 0 || size_t(row) >= rows.size()) return nullptr;
    return &rows[size_t(row)];
}

int64_t MainIndexViewController::numberOfRows(ui::TableView&, int64_t) { return int64_t(seniorRows().size()); }

std::optional<double> MainIndexViewController::heightForRow(ui::TableView&, ui::IndexPath indexPath) {
    const platform::Value* row = rowAt(indexPath.row);
    // A position beyond the list gets a zero height instead of failing.
    if (!row) return 0.0;
    return needsTwoLines(professional(*row)) ? kTallRowHeight : kRowHeight;
}

std::shared_ptr<ui::View> MainIndexViewController::getCellView(int64_t row) {
    const platform::Value* record = rowAt(row);
    if (!record) return nullptr;
    // The container is sized like the row so the cell view fills it.
    const double height = needsTwoLines(professional(*record)) ? kTallRowHeight : kRowHeight;
    auto container = std::make_shared<ui::View>(ui::Rect{0, 0, screenWidth(), height});
    auto cellView = SeniorsInfoCellView::loadFromNib();
    // fillCellView later finds the cell view again through this tag.
    cellView->setTag(kCellViewTag);
    cellView->setFrame(container->frame());
    container->addSubview(cellView);
    auto head = cellView->kvImageHead();
    head->setDefaultImage(ui::Image::named("common_defaultHeadPic"));
    // A radius of half the height draws the avatar as a circle.
    head->layer().cornerRadius = head->frame().height() / 2;
    head->layer().masksToBounds = true;
    head->setSelDelegate(std::static_pointer_cast<KVLazyImageViewSingleClickDelegate>(selfHome()));
    // Type 0 with the row as tag is what imageSingleClick checks before opening the member's page.
    head->setNKvIamgeType(0);
    head->setTag(row);
    fillCellView(cellView, row);
    return container;
}

void MainIndexViewController::fillCellView(const std::shared_ptr<ui::View>& view, int64_t row) {
    auto cellView = std::dynamic_pointer_cast<SeniorsInfoCellView>(view);
    const platform::Value* record = rowAt(row);
    if (!cellView || !record) return;
    auto head = cellView->kvImageHead();
    // The avatar is reloaded from the row each time; the default head shows until it arrives.
    head->setImageURL(text(*record, "sAvatar"));

    // The flag of a position: made when its row is a senior, also for a cell made for a row that
    // was not one.
    auto flag = std::dynamic_pointer_cast<ui::ImageView>(cellView->viewWithTag(row + kFlagTagBase));
    if (!flag && isSenior(*record)) {
        const ui::Rect avatar = head->frame();
        flag =
            std::make_shared<ui::ImageView>(ui::Rect{avatar.maxX() - 18.333333333333332, avatar.maxY() - 22, 22, 22});
        flag->setTag(row + kFlagTagBase);
        cellView->addSubview(flag);
    }
    // A row that is not a senior clears the picture, so a flag made for an earlier row at this
    // position disappears.
    if (flag) flag->setImage(isSenior(*record) ? ui::Image::named("MainIndex_Senior_Flage") : nullptr);

    const std::string name = text(*record, "sName");
    cellView->labUserName()->setText(name);
    // The name label's width constraint is 17 points per half-unit rounded up: a result of 5 from
    // convertToInt gives ceil(2.5) × 17 = 51.
    cellView->layoutContraintLabName().constant = std::ceil(Utility::convertToInt(name) / 2.0) * 17;

    const std::string professionalText = professional(*record);
    auto professionalLabel = cellView->labProfessional();
    professionalLabel->setText(professionalText);
    // Height and line count follow the row shown, also on a cell kept from an earlier list.
    const bool twoLines = needsTwoLines(professionalText);
    const double height = twoLines ? kTallRowHeight : kRowHeight;
    // Resizes both the container and the cell view, since a position's cell can be reused for a
    // row with a different height.
    for (auto v : {cellView->superview(), std::static_pointer_cast<ui::View>(cellView)}) {
        if (!v) continue;
        ui::Rect f = v->frame();
        f.size.height = height;
        v->setFrame(f);
    }
    professionalLabel->setNumberOfLines(twoLines ? 2 : 1);
    // 36 points for two lines, 18 for one, matching needsTwoLines.
    cellView->layoutContraintLabProf().constant = twoLines ? 36 : kOneLineHeight;
    cellView->setNeedsLayout();

    cellView->labContent()->setText(text(*record, "sSignature", "暂无内容"));
    std::string level = text(*record, "lLevel", "0");
    // A level field that is present but empty still becomes "0", so the picture name always ends
    // in a level.
    if (level.empty()) level = "0";
    // The certification flag chooses between the active and the expired VIP picture for the same
    // level, e.g. level "3" gives "MainIndex_VipFlag_level_3" or
    // "MainIndex_VipFlagExpire_level_3".
    const bool certified = platform::textBoolValue(text(*record, "bSeniorAuthentication"));
    cellView->imgViewVip()->setImage(
        ui::Image::named((certified ? "MainIndex_VipFlag_level_" : "MainIndex_VipFlagExpire_level_") + level));
    // A missing or empty sex field, or "male", shows the male picture; any other value shows the
    // female one.
    const std::string sex = text(*record, "SexID", "male");
    cellView->imageViewSex()->setImage(
        ui::Image::named(sex.empty() || sex == "male" ? "UserInfo_Sex_male" : "UserInfo_Sex_female"));
}

std::shared_ptr<ui::TableViewCell> MainIndexViewController::cellForRow(ui::TableView& table, ui::IndexPath indexPath) {
    if (!rowAt(indexPath.row)) return nullptr;
    // Every position has a cell of its own.
    const std::string identifier = "cell" + std::to_string(indexPath.section) + std::to_string(indexPath.row);
    auto cell = table.dequeueReusableCell(identifier);
    if (!cell) {
        cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, identifier);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        cell->setBackgroundColor(ui::Color::clearColor());
        // Only a new cell builds its content view; a reused cell keeps the view it already has.
        cell->contentView()->addSubview(getCellView(indexPath.row));
    }
    // Refilled on every call because the row at a position can change after a refresh or a page
    // append.
    fillCellView(cell->contentView()->viewWithTag(kCellViewTag), indexPath.row);
    return cell;
}

void MainIndexViewController::didSelectRow(ui::TableView& table, ui::IndexPath indexPath) {
    // The highlight is cleared before the login check, so it goes away even when the tap is
    // refused.
    table.deselectRow(indexPath, true);
    if (!checkIsLogined()) return;
    openPersonalPage(indexPath.row, true);
}

void MainIndexViewController::imageSingleClick(KVLazyImageView& view) {
    // Only avatars marked type 0 by getCellView react; their tag holds the row position.
    if (view.nKvIamgeType() != 0) return;
    openPersonalPage(view.tag(), false);
}

void MainIndexViewController::openPersonalPage(int64_t row, bool fromRowSelection) {
    const platform::Value* record = rowAt(row);
    if (!record) return;
    auto page = std::make_shared<SeniorPersonPageInfoViewController>("SeniorPersonPageInfoViewController");
    page->setHidesBottomBarWhenPushed(true);
    page->setMemberId(text(*record, "ID"));
    page->setMemberName(text(*record, "sName"));
    page->setMemberPhone(text(*record, "sLoginName"));
    // The personal page also receives the whole row.
    page->setDicHeadInfo(*record);
    if (fromRowSelection)
        page->setDelegate(std::static_pointer_cast<seniorPersonalInfoDelegate>(selfHome()));
    else
        page->setBIsMainIndexPage(true);  // the row already carries the header
    // Nothing is pushed when the screen has no navigation controller.
    if (auto nav = navigationController()) nav->pushViewController(page, true);
}

// ---- Pull to refresh: pulling refreshes only for a logged-in user.

void MainIndexViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
    // Forwards the scroll only for a logged-in user, so a logged-out pull never triggers a
    // refresh.
    if (loggedIn()) refreshHeaderView_->refreshScrollViewDidScroll(scrollView);
}

void MainIndexViewController::scrollViewDidEndDragging(ui::ScrollView& scrollView, bool) {
    if (loggedIn()) refreshHeaderView_->refreshScrollViewDidEndDragging(scrollView);
}

void MainIndexViewController::scrollViewDidEndScrollingAnimation(ui::ScrollView& scrollView) {
    // Forwarded without the login check that the other two handlers apply.
    refreshHeaderView_->refreshScrollViewDidEndDragging(scrollView);
}

// ---- Banner

void MainIndexViewController::didScrollPageViewChangedPage(int64_t page) {
    // Only logs the new page number.
    platform::logInfo("CurrentPage:%ld", long(page));
}

// ---- Quick buttons

std::shared_ptr<ui::View> MainIndexViewController::viewForHeader(ui::TableView&, int64_t) {
    // Built fresh each time the table asks; its height equals the value heightForHeader returns.
    auto header = std::make_shared<ui::View>(ui::Rect{0, 0, screenWidth(), kSectionHeaderHeight});
    header->setBackgroundColor(style::kListBackground);
    addMainQuickButton(header);
    return header;
}

void MainIndexViewController::addMainQuickButton(const std::shared_ptr<ui::View>& headerView) {
    const double width = screenWidth(), part = width / 3;
    // 116 − 8 − 28 = 80: the buttons fill the header above an 8-point gap and the 28-point title
    // strip.
    const double buttonHeight = kSectionHeaderHeight - 8 - 28;
    auto self = selfHome();
    for (size_t i = 0; i < std::size(kQuickButtons); ++i) {
        const QuickButton& entry = kQuickButtons[i];
        // Each button takes a third of the width; on a 375-point screen, button i starts at x =
        // 125 × i.
        auto button = std::make_shared<ui::View>(ui::Rect{part * double(i), 0, part, buttonHeight});
        button->setBackgroundColor(ui::Color::whiteColor());
        button->setTag(entry.tag);
        tapOn(button, self, &MainIndexViewController::btClick);
        // A 44-point picture centred in its third, e.g. at x = (125 − 44) / 2 = 40.5, with the
        // title below it from y = 51 to 80.
        auto picture = std::make_shared<ui::ImageView>(ui::Rect{(part - 44) / 2, 7, 44, 44});
        picture->setImage(ui::Image::named(entry.picture));
        button->addSubview(picture);
        auto title = style::label({0, 51, part, 29}, 14, ui::Color::gray(0.2), entry.title, ui::TextAlignment::Center);
        button->addSubview(title);
        headerView->addSubview(button);
    }

    // The strip spans y = 88 to 116, so it ends at the bottom of the section header.
    auto strip = std::make_shared<ui::View>(ui::Rect{0, 88, width, 28});
    strip->setBackgroundColor(ui::Color::whiteColor());
    auto line = std::make_shared<ui::View>(ui::Rect{36, 27, width - 43, 1});
    line->setBackgroundColor(ui::Color::gray(229.0 / 255));
    strip->addSubview(line);
    auto flag = std::make_shared<ui::ImageView>(ui::Rect{15, 0, 14, 21});
    flag->setImage(ui::Image::named("MainIndex_seniorSectionFlag"));
    strip->addSubview(flag);
    strip->addSubview(style::label({36, 6, 130, 16}, 16, ui::Color::blackColor(), "热心学霸"));
    headerView->addSubview(strip);
}

void MainIndexViewController::btClick(ui::GestureRecognizer& recognizer) {
    if (!checkIsLogined()) return;
    // The tag of the view the recognizer sits on chooses the screen to open.
    auto tapped = recognizer.view();
    if (!tapped) return;
    std::shared_ptr<ui::ViewController> next;
    switch (tapped->tag()) {
        case kSearchSeniors:
            next = std::make_shared<SeniorsInfoListViewController>("SeniorsInfoListViewController");
            break;
        case kSearchAnswer:
            next = std::make_shared<RequestAnswerViewController>("RequestAnswerViewController");
            break;
        case kFunnyTest: {
            auto page = std::make_shared<NewWebPageViewController>();
            // The test page's address is the server base plus the session key as SID; without a
            // session key the SID is left empty.
            page->setStartPage(CommonHttp::serverBaseURL()
                                   .append("funnytestingh5/index?SID=")
                                   .append(DataModel::getModel().sessionKey().value_or("")));
            page->setTitle("颜测评");
            page->setLbType("0");
            page->setRbType("0");
            page->setAnimation("");
            page->setRButtonCallBack("");
            page->setCloseCallBack("");
            next = page;
            break;
        }
        default:
            // An unknown tag opens nothing.
            return;
    }
    // Every screen opened here hides the tab bar while it is shown.
    next->setHidesBottomBarWhenPushed(true);
    if (auto nav = navigationController()) nav->pushViewController(next, true);
}
