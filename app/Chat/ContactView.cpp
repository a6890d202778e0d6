/*
 * Adds a hidden delete badge at the tile's top-right corner. The badge shows only while the tile
 * is editing, and a tap on it passes the tile's index to the delete block.
 */
#include "app/Chat/ContactView.h"

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

ContactView::ContactView(const ui::Rect& frame) : NBRemarkImageView(frame) {
    deleteButton_ = ui::Button::withType(ui::ButtonType::Custom);
    // The badge starts 20 points left of the image's right edge, so its 30-point square overhangs
    // that edge by 10.
    deleteButton_->setFrame({imageView()->frame().maxX() - 20, 3, 30, 30});
    deleteButton_->setImage(ui::Image::named("group_invitee_delete"));
    deleteButton_->setHidden(true);
    // The badge lives in the tile; it reaches the tile through its superview, never past it.
    deleteButton_->addTarget(
        std::weak_ptr<void>(deleteButton_),
        [](ui::Control& badge) {
            // A tap while the badge is outside a ContactView finds no tile and does nothing.
            if (auto tile = std::dynamic_pointer_cast<ContactView>(badge.superview())) tile->deleteTapped();
        },
        ui::TouchUpInside);
    addSubview(deleteButton_);
}

void ContactView::setEditing(bool editing) {
    if (editing == this->editing()) return;
    NBRemarkImageView::setEditing(editing);
    deleteButton_->setHidden(!editing);
}

void ContactView::deleteTapped() {
    if (deleteContact_) deleteContact_(index());
}
