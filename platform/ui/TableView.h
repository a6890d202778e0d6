/*
 * A TableView is a ScrollView that asks its data source for section counts, row counts and cells,
 * and asks its delegate for heights and header and footer views. When the delegate gives no
 * height, the table's own heights are used. It keeps per-section geometry in sections_, the cells
 * on show in visible_, and off-screen cells in reusePool_ under their reuse identifier. Both the
 * data source and the delegate are held weakly, so something else must keep them alive.
 */
#pragma once
// Sectioned lists: rows asked of a data source, heights of a delegate, visible cells reused by
// identifier, content size from the heights, row updates, editing, selection and scrolling.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/ScrollView.h"
#include "platform/ui/TableViewCell.h"

namespace ui {

// Declared early because every data source and delegate method takes the table by reference.
class TableView;

enum class TableViewStyle { Plain, Grouped };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };
// Passed to each row and section update method.
enum class TableViewRowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic };
enum class TableViewSeparatorStyle { None, SingleLine, SingleLineEtched };

// Only numberOfRows and cellForRow must be overridden. By default there is one section, no titles
// and no index, every row is editable and no row can be moved.
class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int64_t numberOfSections(TableView&) { return 1; }
    virtual int64_t numberOfRows(TableView&, int64_t section) = 0;
    virtual std::shared_ptr<TableViewCell> cellForRow(TableView&, IndexPath indexPath) = 0;
    virtual std::optional<std::string> titleForHeader(TableView&, int64_t /*section*/) { return std::nullopt; }
    virtual std::optional<std::string> titleForFooter(TableView&, int64_t /*section*/) { return std::nullopt; }
    virtual bool canEditRow(TableView&, IndexPath) { return true; }
    // Swipe-to-delete is offered only by a data source that answers this.
    virtual bool respondsToCommitEditingStyle() const { return false; }
    virtual void commitEditingStyle(TableView&, TableViewCellEditingStyle, IndexPath) {}
    virtual std::vector<std::string> sectionIndexTitles(TableView&) { return {}; }
    // The default sends the title at position 2 to section 2.
    virtual int64_t sectionForSectionIndexTitle(TableView&, const std::string&, int64_t index) { return index; }
    virtual bool canMoveRow(TableView&, IndexPath) { return false; }
    virtual void moveRow(TableView&, IndexPath /*from*/, IndexPath /*to*/) {}
};

// Every method here has a default body, so a subclass overrides only the callbacks it uses.
class TableViewDelegate : public ScrollViewDelegate {
public:
    // Not answering (nullopt) means the table's own row, header and footer heights.
    virtual std::optional<double> heightForRow(TableView&, IndexPath) { return std::nullopt; }
    virtual std::optional<double> heightForHeader(TableView&, int64_t /*section*/) { return std::nullopt; }
    virtual std::optional<double> heightForFooter(TableView&, int64_t /*section*/) { return std::nullopt; }
    virtual std::shared_ptr<View> viewForHeader(TableView&, int64_t /*section*/) { return nullptr; }
    virtual std::shared_ptr<View> viewForFooter(TableView&, int64_t /*section*/) { return nullptr; }
    // The row to select instead (nullopt: select none).
    virtual std::optional<IndexPath> willSelectRow(TableView&, IndexPath ip) { return ip; }
    virtual void didSelectRow(TableView&, IndexPath) {}
    // Returning the row deselects it as asked; a different row redirects the deselection.
    virtual std::optional<IndexPath> willDeselectRow(TableView&, IndexPath ip) { return ip; }
    virtual void didDeselectRow(TableView&, IndexPath) {}
    // Highlighting is on by default for every row.
    virtual bool shouldHighlightRow(TableView&, IndexPath) { return true; }
    // Not answering: Delete for editable rows.
    virtual std::optional<TableViewCellEditingStyle> editingStyleForRow(TableView&, IndexPath) { return std::nullopt; }
    virtual std::optional<std::string> titleForDeleteConfirmation(TableView&, IndexPath) { return std::nullopt; }
    virtual void willDisplayCell(TableView&, TableViewCell&, IndexPath) {}
    virtual void didEndDisplayingCell(TableView&, TableViewCell&, IndexPath) {}
    virtual void accessoryButtonTapped(TableView&, IndexPath) {}
};

