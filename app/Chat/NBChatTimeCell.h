#pragma once
// The time row between messages: its text centred in gray on a clear background.
#include "platform/ui/TableViewCell.h"

class NBChatTimeCell : public ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "MessageCellTime";
    static constexpr double kHeight = 40;

    explicit NBChatTimeCell(std::string reuseIdentifier = kIdentifier);
};
