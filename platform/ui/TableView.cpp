/*
 * Shows sectioned rows in a vertically scrolling view, fed by a data source for counts and cells
 * and by a delegate for heights, header views and selection callbacks. Geometry is kept as one
 * Section record per section (top, header height, row heights, footer height) and is rebuilt
 * lazily: setNeedsReload marks it stale, and ensureGeometry or layout rebuilds it. Layout places
 * the table and section header/footer views and keeps visible_ holding exactly the rows that
 * overlap the bounds, recycling the others into per-identifier reuse pools. Row and section
 * changes queued between beginUpdates and endUpdates are applied by remapping the selection and
 * cells already on show, or by a full reload when the data source's counts disagree. Touches
 * highlight and select rows, and a left swipe shows a delete confirmation.
 */
#include "platform/ui/TableView.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Logging.h"
#include "platform/ui/Control.h"

namespace ui {

namespace {
// The minimum leftward travel, in window points, for a swipe to show the delete confirmation.
constexpr double kSwipeToDelete = 30;
// Left and right inset of a generated header title label.
constexpr double kHeaderLabelInset = 15;
}  // namespace

// Adds up the whole section; for example, a 22 header, rows of 44 and 44, and no footer give 110.
double TableView::Section::height() const {
    double h = headerHeight + footerHeight;
    for (double r : rowHeights) h += r;
    return h;
}

// Default header and footer heights are 22 for plain tables and 10 for grouped ones. Vertical
// bounce is always on, so short content can still be pulled.
TableView::TableView(const Rect& frame, TableViewStyle style)
    : ScrollView(frame),
      style_(style),
      headerHeight_(style == TableViewStyle::Plain ? 22 : 10),
      footerHeight_(style == TableViewStyle::Plain ? 22 : 10) {
    setAlwaysBounceVertical(true);
    setBackgroundColor(Color::whiteColor());
}

// Only marks the table stale; geometry is rebuilt on the next query or layout.
void TableView::setDataSource(std::weak_ptr<TableViewDataSource> d) {
    dataSource_ = std::move(d);
    setNeedsReload();
}

// The same object is stored as the table delegate and, converted, as the scroll view delegate.
void TableView::setDelegate(std::weak_ptr<TableViewDelegate> d) {
    delegate_ = d;
    ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(d));
    setNeedsReload();
}

void TableView::setNeedsReload() {
    needsReload_ = true;
    setNeedsLayout();
}

void TableView::setTableHeaderView(std::shared_ptr<View> v) {
    if (tableHeader_) tableHeader_->removeFromSuperview();
    tableHeader_ = std::move(v);
    if (tableHeader_) addSubview(tableHeader_);
    // Section tops start below the table header, so geometry must be rebuilt now. If a reload is
    // pending, that reload does it.
    if (!needsReload_) computeGeometry();
    setNeedsLayout();
}

void TableView::setTableFooterView(std::shared_ptr<View> v) {
    if (tableFooter_) tableFooter_->removeFromSuperview();
    tableFooter_ = std::move(v);
    if (tableFooter_) addSubview(tableFooter_);
    if (!needsReload_) computeGeometry();
    setNeedsLayout();
}

// The single gate through which queries and layout rebuild stale geometry.
void TableView::ensureGeometry() {
    if (needsReload_) reloadData();
}

// The confirmation must be hidden before recycleAll, because hiding looks up the cell in visible_.
// The selection and highlight are dropped because their index paths may no longer exist.
void TableView::reloadData() {
    auto keep = weak_from_this().lock();
    hideDeleteConfirmation();
    recycleAll();
    selected_.clear();
    highlighted_.reset();
    needsReload_ = false;
    computeGeometry();
    setNeedsLayout();
}

