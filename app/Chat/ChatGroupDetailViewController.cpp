/*
 * Shows a group's details as a table. Row 0 holds a scrollable grid of member tiles with an add
 * button; the next rows show the id and member count and link to settings, subject and bans. A
 * footer offers clearing the messages and either leaving or destroying the group. On load the
 * screen registers as chat delegate and fetches the group; reloadDataSource then decides owner or
 * member, fills dataSource_, and redraws the grid and the footer. Each service call (fetch, add,
 * remove, block, leave, destroy) shows a hud and answers through a weakly held screen, which
 * redraws or shows a hint.
 */
#include "app/Chat/ChatGroupDetailViewController.h"

#include <cmath>

#include "app/Chat/ChatNotifications.h"
#include "app/Chat/ContactView.h"
#include "app/Contacts/ContactSelectionViewController.h"
#include "app/Contacts/GroupBansViewController.h"
#include "app/Contacts/GroupSettingViewController.h"
#include "app/Contacts/GroupSubjectChangingViewController.h"
#include "app/Contacts/GroupsCommon.h"
#include "app/Views/NBAlertView.h"
#include "app/Views/UIViewController+HUD.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Logging.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "sdk/ChatManager/IChatManager.h"
#include "sdk/ChatManager/NBBuddy.h"
#include "sdk/Core/Nimbrel.h"
#include "sdk/Group/NBGroup.h"

namespace {

std::shared_ptr<IChatManager> groupDetailChatManager() { return Nimbrel::sharedInstance()->chatManager(); }

// The group object from the manager's list is preferred; any other id falls back to
// NBGroup::groupWithId.
std::shared_ptr<NBGroup> listedOrLiveGroup(const std::string& groupId) {
    if (auto chat = groupDetailChatManager())
        for (const auto& group : chat->groupList())
            if (group && group->groupId() == groupId) return group;
    return NBGroup::groupWithId(groupId);
}

}  // namespace

ChatGroupDetailViewController::ChatGroupDetailViewController(const std::string& groupId)
    : ChatGroupDetailViewController(listedOrLiveGroup(groupId)) {}

ChatGroupDetailViewController::ChatGroupDetailViewController(std::shared_ptr<NBGroup> group)
    : ui::TableViewController(ui::TableViewStyle::Plain), chatGroup_(std::move(group)) {}

// Every notification observer registered with this screen as its owner is removed here.
ChatGroupDetailViewController::~ChatGroupDetailViewController() {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    // Held weakly: at the process's end the SDK may already be gone.
    if (auto chat = listenedChatManager_.lock()) chat->removeDelegate(this);
}

std::shared_ptr<ChatGroupDetailViewController> ChatGroupDetailViewController::selfDetail() {
    return std::static_pointer_cast<ChatGroupDetailViewController>(self());
}

void ChatGroupDetailViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    // The rows start below the bars, not under them.
    setEdgesForExtendedLayout(0);
    auto self = selfDetail();
    std::weak_ptr<ChatGroupDetailViewController> weak = self;
    if (auto chat = groupDetailChatManager()) {
        // Removing before adding means a second viewDidLoad does not register the screen twice.
        chat->removeDelegate(this);
        chat->addDelegate(std::static_pointer_cast<IChatManagerDelegate>(self), nullptr);
        // The weak pointer is what lets the destructor unregister only while the manager is still
        // alive.
        listenedChatManager_ = chat;
    }
    navigationItem().setLeftBarButtonItem(groups::backItem(std::weak_ptr<void>(self), [weak] {
        if (auto screen = weak.lock()) screen->back();
    }));
    tableView()->setTableFooterView(footerView());

    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    // Taps still reach the tiles and buttons; this recognizer only watches for a tap that should
    // end editing.
    tap->setCancelsTouchesInView(false);
    tap->addTarget(self, &ChatGroupDetailViewController::tapView);
    view()->addGestureRecognizer(tap);

    // A change of bans redraws the grid from the chatGroup_ already held, without a fetch.
    platform::NotificationCenter::defaultCenter().addObserver(
        "GroupBansChanged", nullptr,
        [weak](const platform::Notification&) {
            if (auto screen = weak.lock()) screen->groupBansChanged();
        },
        this);
    fetchGroupInfo();
}

