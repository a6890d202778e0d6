/*
 * Builds and drives the friend picker by loading the followed buddies from the chat manager into
 * sorted sections and keeping one chosen list, selectedContacts_, in step across the main table,
 * the search results table and the footer strip of tiles. Marking a row in either table goes
 * through choose or unchoose, which ignore duplicates and refresh the footer; a search result also
 * marks or unmarks its row in the main table through rowOf. The fixed names are marked in
 * viewDidLoad by reading dataSource(), so they are found only if the sections are filled by then.
 * Done hands the chosen list, without fixed names, to the delegate and pops the screen.
 */
#include "app/Contacts/ContactSelectionViewController.h"

#include <algorithm>

#include "app/Chat/NBRemarkImageView.h"
#include "app/Chat/NBSearchDisplayController.h"
#include "app/Contacts/ContactsCommon.h"
#include "app/Contacts/NBSearchBar.h"
#include "app/Contacts/RealtimeSearchUtil.h"
#include "app/Views/BaseTableViewCell.h"
#include "app/Views/UIViewController+HUD.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/TextCase.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"
#include "sdk/ChatManager/IChatManager.h"
#include "sdk/Core/Nimbrel.h"

namespace {

// The records are std::any; the pointer form of any_cast yields null instead of throwing when a
// record holds something other than a buddy, so callers get a null buddy to test.
std::shared_ptr<NBBuddy> buddyOf(const std::any& record) {
    const auto* buddy = std::any_cast<std::shared_ptr<NBBuddy>>(&record);
    return buddy ? *buddy : nullptr;
}

}  // namespace

ContactSelectionViewController::ContactSelectionViewController() { setUpBlocks(); }

ContactSelectionViewController::ContactSelectionViewController(const std::vector<std::string>& blockSelectedUsernames)
    : blockSelectedUsernames_(blockSelectedUsernames) {
    setUpBlocks();
}

void ContactSelectionViewController::setUpBlocks() {
    // Each record's comparison string is the buddy's user name, or "" for a record that is not a
    // buddy.
    setObjectComparisonStringBlock([](const std::any& record) {
        auto buddy = buddyOf(record);
        return buddy ? buddy->username() : std::string();
    });
    // Case is ignored: "Alice" and "alice" compare Same, and "bob" against "Alice" compares "bob"
    // with "alice" and gives Descending. A non-buddy record counts as "" and sorts first.
    setComparisonObjectSelector([](const std::any& a, const std::any& b) {
        auto x = buddyOf(a), y = buddyOf(b);
        const std::string left = x ? platform::lowercaseString(x->username()) : "";
        const std::string right = y ? platform::lowercaseString(y->username()) : "";
        return left < right    ? NBComparisonResult::Ascending
               : left == right ? NBComparisonResult::Same
                               : NBComparisonResult::Descending;
    });
}

bool ContactSelectionViewController::isBlockUsername(const std::string& username) const {
    // An empty name is never fixed, and the default constructor leaves no list, so then nothing is
    // fixed.
    if (username.empty() || !blockSelectedUsernames_) return false;
    return std::find(blockSelectedUsernames_->begin(), blockSelectedUsernames_->end(), username) !=
           blockSelectedUsernames_->end();
}

// ---- Loading

void ContactSelectionViewController::loadDataSource() {
    // The panel is shown and hidden within this one synchronous call.
    showHudInView(*this, view(), platform::localizedString("loadData"));
    // Both lists are cleared first, so calling this again rebuilds the list rather than appending
    // duplicates.
    dataSource().clear();
    contactsSource_.clear();
    // With no chat manager the list stays empty and the table shows no rows. Null buddies and
    // those with follow state 0 are skipped.
    if (auto chat = Nimbrel::sharedInstance()->chatManager())
        for (const auto& buddy : chat->buddyList())
            if (buddy && buddy->followState() != 0) contactsSource_.push_back(buddy);
    // sortRecords groups the records into sections, which are moved into the table's data source
    // in order.
    for (auto& section : sortRecords(RealtimeSearchUtil::records(contactsSource_)))
        dataSource().push_back(std::move(section));
    hideHud(*this);
    tableView()->reloadData();
}

