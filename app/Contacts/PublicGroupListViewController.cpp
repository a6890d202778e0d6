/*
 * Lists every public group. viewDidLoad wires pull-to-refresh and row selection through
 * setUpGroupTable, registers the screen in the shared weak container and starts reloadDataSource.
 * A fetch sets the file-wide publicGroupsLoading flag. Its answer goes to the static
 * publicGroupsFetched, which finds the screen through the container instead of a captured pointer,
 * fills dataSource_ and clears the flag. A reload while the flag is set only shows the loading
 * panel and waits for the running fetch's answer.
 */
#include "app/Contacts/PublicGroupListViewController.h"

#include "app/Contacts/GroupsCommon.h"
#include "app/Contacts/PublicGroupDetailViewController.h"
#include "app/Views/BaseTableViewCell.h"
#include "app/Views/ObjectWeakContainer.h"
#include "app/Views/UIViewController+HUD.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/RefreshHeader.h"
#include "sdk/ChatManager/IChatManager.h"
#include "sdk/Core/Nimbrel.h"
#include "sdk/Group/NBGroup.h"

namespace {

// Set while a fetch of the public groups runs; main thread only.
bool publicGroupsLoading = false;

}  // namespace

PublicGroupListViewController::PublicGroupListViewController(ui::TableViewStyle style)
    : GroupTableViewController(style) {}

bool PublicGroupListViewController::isLoading() { return publicGroupsLoading; }

void PublicGroupListViewController::viewDidLoad() {
    GroupTableViewController::viewDidLoad();
    setEdgesForExtendedLayout(0);
    setTitle(platform::localizedString("title.publicGroup"));
    auto self = std::static_pointer_cast<PublicGroupListViewController>(this->self());
    std::weak_ptr<PublicGroupListViewController> weak = self;
    // On refresh the control ends at once, while the loading panel stays up until the answer
    // arrives.
    setUpGroupTable(
        [weak] {
            auto screen = weak.lock();
            if (!screen) return;
            screen->reloadDataSource();
            screen->refreshControl()->endRefreshing();
        },
        [weak](const std::shared_ptr<NBGroup>& group) {
            if (auto screen = weak.lock()) screen->openDetail(group);
        });
    // Held as a screen, so that the answer can tell whether it still holds a public group list.
    ObjectWeakContainer::sharedInstance().setObj(
        std::weak_ptr<void>(std::static_pointer_cast<ui::ViewController>(self)));
    reloadDataSource();
}

void PublicGroupListViewController::reloadDataSource() {
    // Each reload first hides any panel already up, then shows a fresh one.
    hideHud(*this);
    showHudInView(*this, view(), platform::localizedString("loadData"));
    // A running fetch's answer hides this panel too, since it hides the panel of the screen held
    // in the container.
    if (publicGroupsLoading) return;  // the running fetch fills the list
    auto chat = Nimbrel::sharedInstance()->chatManager();
    if (!chat) return;
    publicGroupsLoading = true;
    chat->asyncFetchAllPublicGroupsWithCompletion(
        [](const std::optional<Groups>& groups, const std::optional<NBError>&) { publicGroupsFetched(groups); },
        nullptr);
}

void PublicGroupListViewController::publicGroupsFetched(const std::optional<Groups>& groups) {
    // The list that loaded last, whichever asked; the error is not looked at.
    auto held = std::static_pointer_cast<ui::ViewController>(ObjectWeakContainer::sharedInstance().obj());
    // When the container holds no live list screen, no list is filled, but the flag below is still
    // cleared so later reloads can fetch.
    if (auto screen = std::dynamic_pointer_cast<PublicGroupListViewController>(held)) {
        hideHud(*screen);
        // A missing list becomes an empty one, leaving zero rows.
        screen->dataSource_ = groups.value_or(Groups{});
        screen->tableView()->reloadData();
    }
    publicGroupsLoading = false;
}

std::shared_ptr<ui::TableViewCell> PublicGroupListViewController::cellForRow(ui::TableView& table,
                                                                             ui::IndexPath indexPath) {
    // Rows outside the data show an empty name instead of reading past the end.
    const bool listed = indexPath.row >= 0 && indexPath.row < int64_t(dataSource_.size());
    return groups::groupCell(table, "GroupCell", "groupPublicHeader",
                             listed ? groups::displayName(*dataSource_[size_t(indexPath.row)]) : "");
}

void PublicGroupListViewController::didSelectRow(ui::TableView& table, ui::IndexPath indexPath) {
    table.deselectRow(indexPath, true);
    if (indexPath.row >= 0 && indexPath.row < int64_t(dataSource_.size()))
        openDetail(dataSource_[size_t(indexPath.row)]);
}

void PublicGroupListViewController::openDetail(const std::shared_ptr<NBGroup>& group) {
    auto detail = std::make_shared<PublicGroupDetailViewController>(group->groupId());
    // The detail screen is titled with the group's subject.
    detail->setTitle(group->groupSubject());
    // The detail is pushed only when this screen sits in a navigation controller.
    if (auto nav = navigationController()) nav->pushViewController(detail, true);
}
