#pragma once
// The seven message bodies: text, location, command, and the four that carry a file (file,
// voice, video, image). A body says what kind of content it is and holds one payload
// (NBChatObjects.h) strongly; its link to its message is weak.
//
// Each body is one C++ object: the shared parts sit in the base classes NBMessageBodyInternal
// (payload and message link), NBFileMessageBodyInternal (remote file, secret, download status)
// and NBVoiceMessageBodyInternal (duration, shared by voice and video); no separate front object
// is needed to hide them. Make bodies with the static factories; they take no locks.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/media/Picture.h"
#include "sdk/Model/INBMessageBody.h"
#include "sdk/Model/NBChatObjects.h"
#include "sdk/Model/NBLazyText.h"
#include "sdk/Model/NBMakeShared.h"

// ---- Bases ------------------------------------------------------------------------------------

class NBMessageBodyInternal : public virtual INBMessageBody {
public:
    NBMessageBodyType messageBodyType() const override { return NBMessageBodyTypeNone; }
    std::shared_ptr<INBChatObject> chatObject() const override { return chatObject_; }
    std::shared_ptr<NBMessage> message() const override { return message_.lock(); }
    void setMessage(const std::shared_ptr<NBMessage>& message) override { message_ = message; }
    std::string description() const override;

    // The wire name of a body type: "txt", "img", "video", "loc", "audio", "file", "cmd"; "" for
    // any other value.
    static std::string messageBodyTypeToString(int64_t type);

protected:
    explicit NBMessageBodyInternal(std::shared_ptr<INBChatObject> chatObject);
    virtual platform::Value descriptionObject() const;

private:
    std::shared_ptr<INBChatObject> chatObject_;
    std::weak_ptr<NBMessage> message_;
};

class NBFileMessageBodyInternal : public NBMessageBodyInternal, public virtual INBFileMessageBody {
public:
    NBMessageBodyType messageBodyType() const override { return NBMessageBodyTypeFile; }

    std::optional<std::string> uuid() const override;
    void setUuid(std::optional<std::string> uuid) override { uuid_.set(std::move(uuid)); }
    std::optional<std::string> displayName() const override;
    void setDisplayName(std::optional<std::string> name) override;
    std::optional<std::string> localPath() const override;
    void setLocalPath(std::optional<std::string> path) override;
    std::optional<std::string> remotePath() const override { return remotePath_; }
    void setRemotePath(std::optional<std::string> url) override { remotePath_ = std::move(url); }
    std::optional<std::string> secretKey() const override { return secretKey_; }
    void setSecretKey(std::optional<std::string> secret) override { secretKey_ = std::move(secret); }
    NBAttachmentDownloadStatus attachmentDownloadStatus() const override { return attachmentDownloadStatus_; }
    void setAttachmentDownloadStatus(NBAttachmentDownloadStatus status) override { attachmentDownloadStatus_ = status; }
    int64_t fileLength() const override;
    void setFileLength(int64_t length) override;

protected:
    explicit NBFileMessageBodyInternal(std::shared_ptr<INBChatFile> file);
    const std::shared_ptr<INBChatFile>& file() const { return file_; }
    platform::Value descriptionObject() const override;

private:
    std::shared_ptr<INBChatFile> file_;
    NBLazyText uuid_;
    std::optional<std::string> remotePath_;
    std::optional<std::string> secretKey_;
    // Changed by the SDK's download threads while a screen reads it, as the statuses below.
    std::atomic<NBAttachmentDownloadStatus> attachmentDownloadStatus_ = NBAttachmentDownloadStatusDownloading;
};

// Voice and video: a duration in whole seconds, the payload's.
class NBVoiceMessageBodyInternal : public NBFileMessageBodyInternal {
public:
    NBMessageBodyType messageBodyType() const override { return NBMessageBodyTypeVoice; }
    virtual int64_t duration() const = 0;
    virtual void setDuration(int64_t seconds) = 0;

protected:
    using NBFileMessageBodyInternal::NBFileMessageBodyInternal;
    platform::Value descriptionObject() const override;
};

// ---- Text, location, command ------------------------------------------------------------------

class NBTextMessageBody final : public NBMessageBodyInternal {
    friend struct NBSharedAllocator<NBTextMessageBody>;

public:
    static std::shared_ptr<NBTextMessageBody> init();
    static std::shared_ptr<NBTextMessageBody> initWithChatObject(std::shared_ptr<NBChatText> text);

    NBMessageBodyType messageBodyType() const override { return NBMessageBodyTypeText; }
    // The payload's text; none without a payload, and writes are then dropped.
    std::optional<std::string> text() const;
    void setText(std::optional<std::string> text);

protected:
    platform::Value descriptionObject() const override;

private:
    explicit NBTextMessageBody(std::shared_ptr<NBChatText> text);
    std::shared_ptr<NBChatText> text_;
};