void ContactSelectionViewController::viewDidLoad() {
    NBChooseViewController::viewDidLoad();
    setTitle(platform::localizedString("title.chooseContact"));
    navigationItem().setRightBarButtonItem(nullptr);
    navigationItem().setLeftBarButtonItem(contacts::backItem(self()));

    const ui::Rect bounds = view()->bounds();
    auto self = std::static_pointer_cast<ContactSelectionViewController>(this->self());
    searchBar_ = std::make_shared<NBSearchBar>(ui::Rect{0, 0, bounds.width(), NBSearchBar::kHeight});
    searchBar_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleBottomMargin);
    searchBar_->setPlaceholder(platform::localizedString("search"));
    searchBar_->setBackgroundColor(ui::Color::rgba(0.747, 0.756, 0.751));
    searchBar_->setDelegate(std::static_pointer_cast<ui::SearchBarDelegate>(self));
    view()->addSubview(searchBar_);
    buildFooterView();
    // Editing mode, switched on without animation, is what shows the selection marks on the rows.
    tableView()->setEditing(true, false);
    // The table fills the space between the search bar at the top and the footer, whose height is
    // kFooterHeight (50) at the bottom.
    tableView()->setFrame(
        {0, NBSearchBar::kHeight, bounds.width(), bounds.height() - NBSearchBar::kHeight - kFooterHeight});
    buildSearchController();

    // Each fixed name is looked up in its section and its first matching row is marked. Names
    // whose section is out of range or not listed are skipped. The names are pushed directly
    // rather than through choose, so the footer is rebuilt once afterwards instead of once per
    // name.
    if (blockSelectedUsernames_) {
        for (const auto& name : *blockSelectedUsernames_) {
            const int64_t section = sectionForString(name);
            if (section < 0 || section >= int64_t(dataSource().size())) continue;
            const auto& records = dataSource()[size_t(section)];
            for (size_t row = 0; row < records.size(); ++row) {
                auto buddy = buddyOf(records[row]);
                if (!buddy || buddy->username() != name) continue;
                selectedContacts_.push_back(buddy);
                tableView()->selectRow(ui::IndexPath{section, int64_t(row)}, false, ui::TableViewScrollPosition::None);
                break;
            }
        }
    }
    if (!selectedContacts_.empty()) reloadFooterView();
}

void ContactSelectionViewController::buildFooterView() {
    const ui::Rect bounds = view()->bounds();
    const double width = bounds.width();
    footerView_ = std::make_shared<ui::View>(ui::Rect{0, bounds.height() - kFooterHeight, width, kFooterHeight});
    footerView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    footerView_->setBackgroundColor(ui::Color::rgb255(207, 210, 213, 0.7));
    // The tile strip starts 10 points in and stops 90 points short of the right edge, leaving room
    // for the done button at width - 80, which is 70 wide.
    footerScrollView_ = std::make_shared<ui::ScrollView>(ui::Rect{10, 0, width - 100, kTileSize});
    footerScrollView_->setBackgroundColor(ui::Color::clearColor());
    footerView_->addSubview(footerScrollView_);

    doneButton_ = ui::Button::withType(ui::ButtonType::Custom);
    doneButton_->setFrame({width - 80, 8, 70, 34});
    doneButton_->setBackgroundColor(ui::Color::rgb255(10, 82, 104));
    doneButton_->setTitleColor(ui::Color::whiteColor());
    doneButton_->titleLabel()->setFont(ui::Font::systemFont(14));
    doneButton_->setTitle(platform::localizedString("ok"));
    // The button holds only a weak pointer, so it does not keep the screen alive; a tap after the
    // screen is gone does nothing.
    std::weak_ptr<ContactSelectionViewController> weak =
        std::static_pointer_cast<ContactSelectionViewController>(self());
    doneButton_->addTarget(
        weak,
        [weak](ui::Control&) {
            if (auto screen = weak.lock()) screen->doneAction();
        },
        ui::TouchUpInside);
    footerView_->addSubview(doneButton_);
    view()->addSubview(footerView_);
}

void ContactSelectionViewController::buildSearchController() {
    auto self = std::static_pointer_cast<ContactSelectionViewController>(this->self());
    std::weak_ptr<ContactSelectionViewController> weak = self;
    searchController_ = NBSearchDisplayController::create(searchBar_, self);
    searchController_->setDelegate(std::static_pointer_cast<ui::SearchDisplayDelegate>(self));
    searchController_->setEditingStyle(ui::TableViewCellEditingStyle::MultiSelect);
    auto results = searchController_->searchResultsTableView();
    results->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
    // The results show selection marks too.
    results->setAllowsMultipleSelectionDuringEditing(true);
    results->setEditing(true, false);
    // Looks up a search result by row with a bounds check, and gives null when the screen is gone
    // or the row is out of range. Only weak pointers are captured, because searchController_,
    // which the screen owns, keeps these blocks.
    auto resultAt = [weak](ui::IndexPath indexPath) -> std::shared_ptr<NBBuddy> {
        auto screen = weak.lock();
        if (!screen) return nullptr;
        const auto& found = screen->searchController_->resultsSource();
        if (indexPath.row < 0 || indexPath.row >= int64_t(found.size())) return nullptr;
        return buddyOf(found[size_t(indexPath.row)]);
    };
    searchController_->setCellForRowAtIndexPathCompletion(
        [resultAt](ui::TableView& table, ui::IndexPath indexPath) -> std::shared_ptr<ui::TableViewCell> {
            auto buddy = resultAt(indexPath);
            return contacts::contactListCell(table, buddy ? buddy->username() : "");
        });
    // Fixed names cannot be toggled in the results either, matching canEditRow for the main table.
    searchController_->setCanEditRowAtIndexPath([weak, resultAt](ui::TableView&, ui::IndexPath indexPath) {
        auto screen = weak.lock();
        auto buddy = resultAt(indexPath);
        return screen && buddy && !screen->isBlockUsername(buddy->username());
    });
    searchController_->setHeightForRowAtIndexPathCompletion([](ui::TableView&, ui::IndexPath) { return kRowHeight; });
    searchController_->setDidSelectRowAtIndexPathCompletion([weak](ui::TableView& table, ui::IndexPath indexPath) {
        if (auto screen = weak.lock()) screen->selectResult(table, indexPath);
    });
    searchController_->setDidDeselectRowAtIndexPathCompletion([weak](ui::TableView& table, ui::IndexPath indexPath) {
        if (auto screen = weak.lock()) screen->deselectResult(table, indexPath);
    });
}

