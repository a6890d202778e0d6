/*
 * Runs the circle screen: a two-tab segment bar over a table of trends, one tab for the speciality
 * circle and one for the current university circle. refreshData clears the list and requests the
 * chosen tab; responseUpdateData keeps only a reply that matches the current tab and reloads the
 * table. Rows are built by TrendsCellView, and tap handlers find their trend from a row index
 * through rowAt, which checks it first. A first-login prompt slides over the whole window when the
 * user's schools are missing, and a notification observer reloads the list whenever it is posted.
 */
#include "app/Seniors/SeniorFriendGroupViewController.h"

#include "app/Class/NavController/CustomerUITab.h"
#include "app/Seniors/SeniorsShared.h"
#include "app/Common/DataModel.h"
#include "app/Common/Utility.h"
#include "app/QA/QARows.h"
#include "app/Seniors/PublishTrendsInfoViewController.h"
#include "app/Seniors/SeniorPersonPageInfoViewController.h"
#include "app/Seniors/TrendsDetailsViewController.h"
#include "app/Shell/EditPersonalInfoViewController.h"
#include "app/Views/CustomerControl.h"
#include "app/Views/ImgShowOpener.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ValueHelpers.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

namespace {

const bool layoutsSeniorFriendGroupViewControllerRegistered = [] {
    ui::LayoutRegistry::add("SeniorFriendGroupViewController", SeniorFriendGroupViewController::build);
    return true;
}();

// A session exists when the model's session key is not null by Utility::stringIsNull.
bool hasSession() { return !Utility::stringIsNull(DataModel::getModel().sessionKey()); }
using seniors::userId;

}  // namespace

SeniorFriendGroupViewController::SeniorFriendGroupViewController(std::string nibName)
    : UIBaseViewController(std::move(nibName)) {
    (void)layoutsSeniorFriendGroupViewControllerRegistered;
    // The add button is made before the view loads; its target and the nav bar are set up in
    // viewDidLoad.
    rightBtn_ = ui::Button::withType(ui::ButtonType::Custom);
    rightBtn_->setImage(Utility::getImageFromNamed("Nav_Add"), ui::StateNormal);
    rightBtn_->setTitleColor(ui::Color::whiteColor());
    rightBtn_->setFrame({0, 0, 40, 28});
}

SeniorFriendGroupViewController::~SeniorFriendGroupViewController() {
    // Drops the observer added in viewDidLoad, which was registered with this as its token.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    // The prompt may sit in the window rather than in this view, so it is taken off explicitly.
    if (promptView_) promptView_->removeFromSuperview();
}

std::shared_ptr<SeniorFriendGroupViewController> SeniorFriendGroupViewController::selfCircle() {
    // self() gives a base-class pointer; the cast holds because this object is this controller.
    return std::static_pointer_cast<SeniorFriendGroupViewController>(self());
}

// ---- Layout file: the table under the segment bar.

std::shared_ptr<ui::View> SeniorFriendGroupViewController::build(ui::Responder* owner) {
    auto view = std::make_shared<ui::View>(ui::Screen::bounds());
    view->setBackgroundColor(ui::Color::whiteColor());
    const auto b = view->bounds();
    // The table fills the view below the kSegmentHeight bar and resizes with it.
    auto table = std::make_shared<ui::TableView>(ui::Rect{0, kSegmentHeight, b.width(), b.height() - kSegmentHeight},
                                                 ui::TableViewStyle::Plain);
    table->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    view->addSubview(table);
    // Only a circle owner receives the table; for any other owner it is not stored.
    if (auto circle = dynamic_cast<SeniorFriendGroupViewController*>(owner)) circle->tableView_ = table;
    return view;
}

// ---- Loading