class NBLocationMessageBody final : public NBMessageBodyInternal {
    friend struct NBSharedAllocator<NBLocationMessageBody>;

public:
    static std::shared_ptr<NBLocationMessageBody> init();
    static std::shared_ptr<NBLocationMessageBody> initWithChatObject(std::shared_ptr<NBChatLocation> location);

    NBMessageBodyType messageBodyType() const override { return NBMessageBodyTypeLocation; }
    // The payload's; 0 and none without a payload, and writes are then dropped.
    double latitude() const;
    void setLatitude(double latitude);
    double longitude() const;
    void setLongitude(double longitude);
    std::optional<std::string> address() const;
    void setAddress(std::optional<std::string> address);

protected:
    platform::Value descriptionObject() const override;

private:
    explicit NBLocationMessageBody(std::shared_ptr<NBChatLocation> location);
    std::shared_ptr<NBChatLocation> location_;
};

class NBCommandMessageBody final : public NBMessageBodyInternal {
    friend struct NBSharedAllocator<NBCommandMessageBody>;

public:
    static std::shared_ptr<NBCommandMessageBody> init();
    static std::shared_ptr<NBCommandMessageBody> initWithChatObject(std::shared_ptr<NBChatCommand> command);

    NBMessageBodyType messageBodyType() const override { return NBMessageBodyTypeCommand; }
    // The payload's cmd (its default when none is set); none without a payload.
    std::optional<std::string> action() const;
    void setAction(std::optional<std::string> action);
    // Always none: the payload's params are neither sent nor stored.
    std::optional<platform::Value> params() const { return std::nullopt; }

protected:
    platform::Value descriptionObject() const override;

private:
    explicit NBCommandMessageBody(std::shared_ptr<NBChatCommand> command);
    std::shared_ptr<NBChatCommand> command_;
};

// ---- Files ------------------------------------------------------------------------------------
// The four `...MessageBodyFromBodyDict(dict, chatter)` factories build a received body from one
// wire body object; they are defined with the chat payload JSON.

class NBFileMessageBody final : public NBFileMessageBodyInternal {
    friend struct NBSharedAllocator<NBFileMessageBody>;

public:
    static std::shared_ptr<NBFileMessageBody> init();
    static std::shared_ptr<NBFileMessageBody> initWithChatObject(std::shared_ptr<NBChatFile> file);
    static std::shared_ptr<NBFileMessageBody> fileMessageBodyFromBodyDict(const platform::Value& bodyDict,
                                                                          const std::string& chatter);

private:
    explicit NBFileMessageBody(std::shared_ptr<NBChatFile> file);
};

class NBVoiceMessageBody final : public NBVoiceMessageBodyInternal {
    friend struct NBSharedAllocator<NBVoiceMessageBody>;

public:
    static std::shared_ptr<NBVoiceMessageBody> init();
    static std::shared_ptr<NBVoiceMessageBody> initWithChatObject(std::shared_ptr<NBChatVoice> voice);
    static std::shared_ptr<NBVoiceMessageBody> voiceMessageBodyFromBodyDict(const platform::Value& bodyDict,
                                                                            const std::string& chatter);

    int64_t duration() const override;
    void setDuration(int64_t seconds) override;

private:
    explicit NBVoiceMessageBody(std::shared_ptr<NBChatVoice> voice);
    std::shared_ptr<NBChatVoice> voice_;
};

class NBImageMessageBody final : public NBFileMessageBodyInternal {
    friend struct NBSharedAllocator<NBImageMessageBody>;

public:
    using Size = platform::media::Size;

    static std::shared_ptr<NBImageMessageBody> init();
    // initWithImage with no thumbnail.
    static std::shared_ptr<NBImageMessageBody> initWithChatObject(std::shared_ptr<NBChatImage> image);
    // With no thumbnail, or the image itself as thumbnail, the thumbnail is made from the
    // image's file at once: fitted into 160 x 270, JPEG at quality 1.0 in the chat buffer
    // folder, display name "thumbnail_<image's display name>". Another payload is used as given.
    static std::shared_ptr<NBImageMessageBody> initWithImage(std::shared_ptr<NBChatImage> image,
                                                             std::shared_ptr<NBChatImage> thumbnailImage);
    static std::shared_ptr<NBImageMessageBody> imageMessageBodyFromBodyDict(const platform::Value& bodyDict,
                                                                            const std::string& chatter);

    NBMessageBodyType messageBodyType() const override { return NBMessageBodyTypeImage; }
    const std::shared_ptr<NBChatImage>& image() const { return image_; }
    // None when the image's file held no picture.
    const std::shared_ptr<NBChatImage>& thumbnailImage() const { return thumbnailImage_; }
    // The image payload's size.
    Size size() const;
    void setSize(Size size);

