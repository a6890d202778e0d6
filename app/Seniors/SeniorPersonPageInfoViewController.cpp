// The member page itself: its bars, header, tabs, action strip, follow and replies. The rows of
// its lists are in SeniorPersonPageLists.cpp.
#include "app/Seniors/SeniorsShared.h"
#include "app/Seniors/SeniorPersonPageInfoViewController.h"

#include <random>

#include "app/Chat/ChatViewController.h"
#include "app/Common/CommonHttp.h"
#include "app/Common/DataModel.h"
#include "app/Common/Utility.h"
#include "app/Seniors/PublishTrendsInfoViewController.h"
#include "app/Shell/EditPersonalInfoViewController.h"
#include "app/Views/CustomerControl.h"
#include "app/Views/ImgShowOpener.h"
#include "app/Views/Style.h"
#include "app/Views/Web/NewWebPageViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ValueHelpers.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/NavigationController.h"

namespace {

// The strip and each of its buttons are kStripHeight tall. kStripLeft is the inset on both sides,
// so the strip is 30 points narrower than the screen.
constexpr double kStripHeight = 40, kStripLeft = 15;
// Colour of the titles of the tabs that are not selected.
const ui::Color kTabGrey = ui::Color::gray(0.4);
// The tab-0 pair of chat buttons carries this tag; the single action button carries 9.
constexpr int64_t kChatPairTag = 19;

// Registers build under the page's layout name. The constructor names the flag, so building a page
// references the registration.
const bool layoutsSeniorPersonPageInfoViewControllerRegistered = [] {
    ui::LayoutRegistry::add("SeniorPersonPageInfoViewController", SeniorPersonPageInfoViewController::build);
    return true;
}();

// A user counts as logged in only when Utility::stringIsNull rejects the session key.
bool loggedIn() { return !Utility::stringIsNull(DataModel::getModel().sessionKey()); }

using seniors::userId;

// The generator is seeded once from random_device and then shared by every call. It picks the
// header background.
uint32_t randomNumber() {
    static std::mt19937 generator{std::random_device{}()};
    return uint32_t(generator());
}

using seniors::member;

}  // namespace

// The back and edit buttons exist before the view loads. Their targets need the shared self, so
// they are attached in viewDidLoad.
SeniorPersonPageInfoViewController::SeniorPersonPageInfoViewController(std::string nibName)
    : UIBaseViewController(std::move(nibName)) {
    (void)layoutsSeniorPersonPageInfoViewControllerRegistered;
    leftBtn_ = ui::Button::withType(ui::ButtonType::Custom);
    leftBtn_->setImage(Utility::getImageFromNamed("Nav_back"), ui::StateNormal);
    leftBtn_->setFrame({0, 0, 40, 28});
    rightBtn_ = ui::Button::withType(ui::ButtonType::Custom);
    rightBtn_->setImage(Utility::getImageFromNamed("Nav_Edit"), ui::StateNormal);
    rightBtn_->setFrame({0, 0, 40, 28});
}

SeniorPersonPageInfoViewController::~SeniorPersonPageInfoViewController() {
    // A page taken off its stack without its back button still stops listening.
    leaveObservers();
}

// Valid only while the page is owned by a shared_ptr, because it casts self().
std::shared_ptr<SeniorPersonPageInfoViewController> SeniorPersonPageInfoViewController::selfPage() {
    return std::static_pointer_cast<SeniorPersonPageInfoViewController>(self());
}

