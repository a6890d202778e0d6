/*
 * The helpers keep no state and build their result afresh on each call. groupCell reuses a queued
 * cell when the table has one, and overwrites both its picture and its text, so nothing from an
 * earlier row stays visible.
 */
#include "app/Contacts/GroupsCommon.h"

#include "app/Contacts/ApplyViewController.h"
#include "app/Views/BaseTableViewCell.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "sdk/Group/NBGroup.h"

namespace groups {

std::string displayName(const NBGroup& group) {
    const std::string subject = group.groupSubject();
    // A group named "Team" shows "Team"; one with an empty subject shows its id instead.
    return subject.empty() ? group.groupId() : subject;
}

std::string loginUsername() { return ApplyViewController::loginUsername(); }

std::shared_ptr<BaseTableViewCell> groupCell(ui::TableView& table, const std::string& identifier,
                                             const std::string& image, const std::string& text) {
    // A queued cell of another class counts as none, and a new Default-style cell is made.
    auto cell = std::dynamic_pointer_cast<BaseTableViewCell>(table.dequeueReusableCell(identifier));
    if (!cell) cell = std::make_shared<BaseTableViewCell>(ui::TableViewCellStyle::Default, identifier);
    cell->imageView()->setImage(ui::Image::named(image));
    cell->textLabel()->setText(text);
    return cell;
}

std::shared_ptr<ui::BarButtonItem> backItem(std::weak_ptr<void> owner, std::function<void()> back) {
    auto button = ui::Button::withType(ui::ButtonType::Custom);
    button->setFrame({0, 0, 44, 44});
    button->setImage(ui::Image::named("back.png"));
    // The action fires on touch up inside the button.
    button->addTarget(
        std::move(owner), [back = std::move(back)](ui::Control&) { back(); }, ui::TouchUpInside);
    return ui::BarButtonItem::withCustomView(button);
}

}  // namespace groups
