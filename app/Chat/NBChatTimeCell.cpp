/*
 * Styles the default cell's own text label as the time row between messages: clear background, no
 * selection, and centred gray 14-point text.
 */
#include "app/Chat/NBChatTimeCell.h"

NBChatTimeCell::NBChatTimeCell(std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {
    setBackgroundColor(ui::Color::clearColor());
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    auto label = textLabel();
    label->setBackgroundColor(ui::Color::clearColor());
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setFont(ui::Font::systemFont(14));
    label->setTextColor(ui::Color::grayColor());
}