void SeniorFriendGroupViewController::viewDidLoad() {
    UIBaseViewController::viewDidLoad();
    auto me = selfCircle();
    rightBtn_->addTarget(me, &SeniorFriendGroupViewController::clickRightBt, ui::TouchUpInside);
    CustomerControl::setNavBar("研友圈", navigationItem(), nullptr, rightBtn_);
    auto table = tableView();
    if (table) {
        table->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
        table->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(me));
        table->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(me));
    }
    // The segment bar sets curTabIndex_ to 0 before any load, so the first refresh asks for the
    // speciality circle.
    addSegmentBar();
    // Starts as an empty array, so the row count is 0 until a reply comes.
    trends_ = platform::Value::array();
    addPrompt();
    if (table) addRefreshHeader(*table, view()->bounds().width(), me);
    std::weak_ptr<SeniorFriendGroupViewController> weak = me;
    platform::NotificationCenter::defaultCenter().addObserver(
        kRefreshNotification, nullptr,
        [weak](const platform::Notification&) {
            if (auto circle = weak.lock()) circle->refreshData();
        },
        this);
}

void SeniorFriendGroupViewController::addSegmentBar() {
    auto container = std::make_shared<ui::View>(ui::Rect{0, 0, ui::Screen::bounds().width(), kSegmentHeight});
    view()->addSubview(container);
    tabBarView_ = BRVTabBarView::loadFromLayout();
    if (!tabBarView_) return;
    tabBarView_->setFrame(container->bounds());
    container->addSubview(tabBarView_);
    tabBarView_->registerBtClickEvent(std::static_pointer_cast<BRVTabBarViewDelegate>(selfCircle()),
                                      {"研校圈", "本校圈"});
    curTabIndex_ = 0;
}

void SeniorFriendGroupViewController::addPrompt() {
    promptView_ = SeniorFriendPromptView::loadFromNib();
    if (!promptView_) return;
    promptView_->setDelegate(std::static_pointer_cast<SeniorsPromptdDelegate>(selfCircle()));
    promptView_->initView();
    if (auto submit = promptView_->btSubmit())
        submit->addTarget(selfCircle(), &SeniorFriendGroupViewController::btClickPrompt, ui::TouchUpInside);
    const auto screen = ui::Screen::bounds();
    // The prompt starts hidden, one screen height above the top; changePromptView slides it in.
    promptView_->setFrame({0, -screen.height(), screen.width(), screen.height()});
    promptView_->setHidden(true);
}

void SeniorFriendGroupViewController::viewWillAppear(bool animated) {
    UIBaseViewController::viewWillAppear(animated);
    auto& model = DataModel::getModel();
    // Without a session nothing loads.
    if (!hasSession()) return;
    // On first login, with either school id missing, the prompt is shown instead of loading the
    // list.
    if (model.bIsFirstLogin() &&
        (Utility::stringIsNull(model.universityId()) || Utility::stringIsNull(model.seniorUniversityId())))
        changePromptView();
    else
        refreshData();
    // Cleared after the first appearance, so the prompt check runs once per login.
    model.setBIsFirstLogin(false);
}

// ---- Loading the list

void SeniorFriendGroupViewController::refreshData() {
    // The list is emptied and the table reloaded before the checks, so the old circle's rows
    // vanish even when no request is sent.
    trends_ = platform::Value::array();
    if (auto table = tableView()) table->reloadData();
    if (userId().empty() || !hasSession()) return;
    auto& model = DataModel::getModel();
    // Tab 0 asks by speciality id and tab 1 by current university id; any other index sends
    // nothing.
    if (curTabIndex_ == 0) {
        showLoading();
        bLL()->seniorFriendGroup_senior_getInfoList(Utility::convertToString(model.specialityId()), "0");
    } else if (curTabIndex_ == 1) {
        showLoading();
        bLL()->seniorFriendGroup_university_getInfoList(Utility::convertToString(model.universityId()), "0");
    }
}

void SeniorFriendGroupViewController::BRVTabBarCurIndex(int64_t index) {
    curTabIndex_ = index;
    refreshData();
}

void SeniorFriendGroupViewController::responseUpdateData(std::shared_ptr<ResponseData> response,
                                                         std::shared_ptr<KVError> error) {
    hiddenLoading();
    if (error && error->foundError()) {
        showError(error->no(), error->message());
        return;
    }
    if (!response) return;
    switch (response->dataType()) {
        case ApiAction::SpecialityCircle:
        case ApiAction::NowUniversityCircle: {
            // The list of a circle no longer shown would show under the other circle's tab.
            const int64_t tab = response->dataType() == ApiAction::SpecialityCircle ? 0 : 1;
            // A reply for a tab the user has left is dropped.
            if (tab != curTabIndex_) return;
            const auto& list = seniors::member(seniors::member(response->data(), "info"), "arrDynamic");
            // Anything but an array at info.arrDynamic leaves an empty list.
            trends_ = list.is_array() ? list : platform::Value::array();
            auto table = tableView();
            if (table) table->reloadData();
            refreshLoaded(table);
            break;
        }
        case ApiAction::PraiseTrend:
        case ApiAction::DeleteTrend:
            // After a praise or delete the whole list is fetched again.
            refreshData();
            break;
        default:
            break;
    }
}