void ChatGroupDetailViewController::back() {
    if (auto nav = navigationController()) nav->popViewController(true);
}

// ---- Views

const std::shared_ptr<ui::ScrollView>& ChatGroupDetailViewController::scrollView() {
    // Built once. The long press and the add button are created with it, so longPress_ and
    // addButton_ exist only after the first call.
    if (scrollView_) return scrollView_;
    scrollView_ = std::make_shared<ui::ScrollView>(ui::Rect{10, 10, view()->bounds().width() - 20, kTileSize});
    scrollView_->setBackgroundColor(ui::Color::clearColor());
    longPress_ = std::make_shared<ui::LongPressGestureRecognizer>();
    // A hold of half a second opens the member menu.
    longPress_->setMinimumPressDuration(0.5);
    longPress_->addTarget(selfDetail(), &ChatGroupDetailViewController::longPressAction);

    addButton_ = ui::Button::withType(ui::ButtonType::Custom);
    addButton_->setImage(ui::Image::named("group_participant_add"));
    addButton_->setImage(ui::Image::named("group_participant_addHL"), ui::StateHighlighted);
    std::weak_ptr<ChatGroupDetailViewController> weak = selfDetail();
    addButton_->addTarget(
        weak,
        [weak](ui::Control&) {
            if (auto screen = weak.lock()) screen->addContact();
        },
        ui::TouchUpInside);
    return scrollView_;
}

std::shared_ptr<ui::Button> ChatGroupDetailViewController::footerButton(
    double y, const std::string& title, ui::Color color, void (ChatGroupDetailViewController::*action)()) {
    auto button = ui::Button::withType(ui::ButtonType::Custom);
    // Each footer button spans the footer less 20 on each side, so footerView_ must exist before
    // this is called.
    button->setFrame({20, y, footerView_->frame().width() - 40, 35});
    button->setTitle(platform::localizedString(title));
    button->setTitleColor(ui::Color::whiteColor());
    button->setBackgroundColor(color);
    std::weak_ptr<ChatGroupDetailViewController> weak = selfDetail();
    button->addTarget(
        weak,
        [weak, action](ui::Control&) {
            if (auto screen = weak.lock()) ((*screen).*action)();
        },
        ui::TouchUpInside);
    return button;
}

const std::shared_ptr<ui::View>& ChatGroupDetailViewController::footerView() {
    if (footerView_) return footerView_;
    footerView_ = std::make_shared<ui::View>(ui::Rect{0, 0, tableView()->frame().width(), kFooterHeight});
    footerView_->setBackgroundColor(ui::Color::clearColor());
    clearButton_ = footerButton(40, "group.removeAllMessages", ui::Color::rgb255(87, 186, 205),
                                &ChatGroupDetailViewController::clearAction);
    footerView_->addSubview(clearButton_);
    // Leave and destroy share one position; refreshFooterView shows only one of them.
    const double below = clearButton_->frame().maxY() + 30;
    const auto red = ui::Color::rgb255(191, 48, 49);
    exitButton_ = footerButton(below, "group.leave", red, &ChatGroupDetailViewController::exitAction);
    dissolveButton_ = footerButton(below, "group.destroy", red, &ChatGroupDetailViewController::dissolveAction);
    return footerView_;
}

// ---- Loading and drawing

void ChatGroupDetailViewController::fetchGroupInfo() {
    showHudInView(*this, view(), platform::localizedString("loadData"));
    auto chat = groupDetailChatManager();
    // Without a manager or a group, the call goes straight to the handler with no group, which
    // shows the failure hint.
    if (!chat || !chatGroup_) {
        groupInfoFetched(nullptr, std::nullopt);
        return;
    }
    std::weak_ptr<ChatGroupDetailViewController> weak = selfDetail();
    chat->asyncFetchGroupInfo(
        chatGroup_->groupId(),
        [weak](const std::shared_ptr<NBGroup>& group, const std::optional<NBError>& error) {
            if (auto screen = weak.lock()) screen->groupInfoFetched(group, error);
        },
        nullptr);
}