// Rebuilds the Section records from scratch, starting y below the table header. Each section's top
// is the running y; for example, a 100 table header and a 110 first section put section 1 at 210.
// The content height is the final y plus the table footer height. Negative counts count as zero.
void TableView::computeGeometry() {
    for (auto& [s, v] : headers_) v->removeFromSuperview();
    for (auto& [s, v] : footers_) v->removeFromSuperview();
    headers_.clear();
    footers_.clear();
    sections_.clear();
    auto ds = dataSource();
    auto dl = delegate();
    int64_t count = ds ? std::max<int64_t>(0, ds->numberOfSections(*this)) : 0;
    double y = tableHeader_ ? tableHeader_->frame().height() : 0;
    for (int64_t s = 0; s < count; ++s) {
        Section sec;
        sec.top = y;
        // Header: the delegate's height, else the table's when there is something to show.
        auto headerView = dl ? dl->viewForHeader(*this, s) : nullptr;
        // The data source is non-null here, since count is above zero only when one exists.
        auto title = ds->titleForHeader(*this, s);
        // A delegate height wins, even 0. Otherwise the default height applies when there is a
        // view, a title, or a grouped style; if none of these holds, the header keeps the
        // Section's default height.
        if (auto h = dl ? dl->heightForHeader(*this, s) : std::nullopt)
            sec.headerHeight = *h;
        else if (headerView || title || style_ == TableViewStyle::Grouped)
            sec.headerHeight = headerHeight_;
        // A title without a view becomes a bold label in a light gray box; placeTableViews sizes
        // the label.
        if (!headerView && title) {
            auto label = std::make_shared<Label>();
            label->setText(*title);
            label->setFont(Font::boldSystemFont(style_ == TableViewStyle::Plain ? 17 : 14));
            auto box = std::make_shared<View>();
            box->setBackgroundColor(Color::gray(0.97));
            box->addSubview(label);
            headerView = box;
        }
        // A header view is kept only when its header has height, so a zero-height header shows
        // nothing.
        if (headerView && sec.headerHeight > 0) headers_[s] = headerView;
        int64_t rows = std::max<int64_t>(0, ds->numberOfRows(*this, s));
        sec.rowHeights.reserve(size_t(rows));
        for (int64_t r = 0; r < rows; ++r) {
            auto h = dl ? dl->heightForRow(*this, {s, r}) : std::nullopt;
            // A missing delegate height falls back to rowHeight_, and negative heights become 0.
            sec.rowHeights.push_back(std::max(0.0, h.value_or(rowHeight_)));
        }
        auto footerView = dl ? dl->viewForFooter(*this, s) : nullptr;
        auto footerTitle = ds->titleForFooter(*this, s);
        if (auto h = dl ? dl->heightForFooter(*this, s) : std::nullopt)
            sec.footerHeight = *h;
        else if (footerView || footerTitle || style_ == TableViewStyle::Grouped)
            sec.footerHeight = footerHeight_;
        // Only a delegate-supplied footer view is stored; a footer title affects just the footer
        // height.
        if (footerView && sec.footerHeight > 0) footers_[s] = footerView;
        y += sec.height();
        sections_.push_back(std::move(sec));
    }
    double footer = tableFooter_ ? tableFooter_->frame().height() : 0;
    // The content width follows the current bounds width.
    setContentSize({bounds().width(), y + footer});
}

int64_t TableView::numberOfSections() {
    ensureGeometry();
    return int64_t(sections_.size());
}

int64_t TableView::numberOfRows(int64_t section) {
    ensureGeometry();
    // Out-of-range sections report 0 rows.
    if (section < 0 || section >= int64_t(sections_.size())) return 0;
    return int64_t(sections_[size_t(section)].rowHeights.size());
}

// Reads the cached sections_ without rebuilding, so callers must already have current geometry.
bool TableView::validIndexPath(IndexPath ip) const {
    return ip.section >= 0 && ip.section < int64_t(sections_.size()) && ip.row >= 0 &&
           ip.row < int64_t(sections_[size_t(ip.section)].rowHeights.size());
}

// The row's y is the section top plus its header plus the heights of earlier rows; for example,
// top 210, header 22 and rows 44 and 44 put row 2 at 298. An invalid path gives an empty rect.
Rect TableView::rectForRow(IndexPath ip) {
    ensureGeometry();
    if (!validIndexPath(ip)) return {};
    auto& sec = sections_[size_t(ip.section)];
    double y = sec.top + sec.headerHeight;
    for (int64_t r = 0; r < ip.row; ++r) y += sec.rowHeights[size_t(r)];
    return {0, y, bounds().width(), sec.rowHeights[size_t(ip.row)]};
}

Rect TableView::rectForSection(int64_t section) {
    ensureGeometry();
    if (section < 0 || section >= int64_t(sections_.size())) return {};
    auto& sec = sections_[size_t(section)];
    return {0, sec.top, bounds().width(), sec.height()};
}

