/*
 * Shared set-up and search behaviour for the group lists: a subclass fills dataSource_ and calls
 * setUpGroupTable with what a pull-to-refresh and a tapped search result should do. Typing hands
 * the records of dataSource_ to the realtime search utility, which matches them on group subject.
 * Its results are stored, on the main queue, as the search controller's result source, and the
 * result table's callbacks read that source by row. Scroll events are passed on to the refresh
 * header so it can follow the pull.
 */
#include "app/Contacts/GroupTableViewController.h"
#include "app/Views/GrayStretchRefresh.h"

#include <any>

#include "app/Chat/NBSearchDisplayController.h"
#include "app/Contacts/ContactsCommon.h"
#include "app/Contacts/GroupsCommon.h"
#include "app/Contacts/NBSearchBar.h"
#include "app/Contacts/RealtimeSearchUtil.h"
#include "app/Views/BaseTableViewCell.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/RefreshHeader.h"
#include "platform/ui/TableView.h"
#include "sdk/Group/NBGroup.h"

void GroupTableViewController::setUpGroupTable(std::function<void()> refresh,
                                               std::function<void(const std::shared_ptr<NBGroup>&)> openResult) {
    auto self = std::static_pointer_cast<GroupTableViewController>(this->self());
    auto table = tableView();
    table->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
    table->setBackgroundColor(ui::Color::whiteColor());
    table->setTableFooterView(std::make_shared<ui::View>());

    // The search bar spans the view's full width and becomes the table's header, so it scrolls
    // with the rows.
    searchBar_ = std::make_shared<NBSearchBar>(ui::Rect{0, 0, view()->bounds().width(), NBSearchBar::kHeight});
    searchBar_->setDelegate(std::static_pointer_cast<ui::SearchBarDelegate>(self));
    searchBar_->setPlaceholder(platform::localizedString("search"));
    searchBar_->setBackgroundColor(ui::Color::rgba(0.747, 0.756, 0.751, 1));
    table->setTableHeaderView(searchBar_);

    refreshControl_ = makeGrayStretchRefresh(table);
    // The pull fires ValueChanged, which runs the refresh function the subclass passed in.
    refreshControl_->addTarget(
        std::weak_ptr<void>(self), [refresh = std::move(refresh)](ui::Control&) { refresh(); }, ui::ValueChanged);

    searchController_ = NBSearchDisplayController::create(searchBar_, self);
    searchController_->setDelegate(std::static_pointer_cast<ui::SearchDisplayDelegate>(self));
    buildSearchResults(std::move(openResult));
    navigationItem().setLeftBarButtonItem(contacts::backItem(self));
}

void GroupTableViewController::buildSearchResults(std::function<void(const std::shared_ptr<NBGroup>&)> openResult) {
    searchController_->searchResultsTableView()->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
    std::weak_ptr<GroupTableViewController> weak = std::static_pointer_cast<GroupTableViewController>(self());
    // Results are held as std::any, so the pointer form of any_cast gives null for an element of
    // another type; that row, and any row outside the results (row 3 of 3 results), yields no
    // group instead of throwing.
    auto groupAt = [weak](ui::IndexPath indexPath) -> std::shared_ptr<NBGroup> {
        auto screen = weak.lock();
        if (!screen) return nullptr;
        const auto& results = screen->searchController_->resultsSource();
        if (indexPath.row < 0 || indexPath.row >= int64_t(results.size())) return nullptr;
        const auto* group = std::any_cast<std::shared_ptr<NBGroup>>(&results[size_t(indexPath.row)]);
        return group ? *group : nullptr;
    };
    searchController_->setCellForRowAtIndexPathCompletion(
        [groupAt](ui::TableView& table, ui::IndexPath indexPath) -> std::shared_ptr<ui::TableViewCell> {
            auto group = groupAt(indexPath);
            // A row with no group still gets a cell: the private picture and an empty text.
            const bool isPublic = group && group->isPublic();
            return groups::groupCell(table, NBSearchDisplayController::kDefaultCellIdentifier,
                                     isPublic ? "groupPublicHeader" : "groupPrivateHeader",
                                     group ? group->groupSubject() : "");
        });
    // Result rows have the same height as the main table's rows.
    searchController_->setHeightForRowAtIndexPathCompletion([](ui::TableView&, ui::IndexPath) { return kRowHeight; });
    searchController_->setDidSelectRowAtIndexPathCompletion(
        [weak, groupAt, openResult = std::move(openResult)](ui::TableView& table, ui::IndexPath indexPath) {
            // The row is deselected even when nothing opens.
            table.deselectRow(indexPath, true);
            auto screen = weak.lock();
            auto group = groupAt(indexPath);
            if (!screen || !group) return;
            // The keyboard is dismissed before the subclass opens the group.
            screen->searchBar_->resignFirstResponder();
            openResult(group);
        });
}

// The refresh header needs both the scrolling and the end of the drag to follow and trigger a
// pull.
void GroupTableViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
    if (refreshControl_) refreshControl_->scrollViewDidScroll(scrollView);
}

void GroupTableViewController::scrollViewDidEndDragging(ui::ScrollView& scrollView, bool) {
    if (refreshControl_) refreshControl_->scrollViewDidEndDragging(scrollView);
}

bool GroupTableViewController::searchBarShouldBeginEditing(ui::SearchBar& bar) {
    bar.setShowsCancelButton(true, true);
    return true;
}

void GroupTableViewController::textDidChange(ui::SearchBar&, const std::string& searchText) {
    std::weak_ptr<GroupTableViewController> weak = std::static_pointer_cast<GroupTableViewController>(self());
    // Every group in dataSource_ is searched, compared on its subject.
    RealtimeSearchUtil::currentUtil().realtimeSearchWithSource(
        RealtimeSearchUtil::records(dataSource_), searchText,
        RealtimeSearchUtil::collationStringSelector(&NBGroup::groupSubject),
        [weak](const std::optional<RealtimeSearchUtil::Records>& found) {
            // With no answer the results already shown stay in place.
            if (!found) return;
            // The results are copied into the closure and applied on the main queue; a screen that
            // has closed in the meantime is skipped through the weak pointer.
            platform::dispatch::Queue::main()->async([weak, results = *found] {
                auto screen = weak.lock();
                if (!screen) return;
                screen->searchController_->resultsSource() = results;
                screen->searchController_->searchResultsTableView()->reloadData();
            });
        });
}

// The search button only dismisses the keyboard; the results are already live from typing.
void GroupTableViewController::searchButtonClicked(ui::SearchBar& bar) { bar.resignFirstResponder(); }

void GroupTableViewController::cancelButtonClicked(ui::SearchBar& bar) { contacts::endSearch(bar); }
