#pragma once
// The search results controller of the searchable lists: it lays its results table over the screen
// while the search bar is in use and answers that table from `resultsSource`; what a row looks
// like, its height, whether it can be edited and what a tap does are blocks the owning screen sets.
// The screen fills `resultsSource` (on the main queue) and reloads the results table.
#include <functional>
#include <memory>

#include "app/Contacts/RealtimeSearchUtil.h"
#include "platform/ui/Search.h"

class NBSearchDisplayController : public ui::SearchDisplayController,
                                  public ui::TableViewDataSource,
                                  public ui::TableViewDelegate,
                                  public ui::SearchDisplayDelegate {
public:
    using CellBlock = std::function<std::shared_ptr<ui::TableViewCell>(ui::TableView&, ui::IndexPath)>;
    using FlagBlock = std::function<bool(ui::TableView&, ui::IndexPath)>;
    using HeightBlock = std::function<double(ui::TableView&, ui::IndexPath)>;
    using RowBlock = std::function<void(ui::TableView&, ui::IndexPath)>;

    static constexpr double kDefaultRowHeight = 50;
    static constexpr const char* kDefaultCellIdentifier = "ContactListCell";

    // The controller, answering its own results table.
    static std::shared_ptr<NBSearchDisplayController> create(std::shared_ptr<ui::SearchBar> searchBar,
                                                             std::weak_ptr<ui::ViewController> contents);
    NBSearchDisplayController(std::shared_ptr<ui::SearchBar> searchBar, std::weak_ptr<ui::ViewController> contents);

    // The results, one row each.
    RealtimeSearchUtil::Records& resultsSource() { return resultsSource_; }
    ui::TableViewCellEditingStyle editingStyle() const { return editingStyle_; }
    void setEditingStyle(ui::TableViewCellEditingStyle style) { editingStyle_ = style; }
    void setCellForRowAtIndexPathCompletion(CellBlock block) { cellForRow_ = std::move(block); }
    void setCanEditRowAtIndexPath(FlagBlock block) { canEditRow_ = std::move(block); }
    void setHeightForRowAtIndexPathCompletion(HeightBlock block) { heightForRow_ = std::move(block); }
    void setDidSelectRowAtIndexPathCompletion(RowBlock block) { didSelectRow_ = std::move(block); }
    void setDidDeselectRowAtIndexPathCompletion(RowBlock block) { didDeselectRow_ = std::move(block); }

    // The results table's questions.
    int64_t numberOfSections(ui::TableView&) override { return 1; }
    int64_t numberOfRows(ui::TableView&, int64_t) override { return int64_t(resultsSource_.size()); }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath indexPath) override;
    bool canEditRow(ui::TableView& table, ui::IndexPath indexPath) override;
    std::optional<double> heightForRow(ui::TableView& table, ui::IndexPath indexPath) override;
    std::optional<ui::TableViewCellEditingStyle> editingStyleForRow(ui::TableView&, ui::IndexPath) override {
        return editingStyle_;
    }
    void didSelectRow(ui::TableView& table, ui::IndexPath indexPath) override;
    void didDeselectRow(ui::TableView& table, ui::IndexPath indexPath) override;

private:
    RealtimeSearchUtil::Records resultsSource_;
    ui::TableViewCellEditingStyle editingStyle_ = ui::TableViewCellEditingStyle::Delete;
    CellBlock cellForRow_;
    FlagBlock canEditRow_;
    HeightBlock heightForRow_;
    RowBlock didSelectRow_, didDeselectRow_;
};
