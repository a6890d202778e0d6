#pragma once
// The users banned from one group, as a grid of member tiles, five to a row. A long press on the
// grid shows the tiles' delete badges (none on the own tile); a badge takes that user off the
// list; a tap elsewhere ends the editing. Going back after any unban posts "GroupBansChanged".
#include <memory>

#include "app/Views/BaseViewController.h"

class NBGroup;

namespace ui {
class GestureRecognizer;
class LongPressGestureRecognizer;
class ScrollView;
}  // namespace ui

class GroupBansViewController : public BaseViewController {
public:
    static constexpr double kTileSize = 60;
    static constexpr int kColumns = 5;

    explicit GroupBansViewController(std::shared_ptr<NBGroup> group);

    void viewDidLoad() override;

    void back();
    void longPressAction(ui::GestureRecognizer& recognizer);
    void tapView(ui::GestureRecognizer& recognizer);
    // Every tile but the own one takes the flag.
    void setScrollViewEditing(bool editing);
    // Draws the banned names the group holds, or fetches them first.
    void fetchGroupBans();
    void refreshScrollView();

    bool isEditing() const { return isEditing_; }
    bool isUpdate() const { return isUpdate_; }
    const std::shared_ptr<NBGroup>& group() const { return group_; }
    const std::shared_ptr<ui::ScrollView>& scrollView();
    const std::shared_ptr<ui::LongPressGestureRecognizer>& longPress() const { return longPress_; }

private:
    void unban(int64_t index);

    bool isEditing_ = false;
    bool isUpdate_ = false;
    bool liftEndingPress_ = false;
    std::shared_ptr<NBGroup> group_;
    std::shared_ptr<ui::ScrollView> scrollView_;
    std::shared_ptr<ui::LongPressGestureRecognizer> longPress_;
};
