/*
 * Settings for one group as a single-section table of switch rows. The owner sees only the push
 * row, and each flip of it sends a request at once; a member sees a block row and, while blocking
 * is off, the push row, and applies both with the save button. Every request goes through
 * operationStarted and operationEnded, which count pending requests so the HUD appears with the
 * first and goes with the last, with a hint after each answer. The switches start from the group's
 * state when the view loads.
 */
#include "app/Contacts/GroupSettingViewController.h"

#include "app/Contacts/GroupsCommon.h"
#include "app/Views/UIViewController+HUD.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Widgets.h"
#include "sdk/ChatManager/IChatManager.h"
#include "sdk/Core/Nimbrel.h"
#include "sdk/Group/NBGroup.h"

GroupSettingViewController::GroupSettingViewController(std::shared_ptr<NBGroup> group)
    : ui::TableViewController(ui::TableViewStyle::Plain), group_(std::move(group)) {
    const std::string own = groups::loginUsername();
    // With no group or no logged-in name the screen treats the user as a member.
    isOwner_ = group_ && !own.empty() && group_->owner() == own;
}

void GroupSettingViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    // The rows start below the bars, not under them.
    setEdgesForExtendedLayout(0);
    setTitle(platform::localizedString("title.groupSetting"));
    auto self = std::static_pointer_cast<GroupSettingViewController>(this->self());
    std::weak_ptr<GroupSettingViewController> weak = self;

    navigationItem().setLeftBarButtonItem(groups::backItem(std::weak_ptr<void>(self), [weak] {
        if (auto screen = weak.lock()) screen->back();
    }));
    // Only members get a save button; the owner's change is sent from pushSwitchChanged.
    if (!isOwner_) {
        auto save = ui::BarButtonItem::withTitle(platform::localizedString("save"));
        save->setTarget(std::weak_ptr<void>(self), [weak](ui::BarButtonItem&) {
            if (auto screen = weak.lock()) screen->saveAction();
        });
        navigationItem().setRightBarButtonItem(save);
    }
    tableView()->setTableFooterView(std::make_shared<ui::View>());

    pushSwitch_ = std::make_shared<ui::Switch>();
    // Without a group both switches start off.
    pushSwitch_->setOn(group_ && group_->isPushNotificationEnabled());
    pushSwitch_->addTarget(
        weak,
        [weak](ui::Control&) {
            if (auto screen = weak.lock()) screen->pushSwitchChanged();
        },
        ui::ValueChanged);
    blockSwitch_ = std::make_shared<ui::Switch>();
    blockSwitch_->setOn(group_ && group_->isBlocked());
    blockSwitch_->addTarget(
        weak,
        [weak](ui::Control&) {
            if (auto screen = weak.lock()) screen->blockSwitchChanged();
        },
        ui::ValueChanged);
}

void GroupSettingViewController::viewWillDisappear(bool animated) {
    ui::TableViewController::viewWillDisappear(animated);
    // The HUD goes with the screen even while requests are pending.
    hideHud(*this);
}

void GroupSettingViewController::back() {
    if (auto nav = navigationController()) nav->popViewController(true);
}

// ---- Rows

int64_t GroupSettingViewController::numberOfRows(ui::TableView&, int64_t) {
    // Owner: the push row alone. Member: only the block row while it is on, else block row then
    // push row.
    if (isOwner_) return 1;
    return blockSwitch_ && blockSwitch_->isOn() ? 1 : 2;
}

std::shared_ptr<ui::TableViewCell> GroupSettingViewController::cellForRow(ui::TableView& table,
                                                                          ui::IndexPath indexPath) {
    // The owner's only row, and a member's second, is the push row.
    const bool pushRow = isOwner_ || indexPath.row == 1;
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "GroupSettingCell");
    const auto& control = pushRow ? pushSwitch_ : blockSwitch_;
    std::string text = "group.setting.blockMessage";
    // The push label follows the switch, so reloadData after a flip updates it.
    if (pushRow) text = control->isOn() ? "group.setting.receiveAndPrompt" : "group.setting.receiveAndUnprompt";
    cell->textLabel()->setText(platform::localizedString(text));
    // The switch sits 10 points from the right edge, centred in the row: a height h gets y =
    // (kRowHeight - h) / 2.
    const ui::Size size = control->frame().size;
    control->setFrame(
        {table.bounds().width() - (size.width + 10), (kRowHeight - size.height) / 2, size.width, size.height});
    // Cells are built anew for each call and the one switch is added to whichever cell shows its
    // row.
    cell->contentView()->addSubview(control);
    cell->contentView()->bringSubviewToFront(control);
    return cell;
}

void GroupSettingViewController::didSelectRow(ui::TableView& table, ui::IndexPath indexPath) {
    table.deselectRow(indexPath, true);
}

// ---- Switches and saving

void GroupSettingViewController::pushSwitchChanged() {
    // The flag sent is the inverse of the switch: off means ignore the group's push notices. A
    // member's change waits for save.
    if (isOwner_) isIgnoreGroup(!pushSwitch_->isOn());
    tableView()->reloadData();
}

// Turning blocking on hides the push row, so the row count changes.
void GroupSettingViewController::blockSwitchChanged() { tableView()->reloadData(); }

void GroupSettingViewController::saveAction() {
    // A second tap while the first one's operations run would send them twice.
    if (pendingOperations_ > 0 || !group_) return;
    auto chat = Nimbrel::sharedInstance()->chatManager();
    if (!chat) return;
    // A request is sent only when the switch differs from the group's held state.
    if (blockSwitch_->isOn() != group_->isBlocked()) {
        operationStarted();
        std::weak_ptr<GroupSettingViewController> weak = std::static_pointer_cast<GroupSettingViewController>(self());
        auto done = [weak](const std::shared_ptr<NBGroup>&, const std::optional<NBError>& error) {
            // Failure is the presence of an error; the returned group is not used.
            if (auto screen = weak.lock()) screen->operationEnded(error.has_value());
        };
        if (blockSwitch_->isOn())
            chat->asyncBlockGroup(group_->groupId(), done, nullptr);
        else
            chat->asyncUnblockGroup(group_->groupId(), done, nullptr);
    }
    // Also while the push row is hidden.
    if (pushSwitch_->isOn() != group_->isPushNotificationEnabled()) isIgnoreGroup(!pushSwitch_->isOn());
}

// ignore true turns the group's push notices off.
void GroupSettingViewController::isIgnoreGroup(bool ignore) {
    auto chat = Nimbrel::sharedInstance()->chatManager();
    if (!chat || !group_) return;
    operationStarted();
    std::weak_ptr<GroupSettingViewController> weak = std::static_pointer_cast<GroupSettingViewController>(self());
    chat->asyncIgnoreGroupPushNotification(
        group_->groupId(), ignore,
        [weak](const auto&, const std::optional<NBError>& error) {
            if (auto screen = weak.lock()) screen->operationEnded(error.has_value());
        },
        nullptr);
}

void GroupSettingViewController::operationStarted() {
    // Post-increment: the HUD shows only when the count goes from 0 to 1.
    if (pendingOperations_++ == 0) showHudInView(*this, view(), platform::localizedString("group.setting.save"));
}

void GroupSettingViewController::operationEnded(bool failed) {
    // The count never drops below zero; each answer gives its own hint, so two requests give two
    // hints.
    if (pendingOperations_ > 0 && --pendingOperations_ == 0) hideHud(*this);
    showHint(*this, platform::localizedString(failed ? "group.setting.fail" : "group.setting.success"));
}
