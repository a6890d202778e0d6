/*
 * Builds a choose list whose data and behaviour come from outside: the delegate supplies records
 * once in viewDidLoad, the string and comparison blocks decide the sections and the order inside
 * them, and optional blocks replace the cells, the row heights and the tap handling. All of these
 * must be set before the view loads, because viewDidLoad reads defaultEditing to pick the
 * navigation button and then loads the data. dataSource_ holds one list per collation title, in
 * the same order as sectionTitles_, and the table callbacks index both by section. Marked rows are
 * kept as index paths and turned back into records only when doneAction runs.
 */
#include "app/Contacts/NBChooseViewController.h"

#include <algorithm>

#include "app/Views/UIViewController+HUD.h"
#include "platform/foundation/IndexedCollation.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/TextCase.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"

std::shared_ptr<ui::View> alphabeticalSectionHeader(double width, const std::string& title) {
    auto header = std::make_shared<ui::View>(ui::Rect{0, 0, width, NBChooseViewController::kHeaderHeight});
    header->setBackgroundColor(ui::Color::rgba(0.88, 0.88, 0.88, 1));
    auto label = std::make_shared<ui::Label>(ui::Rect{10, 0, 100, NBChooseViewController::kHeaderHeight});
    label->setBackgroundColor(ui::Color::clearColor());
    label->setText(title);
    header->addSubview(label);
    return header;
}

NBChooseViewController::NBChooseViewController(std::string nibName) : ui::ViewController(std::move(nibName)) {
    // With no extended edges the content starts below the navigation bar instead of under it.
    setEdgesForExtendedLayout(0);
}

// Created on first use from the view's bounds; later calls return the same table.
const std::shared_ptr<ui::TableView>& NBChooseViewController::tableView() {
    if (tableView_) return tableView_;
    const ui::Rect bounds = view()->bounds();
    tableView_ =
        std::make_shared<ui::TableView>(ui::Rect{0, 0, bounds.width(), bounds.height()}, ui::TableViewStyle::Plain);
    tableView_->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
    tableView_->setBackgroundColor(ui::Color::whiteColor());
    // The table follows the view's height, while its width stays as it was at creation.
    tableView_->setAutoresizingMask(ui::FlexibleHeight);
    // Lets several rows be marked at once while the table is editing.
    tableView_->setAllowsMultipleSelectionDuringEditing(true);
    auto self = std::static_pointer_cast<NBChooseViewController>(this->self());
    tableView_->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    tableView_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    tableView_->setTableFooterView(std::make_shared<ui::View>());
    return tableView_;
}

void NBChooseViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    indexCollation_ = &platform::IndexedCollation::currentCollation();

    rightButton_ = ui::Button::withType(ui::ButtonType::Custom);
    rightButton_->setFrame({0, 0, 60, 40});
    rightButton_->setBackgroundColor(ui::Color::clearColor());
    std::weak_ptr<NBChooseViewController> weak = std::static_pointer_cast<NBChooseViewController>(self());
    // With defaultEditing the table starts in selection mode and the button only finishes;
    // otherwise it toggles selection mode through chooseAction.
    if (defaultEditing_) {
        rightButton_->setTitle(platform::localizedString("down"));
        rightButton_->addTarget(
            weak,
            [weak](ui::Control&) {
                if (auto screen = weak.lock()) screen->doneAction();
            },
            ui::TouchUpInside);
    } else {
        rightButton_->setTitle(platform::localizedString("choose"));
        // While selection mode is on, the selected button shows "down".
        rightButton_->setTitle(platform::localizedString("down"), ui::StateSelected);
        rightButton_->addTarget(
            weak,
            [weak](ui::Control& sender) {
                if (auto screen = weak.lock()) screen->chooseAction(static_cast<ui::Button&>(sender));
            },
            ui::TouchUpInside);
    }
    navigationItem().setRightBarButtonItem(ui::BarButtonItem::withCustomView(rightButton_));

    view()->addSubview(tableView());
    tableView_->setEditing(defaultEditing_, false);
    // The block runs before the data loads, so it can still set the blocks that sortRecords uses.
    if (viewDidLoadBlock_) viewDidLoadBlock_(*this);
    loadDataSource();
}

void NBChooseViewController::loadDataSource() {
    auto d = delegate();
    // With no delegate, or one that does not load, the sections stay empty and no panel appears.
    if (!d || !d->respondsToLoadDataSource()) return;
    // The panel is shown and hidden around a call that returns the records directly, so it lasts
    // only for the delegate's answer.
    showHudInView(*this, view(), platform::localizedString("loadData"));
    const Records records = d->viewControllerLoadDataSource(*this);
    // The sorted sections are appended to dataSource_.
    for (auto& section : sortRecords(records)) dataSource_.push_back(std::move(section));
    hideHud(*this);
    tableView()->reloadData();
}

std::vector<NBChooseViewController::Records> NBChooseViewController::sortRecords(const Records& records) {
    const auto& collation = platform::IndexedCollation::currentCollation();
    // The titles are refreshed here, so the section lists and their titles match by index.
    sectionTitles_ = collation.sectionTitles();
    std::vector<Records> sections(sectionTitles_.size());
    // Without a string block no record is placed, and every section comes back empty.
    if (objectComparisonStringBlock_) {
        for (const auto& record : records) {
            // The text is upper-cased before the lookup, so "bob" and "Bob" land in the same
            // section.
            const auto text = platform::uppercaseString(objectComparisonStringBlock_(record));
            sections[size_t(collation.sectionForObject(text))].push_back(record);
        }
    }
    if (comparisonObjectSelector_) {
        for (auto& section : sections)
            std::stable_sort(section.begin(), section.end(), [this](const std::any& a, const std::any& b) {
                return comparisonObjectSelector_(a, b) == NBComparisonResult::Ascending;
            });
    }
    return sections;
}