Rect TableView::rectForHeaderInSection(int64_t section) {
    ensureGeometry();
    if (section < 0 || section >= int64_t(sections_.size())) return {};
    auto& sec = sections_[size_t(section)];
    return {0, sec.top, bounds().width(), sec.headerHeight};
}

// Points in a header, a footer or outside every section return nothing. Ranges are half-open, so a
// point on a boundary belongs to the row below it.
std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) {
    ensureGeometry();
    for (size_t s = 0; s < sections_.size(); ++s) {
        auto& sec = sections_[s];
        double y = sec.top + sec.headerHeight;
        if (p.y < sec.top || p.y >= sec.top + sec.height()) continue;
        for (size_t r = 0; r < sec.rowHeights.size(); ++r) {
            if (p.y >= y && p.y < y + sec.rowHeights[r]) return IndexPath{int64_t(s), int64_t(r)};
            y += sec.rowHeights[r];
        }
    }
    return std::nullopt;
}

// Only cells on show are found, by a linear scan of visible_.
std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) {
    for (auto& [ip, c] : visible_)
        if (c.get() == cell) return ip;
    return std::nullopt;
}

// Runs layout first so visible_ matches the current bounds; rows off screen give null.
std::shared_ptr<TableViewCell> TableView::cellForRow(IndexPath ip) {
    layoutIfNeeded();
    auto it = visible_.find(ip);
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() {
    layoutIfNeeded();
    std::vector<std::shared_ptr<TableViewCell>> out;
    for (auto& [ip, c] : visible_) out.push_back(c);
    return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() {
    layoutIfNeeded();
    std::vector<IndexPath> out;
    for (auto& [ip, c] : visible_) out.push_back(ip);
    return out;
}

// Only headers that have height and a view are stored, so the others give null.
std::shared_ptr<View> TableView::headerViewForSection(int64_t section) {
    ensureGeometry();
    auto it = headers_.find(section);
    return it == headers_.end() ? nullptr : it->second;
}

void TableView::registerCellFactory(const std::string& identifier,
                                    std::function<std::shared_ptr<TableViewCell>(const std::string&)> factory) {
    factories_[identifier] = std::move(factory);
}

// Takes the most recently pooled cell, clears its selected and highlighted state, then lets it
// prepare for reuse. Returns null when the pool is empty.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& identifier) {
    auto it = reusePool_.find(identifier);
    if (it == reusePool_.end() || it->second.empty()) return nullptr;
    auto cell = it->second.back();
    it->second.pop_back();
    cell->setSelected(false, false);
    cell->setHighlighted(false, false);
    cell->prepareForReuse();
    return cell;
}

// Falls back to a registered factory, then to a default-style cell. This returns null only if a
// factory does.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& identifier, IndexPath) {
    if (auto cell = dequeueReusableCell(identifier)) return cell;
    auto it = factories_.find(identifier);
    if (it != factories_.end()) return it->second(identifier);
    return std::make_shared<TableViewCell>(TableViewCellStyle::Default, identifier);
}

void TableView::recycle(IndexPath ip, const std::shared_ptr<TableViewCell>& cell) {
    cell->hideDeleteConfirmation();
    cell->removeFromSuperview();
    if (auto dl = delegate()) dl->didEndDisplayingCell(*this, *cell, ip);
    // Cells with an empty identifier are not pooled and are released.
    if (!cell->reuseIdentifier().empty()) reusePool_[cell->reuseIdentifier()].push_back(cell);
}

void TableView::recycleAll() {
    // Moving the map out first means delegate callbacks made during recycling see an empty
    // visible_.
    auto cells = std::move(visible_);
    visible_.clear();
    for (auto& [ip, c] : cells) recycle(ip, c);
}

