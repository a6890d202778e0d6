#pragma once
// The chat screen's row actions on the launched application, with a peer on the local messaging
// service sending what the member taps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "app/Chat/ChatRouterEvents.h"
#include "app/Chat/MessageReadManager.h"
#include "app/Chat/NBChatViewCell.h"
#include "platform/foundation/Localization.h"
#include "platform/net/Http.h"
#include "platform/ui/Image.h"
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
    struct Uploaded {
        std::string url, secret;
    };
    // The bytes as a chat file of the user on the messaging service's REST host.
    Uploaded upload(const testservice::User& user, const platform::Bytes& bytes) {
        const std::string path = std::string(std::getenv("BREVANO_HOME")) + "/upload.png";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        platform::net::Request request;
        request.method = platform::net::Method::Post;
        request.url = service.restBaseUrl + "/chatfiles";
        request.headers = testservice::bearer(testservice::fetchToken(service, user));
        request.headers.emplace_back("restrict-access", "true");
        request.multipart = platform::net::MultipartUpload{"file", path, "", "", {}};
        const auto reply = Value::parse(platform::net::sendSynchronous(request).text(), nullptr, false);
        if (!reply.is_object() || !reply.contains("entities")) return {};
        const auto& entity = reply["entities"].back();
        return {reply.value("uri", "") + "/" + entity.value("uuid", ""), entity.value("share-secret", "")};
    }
    // A picture body naming an uploaded file as the picture and as its thumbnail.
    static Value pictureFileBody(const Uploaded& file, const std::string& name, ui::Size size) {
        return {{"type", "img"},
                {"url", file.url},
                {"thumb", file.url},
                {"secret", file.secret},
                {"thumb_secret", file.secret},
                {"filename", name},
                {"size", {{"width", size.width}, {"height", size.height}}}};
    }
    // A picture the peer names by a file it uploaded, as it is (the SDK's own sends reduce pictures
    // to 960 x 720; another client of the service need not); the row's model once it shows.
    std::shared_ptr<MessageModel> receivePictureFile(ChatPeerClient& from, ChatViewController& screen,
                                                     const platform::Bytes& picture) {
        const Uploaded file = upload(from.user, picture);
        const Value payload = {{"from", from.user.name},
                               {"to", me.name},
                               {"bodies", {pictureFileBody(file, "picture.jpg", ui::Image::sizeInHeader(picture))}}};
        EXPECT_TRUE(from.client->request("raw", {{"to", me.name}, {"payload", payload}})["sent"].get<bool>());
        std::shared_ptr<MessageModel> model;
        EXPECT_TRUE(waitForRows(screen, [&] {
            for (const auto& row : screen.dataSource()) {
                auto shown = chatRowModel(row);
                auto body = shown ? std::dynamic_pointer_cast<NBImageMessageBody>(fileBody(*shown)) : nullptr;
                if (body && body->remotePath() == file.url) model = shown;
            }
            return model && settled(*model);
        })) << file.url;
        return model;
    }
    static size_t readReceipts(ChatPeerClient& peer) { return peer.client->events("didReceiveHasReadResponse").size(); }
    static MessageReadManager& readManager() { return MessageReadManager::defaultManager(); }
    static std::string text(const char* key) { return platform::localizedString(key); }
};

}  // namespace chatactionstest