int64_t NBChooseViewController::sectionForString(const std::optional<std::string>& text) const {
    if (!text || text->empty()) return -1;
    // Uses the same upper-case rule as sortRecords, so it finds the section a record with that
    // text was placed in.
    return platform::IndexedCollation::currentCollation().sectionForObject(platform::uppercaseString(*text));
}

void NBChooseViewController::chooseAction(ui::Button& button) {
    // Turning the button on starts selection mode; turning it off ends it and finishes, handing
    // back the marks and closing.
    button.setSelected(!button.isSelected());
    if (button.isSelected()) {
        tableView()->setEditing(true, true);
    } else {
        tableView()->setEditing(false, true);
        doneAction();
    }
}

void NBChooseViewController::doneAction() {
    auto d = delegate();
    if (d && d->respondsToDidFinishSelectedSources()) {
        Records selected;
        // Records come back in the order they were marked; paths outside the sections are skipped.
        for (const auto& indexPath : selectedIndexPaths_)
            if (const auto* record = recordAt(indexPath)) selected.push_back(*record);
        d->viewControllerDidFinishSelectedSources(*this, selected);
    }
    // The screen closes even when no delegate takes the selection.
    if (auto nav = navigationController()) nav->popViewController(true);
}

// ---- The table

const std::any* NBChooseViewController::recordAt(ui::IndexPath indexPath) const {
    // Negative or too-large sections and rows both give null.
    if (indexPath.section < 0 || indexPath.section >= int64_t(dataSource_.size())) return nullptr;
    const auto& section = dataSource_[size_t(indexPath.section)];
    if (indexPath.row < 0 || indexPath.row >= int64_t(section.size())) return nullptr;
    return &section[size_t(indexPath.row)];
}

bool NBChooseViewController::sectionHasRows(int64_t section) const {
    return section >= 0 && section < int64_t(dataSource_.size()) && !dataSource_[size_t(section)].empty();
}

int64_t NBChooseViewController::numberOfRows(ui::TableView&, int64_t section) {
    return section >= 0 && section < int64_t(dataSource_.size()) ? int64_t(dataSource_[size_t(section)].size()) : 0;
}

std::shared_ptr<ui::TableViewCell> NBChooseViewController::cellForRow(ui::TableView& table, ui::IndexPath indexPath) {
    // The block replaces the whole cell; the default is a Subtitle cell with no text set.
    if (cellForRowAtIndexPath_) return cellForRowAtIndexPath_(table, indexPath);
    auto cell = table.dequeueReusableCell("Cell");
    if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "Cell");
    return cell;
}

std::optional<double> NBChooseViewController::heightForRow(ui::TableView&, ui::IndexPath indexPath) {
    const auto* record = recordAt(indexPath);
    // The height block is asked only for a real record; any other row gets 50.
    return heightForRow_ && record ? heightForRow_(*record) : kRowHeight;
}

std::optional<double> NBChooseViewController::heightForHeader(ui::TableView&, int64_t section) {
    // A section with no rows gets a 0-high header unless showAllIndex is on; then every section
    // shows its 22-point band.
    return showAllIndex_ || sectionHasRows(section) ? kHeaderHeight : 0;
}

std::shared_ptr<ui::View> NBChooseViewController::viewForHeader(ui::TableView& table, int64_t section) {
    if (!showAllIndex_ && !sectionHasRows(section)) return nullptr;
    // A section past the titles gets a header with an empty title.
    const std::string title = section < int64_t(sectionTitles_.size()) ? sectionTitles_[size_t(section)] : "";
    return alphabeticalSectionHeader(table.bounds().width(), title);
}

std::vector<std::string> NBChooseViewController::sectionIndexTitles(ui::TableView&) {
    // Otherwise only titles with rows are listed: with rows only under A and C, the index shows A
    // and C.
    if (showAllIndex_) return sectionTitles_;
    std::vector<std::string> titles;
    for (size_t s = 0; s < sectionTitles_.size(); ++s)
        if (sectionHasRows(int64_t(s))) titles.push_back(sectionTitles_[s]);
    return titles;
}

int64_t NBChooseViewController::sectionForSectionIndexTitle(ui::TableView&, const std::string& title, int64_t index) {
    auto found = std::find(sectionTitles_.begin(), sectionTitles_.end(), title);
    // The index may leave titles out, so a position in it is not a section number; the title is
    // looked up instead. With titles A, B, C and index A, C, tapping C at position 1 gives section
    // 2. An unknown title falls back to its position.
    return found == sectionTitles_.end() ? index : int64_t(found - sectionTitles_.begin());
}

void NBChooseViewController::didSelectRow(ui::TableView&, ui::IndexPath indexPath) {
    // A row block takes the place of marking, so such taps are not added to the selection that
    // doneAction hands back.
    if (didSelectRow_) {
        if (const auto* record = recordAt(indexPath)) didSelectRow_(*record);
        return;
    }
    // A row that is already marked is not added twice.
    if (std::find(selectedIndexPaths_.begin(), selectedIndexPaths_.end(), indexPath) == selectedIndexPaths_.end())
        selectedIndexPaths_.push_back(indexPath);
}

void NBChooseViewController::didDeselectRow(ui::TableView&, ui::IndexPath indexPath) {
    // Removes every stored copy of the path.
    std::erase(selectedIndexPaths_, indexPath);
}
