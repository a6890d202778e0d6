/*
 * loadView builds a full-screen table and wires this controller in as its data source and its
 * delegate. The first appearance loads the rows, later appearances clear the selection, and
 * editing changes are passed on to the table.
 */
#include "platform/ui/TableViewController.h"

namespace ui {

// Assumes the view is the TableView set in loadView.
std::shared_ptr<TableView> TableViewController::tableView() { return std::static_pointer_cast<TableView>(view()); }

void TableViewController::loadView() {
    auto table = std::make_shared<TableView>(Screen::bounds(), style_);
    table->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    // A shared pointer to this controller is needed because the table stores only weak pointers;
    // it is cast to each interface in turn.
    auto self = std::static_pointer_cast<TableViewController>(ViewController::self());
    table->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
    table->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
    setView(table);
}

void TableViewController::viewWillAppear(bool animated) {
    // The first appearance loads the rows; later ones clear the selection left by a push.
    auto table = tableView();
    if (!loadedOnce_) {
        loadedOnce_ = true;
        table->reloadData();
    } else if (clearsSelection_) {
        // The selected rows come back as a vector by value, so deselecting during the loop does
        // not disturb it.
        for (auto& ip : table->indexPathsForSelectedRows()) table->deselectRow(ip, animated);
    }
}

void TableViewController::setEditing(bool editing, bool animated) {
    ViewController::setEditing(editing, animated);
    tableView()->setEditing(editing, animated);
}

}  // namespace ui