// ---- Prompt

void SeniorFriendGroupViewController::changePromptView() {
    if (!promptView_) return;
    // The prompt is added once: to the tab bar controller's window if its view is loaded, else to
    // this view's window, else to the key window.
    if (!promptView_->superview()) {
        // Over the bars too: in the window that holds the tab bar controller.
        auto tabs = tabBarController();
        ui::Window* window = tabs && tabs->isViewLoaded() ? tabs->view()->window() : nullptr;
        if (!window && isViewLoaded()) window = view()->window();
        auto key = ui::Application::shared().keyWindow();
        if (window)
            window->addSubview(promptView_);
        else if (key)
            key->addSubview(promptView_);
    }
    // Each call toggles: a hidden prompt is shown and a shown one is hidden.
    const bool show = promptView_->isHidden();
    seniors::slideOverScreen(promptView_, show);
    // Brought to the front only when it is being shown.
    if (auto window = promptView_->superview(); window && show) window->bringSubviewToFront(promptView_);
}

void SeniorFriendGroupViewController::btClickPrompt(ui::Control&) {
    changePromptView();
    auto& model = DataModel::getModel();
    // With both school ids set the prompt just closes; otherwise the profile editor opens so they
    // can be filled in.
    if (!Utility::stringIsNull(model.universityId()) && !Utility::stringIsNull(model.seniorUniversityId())) return;
    auto editor = std::make_shared<EditPersonalInfoViewController>("EditPersonalInfoViewController");
    push(editor);
}

// ---- Composer

void SeniorFriendGroupViewController::clickRightBt(ui::Control&) {
    // Needs a session and a tab controller whose network type is not 0.
    if (!hasSession()) return;
    auto tabs = CustomerUITab::sharedTabControl();
    if (!tabs || tabs->getNetworkType() == 0) return;
    auto composer = std::make_shared<PublishTrendsInfoViewController>("PublishTrendsInfoViewController");
    // 1 marks the circle as the opener, so a successful publish posts the circle refresh
    // notification.
    composer->setNParentType(1);
    push(composer);
}

void SeniorFriendGroupViewController::push(const std::shared_ptr<ui::ViewController>& screen) {
    // Pushed screens hide the tab bar.
    screen->setHidesBottomBarWhenPushed(true);
    if (auto nav = navigationController()) nav->pushViewController(screen, true);
}

// ---- Rows

const platform::Value* SeniorFriendGroupViewController::rowAt(int64_t row) const {
    // Negative or out-of-range rows give null, so stale tags and index paths are ignored.
    if (row < 0 || !trends_.is_array() || size_t(row) >= trends_.size()) return nullptr;
    return &trends_[size_t(row)];
}

int64_t SeniorFriendGroupViewController::numberOfRows(ui::TableView&, int64_t) { return int64_t(trends_.size()); }

std::optional<double> SeniorFriendGroupViewController::heightForRow(ui::TableView&, ui::IndexPath indexPath) {
    const auto* trend = rowAt(indexPath.row);
    // A row that no longer exists gets height 0.
    return trend ? TrendsCellView::height(*trend) : 0.0;
}

std::shared_ptr<ui::TableViewCell> SeniorFriendGroupViewController::cellForRow(ui::TableView&,
                                                                               ui::IndexPath indexPath) {
    // A new cell for every row: the rows differ in their pictures and flags.
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    // The row index goes with the row view so the tap handlers below can find the trend again
    // through rowAt.
    if (const auto* trend = rowAt(indexPath.row))
        cell->contentView()->addSubview(
            TrendsCellView::makeRow(*trend, indexPath.row, TrendsCellOptions::circle(),
                                    std::static_pointer_cast<TrendsCellDelegate>(selfCircle())));
    return cell;
}

