/*
 * Declares the cell that TableView places in its rows. The content view exists from construction,
 * while the labels and the image view appear only on first access. Selection, highlight and
 * editing are virtual, so a subclass can react to them. The delete confirmation and the editing
 * control are private, and TableView reaches them as a friend.
 */
#pragma once
// Table rows: default, value-1, value-2 and subtitle styles, accessories, selection and editing.
#include <memory>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace ui {

// Only held through shared_ptr here, so a declaration is enough.
class Button;

enum class TableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class TableViewCellAccessory { None, DisclosureIndicator, DetailDisclosureButton, Checkmark, DetailButton };
enum class TableViewCellSelectionStyle { None, Blue, Gray, Default };
// MultiSelect (Delete and Insert together) marks rows for selection while editing.
enum class TableViewCellEditingStyle { None = 0, Delete = 1, Insert = 2, MultiSelect = 3 };

class TableViewCell : public View {
public:
    // A cell made without an identifier has an empty reuse identifier.
    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default, std::string reuseIdentifier = "");

    TableViewCellStyle style() const { return style_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    // Never null: it is created in the constructor.
    std::shared_ptr<View> contentView() const { return contentView_; }
    std::shared_ptr<Label> textLabel();
    // Null for the default style.
    std::shared_ptr<Label> detailTextLabel();
    std::shared_ptr<ImageView> imageView();

    TableViewCellAccessory accessoryType() const { return accessory_; }
    // Only the layout changes. An accessory view, when set, decides the reserved width instead.
    void setAccessoryType(TableViewCellAccessory a) {
        accessory_ = a;
        setNeedsLayout();
    }
    std::shared_ptr<View> accessoryView() const { return accessoryView_; }
    void setAccessoryView(std::shared_ptr<View> v);
    TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(TableViewCellSelectionStyle s) { selectionStyle_ = s; }
    std::shared_ptr<View> backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> v);
    std::shared_ptr<View> selectedBackgroundView() const { return selectedBackgroundView_; }
    // Only stored; nothing in the cell lays it out or shows it.
    void setSelectedBackgroundView(std::shared_ptr<View> v) { selectedBackgroundView_ = std::move(v); }
    EdgeInsets separatorInset() const { return separatorInset_; }
    void setSeparatorInset(EdgeInsets i) { separatorInset_ = i; }

    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated);
    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated);
    // The delete confirmation button of a swipe, while it shows.
    std::shared_ptr<Button> deleteConfirmationButton() const { return deleteButton_; }
    // The delete control at the left of a deletable row while the table is editing.
    std::shared_ptr<Button> editingControl() const { return editingControl_; }

    // Called when a cell is handed out again; the default keeps all content as it was.
    virtual void prepareForReuse() {}
    void layoutSubviews() override;

private:
    friend class TableView;
    void showDeleteConfirmation(const std::string& title, std::function<void()> commit);
    void hideDeleteConfirmation();
    void setEditingControl(std::function<void()> onTap);  // null removes it

    TableViewCellStyle style_;
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_, accessoryView_, backgroundView_, selectedBackgroundView_;
    std::shared_ptr<Label> textLabel_, detailTextLabel_;
    std::shared_ptr<ImageView> imageView_;
    std::shared_ptr<Button> deleteButton_, editingControl_;
    TableViewCellAccessory accessory_ = TableViewCellAccessory::None;
    TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Default;
    // The 15-point left inset matches the 15-point margin that layoutSubviews gives the text.
    EdgeInsets separatorInset_{0, 15, 0, 0};
    bool selected_ = false, highlighted_ = false, editing_ = false;
};

}  // namespace ui
