/*
 * Builds a MessageModel from a message in one pass. The common fields are set first, then the kind
 * of the first body picks the filler for text, image, video, location or voice. Values taken from
 * the body are bounded before they reach the bubbles. Sizes lose negative or non-finite sides,
 * coordinates outside their range become 0, negative durations become 0, and the type is clamped
 * to the known range. Pictures are decoded from local files at once, fitted within the image
 * bubble's largest side.
 */
#include "app/Chat/MessageModel.h"

#include <cmath>

#include "app/Chat/Emoji.h"
#include "app/Chat/NBChatBaseBubbleView.h"
#include "platform/dispatch/Queue.h"
#include "platform/media/Picture.h"
#include "platform/ui/Image.h"
#include "sdk/ChatManager/IChatManager.h"
#include "sdk/Core/Nimbrel.h"
#include "sdk/Model/NBChatObjects.h"
#include "sdk/Model/NBMessage.h"
#include "sdk/Model/NBMessageBodies.h"

namespace {

// A picture size as the bubbles can use it: a side that is negative or not finite counts as unknown.
ui::Size sanitized(platform::media::Size size) {
    // For example, {-3, NaN} becomes {0, 0}, while {120, 80} is kept.
    auto side = [](double v) { return std::isfinite(v) && v > 0 ? v : 0.0; };
    return {side(size.width), side(size.height)};
}

// For example, a latitude of 91 with bound 90 becomes 0, while 90 itself and -90 are kept.
double degrees(double v, double bound) { return std::isfinite(v) && std::abs(v) <= bound ? v : 0; }

// A thumbnail or a cover decoded no larger than the image bubble shows it.
std::shared_ptr<ui::Image> pictureAt(const std::optional<std::string>& path) {
    // No path, or an empty one, gives a null picture instead of trying to open a file.
    if (!path || path->empty()) return nullptr;
    constexpr double side = NBChatBaseBubbleView::kMaxImageSide;
    return ui::Image::fromFileToFit(*path, ui::Image::fitWithin({side, side}));
}

bool sentByLoggedInUser(const NBMessage& message) {
    auto chat = Nimbrel::sharedInstance()->chatManager();
    // With no chat manager, no login info, no object, or no string username, the message counts as
    // received.
    auto info = chat ? chat->loginInfo() : std::nullopt;
    if (!info || !info->is_object()) return false;
    auto name = info->find("username");
    return name != info->end() && name->is_string() && message.from() == name->get<std::string>();
}

// Gives the voice message its "not played" extension and stores it, on the main queue.
void markUnplayed(const std::shared_ptr<NBMessage>& message) {
    // The message is captured by shared_ptr, so it stays alive until the main queue runs the
    // block, even if the model is dropped first.
    auto mark = [message] {
        if (message->ext()) return;  // given one meanwhile
        message->setExt(platform::Value{{"isPlayed", false}});
        message->updateMessageExtToDB();
    };
    // On the main thread the mark is written before modelWithMessage returns; from elsewhere it is
    // written later. In both cases this model's isPlayed stays false, which matches the stored
    // value.
    if (platform::dispatch::isMainThread())
        mark();
    else
        platform::dispatch::Queue::main()->async(mark);
}

void fillImage(MessageModel& model, const NBImageMessageBody& body) {
    model.setThumbnailSize(sanitized(body.thumbnailSize()));
    model.setSize(sanitized(body.size()));
    model.setLocalPath(body.localPath().value_or(""));
    model.setThumbnailImage(pictureAt(body.thumbnailLocalPath()));
    // A sent image shows its local thumbnail. A received one only records its remote path here,
    // leaving image null.
    if (model.isSender())
        model.setImage(pictureAt(body.thumbnailLocalPath()));
    else
        model.setImageRemoteURL(body.remotePath().value_or(""));
}

void fillVideo(MessageModel& model, const NBVideoMessageBody& body) {
    model.setSize(sanitized(body.size()));
    // A video's thumbnail size is its full size, and both picture fields hold the same decoded
    // cover. localPath is the cover's path.
    model.setThumbnailSize(model.size());
    model.setLocalPath(body.thumbnailLocalPath().value_or(""));
    model.setThumbnailImage(pictureAt(body.thumbnailLocalPath()));
    model.setImage(model.thumbnailImage());
}

void fillVoice(MessageModel& model, const std::shared_ptr<NBMessage>& message, const NBVoiceMessageBody& body) {
    model.setTime(std::max<int64_t>(0, body.duration()));
    // Null when the body's chat object is no voice.
    model.setChatVoice(std::dynamic_pointer_cast<NBChatVoice>(body.chatObject()));
    if (message->ext())
        model.setIsPlayed(messageExtIsPlayed(*message));
    else
        markUnplayed(message);
    model.setLocalPath(body.localPath().value_or(""));
    model.setRemotePath(body.remotePath().value_or(""));
}

}  // namespace

int64_t MessageModel::status() const { return message_ ? int64_t(message_->deliveryState()) : 0; }

std::string MessageModel::messageId() const { return message_ ? message_->messageId().value_or("") : ""; }

bool messageExtIsPlayed(const NBMessage& message) {
    const auto& ext = message.ext();
    if (!ext || !ext->is_object()) return false;
    auto played = ext->find("isPlayed");
    if (played == ext->end()) return false;
    if (played->is_boolean()) return played->get<bool>();
    return played->is_number() && played->get<double>() != 0;
}

std::shared_ptr<MessageModel> MessageModelManager::modelWithMessage(const std::shared_ptr<NBMessage>& message) {
    auto model = std::make_shared<MessageModel>();
    if (!message) return model;
    const auto bodies = message->messageBodies();
    // Only the first body is read; a message without bodies gives type 0 and none of the
    // kind-specific fields.
    auto body = bodies.empty() ? nullptr : bodies.front();
    model->setIsRead(message->isRead());
    model->setMessageBody(body);
    model->setMessage(message);
    const int64_t type = body ? int64_t(body->messageBodyType()) : 0;
    // A type below 0 or beyond the command type falls back to 0; for example, -1 becomes 0.
    model->setType(type >= 0 && type <= NBMessageBodyTypeCommand ? type : 0);
    model->setIsSender(sentByLoggedInUser(*message));
    model->setIsPlaying(false);
    model->setIsChatGroup(message->isGroup());
    model->setUsername((message->isGroup() ? message->groupSenderName() : message->from()).value_or(""));
    if (auto text = std::dynamic_pointer_cast<NBTextMessageBody>(body)) {
        model->setContent(ConvertToCommonEmoticonsHelper::convertToSystemEmoticons(text->text().value_or("")));
    } else if (auto image = std::dynamic_pointer_cast<NBImageMessageBody>(body)) {
        fillImage(*model, *image);
    } else if (auto video = std::dynamic_pointer_cast<NBVideoMessageBody>(body)) {
        fillVideo(*model, *video);
    } else if (auto place = std::dynamic_pointer_cast<NBLocationMessageBody>(body)) {
        model->setAddress(place->address().value_or(""));
        model->setLatitude(degrees(place->latitude(), 90));
        model->setLongitude(degrees(place->longitude(), 180));
    } else if (auto voice = std::dynamic_pointer_cast<NBVoiceMessageBody>(body)) {
        fillVoice(*model, message, *voice);
    }
    return model;
}