// The table header goes at the top at full width, keeping its own height. The footer follows the
// last section, or the table header when there are no sections.
void TableView::placeTableViews() {
    double w = bounds().width();
    if (tableHeader_) {
        Rect f = tableHeader_->frame();
        tableHeader_->setFrame({0, 0, w, f.height()});
    }
    double end = sections_.empty() ? (tableHeader_ ? tableHeader_->frame().height() : 0)
                                   : sections_.back().top + sections_.back().height();
    if (tableFooter_) {
        Rect f = tableFooter_->frame();
        tableFooter_->setFrame({0, end, w, f.height()});
    }
    for (auto& [s, v] : headers_) {
        Rect r = rectForHeaderInSection(s);
        v->setFrame(r);
        // Only a header whose single subview is a Label, the shape computeGeometry builds for
        // titles, has that label inset and stretched to the header height.
        if (v->subviews().size() == 1)
            if (auto label = std::dynamic_pointer_cast<Label>(v->subviews().front()))
                label->setFrame({kHeaderLabelInset, 0, w - 2 * kHeaderLabelInset, r.height()});
        // Added only when detached; computeGeometry removes these views on each rebuild.
        if (!v->superview()) addSubview(v);
    }
    for (auto& [s, v] : footers_) {
        Rect sec = rectForSection(s);
        double h = sections_[size_t(s)].footerHeight;
        // A footer sits flush with the bottom of its section's rect.
        v->setFrame({0, sec.maxY() - h, w, h});
        if (!v->superview()) addSubview(v);
    }
}

// Without a data source every cell is recycled. Otherwise it collects the rows overlapping the
// bounds, skipping whole sections outside them and rows of height 0, which never get a cell.
void TableView::updateVisibleCells() {
    auto ds = dataSource();
    if (!ds) {
        recycleAll();
        return;
    }
    Rect seen = bounds();
    std::vector<IndexPath> wanted;
    for (size_t s = 0; s < sections_.size(); ++s) {
        auto& sec = sections_[s];
        if (sec.top > seen.maxY() || sec.top + sec.height() < seen.minY()) continue;
        double y = sec.top + sec.headerHeight;
        for (size_t r = 0; r < sec.rowHeights.size(); ++r) {
            double h = sec.rowHeights[r];
            if (h > 0 && y < seen.maxY() && y + h > seen.minY()) wanted.push_back({int64_t(s), int64_t(r)});
            y += h;
        }
    }
    // Erases an entry before recycling its cell, so visible_ never holds a cell that has been
    // recycled.
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (std::find(wanted.begin(), wanted.end(), it->first) == wanted.end()) {
            auto ip = it->first;
            auto cell = it->second;
            it = visible_.erase(it);
            recycle(ip, cell);
        } else {
            ++it;
        }
    }
    auto dl = delegate();
    for (auto& ip : wanted) {
        Rect r = rectForRow(ip);
        // A row already on show only gets its frame updated.
        if (auto it = visible_.find(ip); it != visible_.end()) {
            it->second->setFrame(r);
            continue;
        }
        auto cell = ds->cellForRow(*this, ip);
        if (!cell) {
            // A null cell is logged and the row is left empty until the next layout.
            platform::logFormat(platform::LogLevel::Error, "table view: no cell for row %lld of section %lld",
                                static_cast<long long>(ip.row), static_cast<long long>(ip.section));
            continue;
        }
        cell->setFrame(r);
        // A new cell takes its selected and editing state from the table, not from its previous
        // use.
        cell->setSelected(selected_.count(ip) > 0, false);
        cell->setEditing(editing_, false);
        configureEditing(ip, *cell);
        // Low indices keep cells under header and footer views, and above the background view when
        // there is one.
        if (cell->superview().get() != this) insertSubview(cell, backgroundView_ ? 1 : 0);
        visible_[ip] = cell;
        // willDisplayCell runs once the cell is framed, in the hierarchy and in visible_.
        if (dl) dl->willDisplayCell(*this, *cell, ip);
        cell->layoutIfNeeded();
    }
}

void TableView::setFrame(const Rect& frame) {
    // The old width is read before the superclass changes the bounds; a width change resizes the
    // content without a full reload.
    bool widthChanged = frame.width() != bounds().width();
    ScrollView::setFrame(frame);
    if (widthChanged && !needsReload_) setContentSize({frame.width(), contentSize().height});
}

// Geometry first, then header and footer placement, then the cells that depend on both.
void TableView::layoutSubviews() {
    ensureGeometry();
    placeTableViews();
    updateVisibleCells();
}

// ---- updates ----

void TableView::beginUpdates() { ++updateDepth_; }

void TableView::endUpdates() {
    // An unmatched endUpdates is ignored, and updates apply only when the outermost batch closes.
    if (updateDepth_ > 0 && --updateDepth_ == 0) applyUpdates();
}

