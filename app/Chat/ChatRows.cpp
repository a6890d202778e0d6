/*
 * Turns SDK messages into chat rows, inserting a time text row before a message whose timestamp is
 * more than kTimeRowGap seconds from the builder's last time row. Both public methods go through
 * appendRows, which moves the shared chatTagDate_, so a batch and later single appends continue
 * from the same time row.
 */
#include "app/Chat/ChatRows.h"

#include <cmath>

#include "app/Common/NSDate+Category.h"
#include "sdk/Model/NBMessage.h"

std::vector<ChatRow> ChatRowBuilder::formatMessages(const std::vector<std::shared_ptr<NBMessage>>& messages) {
    std::vector<ChatRow> rows;
    rows.reserve(messages.size() + 1);
    for (const auto& message : messages) appendRows(message, rows);
    return rows;
}

std::vector<ChatRow> ChatRowBuilder::formatMessage(const std::shared_ptr<NBMessage>& message) {
    std::vector<ChatRow> rows;
    appendRows(message, rows);
    return rows;
}

void ChatRowBuilder::appendRows(const std::shared_ptr<NBMessage>& message, std::vector<ChatRow>& rows) {
    if (!message) return;
    const platform::Date date = dateWithTimeIntervalInMilliSecondSince1970(double(message->timestamp()));
    // Read while none: the date of time 0, kept, so that the next message gets a time row.
    if (!chatTagDate_) chatTagDate_ = platform::Date::fromSeconds(0);
    // Example: the last time row is at 10:00:00. A message at 10:00:45 is 45 s away and gets no
    // row; one at 10:01:30 is 90 s away, gets a row, and becomes the new reference.
    if (std::fabs(date.timeIntervalSinceDate(*chatTagDate_)) > kTimeRowGap) {
        rows.emplace_back(formattedTime(date));
        chatTagDate_ = date;
    }
    // The time row is pushed before this check, so a message with no model can still leave a time
    // row behind.
    if (auto model = MessageModelManager::modelWithMessage(message)) rows.emplace_back(std::move(model));
}