class TableView : public ScrollView {
public:
    explicit TableView(const Rect& frame = {}, TableViewStyle style = TableViewStyle::Plain);

    TableViewStyle style() const { return style_; }
    // The table does not own its data source; dataSource() returns null once the last owner lets
    // it go, so callers must check.
    void setDataSource(std::weak_ptr<TableViewDataSource> d);
    std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDelegate(std::weak_ptr<TableViewDelegate> d);
    std::shared_ptr<TableViewDelegate> delegate() const { return delegate_.lock(); }

    double rowHeight() const { return rowHeight_; }
    // Each height setter marks the table for reload, because the stored section geometry was
    // computed from the old value.
    void setRowHeight(double h) {
        rowHeight_ = h;
        setNeedsReload();
    }
    double sectionHeaderHeight() const { return headerHeight_; }
    void setSectionHeaderHeight(double h) {
        headerHeight_ = h;
        setNeedsReload();
    }
    double sectionFooterHeight() const { return footerHeight_; }
    void setSectionFooterHeight(double h) {
        footerHeight_ = h;
        setNeedsReload();
    }
    std::shared_ptr<View> tableHeaderView() const { return tableHeader_; }
    void setTableHeaderView(std::shared_ptr<View> v);
    std::shared_ptr<View> tableFooterView() const { return tableFooter_; }
    void setTableFooterView(std::shared_ptr<View> v);
    std::shared_ptr<View> backgroundView() const { return backgroundView_; }
    // Stored without a reload, since no row geometry depends on it.
    void setBackgroundView(std::shared_ptr<View> v) { backgroundView_ = std::move(v); }
    TableViewSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(TableViewSeparatorStyle s) { separatorStyle_ = s; }
    std::optional<Color> separatorColor() const { return separatorColor_; }
    void setSeparatorColor(std::optional<Color> c) { separatorColor_ = c; }
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool a) { allowsSelection_ = a; }
    bool allowsSelectionDuringEditing() const { return allowsSelectionEditing_; }
    void setAllowsSelectionDuringEditing(bool a) { allowsSelectionEditing_ = a; }
    bool allowsMultipleSelection() const { return multiple_; }
    void setAllowsMultipleSelection(bool a) { multiple_ = a; }
    bool allowsMultipleSelectionDuringEditing() const { return multipleEditing_; }
    void setAllowsMultipleSelectionDuringEditing(bool a) { multipleEditing_ = a; }
    bool isEditing() const { return editing_; }
    void setEditing(bool editing, bool animated);

    // Data.
    void reloadData();
    int64_t numberOfSections();
    int64_t numberOfRows(int64_t section);
    // Each factory receives the identifier it was registered under.
    void registerCellFactory(const std::string& identifier,
                             std::function<std::shared_ptr<TableViewCell>(const std::string&)> factory);
    // A cell that left the screen with this identifier (prepared for reuse), or null.
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& identifier);
    // The same, or a new cell from the registered factory.
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& identifier, IndexPath indexPath);

    // Updates. The data source must already answer the new counts; when it does not, the table
    // reloads everything rather than show rows it cannot account for.
    void beginUpdates();
    void endUpdates();
    void insertRows(const std::vector<IndexPath>& rows, TableViewRowAnimation animation);
    void deleteRows(const std::vector<IndexPath>& rows, TableViewRowAnimation animation);
    void reloadRows(const std::vector<IndexPath>& rows, TableViewRowAnimation animation);
    // Sections come as a set, so duplicates collapse and they are handled in ascending order.
    void insertSections(const std::set<int64_t>& sections, TableViewRowAnimation animation);
    void deleteSections(const std::set<int64_t>& sections, TableViewRowAnimation animation);
    void reloadSections(const std::set<int64_t>& sections, TableViewRowAnimation animation);

    // Geometry and the cells on show.
    Rect rectForRow(IndexPath ip);
    Rect rectForSection(int64_t section);
    Rect rectForHeaderInSection(int64_t section);
    // nullopt when no row lies under the point.
    std::optional<IndexPath> indexPathForRowAtPoint(Point p);
    std::optional<IndexPath> indexPathForCell(const TableViewCell* cell);
    std::shared_ptr<TableViewCell> cellForRow(IndexPath ip);
    std::vector<std::shared_ptr<TableViewCell>> visibleCells();
    std::vector<IndexPath> indexPathsForVisibleRows();
    std::shared_ptr<View> headerViewForSection(int64_t section);
    void scrollToRow(IndexPath ip, TableViewScrollPosition position, bool animated);

    // Selection (the programmatic forms tell the delegate nothing).
    std::optional<IndexPath> indexPathForSelectedRow() const;
    std::vector<IndexPath> indexPathsForSelectedRows() const;
    void selectRow(std::optional<IndexPath> ip, bool animated, TableViewScrollPosition position);
    void deselectRow(IndexPath ip, bool animated);

    void layoutSubviews() override;
    void setFrame(const Rect& frame) override;
    void touchesBegan(const Touch& touch) override;
    void touchesEnded(const Touch& touch) override;
    void touchesCancelled(const Touch& touch) override;
    // Override of ScrollView's drag handling, so a sideways swipe on a row can be kept apart from
    // a scroll.
    bool canDrag(Point delta) const override;
    void dragBegan(const Touch& touch) override;
    void dragMoved(const Touch& touch) override;
    void dragEnded(const Touch& touch) override;