// Removes every observer registered with this page as owner, including the refresh closure added
// in viewDidLoad.
void SeniorPersonPageInfoViewController::leaveObservers() {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

// ---- Layout file: the table over the whole screen and the action strip at its bottom.

std::shared_ptr<ui::View> SeniorPersonPageInfoViewController::build(ui::Responder* owner) {
    const auto screen = ui::Screen::bounds();
    // The root view and the table are 64 points shorter than the screen.
    const double w = screen.width(), h = screen.height() - 64;
    auto view = std::make_shared<ui::View>(ui::Rect{0, 0, w, h});
    view->setBackgroundColor(ui::Color::whiteColor());
    auto table = std::make_shared<ui::TableView>(ui::Rect{0, 0, w, h}, ui::TableViewStyle::Plain);
    table->setAutoresizingMask(ui::FlexibleHeight);
    // The strip sits kStripMargin above the bottom: y = h − kStripMargin − 40.
    // viewDidLayoutSubviews later moves it according to layoutBtChatBottom_.
    auto strip = std::make_shared<ui::View>(
        ui::Rect{kStripLeft, h - kStripMargin - kStripHeight, w - 2 * kStripLeft, kStripHeight});
    auto chat = ui::Button::withType(ui::ButtonType::Custom);
    chat->setFrame({0, 0, w - 2 * kStripLeft, kStripHeight});
    chat->setTag(kChatButtonTag);
    chat->setBackgroundColor(style::kBrandOrange);
    chat->setTitleColor(ui::Color::whiteColor());
    strip->addSubview(chat);
    view->addSubview(table);
    view->addSubview(strip);
    // Outlets are bound only when the owner is a page. Any other owner gets the views without
    // bindings.
    if (auto page = dynamic_cast<SeniorPersonPageInfoViewController*>(owner)) {
        page->tableViewPersonPage_ = table;
        page->btChat_ = chat;
        page->viewChatBtBk_ = strip;
    }
    return view;
}

void SeniorPersonPageInfoViewController::viewDidLayoutSubviews() {
    UIBaseViewController::viewDidLayoutSubviews();
    auto strip = viewChatBtBk();
    // Does nothing before the view is loaded or when the strip is missing.
    if (!strip || !isViewLoaded()) return;
    // New y = view height − constant − strip height. A negative constant, as set by
    // showStrip(false), pushes the strip below the bottom edge.
    auto f = strip->frame();
    strip->setFrame(
        {f.x(), view()->bounds().height() - layoutBtChatBottom_.constant - f.height(), f.width(), f.height()});
}

// ---- Loading

void SeniorPersonPageInfoViewController::viewDidLoad() {
    UIBaseViewController::viewDidLoad();
    // Button targets, the data source and the delegate all take the shared self, so this must run
    // after the page is owned by a shared_ptr.
    auto me = selfPage();
    leftBtn_->addTarget(me, &SeniorPersonPageInfoViewController::clickLeftBt, ui::TouchUpInside);
    rightBtn_->addTarget(me, &SeniorPersonPageInfoViewController::clickRightBt, ui::TouchUpInside);
    // Edit mode holds only when the member id is non-empty and equals the current user's id. Only
    // edit mode gets the right edit button.
    bCurModeIsEdit_ = !memberId_.empty() && memberId_ == userId();
    CustomerControl::setNavBar(memberName_ + "的主页", navigationItem(), leftBtn_,
                               bCurModeIsEdit_ ? rightBtn_ : nullptr);
    groupList_ = platform::Value::array();
    initTableHeaderView();
    if (auto chat = btChat()) {
        chat->layer().cornerRadius = chat->frame().height() / 2;
        chat->layer().masksToBounds = true;
        chat->addTarget(me, &SeniorPersonPageInfoViewController::btClickChat, ui::TouchUpInside);
    }
    if (auto table = tableViewPersonPage()) {
        table->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
        table->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(me));
        table->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(me));
    }
    // Builds the tab bar, fills the strip and issues the request for the starting tab.
    switchTableView(curTagIndex_);
    // The closure captures a weak pointer, so the notification never keeps a closed page alive. It
    // is registered with this page as owner, which is how leaveObservers finds it.
    std::weak_ptr<SeniorPersonPageInfoViewController> weak = me;
    platform::NotificationCenter::defaultCenter().addObserver(
        kRefreshNotification, nullptr,
        [weak](const platform::Notification&) {
            if (auto page = weak.lock()) page->requestTrends();
        },
        this);
}

