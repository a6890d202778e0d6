#pragma once
// How the user receives one group's messages: whether its pushes prompt, and, for anyone but the
// owner, whether its messages are blocked. The owner's push switch applies at once; a member's
// switches apply on "save". While an operation started here is outstanding "save" does nothing,
// and the progress panel stays until the last one has ended.
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/ui/TableViewController.h"

class NBGroup;

namespace ui {
class Switch;
}

class GroupSettingViewController : public ui::TableViewController {
public:
    static constexpr double kRowHeight = 50;

    explicit GroupSettingViewController(std::shared_ptr<NBGroup> group);

    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;

    void pushSwitchChanged();
    void blockSwitchChanged();
    void saveAction();
    // Ignores (YES) or stops ignoring the group's pushes.
    void isIgnoreGroup(bool ignore);
    void back();

    const std::shared_ptr<NBGroup>& group() const { return group_; }
    bool isOwner() const { return isOwner_; }
    const std::shared_ptr<ui::Switch>& pushSwitch() const { return pushSwitch_; }
    const std::shared_ptr<ui::Switch>& blockSwitch() const { return blockSwitch_; }
    // Operations started here that have not ended yet.
    int pendingOperations() const { return pendingOperations_; }

    int64_t numberOfRows(ui::TableView&, int64_t) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath indexPath) override;
    std::optional<double> heightForRow(ui::TableView&, ui::IndexPath) override { return kRowHeight; }
    void didSelectRow(ui::TableView& table, ui::IndexPath indexPath) override;

private:
    // The panel goes up with the first outstanding operation and down with the last.
    void operationStarted();
    void operationEnded(bool failed);

    std::shared_ptr<NBGroup> group_;
    bool isOwner_ = false;
    std::shared_ptr<ui::Switch> pushSwitch_;
    std::shared_ptr<ui::Switch> blockSwitch_;
    int pendingOperations_ = 0;
};