// Each call is its own batch, so outside beginUpdates it applies at once; inside a batch it only
// queues.
void TableView::insertRows(const std::vector<IndexPath>& rows, TableViewRowAnimation) {
    beginUpdates();
    pendingInserts_.insert(pendingInserts_.end(), rows.begin(), rows.end());
    endUpdates();
}

void TableView::deleteRows(const std::vector<IndexPath>& rows, TableViewRowAnimation) {
    beginUpdates();
    pendingDeletes_.insert(pendingDeletes_.end(), rows.begin(), rows.end());
    endUpdates();
}

void TableView::reloadRows(const std::vector<IndexPath>& rows, TableViewRowAnimation) {
    beginUpdates();
    pendingReloads_.insert(pendingReloads_.end(), rows.begin(), rows.end());
    endUpdates();
}

void TableView::insertSections(const std::set<int64_t>& sections, TableViewRowAnimation) {
    beginUpdates();
    pendingSectionInserts_.insert(sections.begin(), sections.end());
    endUpdates();
}

void TableView::deleteSections(const std::set<int64_t>& sections, TableViewRowAnimation) {
    beginUpdates();
    pendingSectionDeletes_.insert(sections.begin(), sections.end());
    endUpdates();
}

// Expands each section into row reloads using the current counts.
void TableView::reloadSections(const std::set<int64_t>& sections, TableViewRowAnimation) {
    beginUpdates();
    for (int64_t s : sections)
        for (int64_t r = 0; r < numberOfRows(s); ++r) pendingReloads_.push_back({s, r});
    endUpdates();
}

// Applies the queued changes. Deleted paths are read in old coordinates and inserted paths in new
// ones.
void TableView::applyUpdates() {
    auto keep = weak_from_this().lock();
    // The queues are taken first, so changes queued by callbacks during this pass start a fresh
    // batch.
    auto inserts = std::move(pendingInserts_);
    auto deletes = std::move(pendingDeletes_);
    auto reloads = std::move(pendingReloads_);
    auto sectionInserts = std::move(pendingSectionInserts_);
    auto sectionDeletes = std::move(pendingSectionDeletes_);
    pendingInserts_.clear(), pendingDeletes_.clear(), pendingReloads_.clear();
    pendingSectionInserts_.clear(), pendingSectionDeletes_.clear();
    // A pending full reload makes the incremental changes moot.
    if (needsReload_) {
        reloadData();
        return;
    }
    hideDeleteConfirmation();
    std::sort(inserts.begin(), inserts.end());
    std::sort(deletes.begin(), deletes.end());
    inserts.erase(std::unique(inserts.begin(), inserts.end()), inserts.end());
    deletes.erase(std::unique(deletes.begin(), deletes.end()), deletes.end());

    // Old section -> new section (or none), then old row -> new row.
    std::vector<std::optional<int64_t>> sectionMap(sections_.size());
    int64_t newSection = 0;
    for (size_t s = 0; s < sections_.size(); ++s) {
        if (sectionDeletes.count(int64_t(s))) continue;
        while (sectionInserts.count(newSection)) ++newSection;
        sectionMap[s] = newSection++;
    }
    // For example, old row 5 with rows 1 and 3 deleted becomes row 3; inserts at rows 0 and 2 then
    // push it to 4 and 5. This works because the inserts are sorted ascending.
    auto mapRow = [&](IndexPath old) -> std::optional<IndexPath> {
        if (old.section < 0 || size_t(old.section) >= sectionMap.size() || !sectionMap[size_t(old.section)])
            return std::nullopt;
        if (std::binary_search(deletes.begin(), deletes.end(), old)) return std::nullopt;
        int64_t row = old.row;
        for (auto& d : deletes)
            if (d.section == old.section && d.row < old.row) --row;
        IndexPath ip{*sectionMap[size_t(old.section)], row};
        for (auto& i : inserts)
            if (i.section == ip.section && i.row <= ip.row) ++ip.row;
        return ip;
    };

    // The counts the data source must now answer.
    auto ds = dataSource();
    // The new section count must equal the old count minus deletions plus insertions.
    int64_t newCount = ds ? ds->numberOfSections(*this) : 0;
    bool consistent =
        newCount == int64_t(sections_.size()) - int64_t(sectionDeletes.size()) + int64_t(sectionInserts.size());
    // Expected row counts start from each surviving section's old count, lose deleted rows and
    // gain inserted ones. Rows of newly inserted sections are not checked.
    std::vector<int64_t> expected(size_t(std::max<int64_t>(0, newCount)), 0);
    if (consistent) {
        for (size_t s = 0; s < sections_.size(); ++s)
            if (sectionMap[s] && *sectionMap[s] < newCount)
                expected[size_t(*sectionMap[s])] = int64_t(sections_[s].rowHeights.size());
        for (auto& d : deletes) {
            // A delete naming a row that does not exist makes the whole batch inconsistent.
            if (d.section < 0 || size_t(d.section) >= sectionMap.size() || !validIndexPath(d)) {
                consistent = false;
                break;
            }
            if (auto ns = sectionMap[size_t(d.section)]) --expected[size_t(*ns)];
        }
        for (auto& i : inserts) {
            if (i.section < 0 || i.section >= newCount || sectionInserts.count(i.section)) continue;
            ++expected[size_t(i.section)];
        }
        for (int64_t s = 0; consistent && s < newCount; ++s) {
            int64_t actual = ds->numberOfRows(*this, s);
            if (sectionInserts.count(s)) continue;
            if (actual != expected[size_t(s)]) consistent = false;
        }
    }
    // On any mismatch it logs and falls back to a full reload instead of remapping.
    if (!consistent) {
        platform::logFormat(platform::LogLevel::Error,
                            "table view: row updates do not match the data source's counts; reloading");
        reloadData();
        return;
    }

    // Carry the selection and the cells on show over to their new rows.
    std::set<IndexPath> selected;
    // Selected rows move to their new paths; deleted ones drop out.
    for (auto& ip : selected_)
        if (auto n = mapRow(ip)) selected.insert(*n);
    selected_ = std::move(selected);
    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible;
    // Cells of deleted or reloaded rows are recycled. The others are rekeyed by their new paths
    // and reframed on the next layout.
    for (auto& [ip, cell] : visible_) {
        auto n = mapRow(ip);
        bool reloaded = std::find(reloads.begin(), reloads.end(), ip) != reloads.end();
        if (n && !reloaded)
            visible[*n] = cell;
        else
            recycle(ip, cell);
    }
    visible_ = std::move(visible);
    computeGeometry();
    // The offset stays within the new content.
    Point hi = maximumContentOffset(), lo = minimumContentOffset();
    Point p = contentOffset();
    // The offset is clamped into the new content range, but not while the user is dragging.
    if (!isDragging()) setContentOffset({std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)});
    setNeedsLayout();
}

