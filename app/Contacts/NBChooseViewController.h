#pragma once
// A list of records in alphabetical sections whose rows the user marks, handing the marked records
// back to a delegate. The records are any objects: two blocks tell the text a record is sectioned
// by and the order inside a section, and the delegate supplies them.
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace platform {
class IndexedCollation;
}
namespace ui {
class Button;
class Control;
}  // namespace ui

class NBChooseViewController;

enum class NBComparisonResult { Ascending = -1, Same = 0, Descending = 1 };

// Every operation optional: a delegate tells which it answers.
class NBChooseViewDelegate {
public:
    using Records = std::vector<std::any>;
    virtual ~NBChooseViewDelegate() = default;

    virtual bool respondsToLoadDataSource() const { return false; }
    virtual Records viewControllerLoadDataSource(NBChooseViewController&) { return {}; }
    virtual bool respondsToDidFinishSelectedSources() const { return false; }
    virtual void viewControllerDidFinishSelectedSources(NBChooseViewController&, const Records& /*selected*/) {}
};

class NBChooseViewController : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    using Records = NBChooseViewDelegate::Records;
    using StringBlock = std::function<std::string(const std::any& record)>;
    using ComparisonBlock = std::function<NBComparisonResult(const std::any& a, const std::any& b)>;
    using ViewDidLoadBlock = std::function<void(NBChooseViewController&)>;
    using CellBlock = std::function<std::shared_ptr<ui::TableViewCell>(ui::TableView&, ui::IndexPath)>;
    using HeightBlock = std::function<double(const std::any& record)>;
    using RecordBlock = std::function<void(const std::any& record)>;

    static constexpr double kRowHeight = 50;
    static constexpr double kHeaderHeight = 22;

    explicit NBChooseViewController(std::string nibName = "");

    void viewDidLoad() override;

    // Loads the delegate's records into the sections, with a progress panel while it answers.
    virtual void loadDataSource();
    // The records placed into one list per collation title (filling `sectionTitles`), each list
    // in the comparison block's order.
    std::vector<Records> sortRecords(const Records& records);
    // The section of the text in upper case; -1 for a missing or empty text.
    int64_t sectionForString(const std::optional<std::string>& text) const;
    // The navigation button: selection mode on, or off and finished.
    void chooseAction(ui::Button& button);
    // Hands the marked records to the delegate and closes the screen.
    virtual void doneAction();

    std::shared_ptr<NBChooseViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<NBChooseViewDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<ui::TableView>& tableView();
    std::vector<Records>& dataSource() { return dataSource_; }
    const std::vector<Records>& dataSource() const { return dataSource_; }
    const platform::IndexedCollation* indexCollation() const { return indexCollation_; }
    bool mulChoice() const { return mulChoice_; }
    void setMulChoice(bool on) { mulChoice_ = on; }
    bool defaultEditing() const { return defaultEditing_; }
    void setDefaultEditing(bool on) { defaultEditing_ = on; }
    bool showAllIndex() const { return showAllIndex_; }
    void setShowAllIndex(bool on) { showAllIndex_ = on; }
    void setObjectComparisonStringBlock(StringBlock block) { objectComparisonStringBlock_ = std::move(block); }
    void setComparisonObjectSelector(ComparisonBlock block) { comparisonObjectSelector_ = std::move(block); }
    void setViewDidLoadBlock(ViewDidLoadBlock block) { viewDidLoadBlock_ = std::move(block); }
    // Stored only.
    void setLoadDataSourceBlock(std::function<void()> block) { loadDataSourceBlock_ = std::move(block); }
    void setCellForRowAtIndexPath(CellBlock block) { cellForRowAtIndexPath_ = std::move(block); }
    void setHeightForRowAtIndexPathCompletion(HeightBlock block) { heightForRow_ = std::move(block); }
    void setDidSelectRowAtIndexPathCompletion(RecordBlock block) { didSelectRow_ = std::move(block); }
    std::vector<std::string>& sectionTitles() { return sectionTitles_; }
    std::vector<ui::IndexPath>& selectedIndexPaths() { return selectedIndexPaths_; }
    const std::shared_ptr<ui::Button>& rightButton() const { return rightButton_; }

    // The table.
    int64_t numberOfSections(ui::TableView&) override { return int64_t(dataSource_.size()); }
    int64_t numberOfRows(ui::TableView&, int64_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath indexPath) override;
    bool canEditRow(ui::TableView&, ui::IndexPath) override { return true; }
    std::optional<ui::TableViewCellEditingStyle> editingStyleForRow(ui::TableView&, ui::IndexPath) override {
        return ui::TableViewCellEditingStyle::MultiSelect;
    }
    std::optional<double> heightForRow(ui::TableView&, ui::IndexPath indexPath) override;
    std::optional<double> heightForHeader(ui::TableView&, int64_t section) override;
    std::shared_ptr<ui::View> viewForHeader(ui::TableView&, int64_t section) override;
    std::vector<std::string> sectionIndexTitles(ui::TableView&) override;
    // An index entry leads to the section with its title.
    int64_t sectionForSectionIndexTitle(ui::TableView&, const std::string& title, int64_t index) override;
    void didSelectRow(ui::TableView& table, ui::IndexPath indexPath) override;
    void didDeselectRow(ui::TableView& table, ui::IndexPath indexPath) override;

protected:
    // The record of a row; null when the row is outside the sections.
    const std::any* recordAt(ui::IndexPath indexPath) const;
    bool sectionHasRows(int64_t section) const;

private:
    std::weak_ptr<NBChooseViewDelegate> delegate_;
    std::shared_ptr<ui::TableView> tableView_;
    std::vector<Records> dataSource_;
    const platform::IndexedCollation* indexCollation_ = nullptr;
    bool mulChoice_ = false, defaultEditing_ = false, showAllIndex_ = false;
    StringBlock objectComparisonStringBlock_;
    ComparisonBlock comparisonObjectSelector_;
    ViewDidLoadBlock viewDidLoadBlock_;
    std::function<void()> loadDataSourceBlock_;
    CellBlock cellForRowAtIndexPath_;
    HeightBlock heightForRow_;
    RecordBlock didSelectRow_;
    std::vector<std::string> sectionTitles_;
    std::vector<ui::IndexPath> selectedIndexPaths_;
    std::shared_ptr<ui::Button> rightButton_;
};

// The grey section header of the alphabetical lists: the title at x 10 on a 22-point band.
std::shared_ptr<ui::View> alphabeticalSectionHeader(double width, const std::string& title);