void ChatGroupDetailViewController::groupInfoFetched(const std::shared_ptr<NBGroup>& group,
                                                     const std::optional<NBError>& error) {
    hideHud(*this);
    // An answer without a group is no answer either.
    if (error || !group) {
        showHint(*this, platform::localizedString("group.fetchInfoFail"));
        return;
    }
    // The fetched group replaces the one held, so the rows and counts show the service's view of
    // it.
    chatGroup_ = group;
    reloadDataSource();
}

void ChatGroupDetailViewController::reloadDataSource() {
    const std::string own = groups::loginUsername();
    // Owner only when the login name is non-empty and equals the group's owner; an empty login
    // name always counts as a member.
    occupantType_ = !own.empty() && chatGroup_->owner() == own ? kOwner : kMember;
    dataSource_ = chatGroup_->occupants();
    refreshScrollView();
    refreshFooterView();
    hideHud(*this);
}

void ChatGroupDetailViewController::refreshScrollView() {
    scrollView();
    const auto drawn = scrollView_->subviews();  // a copy: removing changes the list
    for (const auto& tile : drawn) tile->removeFromSuperview();
    // The long press is taken off here and put back only for an owner.
    scrollView_->removeGestureRecognizer(longPress_.get());

    bool showsAdd = false;
    if (occupantType_ == kOwner) {
        scrollView_->addGestureRecognizer(longPress_);
        showsAdd = true;
    } else {
        // A member sees the add button only in a private group whose members may invite.
        showsAdd = chatGroup_ && chatGroup_->groupSetting().groupStyle() == NBGroupStylePrivateMemberCanInvite;
    }

    // The add tile takes a cell whether it is shown or not.
    const size_t count = dataSource_.size();
    // The count is members plus the add cell, rounded up to whole rows. Exactly kColumns members
    // need two rows, because the add cell starts the second row.
    const double rows = std::ceil(double(count + 1) / kColumns);
    const double width = tableView()->bounds().width() - 20;
    scrollView_->setFrame({10, 20, width, rows * kTileSize});
    scrollView_->setContentSize({width, rows * kTileSize});

    const std::string own = groups::loginUsername();
    std::weak_ptr<ChatGroupDetailViewController> weak = selfDetail();
    // The loop runs count + 1 times, and the last index is the add cell.
    for (size_t i = 0; i <= count; ++i) {
        const double column = double(i % kColumns), row = double(i / kColumns);
        if (i == count) {
            if (showsAdd) {
                // The add button is 50 by 50, inset 5 across and 10 down inside its cell.
                addButton_->setFrame({column * kTileSize + 5, row * kTileSize + 10, 50, 50});
                scrollView_->addSubview(addButton_);
            }
            break;
        }
        auto tile = std::make_shared<ContactView>(ui::Rect{column * kTileSize, row * kTileSize, kTileSize, kTileSize});
        const std::string name = dataSource_[i];
        tile->setIndex(int64_t(i));
        tile->setImage(ui::Image::named("chatListCellHead.png"));
        tile->setRemark(name);
        // The own tile is never editable. The others take editing when the add button is hidden,
        // which is the grid's editing state.
        if (name != own) tile->setEditing(addButton_->isHidden());
        // The member by name: by the time it runs, other removals may have moved the grid.
        tile->setDeleteContact([weak, name](int64_t) {
            // Deleting from a tile removes the member without a ban.
            if (auto screen = weak.lock()) screen->removeOccupant(name, false);
        });
        scrollView_->addSubview(tile);
    }
    // The table is reloaded so row 0's height follows the grid's new number of rows.
    tableView()->reloadData();
}

void ChatGroupDetailViewController::refreshFooterView() {
    // An owner sees destroy; a member sees leave.
    const bool owner = occupantType_ == kOwner;
    (owner ? exitButton_ : dissolveButton_)->removeFromSuperview();
    footerView()->addSubview(owner ? dissolveButton_ : exitButton_);
}