// ---- editing ----

TableViewCellEditingStyle TableView::editingStyle(IndexPath ip) {
    // None when there is no data source or the row is not editable; the delegate may choose a
    // style, and Delete is the default.
    auto ds = dataSource();
    if (!ds || !ds->canEditRow(*this, ip)) return TableViewCellEditingStyle::None;
    if (auto dl = delegate())
        if (auto s = dl->editingStyleForRow(*this, ip)) return *s;
    return TableViewCellEditingStyle::Delete;
}

// Only visible cells change here; cells made later take editing_ in updateVisibleCells.
void TableView::setEditing(bool editing, bool animated) {
    editing_ = editing;
    hideDeleteConfirmation();
    for (auto& [ip, c] : visible_) {
        c->setEditing(editing, animated);
        configureEditing(ip, *c);
    }
    if (!editing) {
        // Leaving editing drops the selections made while editing.
        if (!allowsSelection_) selected_.clear();
    }
    setNeedsLayout();
}

// The row's cell may have scrolled away; the confirming row is cleared either way.
void TableView::hideDeleteConfirmation() {
    if (!confirmingRow_) return;
    if (auto it = visible_.find(*confirmingRow_); it != visible_.end()) it->second->hideDeleteConfirmation();
    confirmingRow_.reset();
}

// ---- selection ----

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
    // With several selections this gives the first in the set's order.
    if (selected_.empty()) return std::nullopt;
    return *selected_.begin();
}

std::vector<IndexPath> TableView::indexPathsForSelectedRows() const { return {selected_.begin(), selected_.end()}; }

