#pragma once
// The list cell of the contact, group and search lists: a small head picture, the text beside it,
// a hairline at the bottom and a long press reported with the cell's row.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/TableViewCell.h"

class BaseTableCellDelegate {
public:
    virtual ~BaseTableCellDelegate() = default;
    virtual void cellImageViewLongPressAtIndexPath(const ui::IndexPath& indexPath) = 0;
};

class BaseTableViewCell : public ui::TableViewCell {
public:
    BaseTableViewCell(ui::TableViewCellStyle style, const std::string& reuseIdentifier);

    void layoutSubviews() override;
    // Reports the row once, when a long press begins.
    void headerLongPress(ui::GestureRecognizer& recognizer);

    std::shared_ptr<BaseTableCellDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<BaseTableCellDelegate> d) { delegate_ = std::move(d); }
    const std::optional<ui::IndexPath>& indexPath() const { return indexPath_; }
    void setIndexPath(std::optional<ui::IndexPath> ip) { indexPath_ = ip; }
    std::shared_ptr<ui::View> bottomLineView() const { return bottomLineView_; }
    void setBottomLineView(std::shared_ptr<ui::View> v) { bottomLineView_ = std::move(v); }
    std::shared_ptr<ui::LongPressGestureRecognizer> headerLongPressRecognizer() const { return headerLongPress_; }

private:
    std::shared_ptr<ui::View> bottomLineView_;
    std::shared_ptr<ui::LongPressGestureRecognizer> headerLongPress_;
    std::weak_ptr<BaseTableCellDelegate> delegate_;
    std::optional<ui::IndexPath> indexPath_;
};