void ChatGroupDetailViewController::setScrollViewEditing(bool editing) {
    const std::string own = groups::loginUsername();
    for (const auto& tile : scrollView()->subviews())
        if (auto contact = std::dynamic_pointer_cast<ContactView>(tile); contact && contact->remark() != own)
            contact->setEditing(editing);
    // A hidden add button is the editing state that tapView and newly drawn tiles read.
    addButton_->setHidden(editing);
}

void ChatGroupDetailViewController::groupBansChanged() {
    // Without a group the grid draws only the add cell.
    dataSource_ = chatGroup_ ? chatGroup_->occupants() : std::vector<std::string>{};
    refreshScrollView();
}

void ChatGroupDetailViewController::tapView(ui::GestureRecognizer& recognizer) {
    // A finished tap while the grid is editing leaves editing mode.
    if (recognizer.state() == ui::GestureRecognizer::State::Ended && addButton_ && addButton_->isHidden())
        setScrollViewEditing(false);
}

// ---- Rows

int64_t ChatGroupDetailViewController::numberOfRows(ui::TableView&, int64_t) { return occupantType_ == kOwner ? 6 : 5; }

std::shared_ptr<ui::TableViewCell> ChatGroupDetailViewController::cellForRow(ui::TableView& table,
                                                                             ui::IndexPath indexPath) {
    // Row 0 is the grid; every other row is a reusable text cell.
    if (indexPath.row == 0) {
        // One cell holds the grid for the screen's life.
        if (!gridCell_) {
            gridCell_ = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "GridCell");
            gridCell_->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
            gridCell_->contentView()->addSubview(scrollView());
        }
        return gridCell_;
    }
    auto cell = table.dequeueReusableCell("Cell");
    if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Value1, "Cell");
    // Index 0 is empty because row 0 is the grid. A member's table has 5 rows, so a member never
    // sees the ban list row.
    static const char* const kTexts[] = {"",
                                         "group.id",
                                         "group.occupantCount",
                                         "title.groupSetting",
                                         "title.groupSubjectChanging",
                                         "title.groupBlackList"};
    const auto row = size_t(indexPath.row);
    // A row past the table of texts gets an empty title.
    cell->textLabel()->setText(row < std::size(kTexts) ? platform::localizedString(kTexts[row]) : "");
    std::string detail;
    if (chatGroup_ && row == 1) detail = chatGroup_->groupId();
    // This shows members over the limit, for example "12 / 200".
    if (chatGroup_ && row == 2)
        detail = std::to_string(chatGroup_->occupants().size()) + " / " +
                 std::to_string(chatGroup_->groupSetting().groupMaxUsersCount());
    cell->detailTextLabel()->setText(detail);
    // Only the rows that open another screen show an arrow.
    cell->setAccessoryType(row >= 3 ? ui::TableViewCellAccessory::DisclosureIndicator
                                    : ui::TableViewCellAccessory::None);
    return cell;
}

std::optional<double> ChatGroupDetailViewController::heightForRow(ui::TableView&, ui::IndexPath indexPath) {
    // The grid's height plus 40: 20 above it, matching its y, and 20 below.
    if (indexPath.row == 0) return scrollView()->frame().height() + 40;
    return kRowHeight;
}

void ChatGroupDetailViewController::didSelectRow(ui::TableView& table, ui::IndexPath indexPath) {
    table.deselectRow(indexPath, true);
    std::shared_ptr<ui::ViewController> next;
    if (indexPath.row == 3) next = std::make_shared<GroupSettingViewController>(chatGroup_);
    if (indexPath.row == 4) next = std::make_shared<GroupSubjectChangingViewController>(chatGroup_);
    if (indexPath.row == 5) next = std::make_shared<GroupBansViewController>(chatGroup_);
    // Rows 0 to 2 open nothing, and nothing is pushed without a navigation controller.
    if (auto nav = navigationController(); next && nav) nav->pushViewController(next, true);
}

// ---- Adding members

