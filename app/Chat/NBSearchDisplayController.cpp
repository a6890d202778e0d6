/*
 * Each question from the results table goes to the block the owning screen set. When no block is
 * set there is a fallback: a reusable default cell, no editing, a fixed 50-point height, and
 * nothing on select or deselect. create makes the controller its own data source and delegate
 * after construction, because the shared pointer to the controller exists only once make_shared
 * has returned.
 */
#include "app/Chat/NBSearchDisplayController.h"

#include "app/Views/BaseTableViewCell.h"
#include "platform/foundation/Localization.h"

std::shared_ptr<NBSearchDisplayController> NBSearchDisplayController::create(
    std::shared_ptr<ui::SearchBar> searchBar, std::weak_ptr<ui::ViewController> contents) {
    auto controller = std::make_shared<NBSearchDisplayController>(std::move(searchBar), std::move(contents));
    // The casts share ownership with the controller itself, one pointer for each table interface.
    controller->setSearchResultsDataSource(std::static_pointer_cast<ui::TableViewDataSource>(controller));
    controller->setSearchResultsDelegate(std::static_pointer_cast<ui::TableViewDelegate>(controller));
    return controller;
}

NBSearchDisplayController::NBSearchDisplayController(std::shared_ptr<ui::SearchBar> searchBar,
                                                     std::weak_ptr<ui::ViewController> contents)
    : ui::SearchDisplayController(std::move(searchBar), std::move(contents)) {
    setSearchResultsTitle(platform::localizedString("searchResults"));
}

std::shared_ptr<ui::TableViewCell> NBSearchDisplayController::cellForRow(ui::TableView& table,
                                                                         ui::IndexPath indexPath) {
    // A cell block, once set, answers every row by itself, and the default cell below is never
    // made.
    if (cellForRow_) return cellForRow_(table, indexPath);
    auto cell = table.dequeueReusableCell(kDefaultCellIdentifier);
    // When no cell can be reused, a new default-style cell is made under the same identifier, so
    // later rows can reuse it.
    if (!cell) cell = std::make_shared<BaseTableViewCell>(ui::TableViewCellStyle::Default, kDefaultCellIdentifier);
    return cell;
}

bool NBSearchDisplayController::canEditRow(ui::TableView& table, ui::IndexPath indexPath) {
    return canEditRow_ ? canEditRow_(table, indexPath) : false;
}

std::optional<double> NBSearchDisplayController::heightForRow(ui::TableView& table, ui::IndexPath indexPath) {
    // A value is always returned here, so the results table never falls back to its own row
    // height.
    return heightForRow_ ? heightForRow_(table, indexPath) : kDefaultRowHeight;
}

void NBSearchDisplayController::didSelectRow(ui::TableView& table, ui::IndexPath indexPath) {
    if (didSelectRow_) didSelectRow_(table, indexPath);
}

void NBSearchDisplayController::didDeselectRow(ui::TableView& table, ui::IndexPath indexPath) {
    if (didDeselectRow_) didDeselectRow_(table, indexPath);
}
