/*
 * Each send function wraps its payload (text, picture, voice, film or place) in the matching body
 * type and passes it to sendMessage. sendMessage builds a one-body message for the receiver, sets
 * the encryption and group flags and the extension, and starts an asynchronous send through the
 * shared chat manager. Each call returns whatever the chat manager returns. Without a chat
 * manager, it returns the built message without sending it.
 */
#include "app/Chat/ChatSendHelper.h"

#include "app/Chat/Emoji.h"
#include "sdk/ChatManager/IChatManager.h"
#include "sdk/Core/Nimbrel.h"
#include "sdk/Model/NBChatObjects.h"
#include "sdk/Model/NBMessage.h"
#include "sdk/Model/NBMessageBodies.h"

namespace {
// Given to a fresh ChatImageOptions for every sent picture, in place of the options' default of 0.
constexpr double kSentPictureQuality = 0.6;
}

ChatSendHelper::MessagePtr ChatSendHelper::sendTextMessageWithString(const std::string& text,
                                                                     const std::string& toUsername, bool isChatGroup,
                                                                     bool requireEncryption, const Ext& ext) {
    // Emoji are turned into their text codes before the body is built, so the stored and sent text
    // holds the codes, not the emoji.
    auto chatText = NBChatText::initWithText(ConvertToCommonEmoticonsHelper::convertToCommonEmoticons(text));
    return sendMessage(toUsername, NBTextMessageBody::initWithChatObject(chatText), isChatGroup, requireEncryption,
                       ext);
}

ChatSendHelper::MessagePtr ChatSendHelper::sendImageMessageWithImage(
    const std::shared_ptr<platform::media::Picture>& image, const std::string& toUsername, bool isChatGroup,
    bool requireEncryption, const Ext& ext) {
    // Every picture is given the same file name, "image.jpg"; the compression options are attached
    // before the body is built.
    auto chatImage = NBChatImage::initWithUIImage(image, "image.jpg");
    auto options = std::make_shared<ChatImageOptions>();
    options->setCompressionQuality(kSentPictureQuality);
    chatImage->setImageOptions(options);
    return sendMessage(toUsername, NBImageMessageBody::initWithImage(chatImage, nullptr), isChatGroup,
                       requireEncryption, ext);
}

ChatSendHelper::MessagePtr ChatSendHelper::sendVoice(const std::shared_ptr<NBChatVoice>& voice,
                                                     const std::string& toUsername, bool isChatGroup,
                                                     bool requireEncryption, const Ext& ext) {
    return sendMessage(toUsername, NBVoiceMessageBody::initWithChatObject(voice), isChatGroup, requireEncryption, ext);
}

ChatSendHelper::MessagePtr ChatSendHelper::sendVideo(const std::shared_ptr<NBChatVideo>& video,
                                                     const std::string& toUsername, bool isChatGroup,
                                                     bool requireEncryption, const Ext& ext) {
    return sendMessage(toUsername, NBVideoMessageBody::initWithChatObject(video), isChatGroup, requireEncryption, ext);
}

ChatSendHelper::MessagePtr ChatSendHelper::sendLocationLatitude(double latitude, double longitude,
                                                                const std::string& address,
                                                                const std::string& toUsername, bool isChatGroup,
                                                                bool requireEncryption, const Ext& ext) {
    // The address text travels as given, next to the two coordinates.
    auto place = NBChatLocation::initWithLatitude(latitude, longitude, address);
    return sendMessage(toUsername, NBLocationMessageBody::initWithChatObject(place), isChatGroup, requireEncryption,
                       ext);
}

ChatSendHelper::MessagePtr ChatSendHelper::sendMessage(const std::string& username,
                                                       const std::shared_ptr<INBMessageBody>& body, bool isChatGroup,
                                                       bool requireEncryption, const Ext& ext) {
    // The receiver is a user or a group id, depending on isChatGroup; the message always carries
    // exactly this one body.
    auto message = NBMessage::initWithReceiver(username, {body});
    message->setRequireEncryption(requireEncryption);
    message->setIsGroup(isChatGroup);
    message->setExt(ext);
    auto chat = Nimbrel::sharedInstance()->chatManager();
    // A missing chat manager is not reported: the caller gets the unsent message back and cannot
    // tell from the result alone that nothing was sent.
    return chat ? chat->asyncSendMessage(message, nullptr) : message;
}