// Passing nothing clears the selection; in single-selection mode other rows are deselected first.
// No delegate calls are made.
void TableView::selectRow(std::optional<IndexPath> ip, bool animated, TableViewScrollPosition position) {
    ensureGeometry();
    bool multi = editing_ ? multipleEditing_ : multiple_;
    if (!ip || !multi) {
        for (auto& s : std::vector<IndexPath>(selected_.begin(), selected_.end())) deselectRow(s, false);
    }
    if (!ip || !validIndexPath(*ip)) return;
    selected_.insert(*ip);
    if (auto it = visible_.find(*ip); it != visible_.end()) it->second->setSelected(true, animated);
    if (position != TableViewScrollPosition::None) scrollToRow(*ip, position, animated);
}

void TableView::deselectRow(IndexPath ip, bool animated) {
    selected_.erase(ip);
    if (auto it = visible_.find(ip); it != visible_.end()) it->second->setSelected(false, animated);
}

// A tap on a row. In multi-select mode, tapping a selected row asks to deselect it. Otherwise
// willSelectRow may redirect or cancel the selection, and in single mode each other selected row
// is deselected through the delegate, which may redirect or cancel each one.
void TableView::userSelect(IndexPath ip) {
    auto keep = weak_from_this().lock();
    if (!(editing_ ? allowsSelectionEditing_ || multipleEditing_ : allowsSelection_)) return;
    auto dl = delegate();
    bool multi = editing_ ? multipleEditing_ : multiple_;
    if (multi && selected_.count(ip)) {
        auto target = dl ? dl->willDeselectRow(*this, ip) : std::optional<IndexPath>(ip);
        if (!target) return;
        deselectRow(*target, false);
        if (dl) dl->didDeselectRow(*this, *target);
        return;
    }
    auto target = dl ? dl->willSelectRow(*this, ip) : std::optional<IndexPath>(ip);
    if (!target || !validIndexPath(*target)) return;
    if (!multi) {
        for (auto& old : std::vector<IndexPath>(selected_.begin(), selected_.end())) {
            if (old == *target) continue;
            auto o = dl ? dl->willDeselectRow(*this, old) : std::optional<IndexPath>(old);
            if (!o) continue;
            deselectRow(*o, false);
            if (dl) dl->didDeselectRow(*this, *o);
        }
    }
    selected_.insert(*target);
    if (auto it = visible_.find(*target); it != visible_.end()) it->second->setSelected(true, false);
    if (dl) dl->didSelectRow(*this, *target);
}

// Top, Middle and Bottom align the row with that part of the bounds; None scrolls only as far as
// needed. For example, a row from 500 to 544 with offset 100 and height 400 moves the offset to
// 144. The result is clamped to the content range.
void TableView::scrollToRow(IndexPath ip, TableViewScrollPosition position, bool animated) {
    ensureGeometry();
    if (!validIndexPath(ip)) return;
    Rect r = rectForRow(ip);
    double h = bounds().height();
    double y = contentOffset().y;
    switch (position) {
        case TableViewScrollPosition::Top:
            y = r.minY();
            break;
        case TableViewScrollPosition::Middle:
            y = r.midY() - h / 2;
            break;
        case TableViewScrollPosition::Bottom:
            y = r.maxY() - h;
            break;
        case TableViewScrollPosition::None:
            if (r.minY() < y)
                y = r.minY();
            else if (r.maxY() > y + h)
                y = r.maxY() - h;
            break;
    }
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    setContentOffset({contentOffset().x, std::clamp(y, lo.y, hi.y)}, animated);
}

// ---- touches ----

void TableView::touchesBegan(const Touch& touch) {
    Point p = touch.locationIn(this);
    // The start is kept in window coordinates, so swipe distance does not depend on scrolling.
    swipeStart_ = touch.locationInWindow;
    swipeRow_ = indexPathForRowAtPoint(p);
    if (confirmingRow_) {
        // A touch anywhere else puts the delete confirmation away and does nothing more.
        hideDeleteConfirmation();
        swipeRow_.reset();
        highlighted_.reset();
        return;
    }
    highlighted_ = swipeRow_;
    if (highlighted_) {
        auto dl = delegate();
        // The delegate may refuse the highlight, in which case nothing is highlighted.
        if (dl && !dl->shouldHighlightRow(*this, *highlighted_))
            highlighted_.reset();
        else if (auto it = visible_.find(*highlighted_); it != visible_.end())
            it->second->setHighlighted(true, false);
    }
}