// ---- Choosing

std::shared_ptr<NBBuddy> ContactSelectionViewController::buddyAt(ui::IndexPath indexPath) const {
    // A missing record or a record that is not a buddy gives null.
    const auto* record = recordAt(indexPath);
    return record ? buddyOf(*record) : nullptr;
}

std::optional<ui::IndexPath> ContactSelectionViewController::rowOf(const std::shared_ptr<NBBuddy>& buddy) const {
    // Requires a non-null buddy. The section comes from the user name, and the row is matched by
    // pointer identity, so a different NBBuddy object with the same name is not found.
    const int64_t section = sectionForString(buddy->username());
    if (section < 0) return std::nullopt;
    if (section >= int64_t(dataSource().size())) return std::nullopt;
    const auto& records = dataSource()[size_t(section)];
    for (size_t row = 0; row < records.size(); ++row)
        if (buddyOf(records[row]) == buddy) return ui::IndexPath{section, int64_t(row)};
    return std::nullopt;
}

bool ContactSelectionViewController::isChosen(const std::shared_ptr<NBBuddy>& buddy) const {
    return std::find(selectedContacts_.begin(), selectedContacts_.end(), buddy) != selectedContacts_.end();
}

void ContactSelectionViewController::choose(const std::shared_ptr<NBBuddy>& buddy) {
    // Null and already-chosen buddies are ignored, so the list never holds duplicates and keeps
    // the order of choosing, which is also the order of the tiles.
    if (!buddy || isChosen(buddy)) return;
    selectedContacts_.push_back(buddy);
    reloadFooterView();
}

void ContactSelectionViewController::unchoose(const std::shared_ptr<NBBuddy>& buddy) {
    if (!buddy || !isChosen(buddy)) return;
    std::erase(selectedContacts_, buddy);
    reloadFooterView();
}

std::shared_ptr<ui::TableViewCell> ContactSelectionViewController::cellForRow(ui::TableView& table,
                                                                              ui::IndexPath indexPath) {
    auto buddy = buddyAt(indexPath);
    return contacts::contactListCell(table, buddy ? buddy->username() : "");
}

bool ContactSelectionViewController::canEditRow(ui::TableView&, ui::IndexPath indexPath) {
    // Without a fixed list every row can be marked. With one, rows that hold no buddy are also
    // locked.
    if (!blockSelectedUsernames_) return true;
    auto buddy = buddyAt(indexPath);
    return buddy && !isBlockUsername(buddy->username());
}

std::optional<ui::IndexPath> ContactSelectionViewController::willSelectRow(ui::TableView& table,
                                                                           ui::IndexPath indexPath) {
    // Returning none cancels the selection or deselection, which keeps fixed rows marked and
    // unmarked rows unmarked.
    return canEditRow(table, indexPath) ? std::optional(indexPath) : std::nullopt;
}

std::optional<ui::IndexPath> ContactSelectionViewController::willDeselectRow(ui::TableView& table,
                                                                             ui::IndexPath indexPath) {
    return canEditRow(table, indexPath) ? std::optional(indexPath) : std::nullopt;
}

void ContactSelectionViewController::didSelectRow(ui::TableView&, ui::IndexPath indexPath) {
    choose(buddyAt(indexPath));
}

void ContactSelectionViewController::didDeselectRow(ui::TableView&, ui::IndexPath indexPath) {
    unchoose(buddyAt(indexPath));
}