void SeniorPersonPageInfoViewController::initTableHeaderView() {
    const double w = ui::Screen::bounds().width();
    auto container = std::make_shared<ui::View>(ui::Rect{0, 0, w, SeniorBasicInfoView::kHeight});
    basicInfoView_ = SeniorBasicInfoView::loadFromNib();
    // Without the header layout there is no header, and the initial fillHeader is skipped.
    if (!basicInfoView_) return;
    basicInfoView_->setFrame(container->frame());
    container->addSubview(basicInfoView_);
    if (auto table = tableViewPersonPage()) table->setTableHeaderView(container);

    if (auto area = basicInfoView_->viewDisplayPicBk()) {
        auto background = std::make_shared<KVLazyImageView>(ui::Rect{0, 0, w, area->frame().height()});
        // randomNumber() % 5 picks one of five backgrounds. For example, 7 % 5 = 2 selects
        // "personalPage_HeadBk_02.jpg".
        background->setDefaultImage(
            Utility::getImageFromNamed("personalPage_HeadBk_0" + std::to_string(randomNumber() % 5) + ".jpg"));
        background->reloadImage();  // no address: it shows its default picture
        area->addSubview(background);
    }
    auto ring = basicInfoView_->kvLazyImageBk();
    auto head = basicInfoView_->kvLazyHead();
    auto follow = basicInfoView_->btAttention();
    // Rounds the ring, the avatar and the follow button into circles by setting each radius to
    // half of that view's height. A missing view is skipped.
    for (const std::shared_ptr<ui::View>& round :
         std::initializer_list<std::shared_ptr<ui::View>>{ring, head, follow}) {
        if (!round) continue;
        round->layer().cornerRadius = round->frame().height() / 2;
        round->layer().masksToBounds = true;
    }
    if (head) {
        head->setDefaultImage(Utility::getImageFromNamed("common_defaultHeadPic"));
        head->setNKvIamgeType(TrendsCellView::kAvatarKind);
        // Taps on the avatar reach this page's imageSingleClick.
        head->setSelDelegate(std::static_pointer_cast<KVLazyImageViewSingleClickDelegate>(selfPage()));
    }
    if (follow) {
        follow->layer().borderWidth = 1;
        follow->layer().borderColor = style::kAccountOrange;
        follow->addTarget(selfPage(), &SeniorPersonPageInfoViewController::btClickAttention, ui::TouchUpInside);
    }
    // The flag is drawn only for a "senior" StudentTypeID in dicHeadInfo_ as it stands when the
    // header is built. A later Profile reply never adds it. It sits 22 points up from the ring's
    // bottom and 55/3 ≈ 18.3 points in from the ring's right edge.
    if (ring && platform::stringOr(dicHeadInfo_, "StudentTypeID") == "senior") {
        const auto f = ring->frame();
        seniorFlag_ =
            std::make_shared<ui::ImageView>(ui::Rect{f.x() + f.width() - 55.0 / 3, f.y() + f.height() - 22, 22, 22});
        seniorFlag_->setImage(Utility::getImageFromNamed("MainIndex_Senior_Flage"));
        if (auto info = basicInfoView_->viewUserInfo()) info->addSubview(seniorFlag_);
    }
    // The first fill uses the record given before loading, with fans defaulting to "0" and sex to
    // "male". The Profile reply refills with empty defaults.
    fillHeader(dicHeadInfo_, "0", "male");
}