private:
    // The resolved geometry of one section: the delegate's height or the table's default for the
    // header, the footer and each row.
    struct Section {
        double headerHeight = 0, footerHeight = 0;
        std::vector<double> rowHeights;
        double top = 0;  // y of the header
        double height() const;
    };
    void setNeedsReload();
    void ensureGeometry();
    void computeGeometry();
    void placeTableViews();
    void recycle(IndexPath ip, const std::shared_ptr<TableViewCell>& cell);
    void recycleAll();
    void updateVisibleCells();
    void userSelect(IndexPath ip);
    TableViewCellEditingStyle editingStyle(IndexPath ip);
    void applyUpdates();
    void hideDeleteConfirmation();
    void showDeleteConfirmation(IndexPath ip);
    void configureEditing(IndexPath ip, TableViewCell& cell);
    bool validIndexPath(IndexPath ip) const;

    TableViewStyle style_;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> delegate_;
    // Fallback heights used when the delegate answers nullopt; rows start at 44.
    double rowHeight_ = 44, headerHeight_, footerHeight_;
    std::shared_ptr<View> tableHeader_, tableFooter_, backgroundView_;
    TableViewSeparatorStyle separatorStyle_ = TableViewSeparatorStyle::SingleLine;
    std::optional<Color> separatorColor_;
    // By default rows can be selected, one at a time, and not while editing.
    bool allowsSelection_ = true, allowsSelectionEditing_ = false, multiple_ = false, multipleEditing_ = false;
    bool editing_ = false;
    // Starts true: a new table has not yet asked its data source for anything.
    bool needsReload_ = true;

    std::vector<Section> sections_;
    // An ordered map keyed by IndexPath, so the cells on show are kept in index-path order.
    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
    // Header and footer views on show, keyed by section number.
    std::map<int64_t, std::shared_ptr<View>> headers_, footers_;
    // Cells that left the screen, grouped by reuse identifier; dequeueReusableCell takes from
    // here.
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> reusePool_;
    std::map<std::string, std::function<std::shared_ptr<TableViewCell>(const std::string&)>> factories_;
    // A set, so selecting a row that is already selected adds nothing.
    std::set<IndexPath> selected_;
    // At most one row is highlighted at a time.
    std::optional<IndexPath> highlighted_;

    // Pending updates between beginUpdates and endUpdates.
    int updateDepth_ = 0;
    std::vector<IndexPath> pendingInserts_, pendingDeletes_, pendingReloads_;
    std::set<int64_t> pendingSectionInserts_, pendingSectionDeletes_;

    // Swipe to delete.
    std::optional<IndexPath> swipeRow_;
    Point swipeStart_;
    mutable bool swiping_ = false;  // decided when the touch starts to move
    // Only one row at a time can show its delete confirmation.
    std::optional<IndexPath> confirmingRow_;
};

}  // namespace ui