void SeniorFriendGroupViewController::didSelectRow(ui::TableView& table, ui::IndexPath indexPath) {
    table.deselectRow(indexPath, true);
    const auto* trend = rowAt(indexPath.row);
    if (!trend) return;
    auto detail = std::make_shared<TrendsDetailsViewController>("TrendsDetailsViewController");
    // The detail screen gets the trend id, the whole trend, and its author's name and id.
    detail->setTrendsId(platform::stringOr(*trend, "ID"));
    detail->setDicTrend(*trend);
    detail->setMemberName(platform::stringOr(*trend, "sName"));
    detail->setMemberId(platform::stringOr(*trend, "MemberID"));
    push(detail);
}

void SeniorFriendGroupViewController::openPage(const platform::Value& trend) {
    auto page = std::make_shared<SeniorPersonPageInfoViewController>("SeniorPersonPageInfoViewController");
    page->setMemberId(platform::stringOr(trend, "MemberID"));
    page->setMemberName(platform::stringOr(trend, "sName"));
    // The page gets the trend itself as its header info.
    page->setDicHeadInfo(trend);
    page->setMemberPhone(platform::stringOr(trend, "sLoginName"));
    push(page);
}

void SeniorFriendGroupViewController::imageSingleClick(KVLazyImageView& view) {
    const auto* trend = rowAt(view.tag());
    if (!trend) return;
    // A picture tap opens the viewer at that picture's index in arrPic; an avatar tap opens the
    // author's page.
    if (view.nKvIamgeType() == TrendsCellView::kPictureKind) {
        const auto& pictures = seniors::member(*trend, "arrPic");
        const int64_t index = view.nNextImageIndex();
        // An index outside arrPic does nothing.
        if (!pictures.is_array() || index < 0 || size_t(index) >= pictures.size()) return;
        ImgShowOpener::showPictures(self(), pictures, index);
    } else if (view.nKvIamgeType() == TrendsCellView::kAvatarKind) {
        openPage(*trend);
    }
}

void SeniorFriendGroupViewController::btPraise(ui::GestureRecognizer& tap) {
    auto area = tap.view();
    const auto* trend = area ? rowAt(area->tag()) : nullptr;
    if (!trend) return;
    const std::string id = platform::stringOr(*trend, "ID");
    // Nobody praises their own trend.
    if (id.empty() || platform::stringOr(*trend, "MemberID") == userId()) return;
    showLoading();
    bLL()->mainIndex_personPage_Zan(id);
}

void SeniorFriendGroupViewController::btShare(ui::GestureRecognizer& tap) {
    auto area = tap.view();
    const auto* trend = area ? rowAt(area->tag()) : nullptr;
    auto tabs = CustomerUITab::sharedTabControl();
    if (!trend || !tabs) return;
    // The share title, the trend's share link and its first thumbnail go to the tab controller's
    // share view.
    tabs->changeShareViewFrame("[Brevano] 动态分享", platform::stringOr(*trend, "sShareUrl"),
                               QARows::firstThumbnail(*trend), "[Brevano]");
}

void SeniorFriendGroupViewController::btClickDelTrend(ui::Control& button) {
    const auto* trend = rowAt(button.tag());
    if (!trend) return;
    const std::string id = platform::stringOr(*trend, "ID");
    if (id.empty()) return;
    auto alert = std::make_shared<ui::AlertView>("", "请确定是否删除该信息！",
                                                 std::static_pointer_cast<ui::AlertViewDelegate>(selfCircle()), "取消",
                                                 std::vector<std::string>{"确定"});
    // Tag 0 marks the delete alert for clickedButtonAtIndex.
    alert->setTag(0);
    alert->show();
    // The id is kept until the alert is answered.
    delTrendId_ = id;
}

void SeniorFriendGroupViewController::clickedButtonAtIndex(ui::AlertView& alert, int64_t buttonIndex) {
    // Only the delete alert is handled here.
    if (alert.tag() != 0) return;
    // Index 1 is the confirm button, the one button after cancel.
    if (buttonIndex == 1 && !delTrendId_.empty()) {
        showLoading();
        bLL()->mainIndex_personPage_delTrend(delTrendId_);
    }
    // Cleared on either answer, so a later alert cannot act on an old id.
    delTrendId_.clear();
}
