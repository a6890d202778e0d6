/*
 * Builds a search bar from a background view, a text field and an optional cancel button, and a
 * display controller that lays a results table over a contents screen. The bar becomes the field's
 * delegate and editing-changed target in wire, which runs once, after shared ownership of the bar
 * exists. It hands field events to its own delegate and, for begin-editing, text changes and
 * cancel, afterwards to the display controller it holds in display_. The controller turns active
 * when editing begins and shows its table only while active with non-empty text. Cancel ends the
 * search, which clears the text and the focus.
 */
#include "platform/ui/Search.h"

#include "platform/ui/ViewController.h"

namespace ui {

// ---- SearchBar ----

SearchBar::SearchBar(const Rect& frame) : View(frame) {
    // The background fills the bar and stretches with it.
    background_ = std::make_shared<SearchBarBackground>(bounds());
    background_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    background_->setBackgroundColor(Color::gray(0.79));
    addSubview(background_);
    // The field is inset by 8 on every side; max with 0 keeps a bar smaller than 16 from giving
    // the field a negative size.
    field_ = std::make_shared<SearchBarTextField>(
        Rect{8, 8, std::max(0.0, frame.width() - 16), std::max(0.0, frame.height() - 16)});
    field_->setBorderStyle(TextBorderStyle::RoundedRect);
    field_->setReturnKeyType(ReturnKeyType::Search);
    field_->setAutoresizingMask(FlexibleWidth);
    addSubview(field_);
}

void SearchBar::wire() {
    // weak_from_this().lock() is empty while no shared_ptr owns the bar, as in the constructor. In
    // that case the function returns without setting wired_, so the next call from
    // didMoveToWindow, setText or becomeFirstResponder tries again.
    if (wired_) return;
    auto self = std::static_pointer_cast<SearchBar>(weak_from_this().lock());
    if (!self) return;
    wired_ = true;
    field_->setDelegate(std::static_pointer_cast<TextFieldDelegate>(self));
    std::weak_ptr<SearchBar> weak = self;
    // The target and the closure hold the bar only weakly, so the field keeps no strong reference
    // back to it.
    field_->addTarget(
        std::weak_ptr<void>(self),
        [weak](Control&) {
            if (auto bar = weak.lock()) bar->fieldChanged();
        },
        EditingChanged);
}

void SearchBar::didMoveToWindow() { wire(); }

std::string SearchBar::text() const { return field_->text(); }

void SearchBar::setText(const std::string& text) {
    wire();
    field_->setText(text);
}

void SearchBar::setPlaceholder(const std::string& p) {
    placeholder_ = p;
    field_->setPlaceholder(p);
}

KeyboardType SearchBar::keyboardType() const { return field_->keyboardType(); }
void SearchBar::setKeyboardType(KeyboardType k) { field_->setKeyboardType(k); }

void SearchBar::setShowsCancelButton(bool show, bool) {
    showsCancel_ = show;
    // The button exists only while shown; hiding destroys it, so cancelButton() is null then.
    if (show && !cancel_) {
        cancel_ = Button::withType(ButtonType::System);
        cancel_->setTitle("取消");
        std::weak_ptr<View> weak = self();
        cancel_->addTarget(
            std::weak_ptr<void>(self()),
            [weak](Control&) {
                if (auto bar = std::static_pointer_cast<SearchBar>(weak.lock())) bar->cancelTapped();
            },
            TouchUpInside);
        addSubview(cancel_);
    } else if (!show && cancel_) {
        cancel_->removeFromSuperview();
        cancel_.reset();
    }
    setNeedsLayout();
}

void SearchBar::layoutSubviews() {
    if (field_->superview().get() != this) return;  // a subclass took the field over
    // The cancel button takes a strip 70 wide on the right, and the field keeps its left margin on
    // both sides. A 320-wide bar with the field at x 8 and cancel shown gives the field 320 - 16 -
    // 70 = 234.
    double right = cancel_ ? 70 : 0;
    if (cancel_) cancel_->setFrame({bounds().width() - right, 0, right, bounds().height()});
    Rect f = field_->frame();
    field_->setFrame({f.x(), f.y(), std::max(0.0, bounds().width() - f.x() * 2 - right), f.height()});
}

bool SearchBar::becomeFirstResponder() {
    wire();
    return field_->becomeFirstResponder();
}

bool SearchBar::resignFirstResponder() { return field_->resignFirstResponder(); }

bool SearchBar::textFieldShouldBeginEditing(TextField&) {
    auto d = delegate();
    // With no delegate, editing may begin.
    return !d || d->searchBarShouldBeginEditing(*this);
}

void SearchBar::textFieldDidBeginEditing(TextField&) {
    // Holds the bar alive while the delegate and the controller run, in case one of them drops its
    // last owner.
    auto keep = weak_from_this().lock();
    if (auto d = delegate()) d->searchBarTextDidBeginEditing(*this);
    if (auto s = display_.lock()) s->barDidBeginEditing();
}

bool SearchBar::textFieldShouldEndEditing(TextField&) {
    auto d = delegate();
    return !d || d->searchBarShouldEndEditing(*this);
}

void SearchBar::textFieldDidEndEditing(TextField&) {
    if (auto d = delegate()) d->searchBarTextDidEndEditing(*this);
}

bool SearchBar::shouldChangeCharacters(TextField&, TextRange range, const std::string& text) {
    auto d = delegate();
    return !d || d->shouldChangeTextInRange(*this, range, text);
}

bool SearchBar::textFieldShouldReturn(TextField&) {
    if (auto d = delegate()) d->searchButtonClicked(*this);
    return true;
}

void SearchBar::fieldChanged() {
    auto keep = weak_from_this().lock();
    std::string t = text();
    if (auto d = delegate()) d->textDidChange(*this, t);
    if (auto s = display_.lock()) s->barTextDidChange(t);
}

void SearchBar::cancelTapped() {
    auto keep = weak_from_this().lock();
    if (auto d = delegate()) d->cancelButtonClicked(*this);
    if (auto s = display_.lock()) s->barCancelled();
}

// ---- SearchDisplayController ----

SearchDisplayController::SearchDisplayController(std::shared_ptr<SearchBar> searchBar,
                                                 std::weak_ptr<ViewController> contents)
    : bar_(std::move(searchBar)), contents_(std::move(contents)) {}

SearchDisplayController::~SearchDisplayController() {
    // Takes the results table off whatever host screen it was laid on.
    if (results_) results_->removeFromSuperview();
}

std::shared_ptr<TableView> SearchDisplayController::searchResultsTableView() {
    // The controller registers itself with the bar only when the bar has none. setDelegate calls
    // this too, so registration also happens there.
    if (bar_ && bar_->display_.expired()) bar_->display_ = weak_from_this();
    if (!results_) results_ = std::make_shared<TableView>();
    return results_;
}

void SearchDisplayController::setSearchResultsDataSource(std::weak_ptr<TableViewDataSource> d) {
    searchResultsTableView()->setDataSource(std::move(d));
}

void SearchDisplayController::setSearchResultsDelegate(std::weak_ptr<TableViewDelegate> d) {
    searchResultsTableView()->setDelegate(std::move(d));
}

void SearchDisplayController::setActive(bool active, bool) {
    // A repeated state does nothing, so each will/did pair fires once per change; keep holds the
    // controller alive through the delegate calls.
    if (active == active_) return;
    auto keep = shared_from_this();
    auto d = delegate_.lock();
    if (active) {
        if (d) d->willBeginSearch(*this);
        active_ = true;
        bar_->setShowsCancelButton(true, true);
        updateResultsTable();
        if (d) d->didBeginSearch(*this);
    } else {
        if (d) d->willEndSearch(*this);
        active_ = false;
        // The text is cleared before updateResultsTable, so the table is taken down.
        bar_->setText("");
        bar_->resignFirstResponder();
        bar_->setShowsCancelButton(false, true);
        updateResultsTable();
        if (d) d->didEndSearch(*this);
    }
}

bool SearchDisplayController::isShowingResults() const { return results_ && results_->superview() != nullptr; }

void SearchDisplayController::updateResultsTable() {
    auto table = searchResultsTableView();
    auto contents = contents_.lock();
    // The table shows only while active, with non-empty text and a live contents controller.
    bool show = active_ && !bar_->text().empty() && contents;
    if (!show) {
        table->removeFromSuperview();
        return;
    }
    auto host = contents->view();
    // The table sits directly below the bar's bottom edge in host coordinates and fills the rest
    // of the host: a bar bottom of 64 in a host 480 tall gives a table 416 tall.
    Rect barFrame = bar_->convertRect(bar_->bounds(), host.get());
    double top = barFrame.maxY();
    table->setFrame({0, top, host->bounds().width(), host->bounds().height() - top});
    // Only a newly added table reloads here; later text changes reload in barTextDidChange.
    if (table->superview() != host) {
        host->addSubview(table);
        table->reloadData();
    }
}

void SearchDisplayController::barDidBeginEditing() { setActive(true, true); }

void SearchDisplayController::barTextDidChange(const std::string& text) {
    auto keep = shared_from_this();
    // A table that updateResultsTable has just added has already reloaded, so the extra reload
    // runs only if it was already on show before this change.
    bool wasShown = isShowingResults();
    updateResultsTable();
    auto d = delegate_.lock();
    if ((!d || d->shouldReloadTableForSearchString(*this, text)) && isShowingResults() && wasShown)
        results_->reloadData();
}

void SearchDisplayController::barCancelled() { setActive(false, true); }

}  // namespace ui
