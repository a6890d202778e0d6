/*
 * A cell starts as a white 320 by 44 view holding a content view that resizes with it. The text
 * labels and the image view are made only when first asked for, and they go inside the content
 * view. The accessory, background, delete confirmation and editing control are direct children of
 * the cell. Getters and setters only call setNeedsLayout; layoutSubviews does all the placing. The
 * editing control and the accessory take width from the left and right edges, the image takes some
 * from the content's left, and the style decides how the labels share the rest.
 */
#include "platform/ui/TableViewCell.h"

#include "platform/ui/Control.h"

namespace ui {

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect{0, 0, 320, 44}), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
    setBackgroundColor(Color::whiteColor());
    // Made from the cell's bounds, so it starts at 320 by 44 and covers the cell until
    // layoutSubviews insets it.
    contentView_ = std::make_shared<View>(bounds());
    contentView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    addSubview(contentView_);
}

std::shared_ptr<Label> TableViewCell::textLabel() {
    // Calling the getter creates the label and adds it as a subview, so even reading it changes
    // the cell.
    if (!textLabel_) {
        textLabel_ = std::make_shared<Label>();
        textLabel_->setFont(Font::systemFont(style_ == TableViewCellStyle::Subtitle ? 17 : 17));
        contentView_->addSubview(textLabel_);
        setNeedsLayout();
    }
    return textLabel_;
}

std::shared_ptr<Label> TableViewCell::detailTextLabel() {
    // The default style never gets a detail label.
    if (style_ == TableViewCellStyle::Default) return nullptr;
    if (!detailTextLabel_) {
        detailTextLabel_ = std::make_shared<Label>();
        // Subtitle: 12-point black text under the title. Value1 and Value2: 17-point gray text,
        // right-aligned only for Value1.
        detailTextLabel_->setFont(Font::systemFont(style_ == TableViewCellStyle::Subtitle ? 12 : 17));
        detailTextLabel_->setTextColor(style_ == TableViewCellStyle::Subtitle ? Color::blackColor()
                                                                              : Color::gray(0.56));
        if (style_ == TableViewCellStyle::Value1) detailTextLabel_->setTextAlignment(TextAlignment::Right);
        contentView_->addSubview(detailTextLabel_);
        setNeedsLayout();
    }
    return detailTextLabel_;
}

std::shared_ptr<ImageView> TableViewCell::imageView() {
    if (!imageView_) {
        imageView_ = std::make_shared<ImageView>();
        contentView_->addSubview(imageView_);
        setNeedsLayout();
    }
    return imageView_;
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> v) {
    // The old view is detached before it is replaced; passing null just removes it.
    if (accessoryView_) accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(v);
    if (accessoryView_) addSubview(accessoryView_);
    setNeedsLayout();
}

void TableViewCell::setBackgroundView(std::shared_ptr<View> v) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(v);
    if (backgroundView_) {
        backgroundView_->setFrame(bounds());
        backgroundView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        // Index 0 puts it behind the content view and every other subview.
        insertSubview(backgroundView_, 0);
    }
}

void TableViewCell::setSelected(bool selected, bool) {
    selected_ = selected;
    // A label stays highlighted while the cell is either selected or highlighted; labels not yet
    // created are skipped.
    if (textLabel_) textLabel_->setHighlighted(selected || highlighted_);
    if (detailTextLabel_) detailTextLabel_->setHighlighted(selected || highlighted_);
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
    highlighted_ = highlighted;
    if (textLabel_) textLabel_->setHighlighted(selected_ || highlighted);
}

void TableViewCell::setEditing(bool editing, bool) {
    editing_ = editing;
    // Leaving editing also removes any swipe delete button.
    if (!editing) hideDeleteConfirmation();
    setNeedsLayout();
}

