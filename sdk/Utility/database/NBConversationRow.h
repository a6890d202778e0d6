#pragma once
// One conversation as the store keeps it: the row of the "Conversation" table, and, when read,
// the latest message and the unread count worked out from the conversation's message rows. The
// conversation objects are made from it and write it back.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

class NBMessage;

struct NBConversationRow {
    // Lower-cased user name or group id.
    std::string chatter;
    bool isGroup = false;
    bool enableUnreadMessagesCountEvent = false;
    // The application's extension dictionary; none when empty.
    std::optional<platform::Value> ext;

    // Filled by the fetches only.
    std::shared_ptr<NBMessage> latestMessage;
    uint64_t unreadMessagesCount = 0;
};
