#pragma once
// Builds one message of one body, addressed to a user or group, with the application's extension,
// and hands it to the chat manager's asynchronous send. Each operation answers the message the
// chat manager returns (the same message, stamped); the outcome comes later as its events.
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "sdk/Model/INBMessageBody.h"

class NBMessage;
class NBChatVoice;
class NBChatVideo;
namespace platform::media {
class Picture;
}

// The JPEG quality at which the store keeps a sent picture; 0 lets the store choose.
class ChatImageOptions : public IChatImageOptions {
public:
    double compressionQuality() const override { return compressionQuality_; }
    void setCompressionQuality(double quality) override { compressionQuality_ = quality; }

private:
    double compressionQuality_ = 0;
};

class ChatSendHelper {
public:
    using Ext = std::optional<platform::Value>;
    using MessagePtr = std::shared_ptr<NBMessage>;

    ChatSendHelper() = delete;

    // The text with every emoji replaced by its text code ("[:D]").
    static MessagePtr sendTextMessageWithString(const std::string& text, const std::string& toUsername,
                                                bool isChatGroup, bool requireEncryption, const Ext& ext);
    // Stored as "image.jpg" at quality 0.6.
    static MessagePtr sendImageMessageWithImage(const std::shared_ptr<platform::media::Picture>& image,
                                                const std::string& toUsername, bool isChatGroup, bool requireEncryption,
                                                const Ext& ext);
    static MessagePtr sendVoice(const std::shared_ptr<NBChatVoice>& voice, const std::string& toUsername,
                                bool isChatGroup, bool requireEncryption, const Ext& ext);
    static MessagePtr sendVideo(const std::shared_ptr<NBChatVideo>& video, const std::string& toUsername,
                                bool isChatGroup, bool requireEncryption, const Ext& ext);
    static MessagePtr sendLocationLatitude(double latitude, double longitude, const std::string& address,
                                           const std::string& toUsername, bool isChatGroup, bool requireEncryption,
                                           const Ext& ext);
    // The common step: one message of the body, its flags and extension, sent.
    static MessagePtr sendMessage(const std::string& username, const std::shared_ptr<INBMessageBody>& body,
                                  bool isChatGroup, bool requireEncryption, const Ext& ext);
};
