#pragma once
// What one message row shows, taken from its message when the row is built: the side, the group
// sender, the text with its faces, picture sizes and files, the voice and its play state, the
// place. Only the delivery state and the message id read through to the message; the avatar URL
// and the play flags are the only fields changed after building.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Geometry.h"

class NBMessage;
class NBChatVoice;
class INBMessageBody;
namespace ui {
class Image;
}

class MessageModel {
public:
    // The first body's type: 1 text, 2 image, 3 video, 4 location, 5 voice, 6 file, 7 command, 0 other.
    int64_t type() const { return type_; }
    void setType(int64_t v) { type_ = v; }
    // The message's delivery state now (0 pending, 1 delivering, 2 delivered, 3 failed).
    int64_t status() const;
    bool isSender() const { return isSender_; }
    void setIsSender(bool v) { isSender_ = v; }
    bool isRead() const { return isRead_; }
    void setIsRead(bool v) { isRead_ = v; }
    bool isChatGroup() const { return isChatGroup_; }
    void setIsChatGroup(bool v) { isChatGroup_ = v; }
    // The message's id now.
    std::string messageId() const;
    const std::string& headImageURL() const { return headImageURL_; }
    void setHeadImageURL(std::string v) { headImageURL_ = std::move(v); }
    const std::string& nickName() const { return nickName_; }
    void setNickName(std::string v) { nickName_ = std::move(v); }
    // The name shown above a group message: its group sender, else its sender.
    const std::string& username() const { return username_; }
    void setUsername(std::string v) { username_ = std::move(v); }
    const std::string& content() const { return content_; }
    void setContent(std::string v) { content_ = std::move(v); }
    ui::Size size() const { return size_; }
    void setSize(ui::Size v) { size_ = v; }
    ui::Size thumbnailSize() const { return thumbnailSize_; }
    void setThumbnailSize(ui::Size v) { thumbnailSize_ = v; }
    const std::string& imageRemoteURL() const { return imageRemoteURL_; }
    void setImageRemoteURL(std::string v) { imageRemoteURL_ = std::move(v); }
    const std::string& thumbnailRemoteURL() const { return thumbnailRemoteURL_; }
    void setThumbnailRemoteURL(std::string v) { thumbnailRemoteURL_ = std::move(v); }
    const std::shared_ptr<ui::Image>& image() const { return image_; }
    void setImage(std::shared_ptr<ui::Image> v) { image_ = std::move(v); }
    const std::shared_ptr<ui::Image>& thumbnailImage() const { return thumbnailImage_; }
    void setThumbnailImage(std::shared_ptr<ui::Image> v) { thumbnailImage_ = std::move(v); }
    const std::string& localPath() const { return localPath_; }
    void setLocalPath(std::string v) { localPath_ = std::move(v); }
    const std::string& remotePath() const { return remotePath_; }
    void setRemotePath(std::string v) { remotePath_ = std::move(v); }
    // Voice: whole seconds.
    int64_t time() const { return time_; }
    void setTime(int64_t v) { time_ = v; }
    const std::shared_ptr<NBChatVoice>& chatVoice() const { return chatVoice_; }
    void setChatVoice(std::shared_ptr<NBChatVoice> v) { chatVoice_ = std::move(v); }
    bool isPlaying() const { return isPlaying_; }
    void setIsPlaying(bool v) { isPlaying_ = v; }
    bool isPlayed() const { return isPlayed_; }
    void setIsPlayed(bool v) { isPlayed_ = v; }
    const std::string& address() const { return address_; }
    void setAddress(std::string v) { address_ = std::move(v); }
    double latitude() const { return latitude_; }
    void setLatitude(double v) { latitude_ = v; }
    double longitude() const { return longitude_; }
    void setLongitude(double v) { longitude_ = v; }
    const std::shared_ptr<INBMessageBody>& messageBody() const { return messageBody_; }
    void setMessageBody(std::shared_ptr<INBMessageBody> v) { messageBody_ = std::move(v); }
    const std::shared_ptr<NBMessage>& message() const { return message_; }
    void setMessage(std::shared_ptr<NBMessage> v) { message_ = std::move(v); }

private:
    int64_t type_ = 0;
    bool isSender_ = false, isRead_ = false, isChatGroup_ = false;
    std::string headImageURL_, nickName_, username_, content_;
    ui::Size size_, thumbnailSize_;
    std::string imageRemoteURL_, thumbnailRemoteURL_;
    std::shared_ptr<ui::Image> image_, thumbnailImage_;
    std::string localPath_, remotePath_;
    int64_t time_ = 0;
    std::shared_ptr<NBChatVoice> chatVoice_;
    bool isPlaying_ = false, isPlayed_ = false;
    std::string address_;
    double latitude_ = 0, longitude_ = 0;
    std::shared_ptr<INBMessageBody> messageBody_;
    std::shared_ptr<NBMessage> message_;
};

class MessageModelManager {
public:
    // A new model of the message. A voice message without an extension is given {"isPlayed": false},
    // set and stored on the main queue (at once when called there): the cells read the message's
    // extension on the main thread, so the rows' own queue must not write it.
    static std::shared_ptr<MessageModel> modelWithMessage(const std::shared_ptr<NBMessage>& message);
};

// The stored "isPlayed" of a voice message's extension: a true boolean or a non-zero number; any
// other value, or none, counts as not played.
bool messageExtIsPlayed(const NBMessage& message);
