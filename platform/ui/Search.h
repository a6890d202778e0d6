#pragma once
// The search bar and the search display controller that lays a results table over a screen.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/TableView.h"
#include "platform/ui/TextInput.h"

namespace ui {

class SearchBar;
class SearchDisplayController;
class ViewController;

class SearchBarDelegate {
public:
    virtual ~SearchBarDelegate() = default;
    virtual bool searchBarShouldBeginEditing(SearchBar&) { return true; }
    virtual void searchBarTextDidBeginEditing(SearchBar&) {}
    virtual bool searchBarShouldEndEditing(SearchBar&) { return true; }
    virtual void searchBarTextDidEndEditing(SearchBar&) {}
    virtual void textDidChange(SearchBar&, const std::string& /*searchText*/) {}
    virtual bool shouldChangeTextInRange(SearchBar&, TextRange, const std::string&) { return true; }
    virtual void searchButtonClicked(SearchBar&) {}
    virtual void cancelButtonClicked(SearchBar&) {}
};

// The bar's own parts, told apart by class: its background and its text field.
class SearchBarBackground : public View {
public:
    using View::View;
};
class SearchBarTextField : public TextField {
public:
    using TextField::TextField;
};

class SearchBar : public View, public TextFieldDelegate {
public:
    explicit SearchBar(const Rect& frame = {0, 0, 320, 44});

    std::string text() const;
    void setText(const std::string& text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(const std::string& p);
    void setDelegate(std::weak_ptr<SearchBarDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<SearchBarDelegate> delegate() const { return delegate_.lock(); }
    bool showsCancelButton() const { return showsCancel_; }
    void setShowsCancelButton(bool show, bool animated = false);
    std::optional<Color> barTintColor() const { return barTint_; }
    void setBarTintColor(std::optional<Color> c) { barTint_ = c; }
    std::optional<Color> tintColor() const { return tint_; }
    void setTintColor(std::optional<Color> c) { tint_ = c; }
    std::shared_ptr<Image> backgroundImage() const { return backgroundImage_; }
    void setBackgroundImage(std::shared_ptr<Image> i) { backgroundImage_ = std::move(i); }
    KeyboardType keyboardType() const;
    void setKeyboardType(KeyboardType k);

    // Its parts (the cancel button only while shown). Subclasses may restyle or remove them.
    std::shared_ptr<SearchBarTextField> searchField() const { return field_; }
    std::shared_ptr<SearchBarBackground> backgroundView() const { return background_; }
    std::shared_ptr<Button> cancelButton() const { return cancel_; }

    // Focus goes to (and comes from) the text field.
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool isEditing() const { return field_->isFirstResponder(); }
    void layoutSubviews() override;
    void didMoveToWindow() override;

    // The text field's events.
    bool textFieldShouldBeginEditing(TextField&) override;
    void textFieldDidBeginEditing(TextField&) override;
    bool textFieldShouldEndEditing(TextField&) override;
    void textFieldDidEndEditing(TextField&) override;
    bool shouldChangeCharacters(TextField&, TextRange, const std::string&) override;
    bool textFieldShouldReturn(TextField&) override;

private:
    friend class SearchDisplayController;
    void wire();
    void fieldChanged();
    void cancelTapped();
    std::shared_ptr<SearchBarTextField> field_;
    std::shared_ptr<SearchBarBackground> background_;
    std::shared_ptr<Button> cancel_;
    std::string placeholder_;
    std::weak_ptr<SearchBarDelegate> delegate_;
    std::weak_ptr<SearchDisplayController> display_;
    bool showsCancel_ = false, wired_ = false;
    std::optional<Color> barTint_, tint_;
    std::shared_ptr<Image> backgroundImage_;
};

class SearchDisplayController;

class SearchDisplayDelegate {
public:
    virtual ~SearchDisplayDelegate() = default;
    virtual void willBeginSearch(SearchDisplayController&) {}
    virtual void didBeginSearch(SearchDisplayController&) {}
    virtual void willEndSearch(SearchDisplayController&) {}
    virtual void didEndSearch(SearchDisplayController&) {}
    // Whether the results table reloads after the search text changed.
    virtual bool shouldReloadTableForSearchString(SearchDisplayController&, const std::string&) { return true; }
};

// Activated by the search bar's editing: lays its results table over the contents screen while
// the search text is not empty; the cancel button ends the search.
class SearchDisplayController : public std::enable_shared_from_this<SearchDisplayController> {
public:
    SearchDisplayController(std::shared_ptr<SearchBar> searchBar, std::weak_ptr<ViewController> contents);
    virtual ~SearchDisplayController();

    std::shared_ptr<SearchBar> searchBar() const { return bar_; }
    std::shared_ptr<ViewController> searchContentsController() const { return contents_.lock(); }
    std::shared_ptr<TableView> searchResultsTableView();
    void setSearchResultsDataSource(std::weak_ptr<TableViewDataSource> d);
    void setSearchResultsDelegate(std::weak_ptr<TableViewDelegate> d);
    void setDelegate(std::weak_ptr<SearchDisplayDelegate> d) {
        delegate_ = std::move(d);
        searchResultsTableView();
    }
    const std::string& searchResultsTitle() const { return resultsTitle_; }
    void setSearchResultsTitle(const std::string& t) { resultsTitle_ = t; }
    bool isActive() const { return active_; }
    void setActive(bool active, bool animated);
    // Whether the results table is on show.
    bool isShowingResults() const;

private:
    friend class SearchBar;
    // The bar tells its display controller of its events after its delegate.
    void barDidBeginEditing();
    void barTextDidChange(const std::string& text);
    void barCancelled();

    void updateResultsTable();
    std::shared_ptr<SearchBar> bar_;
    std::weak_ptr<ViewController> contents_;
    std::shared_ptr<TableView> results_;
    std::weak_ptr<SearchDisplayDelegate> delegate_;
    std::string resultsTitle_;
    bool active_ = false;
};

}  // namespace ui