void TableViewCell::showDeleteConfirmation(const std::string& title, std::function<void()> commit) {
    // Any earlier button goes first, so there is never more than one.
    hideDeleteConfirmation();
    auto button = Button::withType(ButtonType::Custom);
    button->setTitle(title);
    button->setBackgroundColor(Color::redColor());
    button->addTarget(
        std::weak_ptr<void>(button), [commit = std::move(commit)](Control&) { commit(); }, TouchUpInside);
    double width = 82;
    // The button sits on the right edge at full height; layoutSubviews moves it again when the
    // size changes.
    button->setFrame({bounds().width() - width, 0, width, bounds().height()});
    addSubview(button);
    deleteButton_ = button;
}

void TableViewCell::hideDeleteConfirmation() {
    if (deleteButton_) deleteButton_->removeFromSuperview();
    deleteButton_.reset();
}

void TableViewCell::setEditingControl(std::function<void()> onTap) {
    if (editingControl_) editingControl_->removeFromSuperview();
    editingControl_.reset();
    // A null callback leaves the cell with no editing control and gives the content view back its
    // 38-point indent.
    if (!onTap) {
        setNeedsLayout();
        return;
    }
    editingControl_ = Button::withType(ButtonType::Custom);
    editingControl_->setTitle("-");
    editingControl_->setBackgroundColor(Color::redColor());
    editingControl_->addTarget(
        std::weak_ptr<void>(editingControl_), [onTap = std::move(onTap)](Control&) { onTap(); }, TouchUpInside);
    addSubview(editingControl_);
    setNeedsLayout();
}

// Example: a 320 by 44 cell with a 20-wide accessory view and an editing control. The accessory
// goes at x 285, and accessoryWidth is 35. The content view starts at x 38 and is 247 wide. A
// 30-wide image goes at x 15, which moves x to 60, and the labels get 247 - 60 - 15 = 172.
void TableViewCell::layoutSubviews() {
    Rect b = bounds();
    double accessoryWidth = 0;
    if (accessoryView_) {
        Rect f = accessoryView_->frame();
        accessoryView_->setFrame({b.width() - 15 - f.width(), (b.height() - f.height()) / 2, f.width(), f.height()});
        accessoryWidth = f.width() + 15;
    } else if (accessory_ != TableViewCellAccessory::None) {
        accessoryWidth = 33;
    }
    double indent = editingControl_ ? 38 : 0;
    // A 24 by 24 control at x 7, centered vertically.
    if (editingControl_) editingControl_->setFrame({7, (b.height() - 24) / 2, 24, 24});
    contentView_->setFrame({indent, 0, b.width() - accessoryWidth - indent, b.height()});
    Rect c = contentView_->bounds();
    double x = 15;
    if (imageView_ && imageView_->image()) {
        Size s = imageView_->image()->size();
        imageView_->setFrame({x, (c.height() - s.height) / 2, s.width, s.height});
        x += s.width + 15;
    }
    // Clamped so a very narrow cell gives zero width, not a negative width.
    double width = std::max(0.0, c.width() - x - 15);
    double lineH = textLabel_ ? textLabel_->font().lineHeight() : 0;
    switch (style_) {
        case TableViewCellStyle::Default:
            if (textLabel_) textLabel_->setFrame({x, 0, width, c.height()});
            break;
        case TableViewCellStyle::Subtitle: {
            double detailH = detailTextLabel_ ? detailTextLabel_->font().lineHeight() : 0;
            // The two lines are centered as a block. Example: with content height 44 and line
            // heights 20 and 14, top is 5, the title spans 5 to 25 and the detail spans 25 to 39.
            double top = (c.height() - lineH - detailH) / 2;
            if (textLabel_) textLabel_->setFrame({x, top, width, lineH});
            if (detailTextLabel_) detailTextLabel_->setFrame({x, top + lineH, width, detailH});
            break;
        }
        case TableViewCellStyle::Value1:
        case TableViewCellStyle::Value2: {
            // Value1 and Value2 split the width evenly between the title and the detail.
            double half = width / 2;
            if (textLabel_) textLabel_->setFrame({x, 0, half, c.height()});
            if (detailTextLabel_) detailTextLabel_->setFrame({x + half, 0, half, c.height()});
            break;
        }
    }
    if (deleteButton_) deleteButton_->setFrame({b.width() - 82, 0, 82, b.height()});
}

}  // namespace ui
