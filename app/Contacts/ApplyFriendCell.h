#pragma once
// The row of one pending application: picture, title, reason, and accept and reject buttons.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/TableViewCell.h"

namespace ui {
class Button;
class ImageView;
class Label;
}  // namespace ui

class ApplyFriendCellDelegate {
public:
    virtual ~ApplyFriendCellDelegate() = default;
    virtual void applyCellAddFriendAtIndexPath(const ui::IndexPath& indexPath) = 0;
    virtual void applyCellRefuseFriendAtIndexPath(const ui::IndexPath& indexPath) = 0;
};

class ApplyFriendCell : public ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "ApplyFriendCell";

    explicit ApplyFriendCell(const std::string& reuseIdentifier = kIdentifier);

    // 60 for a missing or empty reason or one that fits one line; else its height plus 40.
    static double heightWithContent(const std::optional<std::string>& content);

    void layoutSubviews() override;
    // The buttons' actions: the delegate is told the cell's row.
    void addFriend();
    void refuseFriend();

    std::shared_ptr<ApplyFriendCellDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ApplyFriendCellDelegate> d) { delegate_ = std::move(d); }
    const std::optional<ui::IndexPath>& indexPath() const { return indexPath_; }
    void setIndexPath(std::optional<ui::IndexPath> ip) { indexPath_ = ip; }
    const std::shared_ptr<ui::ImageView>& headerImageView() const { return headerImageView_; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::Label>& contentLabel() const { return contentLabel_; }
    const std::shared_ptr<ui::Button>& addButton() const { return addButton_; }
    const std::shared_ptr<ui::Button>& refuseButton() const { return refuseButton_; }
    const std::shared_ptr<ui::View>& bottomLineView() const { return bottomLineView_; }

private:
    std::weak_ptr<ApplyFriendCellDelegate> delegate_;
    std::optional<ui::IndexPath> indexPath_;
    std::shared_ptr<ui::ImageView> headerImageView_;
    std::shared_ptr<ui::Label> titleLabel_, contentLabel_;
    std::shared_ptr<ui::Button> addButton_, refuseButton_;
    std::shared_ptr<ui::View> bottomLineView_;
};
