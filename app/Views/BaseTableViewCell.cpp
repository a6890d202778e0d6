/*
 * Builds the shared list cell and places its parts. The constructor adds a hairline view to the
 * content view and a long-press recogniser to the cell; layoutSubviews puts the head picture at a
 * fixed spot, shifts the text label to its right and lays the hairline along the bottom. A long
 * press reaches headerLongPress, which passes the cell's stored row to the delegate.
 */
#include "app/Views/BaseTableViewCell.h"

BaseTableViewCell::BaseTableViewCell(ui::TableViewCellStyle style, const std::string& reuseIdentifier)
    : ui::TableViewCell(style, reuseIdentifier) {
    bottomLineView_ = std::make_shared<ui::View>();
    bottomLineView_->setBackgroundColor(ui::Color::rgb255(207, 210, 213, 0.7));
    contentView()->addSubview(bottomLineView_);
    textLabel()->setBackgroundColor(ui::Color::clearColor());
    headerLongPress_ = std::make_shared<ui::LongPressGestureRecognizer>();
    // The recogniser lives in the cell; it reaches the cell through its view, never past it.
    headerLongPress_->addTarget(std::weak_ptr<void>(headerLongPress_), [](ui::GestureRecognizer& g) {
        // The recogniser finds its cell through the view it is attached to; any other view is
        // ignored.
        if (auto cell = std::dynamic_pointer_cast<BaseTableViewCell>(g.view())) cell->headerLongPress(g);
    });
    addGestureRecognizer(headerLongPress_);
}

void BaseTableViewCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    auto image = imageView();
    // The picture is always 34 by 34 at (10, 8), so the label starts at x = 44 + 10 = 54.
    image->setFrame({10, 8, 34, 34});
    auto label = textLabel();
    ui::Rect f = label->frame();
    label->setFrame({image->frame().maxX() + 10, f.y(), f.width(), f.height()});
    ui::Rect content = contentView()->bounds();
    // The hairline is the bottom 1 point of the content view at its full width.
    bottomLineView_->setFrame({0, content.height() - 1, content.width(), 1});
}

void BaseTableViewCell::headerLongPress(ui::GestureRecognizer& recognizer) {
    if (recognizer.state() != ui::GestureRecognizer::State::Began) return;
    auto d = delegate();
    // Nothing is reported until the list has set the cell's row, or while no delegate is alive.
    if (d && indexPath_) d->cellImageViewLongPressAtIndexPath(*indexPath_);
}
