/*
 * Shows the group's banned usernames as a grid of tiles in a scroll view, drawn from the list the
 * group object holds or, when that list is absent or empty, after fetching it through the chat
 * manager. A long press turns on the tiles' delete badges and a tap on the view turns them off;
 * liftEndingPress_ keeps the lift that ends a long press from counting as that tap. A badge calls
 * unban with its tile's index, and the screen redraws from the group the answer returns. Every
 * completion holds the screen weakly, so a closed screen drops late answers.
 */
#include "app/Contacts/GroupBansViewController.h"

#include <cmath>

#include "app/Chat/ContactView.h"
#include "app/Contacts/GroupsCommon.h"
#include "app/Views/UIViewController+HUD.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"
#include "sdk/ChatManager/IChatManager.h"
#include "sdk/Core/Nimbrel.h"
#include "sdk/Group/NBGroup.h"

GroupBansViewController::GroupBansViewController(std::shared_ptr<NBGroup> group) : group_(std::move(group)) {}

void GroupBansViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::whiteColor());
    setTitle(platform::localizedString("title.groupBlackList"));
    // The bar item and recognizers get a weak pointer, so they never keep the screen alive.
    auto self = std::static_pointer_cast<GroupBansViewController>(this->self());
    std::weak_ptr<GroupBansViewController> weak = self;
    navigationItem().setLeftBarButtonItem(groups::backItem(std::weak_ptr<void>(self), [weak] {
        if (auto screen = weak.lock()) screen->back();
    }));
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    // The tap does not cancel the touches it sees, so the tiles below still receive them.
    tap->setCancelsTouchesInView(false);
    tap->addTarget(self, &GroupBansViewController::tapView);
    view()->addGestureRecognizer(tap);
    // scrollView() builds scrollView_ here; refreshScrollView and setScrollViewEditing use the
    // member directly, so this must run before fetchGroupBans.
    view()->addSubview(scrollView());
    fetchGroupBans();
}

const std::shared_ptr<ui::ScrollView>& GroupBansViewController::scrollView() {
    if (scrollView_) return scrollView_;
    // The first frame is one tile high and inset 10 points on each side; refreshScrollView resizes
    // it to the rows drawn.
    scrollView_ = std::make_shared<ui::ScrollView>(ui::Rect{10, 10, view()->bounds().width() - 20, kTileSize});
    scrollView_->setBackgroundColor(ui::Color::clearColor());
    longPress_ = std::make_shared<ui::LongPressGestureRecognizer>();
    // A press counts after half a second.
    longPress_->setMinimumPressDuration(0.5);
    longPress_->addTarget(std::static_pointer_cast<GroupBansViewController>(self()),
                          &GroupBansViewController::longPressAction);
    scrollView_->addGestureRecognizer(longPress_);
    return scrollView_;
}

void GroupBansViewController::back() {
    // isUpdate_ is set when an unban request is sent, not when it succeeds, so a failed unban also
    // posts the notice.
    if (isUpdate_) platform::NotificationCenter::defaultCenter().post("GroupBansChanged");
    if (auto nav = navigationController()) nav->popViewController(true);
}

void GroupBansViewController::longPressAction(ui::GestureRecognizer& recognizer) {
    if (recognizer.state() == ui::GestureRecognizer::State::Ended) {
        // The lift that ends the press also ends a tap on the view: that one is not a tap.
        liftEndingPress_ = true;
        std::weak_ptr<GroupBansViewController> weak = std::static_pointer_cast<GroupBansViewController>(self());
        // The block runs on a later turn of the main queue, so the flag lasts only while the
        // events of this lift are handled.
        platform::dispatch::Queue::main()->async([weak] {
            if (auto screen = weak.lock()) screen->liftEndingPress_ = false;
        });
        return;
    }
    // Editing starts once per press, at its start; a press while already editing changes nothing.
    if (recognizer.state() != ui::GestureRecognizer::State::Began || isEditing_) return;
    setScrollViewEditing(true);
    isEditing_ = true;
}

void GroupBansViewController::tapView(ui::GestureRecognizer& recognizer) {
    // A tap on a delete badge is the badge's alone (a control keeps its taps).
    if (recognizer.state() != ui::GestureRecognizer::State::Ended || !isEditing_ || liftEndingPress_) return;
    // Reached only while editing and not on the lift that ended a press.
    setScrollViewEditing(false);
    isEditing_ = false;
}

