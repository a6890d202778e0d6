#pragma once
// The groups of the messaging account: two fixed rows (create a group, the public groups) over the
// chat manager's local group list, a search by subject, a pull that fetches the groups from the
// server, and the chat of a group on a tap. The list is redrawn on the chat manager's group events.
#include <cstdint>
#include <memory>
#include <optional>

#include "app/Contacts/GroupTableViewController.h"
#include "sdk/ChatManager/IChatManagerDelegate.h"

class IChatManager;

class GroupListViewController : public GroupTableViewController, public IChatManagerDelegate {
public:
    static constexpr double kGroupsHeaderHeight = 22;

    explicit GroupListViewController(ui::TableViewStyle style = ui::TableViewStyle::Plain);
    ~GroupListViewController() override;

    void viewDidLoad() override;

    // The rows become the chat manager's local group list.
    void reloadDataSource();
    void showPublicGroupList();
    void createGroup();

    // The chat manager's group events.
    void groupDidUpdateInfo(const std::shared_ptr<NBGroup>& group, const std::optional<NBError>& error) override;
    void didUpdateGroupList(const std::optional<GroupList>& groups, const std::optional<NBError>& error) override;

    // The table: section 0 the two fixed rows, section 1 the groups.
    int64_t numberOfSections(ui::TableView&) override { return 2; }
    int64_t numberOfRows(ui::TableView&, int64_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath indexPath) override;
    std::optional<double> heightForHeader(ui::TableView&, int64_t section) override;
    std::shared_ptr<ui::View> viewForHeader(ui::TableView& table, int64_t section) override;
    void didSelectRow(ui::TableView& table, ui::IndexPath indexPath) override;

private:
    void refreshPulled();
    // A result row's chat keeps the bottom bar and has no title.
    void openChat(const std::shared_ptr<NBGroup>& group, bool fromResults);

    std::weak_ptr<IChatManager> listenedChatManager_;
};
