/*
 * Lists the chat manager's groups in a two-section table: section 0 holds two fixed rows that open
 * the group form and the public group list, section 1 one row per entry of dataSource_. The screen
 * registers as the chat manager's delegate in viewDidLoad, unregisters in the destructor through a
 * weak pointer, and reloads dataSource_ from groupList() on the group events. A pull fetches the
 * user's groups from the server and replaces the rows with the answer; selecting a group pushes
 * its chat.
 */
#include "app/Contacts/GroupListViewController.h"

#include "app/Chat/ChatViewController.h"
#include "app/Contacts/CreateGroupViewController.h"
#include "app/Contacts/GroupsCommon.h"
#include "app/Contacts/PublicGroupListViewController.h"
#include "app/Views/BaseTableViewCell.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/RefreshHeader.h"
#include "sdk/ChatManager/IChatManager.h"
#include "sdk/Core/Nimbrel.h"
#include "sdk/Group/NBGroup.h"

namespace {

// The manager may be null; every caller checks before use.
std::shared_ptr<IChatManager> groupListChatManager() { return Nimbrel::sharedInstance()->chatManager(); }

}  // namespace

GroupListViewController::GroupListViewController(ui::TableViewStyle style) : GroupTableViewController(style) {}

GroupListViewController::~GroupListViewController() {
    // Unregisters only if the manager still exists; the weak pointer does not extend its life.
    if (auto chat = listenedChatManager_.lock()) chat->removeDelegate(this);
}

void GroupListViewController::viewDidLoad() {
    GroupTableViewController::viewDidLoad();
    setEdgesForExtendedLayout(0);
    setTitle(platform::localizedString("title.group"));
    auto self = std::static_pointer_cast<GroupListViewController>(this->self());
    if (auto chat = groupListChatManager()) {
        // Removing first means a second viewDidLoad leaves a single registration.
        chat->removeDelegate(this);
        chat->addDelegate(self);
        listenedChatManager_ = chat;
    }
    std::weak_ptr<GroupListViewController> weak = self;
    // Both callbacks hold the screen weakly: the first handles the pull, the second opens a
    // group's chat as a result row.
    setUpGroupTable(
        [weak] {
            if (auto screen = weak.lock()) screen->refreshPulled();
        },
        [weak](const std::shared_ptr<NBGroup>& group) {
            if (auto screen = weak.lock()) screen->openChat(group, true);
        });
    reloadDataSource();
}

void GroupListViewController::reloadDataSource() {
    // Cleared first, so with no chat manager the list is empty.
    dataSource_.clear();
    if (auto chat = groupListChatManager()) dataSource_ = chat->groupList();
    // Before the view loads only the data changes; the table reads it when it appears.
    if (isViewLoaded()) tableView()->reloadData();
}

void GroupListViewController::showPublicGroupList() {
    auto list = std::make_shared<PublicGroupListViewController>(ui::TableViewStyle::Plain);
    if (auto nav = navigationController()) nav->pushViewController(list, true);
}

void GroupListViewController::createGroup() {
    auto create = std::make_shared<CreateGroupViewController>();
    if (auto nav = navigationController()) nav->pushViewController(create, true);
}

void GroupListViewController::groupDidUpdateInfo(const std::shared_ptr<NBGroup>&, const std::optional<NBError>& error) {
    // An info update reloads only without an error, while a list update reloads in every case.
    if (!error) reloadDataSource();
}

void GroupListViewController::didUpdateGroupList(const std::optional<GroupList>&, const std::optional<NBError>&) {
    reloadDataSource();
}

// ---- The table

int64_t GroupListViewController::numberOfRows(ui::TableView&, int64_t section) {
    // Any section past 1 has no rows.
    if (section == 0) return 2;
    return section == 1 ? int64_t(dataSource_.size()) : 0;
}

std::shared_ptr<ui::TableViewCell> GroupListViewController::cellForRow(ui::TableView& table, ui::IndexPath indexPath) {
    if (indexPath.section == 0) {
        // Row 0 is the create row, row 1 the join row.
        const bool create = indexPath.row == 0;
        return groups::groupCell(table, "GroupCell", create ? "group_creategroup" : "group_joinpublicgroup",
                                 platform::localizedString(create ? "group.create.group" : "group.create.join"));
    }
    // A row outside dataSource_ gets an empty title instead of reading past the end.
    const bool listed = indexPath.row >= 0 && indexPath.row < int64_t(dataSource_.size());
    return groups::groupCell(table, "GroupCell", "group_header",
                             listed ? groups::displayName(*dataSource_[size_t(indexPath.row)]) : "");
}

std::optional<double> GroupListViewController::heightForHeader(ui::TableView&, int64_t section) {
    // Section 0 has no header; section 1 gets a 22-point light gray band.
    return section == 0 ? 0 : kGroupsHeaderHeight;
}

std::shared_ptr<ui::View> GroupListViewController::viewForHeader(ui::TableView& table, int64_t section) {
    if (section == 0) return nullptr;
    auto header = std::make_shared<ui::View>(ui::Rect{0, 0, table.bounds().width(), kGroupsHeaderHeight});
    header->setBackgroundColor(ui::Color::rgba(0.88, 0.88, 0.88, 1));
    return header;
}

void GroupListViewController::didSelectRow(ui::TableView& table, ui::IndexPath indexPath) {
    table.deselectRow(indexPath, true);
    if (indexPath.section == 0) {
        if (indexPath.row == 0) createGroup();
        if (indexPath.row == 1) showPublicGroupList();
        return;
    }
    // Rows outside dataSource_ are ignored after the deselect.
    if (indexPath.row >= 0 && indexPath.row < int64_t(dataSource_.size()))
        openChat(dataSource_[size_t(indexPath.row)], false);
}

void GroupListViewController::openChat(const std::shared_ptr<NBGroup>& group, bool fromResults) {
    auto chat = std::make_shared<ChatViewController>(group->groupId(), true);
    // Only a list row's chat gets the group subject as title and hides the bottom bar.
    if (!fromResults) {
        chat->setTitle(group->groupSubject());
        chat->setHidesBottomBarWhenPushed(true);
    }
    if (auto nav = navigationController()) nav->pushViewController(chat, true);
}

// ---- Pull-to-refresh

void GroupListViewController::refreshPulled() {
    // The header closes now; the rows change only when the server answers.
    refreshControl()->endRefreshing();
    auto chat = groupListChatManager();
    if (!chat) return;
    std::weak_ptr<GroupListViewController> weak = std::static_pointer_cast<GroupListViewController>(self());
    chat->asyncFetchMyGroupsListWithCompletion(
        [weak](const std::optional<Groups>& groups, const std::optional<NBError>& error) {
            auto screen = weak.lock();
            // On an error, or once the screen is gone, the rows stay as they were.
            if (!screen || error) return;
            // An answer with no groups empties the table.
            screen->dataSource_ = groups.value_or(Groups{});
            screen->tableView()->reloadData();
        },
        nullptr);
}