void SeniorPersonPageInfoViewController::fillHeader(const platform::Value& record, const std::string& fansDefault,
                                                    const std::string& sexDefault) {
    if (!basicInfoView_) return;
    if (auto head = basicInfoView_->kvLazyHead()) {
        const std::string avatar = platform::stringOr(record, "sAvatar");
        // An empty avatar becomes nullopt, so the default head picture stays.
        head->setImageURL(avatar.empty() ? std::nullopt : std::optional<std::string>(avatar));
    }
    if (auto name = basicInfoView_->labName()) name->setText(platform::stringOr(record, "sName"));
    if (auto college = basicInfoView_->labCollege()) {
        const std::string school =
            platform::stringOr(record, "sUniversity") + " " + platform::stringOr(record, "sSpeciality");
        college->setText(school);
        // Text that wraps past one line at size 14 gets two lines and a bottom constant of 5. A
        // later, shorter text does not restore one line.
        if (TrendsCellView::wrapsPastOneLine(school, college->frame().width(), 14)) {
            college->setNumberOfLines(2);
            basicInfoView_->layoutConstBottom().constant = 5;
        }
    }
    if (auto follow = basicInfoView_->btAttention()) {
        follow->setTitle(" " + platform::stringOr(record, "lFans", fansDefault));
        // Only "1" marks the member as followed. Any other value leaves an earlier followed state
        // in place.
        if (platform::stringOr(record, "bAttention") == "1") {
            follow->setImage(Utility::getImageFromNamed("Maindex_psersonPage_attentioned"));
            basicInfoView_->setBIsAttend(true);
        }
    }
    bSeniorAuthentication_ = platform::stringOr(record, "bSeniorAuthentication");
    const std::string level = platform::stringOr(record, "lLevel", "0");
    // Picture name = prefix + level. An authenticated member with lLevel "3" gets
    // "MainIndex_VipFlag_level_3", and a missing level gives "…_0".
    if (auto vip = basicInfoView_->imgViewVip())
        vip->setImage(Utility::getImageFromNamed((platform::textBoolValue(bSeniorAuthentication_)
                                                      ? "MainIndex_VipFlag_level_"
                                                      : "MainIndex_VipFlagExpire_level_") +
                                                 level));
    userSexId_ = platform::stringOr(record, "SexID", sexDefault);
    if (auto sex = basicInfoView_->imageViewSex())
        sex->setImage(Utility::getImageFromNamed(userSexId_.empty() || userSexId_ == "male" ? "UserInfo_Sex_male"
                                                                                            : "UserInfo_Sex_female"));
    basicInfoView_->layoutSubviews();
}

// ---- Tabs

void SeniorPersonPageInfoViewController::rebuildTabBar() {
    const double w = ui::Screen::bounds().width();
    // The bar view is created once and reused. Each call rebuilds only its content.
    if (!tabBar_) {
        tabBar_ = std::make_shared<ui::View>(ui::Rect{0, 0, w, kTabBarHeight});
        tabBar_->setBackgroundColor(ui::Color::whiteColor());
    }
    // Iterates over a copy, because removeFromSuperview changes the subview list while the loop
    // runs.
    for (auto& old : std::vector<std::shared_ptr<ui::View>>(tabBar_->subviews())) old->removeFromSuperview();
    // Service members get the FAQ and feedback titles on tabs 1 and 2.
    const char* titles[] = {"我的动态", isServiceMember() ? "常见问题" : "我的回答",
                            isServiceMember() ? "意见反馈" : "我的提问"};
    for (int64_t i = 0; i < 3; ++i) {
        // Each tab is a third of the width, and its tag carries its index for btClick. With w =
        // 375, tab 1 starts at x = 125.
        auto tab = std::make_shared<ui::View>(ui::Rect{double(i) * w / 3, 0, w / 3, 41});
        const bool current = i == curTagIndex_;
        auto label = style::label(tab->bounds(), 17, current ? style::kBrandOrange : kTabGrey, titles[i],
                                  ui::TextAlignment::Center);
        tab->addSubview(label);
        // A 4-point underline at the bottom of the 41-point tab. Only the current tab gets its
        // picture.
        auto underline = std::make_shared<ui::ImageView>(ui::Rect{0, 37, w / 3, 4});
        if (current) underline->setImage(Utility::getImageFromNamed("MainIndex_personPage_TabBk"));
        tab->addSubview(underline);
        tab->setTag(i);
        auto tap = std::make_shared<ui::TapGestureRecognizer>();
        tap->addTarget(selfPage(), &SeniorPersonPageInfoViewController::btClick);
        tab->addGestureRecognizer(tap);
        tabBar_->addSubview(tab);
    }
    // A 9-point gap under the tabs, from y = 41 to 50, in the list background colour.
    auto gap = std::make_shared<ui::View>(ui::Rect{0, 41, w, 9});
    gap->setBackgroundColor(style::kListBackground);
    tabBar_->addSubview(gap);
}

