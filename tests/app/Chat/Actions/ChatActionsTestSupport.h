#pragma once
// The chat screen's row actions on the launched application, with a peer on the local messaging
// service sending what the member taps.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/Chat/ChatRouterEvents.h"
#include "app/Chat/MessageReadManager.h"
#include "app/Chat/NBChatViewCell.h"
#include "platform/foundation/Localization.h"
#include "tests/app/Chat/Screen/ChatScreenTestSupport.h"

namespace chatactionstest {

using namespace chatscreentest;
namespace ev = chatevents;

class ChatActionsTest : public ChatScreenTest {
protected:
    // The peer sends the message; answers the row's model once the row shows it and its thumbnail
    // or file download (a voice's) has ended.
    std::shared_ptr<MessageModel> receive(ChatPeerClient& from, ChatViewController& screen, Value message) {
        const std::string id = from.send(me.name, std::move(message))["id"];
        std::shared_ptr<MessageModel> model;
        EXPECT_TRUE(waitForRows(screen, [&] {
            model = modelOf(screen, id);
            return model && settled(*model);
        })) << id;
        return model;
    }
    static std::shared_ptr<MessageModel> modelOf(const ChatViewController& screen, const std::string& id) {
        for (const auto& row : screen.dataSource())
            if (auto model = chatRowModel(row); model && model->messageId() == id) return model;
        return nullptr;
    }
    static std::shared_ptr<INBFileMessageBody> fileBody(const MessageModel& model) {
        return std::dynamic_pointer_cast<INBFileMessageBody>(model.message()->messageBodies().front());
    }
    static bool settled(const MessageModel& model) {
        auto body = model.message()->messageBodies().front();
        if (auto image = std::dynamic_pointer_cast<NBImageMessageBody>(body))
            return image->thumbnailDownloadStatus() != NBAttachmentDownloadStatusDownloading;
        if (auto video = std::dynamic_pointer_cast<NBVideoMessageBody>(body))
            return video->thumbnailDownloadStatus() != NBAttachmentDownloadStatusDownloading;
        if (auto voice = std::dynamic_pointer_cast<NBVoiceMessageBody>(body))
            return voice->attachmentDownloadStatus() == NBAttachmentDownloadStatusSucceeded;
        return true;
    }
    // The row's event as its cell sends it.
    static void tapEvent(ChatViewController& screen, const char* name, const std::shared_ptr<MessageModel>& model) {
        screen.routerEvent(name, {{ev::kMessageKey, model}});
        settle(screen);
    }
    // The cell on show for the model's row (scrolled into sight).
    static std::shared_ptr<NBChatViewCell> cellOf(ChatViewController& screen, const MessageModel& model) {
        auto table = screen.tableView();
        for (size_t row = 0; row < screen.dataSource().size(); ++row) {
            auto rowModel = chatRowModel(screen.dataSource()[row]);
            if (!rowModel || rowModel->messageId() != model.messageId()) continue;
            table->scrollToRow({0, int64_t(row)}, ui::TableViewScrollPosition::Middle, false);
            t::runUntilIdle();
            return std::dynamic_pointer_cast<NBChatViewCell>(table->cellForRow({0, int64_t(row)}));
        }
        return nullptr;
    }
    static size_t readReceipts(ChatPeerClient& peer) { return peer.client->events("didReceiveHasReadResponse").size(); }
    static MessageReadManager& readManager() { return MessageReadManager::defaultManager(); }
    static std::string text(const char* key) { return platform::localizedString(key); }
};

}  // namespace chatactionstest