void ChatGroupDetailViewController::addContact() {
    // The picker is given the current member names.
    auto picker = std::make_shared<ContactSelectionViewController>(chatGroup_ ? chatGroup_->occupants()
                                                                              : std::vector<std::string>{});
    picker->setDelegate(std::static_pointer_cast<NBChooseViewDelegate>(selfDetail()));
    if (auto nav = navigationController()) nav->pushViewController(picker, true);
}

void ChatGroupDetailViewController::viewControllerDidFinishSelectedSources(NBChooseViewController&,
                                                                           const Records& selected) {
    auto chat = groupDetailChatManager();
    if (!chat || !chatGroup_) return;
    showHudInView(*this, view(), platform::localizedString("group.addingOccupant"));
    std::vector<std::string> names;
    // Any record that does not hold a non-null NBBuddy is skipped.
    for (const auto& record : selected)
        if (const auto* buddy = std::any_cast<std::shared_ptr<NBBuddy>>(&record); buddy && *buddy)
            names.push_back((*buddy)->username());
    // The welcome text names the inviting user and the group's subject.
    const std::string welcome = platform::formatText(platform::localizedString("group.somebodyInvite"),
                                                     {groups::loginUsername(), chatGroup_->groupSubject()});
    std::weak_ptr<ChatGroupDetailViewController> weak = selfDetail();
    // The addition blocks until the service answers: off the main queue.
    platform::dispatch::Queue::global()->async([chat, names, groupId = chatGroup_->groupId(), welcome, weak] {
        std::optional<NBError> error;
        // The error comes back through the out-parameter and is passed to the main queue with the
        // group.
        auto group = chat->addOccupants(names, groupId, welcome, &error);
        platform::dispatch::Queue::main()->async([weak, group, error] {
            if (auto screen = weak.lock()) screen->occupantsAdded(group, error);
        });
    });
}

void ChatGroupDetailViewController::occupantsAdded(const std::shared_ptr<NBGroup>& group,
                                                   const std::optional<NBError>& error) {
    // The hud is hidden here only on failure; on success reloadDataSource hides it.
    if (error || !group) {
        hideHud(*this);
        showHint(*this, error ? error->description() : platform::localizedString("group.updateFail"));
        return;
    }
    chatGroup_ = group;
    reloadDataSource();
}

// ---- The member menu

void ChatGroupDetailViewController::longPressAction(ui::GestureRecognizer& recognizer) {
    // The menu opens once, when the press begins, and only while the grid exists.
    if (recognizer.state() != ui::GestureRecognizer::State::Began || !scrollView_) return;
    const ui::Point at = recognizer.locationInView(scrollView_.get());
    std::shared_ptr<ContactView> pressed;
    // The last tile whose frame holds the point wins. The add button is not a ContactView, so it
    // never matches.
    for (const auto& tile : scrollView_->subviews())
        if (auto contact = std::dynamic_pointer_cast<ContactView>(tile); contact && contact->frame().contains(at))
            pressed = contact;
    // Pressing the own tile opens no menu.
    if (!pressed || pressed->remark() == groups::loginUsername()) return;
    // The tile is kept until the sheet answers.
    selectedContact_ = pressed;
    auto sheet = std::make_shared<ui::ActionSheet>(
        "", std::static_pointer_cast<ui::ActionSheetDelegate>(selfDetail()), platform::localizedString("cancel"),
        std::nullopt,
        std::vector<std::string>{platform::localizedString("delete"), platform::localizedString("friend.block")});
    sheet->showInView(view());
}

void ChatGroupDetailViewController::clickedButtonAtIndex(ui::ActionSheet&, int64_t buttonIndex) {
    // The tile is taken and cleared before acting, so a second answer finds none.
    const auto contact = std::move(selectedContact_);
    selectedContact_.reset();
    if (!contact) return;
    // Index 0 runs the tile's delete callback, which removes the member without a ban; index 1
    // blocks the member; any other index does nothing.
    if (buttonIndex == 0 && contact->deleteContact()) contact->deleteContact()(contact->index());
    if (buttonIndex == 1) removeOccupant(contact->remark(), true);
}