void SeniorPersonPageInfoViewController::btClick(ui::GestureRecognizer& tap) {
    auto tab = tap.view();
    if (!tab) return;
    // The tab's tag becomes the current index. Rows are emptied so the old tab's rows are not
    // drawn while the new request is pending.
    curTagIndex_ = tab->tag();
    groupList_ = platform::Value::array();
    switchTableView(curTagIndex_);
    if (auto table = tableViewPersonPage()) table->reloadData();
}

void SeniorPersonPageInfoViewController::showStrip(bool shown) {
    auto chat = btChat();
    // Shown: the constant is kStripMargin. Hidden: −(button height + margin). With a 40-point
    // button the hidden strip's y = H + 40 + m − 40 = H + m, just below the view's bottom.
    layoutBtChatBottom_.constant = shown ? kStripMargin : -((chat ? chat->frame().height() : 0) + kStripMargin);
    // Calls the layout method directly, so the new constant is applied at once.
    viewDidLayoutSubviews();
}

void SeniorPersonPageInfoViewController::showChatButton(const std::string& title, const std::string& image) {
    auto chat = btChat();
    if (!chat) return;
    chat->setHidden(false);
    chat->setTitle(title);
    // An empty image name clears the picture.
    chat->setImage(image.empty() ? nullptr : Utility::getImageFromNamed(image));
}

void SeniorPersonPageInfoViewController::removeChatPair() {
    auto strip = viewChatBtBk();
    if (!strip) return;
    // Only the main chat button keeps kChatButtonTag, so this removes the pair and any other strip
    // views.
    for (auto& v : std::vector<std::shared_ptr<ui::View>>(strip->subviews()))
        if (v->tag() != kChatButtonTag) v->removeFromSuperview();
}

void SeniorPersonPageInfoViewController::addChatPair() {
    auto strip = viewChatBtBk();
    auto chat = btChat();
    if (!strip || !chat) return;
    // Removing first means a repeated switch to tab 0 never leaves two pairs.
    removeChatPair();  // a second tap on the tab adds no second pair
    chat->setHidden(true);
    const double x = chat->frame().x();
    // Each pair button is half of what lies right of the strip's x, less a margin. On a 375-point
    // screen with x = 15, w = 180 − kStripMargin, and the second button starts at x + w +
    // kStripMargin.
    const double w = (ui::Screen::bounds().width() - strip->frame().x()) / 2 - kStripMargin;
    const double h = chat->frame().height();
    const char* titles[] = {"随便聊聊", "我要辅导"};
    for (int i = 0; i < 2; ++i) {
        auto button = ui::Button::withType(ui::ButtonType::Custom);
        button->setFrame({x + i * (w + kStripMargin), 0, w, h});
        button->setTitle(titles[i]);
        button->setTitleColor(ui::Color::whiteColor());
        button->setBackgroundColor(style::kBrandOrange);
        button->layer().cornerRadius = h / 2;
        button->layer().masksToBounds = true;
        button->setTag(kChatPairTag);
        button->addTarget(selfPage(), &SeniorPersonPageInfoViewController::btClickChat, ui::TouchUpInside);
        strip->addSubview(button);
    }
}