void TableView::touchesEnded(const Touch& touch) {
    auto row = highlighted_;
    touchesCancelled(touch);
    // A row is selected only if the touch lifts over the same row it highlighted.
    if (row && indexPathForRowAtPoint(touch.locationIn(this)) == row) userSelect(*row);
}

void TableView::touchesCancelled(const Touch&) {
    if (highlighted_)
        if (auto it = visible_.find(*highlighted_); it != visible_.end()) it->second->setHighlighted(false, false);
    highlighted_.reset();
}

// A mainly horizontal leftward drag on a deletable row, outside editing mode, claims the drag for
// a swipe. Any other drag goes to the scroll view. editingStyle is not const, hence the
// const_cast.
bool TableView::canDrag(Point delta) const {
    bool leftSwipe = std::fabs(delta.x) > std::fabs(delta.y) && delta.x < 0;
    if (leftSwipe && !editing_ && swipeRow_ && validIndexPath(*swipeRow_)) {
        auto ds = dataSource();
        auto self = const_cast<TableView*>(this);
        if (ds && ds->respondsToCommitEditingStyle() &&
            self->editingStyle(*swipeRow_) == TableViewCellEditingStyle::Delete) {
            swiping_ = true;
            return true;
        }
    }
    swiping_ = false;
    return ScrollView::canDrag(delta);
}

void TableView::dragBegan(const Touch& touch) {
    // Dropping the highlight keeps a drag from selecting a row when it ends.
    if (highlighted_) touchesCancelled(touch);
    if (!swiping_) ScrollView::dragBegan(touch);
}

void TableView::dragMoved(const Touch& touch) {
    if (!swiping_) ScrollView::dragMoved(touch);
}

void TableView::dragEnded(const Touch& touch) {
    if (!swiping_) {
        ScrollView::dragEnded(touch);
        return;
    }
    swiping_ = false;
    // The swipe must travel at least 30 points left; for example, from 300 to 260 (-40) it shows
    // the confirmation, while from 300 to 280 (-20) it does nothing.
    if (touch.locationInWindow.x - swipeStart_.x > -kSwipeToDelete || !swipeRow_) return;
    showDeleteConfirmation(*swipeRow_);
}

// Works only for a row on show, and replaces any confirmation already open. The title comes from
// the delegate, else a fixed default.
void TableView::showDeleteConfirmation(IndexPath ip) {
    auto it = visible_.find(ip);
    if (it == visible_.end()) return;
    hideDeleteConfirmation();
    auto cell = it->second;
    auto dl = delegate();
    std::string title = (dl ? dl->titleForDeleteConfirmation(*this, ip) : std::nullopt).value_or("删除");
    std::weak_ptr<TableView> weakTable = std::static_pointer_cast<TableView>(self());
    std::weak_ptr<TableViewCell> weakCell = cell;
    cell->showDeleteConfirmation(title, [weakTable, weakCell] {
        auto table = weakTable.lock();
        auto c = weakCell.lock();
        if (!table || !c) return;
        // The index path is looked up when the button is tapped, since batch updates may have
        // moved the cell to another row.
        auto at = table->indexPathForCell(c.get());
        table->hideDeleteConfirmation();
        auto ds = table->dataSource();
        if (at && ds) ds->commitEditingStyle(*table, TableViewCellEditingStyle::Delete, *at);
    });
    confirmingRow_ = ip;
}

// A cell gets an editing control only in editing mode, when the data source can commit edits and
// the row's style is Delete; otherwise any control is removed.
void TableView::configureEditing(IndexPath ip, TableViewCell& cell) {
    auto ds = dataSource();
    bool control =
        editing_ && ds && ds->respondsToCommitEditingStyle() && editingStyle(ip) == TableViewCellEditingStyle::Delete;
    if (!control) {
        if (cell.editingControl()) cell.setEditingControl(nullptr);
        return;
    }
    // An existing control is kept; its handler finds the cell's row at tap time.
    if (cell.editingControl()) return;
    std::weak_ptr<TableView> weakTable = std::static_pointer_cast<TableView>(self());
    std::weak_ptr<TableViewCell> weakCell = std::static_pointer_cast<TableViewCell>(cell.self());
    cell.setEditingControl([weakTable, weakCell] {
        auto table = weakTable.lock();
        auto c = weakCell.lock();
        if (!table || !c) return;
        if (auto at = table->indexPathForCell(c.get())) table->showDeleteConfirmation(*at);
    });
}

}  // namespace ui
