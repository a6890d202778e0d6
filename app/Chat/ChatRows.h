#pragma once
// The rows of the chat screen: a time text above the messages that follow it, or a message's
// model. The builder places the time rows: one before a message more than 60 s away (later or
// earlier) from the newest time row so far. It lives on the screen's row queue alone.
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/Chat/MessageModel.h"
#include "platform/foundation/Date.h"

class NBMessage;

using ChatRow = std::variant<std::string, std::shared_ptr<MessageModel>>;

// The model of a message row; none for a time row.
inline std::shared_ptr<MessageModel> chatRowModel(const ChatRow& row) {
    const auto* model = std::get_if<std::shared_ptr<MessageModel>>(&row);
    return model ? *model : nullptr;
}

class ChatRowBuilder {
public:
    static constexpr double kTimeRowGap = 60;

    // Rows for the messages, oldest first, continuing from the newest time row.
    std::vector<ChatRow> formatMessages(const std::vector<std::shared_ptr<NBMessage>>& messages);
    // Rows for one message appended after the present rows.
    std::vector<ChatRow> formatMessage(const std::shared_ptr<NBMessage>& message);
    // The next message gets a time row.
    void resetChatTagDate() { chatTagDate_.reset(); }
    // The time of the newest time row; none after a reset.
    const std::optional<platform::Date>& chatTagDate() const { return chatTagDate_; }

private:
    void appendRows(const std::shared_ptr<NBMessage>& message, std::vector<ChatRow>& rows);

    std::optional<platform::Date> chatTagDate_;
};
