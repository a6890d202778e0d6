/*
 * Builds the row for one pending application: a picture, a bold title, a grey wrapping reason
 * label, accept and reject buttons, and a bottom line. The layout depends on whether the reason
 * label has text. A button tap finds its cell by walking up the view tree and calls addFriend or
 * refuseFriend. These pass the stored indexPath_ to the weakly held delegate, so the buttons do
 * nothing until both the delegate and the index path are set. heightWithContent gives the row
 * height that matches this layout.
 */
#include "app/Contacts/ApplyFriendCell.h"

#include "app/Views/NSString+KVSizeWithFont.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace {

// The common look of both buttons: 50 by 30 points, a white 14-point title on the given
// background, clipped to bounds.
std::shared_ptr<ui::Button> applyButton(const std::string& titleKey, const ui::Color& background) {
    auto button = ui::Button::withType(ui::ButtonType::Custom);
    button->setFrame({0, 0, 50, 30});
    button->setTitle(platform::localizedString(titleKey));
    button->setTitleColor(ui::Color::whiteColor());
    button->titleLabel()->setFont(ui::Font::systemFont(14));
    button->setBackgroundColor(background);
    button->setClipsToBounds(true);
    return button;
}

}  // namespace

ApplyFriendCell::ApplyFriendCell(const std::string& reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, reuseIdentifier) {
    headerImageView_ = std::make_shared<ui::ImageView>(ui::Rect{10, 10, 40, 40});
    headerImageView_->setBackgroundColor(ui::Color::clearColor());
    headerImageView_->setClipsToBounds(true);
    headerImageView_->layer().cornerRadius = 5;
    contentView()->addSubview(headerImageView_);

    titleLabel_ = std::make_shared<ui::Label>();
    titleLabel_->setFont(ui::Font::boldSystemFont(15));
    titleLabel_->setTextColor(ui::Color::blackColor());
    titleLabel_->setBackgroundColor(ui::Color::clearColor());
    contentView()->addSubview(titleLabel_);

    contentLabel_ = std::make_shared<ui::Label>();
    contentLabel_->setFont(ui::Font::systemFont(14));
    contentLabel_->setTextColor(ui::Color::grayColor());
    contentLabel_->setBackgroundColor(ui::Color::clearColor());
    contentLabel_->setNumberOfLines(0);
    contentView()->addSubview(contentLabel_);

    // The buttons live in the cell; they reach it through their superviews, never past it.
    auto cellOf = [](ui::Control& button) {
        // Starts at the button's superview and returns the first ApplyFriendCell above it, or null
        // for a detached button. The lambda captures nothing, so the actions hold no reference to
        // the cell.
        for (auto view = button.superview(); view; view = view->superview())
            if (auto cell = std::dynamic_pointer_cast<ApplyFriendCell>(view)) return cell;
        return std::shared_ptr<ApplyFriendCell>();
    };
    addButton_ = applyButton("accept", ui::Color::rgb255(10, 82, 104));
    addButton_->addTarget(
        std::weak_ptr<void>(addButton_),
        [cellOf](ui::Control& button) {
            if (auto cell = cellOf(button)) cell->addFriend();
        },
        ui::TouchUpInside);
    contentView()->addSubview(addButton_);
    refuseButton_ = applyButton("reject", ui::Color::rgb255(87, 186, 205));
    refuseButton_->addTarget(
        std::weak_ptr<void>(refuseButton_),
        [cellOf](ui::Control& button) {
            if (auto cell = cellOf(button)) cell->refuseFriend();
        },
        ui::TouchUpInside);
    contentView()->addSubview(refuseButton_);

    bottomLineView_ = std::make_shared<ui::View>();
    // A faint separator at 70% opacity.
    bottomLineView_->setBackgroundColor(ui::Color::rgb255(207, 210, 213, 0.7));
    contentView()->addSubview(bottomLineView_);
}

// Measures the reason in the content label's 14-point font, 140 points wide, wrapping by
// character.
double ApplyFriendCell::heightWithContent(const std::optional<std::string>& content) {
    if (!content || content->empty()) return 60;
    const double height = kvSizeWithFont(*content, ui::Font::systemFont(14), 140, ui::LineBreakMode::CharWrap).height;
    // One line (20 points or less) keeps the 60-point minimum. A taller reason, e.g. 51 points,
    // gives 91, because layoutSubviews gives the reason H - 40 points; at a 320-point width that
    // is exactly the 140 points measured.
    return height > 20 ? height + 40 : 60;
}

void ApplyFriendCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const ui::Rect content = contentView()->bounds();
    const double W = content.width(), H = content.height();
    // The text column starts 10 points right of the picture, i.e. 10 + 40 + 10 = 60.
    const double A = headerImageView_->frame().maxX() + 10;
    // Both buttons are vertically centred at the right edge, accept 10 points from the edge and
    // reject 10 points to its left, so 120 points are reserved for them.
    addButton_->setFrame({W - 60, (H - 30) / 2, 50, 30});
    refuseButton_->setFrame({W - 120, (H - 30) / 2, 50, 30});
    bottomLineView_->setFrame({0, H - 1, W, 1});
    // With a reason, the title takes the top 20 points below a 10-point margin and the reason
    // fills the rest down to 10 points from the bottom.
    if (!contentLabel_->text().empty()) {
        titleLabel_->setFrame({A, 10, W - 120 - A, 20});
        contentLabel_->setFrame({A, 30, W - 120 - A, H - 20 - 20});
    } else {
        titleLabel_->setFrame({A, 10, W - 120 - A, H - 20});
        // With no reason, the title gets the whole height minus margins and the reason label is
        // given an empty frame.
        contentLabel_->setFrame({});
    }
}

// Nothing happens when the delegate is gone or the cell has no index path.
void ApplyFriendCell::addFriend() {
    if (auto d = delegate(); d && indexPath_) d->applyCellAddFriendAtIndexPath(*indexPath_);
}

void ApplyFriendCell::refuseFriend() {
    if (auto d = delegate(); d && indexPath_) d->applyCellRefuseFriendAtIndexPath(*indexPath_);
}