// Chooses the strip contents and the request for a tab. Tab 0 shows the composer button on one's
// own page, a private-chat button for a service member, and the two-button pair otherwise. It then
// always loads the trends.
void SeniorPersonPageInfoViewController::switchTableView(int64_t index) {
    rebuildTabBar();
    auto chat = btChat();
    switch (index) {
        case 0:
            if (bCurModeIsEdit_) {
                showChatButton("发布动态", "");
            } else if (isServiceMember()) {
                showChatButton(" 私信聊一聊", "MainIndex_personPage_Voice");
            } else {
                addChatPair();
            }
            showStrip(true);
            requestTrends();
            break;
        case 1:
            // For service members, tabs 1 and 2 push a web page instead. The break leaves the
            // switch, so the table's rows stay empty.
            if (isServiceMember()) {
                if (chat) chat->setHidden(true);
                openWebPage("apph5/question", "常见问题");
                break;
            }
            showChatButton("向Ta提问", "");
            removeChatPair();
            // The strip is hidden on one's own page, where asking oneself a question makes no
            // sense.
            showStrip(!bCurModeIsEdit_);
            // Lists are requested only with a member id and a session. Otherwise the tab stays
            // empty.
            if (!memberId_.empty() && loggedIn()) {
                showLoading();
                bLL()->questionorAnswer_getMyanswerList(memberId_, "0");
            }
            break;
        case 2:
            if (chat) chat->setHidden(true);
            removeChatPair();
            if (isServiceMember()) {
                openWebPage("apph5/feedback", "意见反馈");
                break;
            }
            showStrip(false);
            if (!memberId_.empty() && loggedIn()) {
                showLoading();
                bLL()->questionorAnswer_getMyaskList(memberId_, "0");
            }
            break;
        default:
            break;
    }
}

// Always asks for page "0". It is also called by the refresh notification and by the praise and
// delete replies.
void SeniorPersonPageInfoViewController::requestTrends() {
    showLoading();
    bLL()->mainIndex_personPage_MyTrends(memberId_, "0");
}

// ---- Screens the page opens

void SeniorPersonPageInfoViewController::btClickChat(ui::Control&) {
    // Chat for tab 1 and for tab 0 on another member's page. Tab 0 on one's own page opens the
    // composer. Tab 2 does nothing. Both pair buttons lead to the same chat.
    if (curTagIndex_ == 1 || (curTagIndex_ == 0 && !bCurModeIsEdit_))
        openChat();
    else if (curTagIndex_ == 0)
        openPublish();
}

void SeniorPersonPageInfoViewController::openChat() {
    auto chat = std::make_shared<ChatViewController>(memberPhone_, false);
    chat->setTitle(memberName_);
    chat->setUserId(memberId_);
    chat->setHidesBottomBarWhenPushed(true);
    if (auto nav = navigationController()) nav->pushViewController(chat, true);
}

void SeniorPersonPageInfoViewController::openPublish() {
    auto composer = std::make_shared<PublishTrendsInfoViewController>("PublishTrendsInfoViewController");
    composer->setHidesBottomBarWhenPushed(true);
    composer->setNParentType(0);
    if (auto nav = navigationController()) nav->pushViewController(composer, true);
}

void SeniorPersonPageInfoViewController::openWebPage(const std::string& path, const std::string& title) {
    auto page = std::make_shared<NewWebPageViewController>();
    // URL = server base + path + "?SID=" + session key, with an empty key when there is no
    // session. For example, "apph5/question" gives base + "apph5/question?SID=<key>".
    page->setStartPage(CommonHttp::serverBaseURL() + path + "?SID=" + DataModel::getModel().sessionKey().value_or(""));
    page->setTitle(title);
    page->setLbType("0");
    page->setRbType("0");
    page->setAnimation("");
    page->setRButtonCallBack("");
    page->setCloseCallBack("");
    page->setHidesBottomBarWhenPushed(true);
    if (auto nav = navigationController()) nav->pushViewController(page, true);
}

void SeniorPersonPageInfoViewController::clickRightBt(ui::Control&) {
    auto editor = std::make_shared<EditPersonalInfoViewController>("EditPersonalInfoViewController");
    editor->setHidesBottomBarWhenPushed(true);
    if (auto nav = navigationController()) nav->pushViewController(editor, true);
}

void SeniorPersonPageInfoViewController::clickLeftBt(ui::Control&) {
    // The list owner is told to refresh only after a follow or praise on this page set the flag.
    if (bIsRefreshMainPage_)
        if (auto listener = delegate()) listener->refreshSeniorlist();
    // Stops listening before the pop, since the page may outlive the pop.
    leaveObservers();
    if (auto nav = navigationController()) nav->popViewController(true);
}

// ---- Follow

