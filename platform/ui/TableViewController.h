/*
 * One object acts as the screen, the table's data source and its delegate. Its defaults give an
 * empty table, and a subclass supplies rows by overriding numberOfRows and cellForRow.
 */
#pragma once
// A screen whose view is a table, which it serves as data source and delegate.
#include <memory>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace ui {

class TableViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    explicit TableViewController(TableViewStyle style = TableViewStyle::Plain) : style_(style) {}
    std::shared_ptr<TableView> tableView();
    bool clearsSelectionOnViewWillAppear() const { return clearsSelection_; }
    void setClearsSelectionOnViewWillAppear(bool c) { clearsSelection_ = c; }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void setEditing(bool editing, bool animated) override;

    // Zero rows, so a controller that does not override this shows an empty table.
    int64_t numberOfRows(TableView&, int64_t) override { return 0; }
    std::shared_ptr<TableViewCell> cellForRow(TableView&, IndexPath) override { return nullptr; }

private:
    TableViewStyle style_;
    // On by default: each appearance after the first deselects every row.
    bool clearsSelection_ = true;
    // Set on the first viewWillAppear, which does the only reloadData.
    bool loadedOnce_ = false;
};

}  // namespace ui