void ContactSelectionViewController::selectResult(ui::TableView&, ui::IndexPath indexPath) {
    const auto& found = searchController_->resultsSource();
    // The results row is checked against the current results; a friend already chosen is left
    // alone.
    if (indexPath.row < 0 || indexPath.row >= int64_t(found.size())) return;
    auto buddy = buddyOf(found[size_t(indexPath.row)]);
    if (!buddy || isChosen(buddy)) return;
    // The matching main-table row is marked too, so it shows as chosen once the search ends.
    if (auto row = rowOf(buddy)) tableView()->selectRow(*row, false, ui::TableViewScrollPosition::None);
    choose(buddy);
}

void ContactSelectionViewController::deselectResult(ui::TableView& results, ui::IndexPath indexPath) {
    // The results row is unmarked with animation before any check, even when nothing else changes.
    results.deselectRow(indexPath, true);
    const auto& found = searchController_->resultsSource();
    if (indexPath.row < 0 || indexPath.row >= int64_t(found.size())) return;
    auto buddy = buddyOf(found[size_t(indexPath.row)]);
    if (!buddy || !isChosen(buddy)) return;
    if (auto row = rowOf(buddy)) tableView()->deselectRow(*row, false);
    unchoose(buddy);
}

void ContactSelectionViewController::reloadFooterView() {
    // The subviews are copied before removal because removing a view changes the live list. Only
    // the tiles are removed.
    for (auto tile : std::vector<std::shared_ptr<ui::View>>(footerScrollView_->subviews()))
        if (std::dynamic_pointer_cast<NBRemarkImageView>(tile)) tile->removeFromSuperview();
    // Tiles are square with the strip's height: with kTileSize 45 and three friends chosen, the
    // content is 135 wide and the tiles sit at x 0, 45 and 90.
    const double s = footerScrollView_->frame().height();
    const size_t n = selectedContacts_.size();
    footerScrollView_->setContentSize({double(n) * s, s});
    for (size_t i = 0; i < n; ++i) {
        auto tile = std::make_shared<NBRemarkImageView>(ui::Rect{s * double(i), 0, s, s});
        tile->setImage(ui::Image::named("chatListCellHead.png"));
        tile->setRemark(selectedContacts_[i]->username());
        footerScrollView_->addSubview(tile);
    }
    // The title shows the count, for example "doneWithCount" filled with "3", and falls back to
    // "ok" when nothing is chosen.
    doneButton_->setTitle(n > 0 ? platform::formatText(platform::localizedString("doneWithCount"), {std::to_string(n)})
                                : platform::localizedString("ok"));
}

void ContactSelectionViewController::doneAction() {
    auto d = delegate();
    // With no delegate, or one that does not take the result, the tap does nothing and the screen
    // stays open.
    if (!d || !d->respondsToDidFinishSelectedSources()) return;
    Records chosen;
    for (const auto& buddy : selectedContacts_)
        if (!isBlockUsername(buddy->username())) chosen.push_back(buddy);
    d->viewControllerDidFinishSelectedSources(*this, chosen);
    // The screen closes without animation after the delegate has the list.
    if (auto nav = navigationController()) nav->popViewController(false);
}

// ---- Search

bool ContactSelectionViewController::searchBarShouldBeginEditing(ui::SearchBar& bar) {
    bar.setShowsCancelButton(true, true);
    // Only an NBSearchBar gets its cancel button retitled "ok".
    if (auto search = dynamic_cast<NBSearchBar*>(&bar)) search->setCancelButtonTitle(platform::localizedString("ok"));
    return true;
}

void ContactSelectionViewController::textDidChange(ui::SearchBar&, const std::string& searchText) {
    std::weak_ptr<ContactSelectionViewController> weak =
        std::static_pointer_cast<ContactSelectionViewController>(self());
    // The results arrive on the main queue. The weak capture makes late results for a closed
    // screen a no-op.
    contacts::searchFriends(contactsSource_, searchText, [weak](const RealtimeSearchUtil::Records& results) {
        if (auto screen = weak.lock()) screen->showSearchResults(results);
    });
}

void ContactSelectionViewController::showSearchResults(const std::vector<std::any>& results) {
    if (!searchController_) return;
    // The new results replace the old ones wholesale.
    searchController_->resultsSource() = results;
    auto table = searchController_->searchResultsTableView();
    table->reloadData();
    // After the reload, every result already chosen is marked again so that it shows checked in
    // the single results section.
    for (size_t i = 0; i < results.size(); ++i)
        if (isChosen(buddyOf(results[i])))
            table->selectRow(ui::IndexPath{0, int64_t(i)}, false, ui::TableViewScrollPosition::None);
}

// The results are already live as the user types, so the search button only dismisses the
// keyboard.
void ContactSelectionViewController::searchButtonClicked(ui::SearchBar& bar) { bar.resignFirstResponder(); }

void ContactSelectionViewController::cancelButtonClicked(ui::SearchBar& bar) { contacts::endSearch(bar); }