void SeniorPersonPageInfoViewController::btClickAttention(ui::Control&) {
    // One's own page cannot be followed. An already-followed member gets a message and no request.
    if (bCurModeIsEdit_) return;
    if (basicInfoView_ && basicInfoView_->bIsAttend()) {
        showCustomLoading("该用户您已关注过！");
        return;
    }
    showLoading();
    bLL()->mainIndex_personalPage_attent(memberId_);
}

// Shows the server's status message, takes the new fans count from info.lFans and marks the member
// followed. The flag makes the back button ask the list owner to refresh.
void SeniorPersonPageInfoViewController::applyFollow(const platform::Value& data) {
    showCustomLoading(platform::stringOr(member(data, "status"), "message"));
    if (basicInfoView_) {
        if (auto follow = basicInfoView_->btAttention()) {
            follow->setTitle(" " + platform::stringOr(member(data, "info"), "lFans"));
            follow->setImage(Utility::getImageFromNamed("Maindex_psersonPage_attentioned"));
        }
        basicInfoView_->setBIsAttend(true);
    }
    bIsRefreshMainPage_ = true;
}

// ---- Replies

void SeniorPersonPageInfoViewController::responseUpdateData(std::shared_ptr<ResponseData> response,
                                                            std::shared_ptr<KVError> error) {
    // Loading is hidden for every reply, errors included. A null response without an error is
    // ignored.
    hiddenLoading();
    if (error && error->foundError()) {
        showError(error->no(), error->message());
        return;
    }
    if (!response) return;
    const auto& data = response->data();
    switch (response->dataType()) {
        case ApiAction::MemberTrends:
        case ApiAction::MyQuestions:
        case ApiAction::MyAnswers:
            // The three list replies share applyList, which maps each type back to its tab.
            applyList(response->dataType(), member(data, "info"));
            break;
        case ApiAction::Profile:
            fillHeader(member(data, "info"), "", "");
            break;
        case ApiAction::FollowMember:
            applyFollow(data);
            break;
        case ApiAction::PraiseTrend:
            showCustomLoading(platform::stringOr(member(data, "status"), "message"));
            // A praise also flags the list owner for a refresh before reloading the trends. A
            // delete only reloads the trends.
            bIsRefreshMainPage_ = true;
            requestTrends();
            break;
        case ApiAction::DeleteTrend:
            requestTrends();
            break;
        default:
            break;
    }
}

void SeniorPersonPageInfoViewController::applyList(ApiAction type, const platform::Value& info) {
    // MemberTrends maps to tab 0, MyAnswers to 1, and any other type reaching here (MyQuestions)
    // to 2.
    const int64_t tab = type == ApiAction::MemberTrends ? 0 : type == ApiAction::MyAnswers ? 1 : 2;
    // A list of a tab no longer shown must not become this tab's rows.
    if (tab != curTagIndex_) return;
    const char* key = tab == 0 ? "arrDynamic" : tab == 1 ? "arrAnswer" : "arrAsk";
    const auto& list = member(info, key);
    platform::Value rows = platform::Value::array();
    if (tab == 1) {
        // The answers tab starts with a marker row {"key":"Answer"}, so it has one row more than
        // answers. Its total and adopted counts are kept apart in answerSummary_.
        rows.push_back({{"key", "Answer"}});
        answerSummary_ = {{"lTotal", platform::stringOr(info, "lTotal")},
                          {"lAdopt", platform::stringOr(info, "lAdopt")}};
    }
    // A missing or non-array list leaves only the marker row on tab 1, or no rows at all.
    if (list.is_array())
        for (const auto& row : list) rows.push_back(row);
    groupList_ = std::move(rows);
    if (auto table = tableViewPersonPage()) table->reloadData();
    // Every trends load on a page other than the main index also fetches the profile, and that
    // reply refills the header. Praise and refresh notifications trigger it too.
    if (tab == 0 && !bIsMainIndexPage_) {
        showLoading();
        bLL()->personalCenter_getPersonalInfo(memberId_, memberPhone_);
    }
}