void ChatGroupDetailViewController::removeOccupant(const std::string& username, bool ban) {
    auto chat = groupDetailChatManager();
    if (!chat || !chatGroup_) return;
    // The hud text tells a block from a plain removal.
    showHudInView(*this, view(), platform::localizedString(ban ? "Adding to black list" : "group.removingOccupant"));
    std::weak_ptr<ChatGroupDetailViewController> weak = selfDetail();
    auto done = [weak](const std::shared_ptr<NBGroup>& group, const std::optional<NBError>& error) {
        if (auto screen = weak.lock()) screen->occupantsChanged(group, error);
    };
    // Both calls answer through the same handler, occupantsChanged.
    if (ban)
        chat->asyncBlockOccupants({username}, chatGroup_->groupId(), done, nullptr);
    else
        chat->asyncRemoveOccupants({username}, chatGroup_->groupId(), done, nullptr);
}

void ChatGroupDetailViewController::occupantsChanged(const std::shared_ptr<NBGroup>& group,
                                                     const std::optional<NBError>& error) {
    hideHud(*this);
    if (error || !group) {
        showHint(*this, error ? error->description() : platform::localizedString("group.updateFail"));
        return;
    }
    // The members the service now holds: overlapping removals each took their own member out.
    chatGroup_ = group;
    dataSource_ = group->occupants();
    refreshScrollView();
}

// ---- Clearing, leaving and destroying

void ChatGroupDetailViewController::clearAction() {
    if (!chatGroup_) return;
    const std::string groupId = chatGroup_->groupId();
    NBAlertView::showAlertWithTitle(platform::localizedString("prompt"), platform::localizedString("sureToDelete"),
                                    [groupId](int64_t buttonIndex, NBAlertView&) {
                                        // Only button index 1 posts kRemoveAllMessages with the
                                        // group id; the screen itself clears nothing.
                                        if (buttonIndex == 1)
                                            chatnotifications::postGroupNotification(
                                                chatnotifications::kRemoveAllMessages, groupId);
                                    },
                                    platform::localizedString("cancel"), {platform::localizedString("ok")});
}

void ChatGroupDetailViewController::exitAction() { leave(false); }

void ChatGroupDetailViewController::dissolveAction() { leave(true); }

void ChatGroupDetailViewController::leave(bool destroy) {
    auto chat = groupDetailChatManager();
    if (!chat || !chatGroup_) return;
    showHudInView(*this, view(), platform::localizedString(destroy ? "group.destroy" : "group.leave"));
    std::weak_ptr<ChatGroupDetailViewController> weak = selfDetail();
    // The handler ignores the numeric argument and passes destroy, so leaveEnded can pick the
    // matching failure hint.
    auto done = [weak, destroy](const std::shared_ptr<NBGroup>& group, int64_t, const std::optional<NBError>& error) {
        if (auto screen = weak.lock()) screen->leaveEnded(destroy, group, error);
    };
    if (destroy)
        chat->asyncDestroyGroup(chatGroup_->groupId(), done, nullptr);
    else
        chat->asyncLeaveGroup(chatGroup_->groupId(), done, nullptr);
}

void ChatGroupDetailViewController::leaveEnded(bool destroy, const std::shared_ptr<NBGroup>& group,
                                               const std::optional<NBError>& error) {
    hideHud(*this);
    if (error || !group) {
        showHint(*this, platform::localizedString(destroy ? "group.destroyFail" : "group.leaveFail"));
        return;
    }
    // Success only posts kExitGroup with the group id; this screen does not pop itself.
    chatnotifications::postGroupNotification(chatnotifications::kExitGroup, chatGroup_->groupId());
}

void ChatGroupDetailViewController::didIgnoreGroupPushNotification(
    const std::optional<std::vector<std::string>>& groupIds, const std::optional<NBError>&) {
    std::string list;
    // The ids are joined with ", ", and a missing list logs an empty one.
    for (const auto& id : groupIds.value_or(std::vector<std::string>{})) list += (list.empty() ? "" : ", ") + id;
    platform::logInfo("ignored group list:%s.", list.c_str());
}
