#pragma once
// All public groups of the service, fetched through the chat manager in one go, with a search by
// subject and pull-to-refresh; a row opens the group's detail. One fetch runs at a time in the
// whole process, and its answer fills the list that loaded last.
#include <cstdint>
#include <memory>
#include <optional>

#include "app/Contacts/GroupTableViewController.h"

class PublicGroupListViewController : public GroupTableViewController {
public:
    explicit PublicGroupListViewController(ui::TableViewStyle style = ui::TableViewStyle::Plain);

    void viewDidLoad() override;

    // Shows the loading panel and, unless a fetch is running, fetches the public groups.
    void reloadDataSource();
    // Whether a fetch of the public groups is under way in the process.
    static bool isLoading();

    int64_t numberOfRows(ui::TableView&, int64_t) override { return int64_t(dataSource_.size()); }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath indexPath) override;
    void didSelectRow(ui::TableView& table, ui::IndexPath indexPath) override;

private:
    static void publicGroupsFetched(const std::optional<Groups>& groups);
    void openDetail(const std::shared_ptr<NBGroup>& group);
};