    // Read while absent or empty it becomes (and stays) the last path component of
    // thumbnailRemotePath().
    std::optional<std::string> thumbnailUuid() const;
    void setThumbnailUuid(std::optional<std::string> uuid) { thumbnailUuid_.set(std::move(uuid)); }
    std::optional<std::string> thumbnailRemotePath() const { return thumbnailRemotePath_; }
    void setThumbnailRemotePath(std::optional<std::string> url) { thumbnailRemotePath_ = std::move(url); }
    std::optional<std::string> thumbnailSecretKey() const { return thumbnailSecretKey_; }
    void setThumbnailSecretKey(std::optional<std::string> secret) { thumbnailSecretKey_ = std::move(secret); }
    NBAttachmentDownloadStatus thumbnailDownloadStatus() const { return thumbnailDownloadStatus_; }
    void setThumbnailDownloadStatus(NBAttachmentDownloadStatus status) { thumbnailDownloadStatus_ = status; }
    // The thumbnail payload's; none and 0 without one, and writes are then dropped.
    std::optional<std::string> thumbnailDisplayName() const;
    void setThumbnailDisplayName(std::optional<std::string> name);
    std::optional<std::string> thumbnailLocalPath() const;
    void setThumbnailLocalPath(std::optional<std::string> path);
    Size thumbnailSize() const;
    void setThumbnailSize(Size size);
    int64_t thumbnailFileLength() const;
    void setThumbnailFileLength(int64_t length);

protected:
    platform::Value descriptionObject() const override;

private:
    NBImageMessageBody(std::shared_ptr<NBChatImage> image, std::shared_ptr<NBChatImage> thumbnailImage);
    std::shared_ptr<NBChatImage> image_;
    std::shared_ptr<NBChatImage> thumbnailImage_;
    NBLazyText thumbnailUuid_;
    std::optional<std::string> thumbnailRemotePath_;
    std::optional<std::string> thumbnailSecretKey_;
    std::atomic<NBAttachmentDownloadStatus> thumbnailDownloadStatus_ = NBAttachmentDownloadStatusDownloading;
};

class NBVideoMessageBody final : public NBVoiceMessageBodyInternal {
    friend struct NBSharedAllocator<NBVideoMessageBody>;

public:
    using Size = platform::media::Size;

    static std::shared_ptr<NBVideoMessageBody> init();
    // Makes the empty cover payload (display name "coverImage") and, when the payload asks for
    // it and its file exists, the cover picture beside the video ("thumbnail_<name>.jpg", the
    // first frame fitted into 120 x 90), the size (the cover's) and the duration.
    static std::shared_ptr<NBVideoMessageBody> initWithChatObject(std::shared_ptr<NBChatVideo> video);
    static std::shared_ptr<NBVideoMessageBody> videoMessageBodyFromBodyDict(const platform::Value& bodyDict,
                                                                            const std::string& chatter);

    NBMessageBodyType messageBodyType() const override { return NBMessageBodyTypeVideo; }
    // The cover; none for a body made with init.
    const std::shared_ptr<NBChatImage>& coverImage() const { return coverImage_; }
    // The video payload's size and duration.
    Size size() const;
    void setSize(Size size);
    int64_t duration() const override;
    void setDuration(int64_t seconds) override;

    // As for the image body's thumbnail.
    std::optional<std::string> thumbnailUuid() const;
    void setThumbnailUuid(std::optional<std::string> uuid) { thumbnailUuid_.set(std::move(uuid)); }
    std::optional<std::string> thumbnailRemotePath() const { return thumbnailRemotePath_; }
    void setThumbnailRemotePath(std::optional<std::string> url) { thumbnailRemotePath_ = std::move(url); }
    std::optional<std::string> thumbnailSecretKey() const { return thumbnailSecretKey_; }
    void setThumbnailSecretKey(std::optional<std::string> secret) { thumbnailSecretKey_ = std::move(secret); }
    NBAttachmentDownloadStatus thumbnailDownloadStatus() const { return thumbnailDownloadStatus_; }
    void setThumbnailDownloadStatus(NBAttachmentDownloadStatus status) { thumbnailDownloadStatus_ = status; }
    // The cover payload's local path.
    std::optional<std::string> thumbnailLocalPath() const;
    void setThumbnailLocalPath(std::optional<std::string> path);

protected:
    platform::Value descriptionObject() const override;

private:
    explicit NBVideoMessageBody(std::shared_ptr<NBChatVideo> video);
    void makeCover();
    std::shared_ptr<NBChatVideo> video_;
    std::shared_ptr<NBChatImage> coverImage_;
    NBLazyText thumbnailUuid_;
    std::optional<std::string> thumbnailRemotePath_;
    std::optional<std::string> thumbnailSecretKey_;
    std::atomic<NBAttachmentDownloadStatus> thumbnailDownloadStatus_ = NBAttachmentDownloadStatusDownloading;
};