void GroupBansViewController::setScrollViewEditing(bool editing) {
    // Tiles showing the logged-in name never get badges; subviews that are not ContactView are
    // skipped.
    const std::string own = groups::loginUsername();
    for (const auto& tile : scrollView_->subviews())
        if (auto contact = std::dynamic_pointer_cast<ContactView>(tile); contact && contact->remark() != own)
            contact->setEditing(editing);
}

void GroupBansViewController::fetchGroupBans() {
    if (!group_) return;
    // A non-empty list already held is drawn with no request; an empty or absent list is fetched
    // every time.
    if (auto held = group_->bans(); held && !held->empty()) {
        refreshScrollView();
        return;
    }
    auto chat = Nimbrel::sharedInstance()->chatManager();
    if (!chat) return;
    showHudInView(*this, view(), platform::localizedString("group.ban.fetching"));
    std::weak_ptr<GroupBansViewController> weak = std::static_pointer_cast<GroupBansViewController>(self());
    chat->asyncFetchGroupBansList(
        group_->groupId(),
        [weak](const auto&, const std::optional<NBError>& error) {
            auto screen = weak.lock();
            if (!screen) return;
            hideHud(*screen);
            // The hint puts the error's description into the localized failure text; the grid is
            // left as drawn.
            if (error) {
                showHint(*screen, platform::formatText(platform::localizedString("group.ban.fetchFail"),
                                                       {error->description()}));
                return;
            }
            screen->refreshScrollView();  // the SDK keeps the fetched list in the group
        },
        nullptr);
}

void GroupBansViewController::refreshScrollView() {
    const auto drawn = scrollView_->subviews();  // a copy: removing changes the list
    for (const auto& tile : drawn) tile->removeFromSuperview();
    // With no group or no list, no tiles are drawn and the grid keeps one empty row.
    const auto bans = group_ ? group_->bans().value_or(std::vector<std::string>{}) : std::vector<std::string>{};
    const size_t count = bans.size();
    // One slot is added to the count before rounding up: 4 bans give ceil(5/5) = 1 row, 5 bans
    // give ceil(6/5) = 2 rows, 0 bans give 1 row, each 60 points high.
    const double rows = std::ceil(double(count + 1) / kColumns);
    const double width = view()->bounds().width() - 20;
    scrollView_->setFrame({10, 20, width, rows * kTileSize});
    scrollView_->setContentSize({width, rows * kTileSize});
    const std::string own = groups::loginUsername();
    std::weak_ptr<GroupBansViewController> weak = std::static_pointer_cast<GroupBansViewController>(self());
    for (size_t i = 0; i < count; ++i) {
        // Tile i sits at column i % 5, row i / 5: i = 7 gives column 2, row 1, origin (120, 60).
        const double column = double(i % kColumns), row = double(i / kColumns);
        auto tile = std::make_shared<ContactView>(ui::Rect{column * kTileSize, row * kTileSize, kTileSize, kTileSize});
        // The index is the name's position in bans, which unban reads again, so the tiles must be
        // redrawn whenever the list changes.
        tile->setIndex(int64_t(i));
        tile->setImage(ui::Image::named("chatListCellHead.png"));
        tile->setRemark(bans[i]);
        // New tiles take the current editing state, so a redraw during editing keeps the badges.
        if (bans[i] != own) tile->setEditing(isEditing_);
        tile->setDeleteContact([weak](int64_t index) {
            if (auto screen = weak.lock()) screen->unban(index);
        });
        scrollView_->addSubview(tile);
    }
}

void GroupBansViewController::unban(int64_t index) {
    // The list is read again at tap time; an index outside it, or a missing chat manager, sends
    // nothing.
    const auto bans = group_ ? group_->bans().value_or(std::vector<std::string>{}) : std::vector<std::string>{};
    auto chat = Nimbrel::sharedInstance()->chatManager();
    if (!chat || index < 0 || index >= int64_t(bans.size())) return;
    isUpdate_ = true;
    showHudInView(*this, view(), platform::localizedString("group.ban.removing"));
    std::weak_ptr<GroupBansViewController> weak = std::static_pointer_cast<GroupBansViewController>(self());
    chat->asyncUnblockOccupants(
        {bans[size_t(index)]}, group_->groupId(),
        [weak](const std::shared_ptr<NBGroup>& group, const std::optional<NBError>& error) {
            auto screen = weak.lock();
            if (!screen) return;
            hideHud(*screen);
            if (error) {
                showHint(*screen, error->description());
                return;
            }
            // The returned group replaces the held one, so its bans() is what gets drawn; a null
            // group keeps the old list.
            if (group) screen->group_ = group;
            screen->refreshScrollView();  // editing stays on: the tiles keep their badges
        },
        nullptr);
}
