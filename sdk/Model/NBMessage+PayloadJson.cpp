// The body objects of the chat payload: how each body travels inside a chat stanza, and how a
// received body object becomes a body whose files will be downloaded into the chatter's folders.
#include <memory>

#include "sdk/Core/DirectoryUtils.h"
#include "sdk/Model/NBChatFilePaths.h"
#include "sdk/Model/NBMessage.h"
#include "sdk/Model/NBMessageBodies.h"
#include "sdk/Model/NBMessageJsonReads.h"
#include "sdk/Model/NBPictureFit.h"

using platform::Value;
using platform::media::Size;

namespace {

constexpr Size kWireThumbnailBox{120, 90};

void putIfSet(Value& object, const char* key, const std::optional<std::string>& text) {
    if (text) object[key] = *text;
}

void putIfNotEmpty(Value& object, const char* key, const std::optional<std::string>& text) {
    if (text && !text->empty()) object[key] = *text;
}

Value sizeObject(Size size) { return {{"width", size.width}, {"height", size.height}}; }

// "url", "filename" and "secret" of every file-carrying body.
Value fileObject(const char* type, const INBFileMessageBody& body) {
    Value object = {{"type", type}};
    putIfSet(object, "url", body.remotePath());
    putIfSet(object, "filename", body.displayName());
    putIfNotEmpty(object, "secret", body.secretKey());
    return object;
}

// ---- Reading

// The URL of a received file and what is taken from it: its last path component (the body's
// uuid) and, for a URL that is not empty, that component made safe as a local file name.
struct RemoteFile {
    std::optional<std::string> url, lastComponent;

    explicit RemoteFile(std::optional<std::string> fileUrl) : url(std::move(fileUrl)) {
        if (!url) return;
        lastComponent = nb_lastPathComponent(*url);
        if (url->empty()) return;
        hasName_ = true;
        // The usual component is safe as it is and is not copied again.
        if (!nb_isPlainPathComponent(*lastComponent)) changedName_ = nb_safePathComponent(*lastComponent);
    }

    std::optional<std::string_view> name() const {
        if (!hasName_) return std::nullopt;
        return changedName_.empty() ? std::string_view(*lastComponent) : std::string_view(changedName_);
    }

private:
    bool hasName_ = false;
    std::string changedName_;  // a safe name is never empty: empty when the component is safe
};

// Where the received files of one body object go: the chatter's folder for the type, every name
// from the payload made safe as one path component and, with the message's id, the message's own.
struct ReceivedFiles {
    std::shared_ptr<const NBReceivedFileFolder> folder;
    std::string_view messageId;

    ReceivedFiles(const std::string& chatter, NBMessageBodyType type, std::string_view id)
        : folder(nb_receivedFileFolder(nb_safePathComponent(chatter), type)), messageId(id) {}

    // A thumbnail or cover whose URL names the same file as the attachment gets "thumb_" before
    // the attachment's name, made in `made`.
    static std::optional<std::string_view> thumbnailName(const RemoteFile& thumbnail,
                                                         std::optional<std::string_view> fileName, std::string& made) {
        auto name = thumbnail.name();
        if (!name || !fileName || *name != *fileName) return name;
        made = nb_safePathComponent(std::string("thumb_").append(*fileName));
        return made;
    }

    std::optional<std::string> pathFor(std::optional<std::string_view> name) const {
        if (!name) return std::nullopt;
        std::string ownName;
        if (!messageId.empty()) {
            ownName = nb_receivedFileName(messageId, *name);
            name = ownName;
        }
        const std::string& folderPath = folder->path();
        std::string path;
        path.reserve(folderPath.size() + 1 + name->size());
        path.append(folderPath).append(1, '/').append(*name);
        return path;
    }

    // The payload's local path set to the named file, which may be there already (a thumbnail or
    // cover that was downloaded before).
    void placeFoundFile(NBChatFileInternal& payload, std::optional<std::string_view> name) const {
        if (auto path = pathFor(name))
            payload.setLocalPathInFolder(std::move(*path), *folder);
        else
            payload.setLocalPath(std::nullopt);
    }
};

// A text member of a body object: copied from an object the caller keeps, moved out of one it
// hands over.
std::optional<std::string> textMember(const Value& bodyDict, std::string_view key) {
    return nb_jsonString(bodyDict, key);
}
std::optional<std::string> textMember(Value& bodyDict, std::string_view key) {
    return nb_takeJsonString(bodyDict, key);
}

// Display name, local path and length of a received file payload: the file comes later, so its
// length is the payload's and nothing at the path is looked at.
template <class Payload, class BodyDict>
void placeReceivedFile(Payload& payload, BodyDict& bodyDict, std::optional<std::string> localPath) {
    payload.setDisplayName(textMember(bodyDict, "filename"));
    payload.setPathOfComingFile(std::move(localPath), nb_jsonInteger(bodyDict, "file_length"));
}

template <class BodyDict>
void readRemoteFile(INBFileMessageBody& body, BodyDict& bodyDict, RemoteFile file) {
    body.setUuid(std::move(file.lastComponent));
    body.setRemotePath(std::move(file.url));
    body.setAttachmentDownloadStatus(NBAttachmentDownloadStatusNotStarted);
    body.setSecretKey(textMember(bodyDict, "secret").value_or(""));
}

// The thumbnail's or cover's URL: its own, or else the attachment's.
template <class BodyDict>
RemoteFile thumbnailFile(BodyDict& bodyDict, const RemoteFile& file) {
    auto url = textMember(bodyDict, "thumb");
    return RemoteFile(url ? std::move(url) : file.url);
}

template <class BodyDict>
std::shared_ptr<INBMessageBody> readFile(BodyDict& bodyDict, const std::string& chatter, std::string_view messageId) {
    ReceivedFiles files(chatter, NBMessageBodyTypeFile, messageId);
    RemoteFile file(textMember(bodyDict, "url"));
    auto payload = NBChatFile::init();
    placeReceivedFile(*payload, bodyDict, files.pathFor(file.name()));
    auto body = NBFileMessageBody::initWithChatObject(payload);
    readRemoteFile(*body, bodyDict, std::move(file));
    return body;
}

template <class BodyDict>
std::shared_ptr<INBMessageBody> readVoice(BodyDict& bodyDict, const std::string& chatter, std::string_view messageId) {
    ReceivedFiles files(chatter, NBMessageBodyTypeVoice, messageId);
    RemoteFile file(textMember(bodyDict, "url"));
    auto payload = NBChatVoice::init();
    placeReceivedFile(*payload, bodyDict, files.pathFor(file.name()));
    payload->setDuration(nb_jsonInteger(bodyDict, "length"));
    auto body = NBVoiceMessageBody::initWithChatObject(payload);
    readRemoteFile(*body, bodyDict, std::move(file));
    return body;
}

template <class BodyDict>
std::shared_ptr<INBMessageBody> readImage(BodyDict& bodyDict, const std::string& chatter, std::string_view messageId) {
    ReceivedFiles files(chatter, NBMessageBodyTypeImage, messageId);
    RemoteFile file(textMember(bodyDict, "url"));
    Size size = nb_jsonSize(bodyDict, "size", "width", "height");

    auto picture = NBChatImage::init();
    placeReceivedFile(*picture, bodyDict, files.pathFor(file.name()));
    picture->setSize(size);

    // The payload gives no thumbnail length: a thumbnail already at its path keeps its own.
    RemoteFile thumbnailUrl = thumbnailFile(bodyDict, file);
    auto thumbnail = NBChatImage::init();
    thumbnail->setDisplayName(picture->displayName());
    std::string madeName;
    files.placeFoundFile(*thumbnail, ReceivedFiles::thumbnailName(thumbnailUrl, file.name(), madeName));
    thumbnail->setSize(NBMessage::_calculateThumbSize(size));

    auto body = NBImageMessageBody::initWithImage(picture, thumbnail);
    readRemoteFile(*body, bodyDict, std::move(file));
    body->setThumbnailDownloadStatus(NBAttachmentDownloadStatusNotStarted);
    body->setThumbnailUuid(std::move(thumbnailUrl.lastComponent));
    body->setThumbnailRemotePath(std::move(thumbnailUrl.url));
    auto thumbnailSecret = textMember(bodyDict, "thumb_secret");
    body->setThumbnailSecretKey(thumbnailSecret ? std::move(thumbnailSecret) : body->secretKey());
    return body;
}

template <class BodyDict>
std::shared_ptr<INBMessageBody> readVideo(BodyDict& bodyDict, const std::string& chatter, std::string_view messageId) {
    ReceivedFiles files(chatter, NBMessageBodyTypeVideo, messageId);
    RemoteFile file(textMember(bodyDict, "url"));
    std::optional<std::string> name;
    if (auto fileName = file.name()) name = nb_safePathComponent(std::string(*fileName).append(".mp4"));

    // A payload made here never asks for a cover: a received video's cover is downloaded.
    auto payload = NBChatVideo::init();
    placeReceivedFile(*payload, bodyDict, files.pathFor(name));
    payload->setDuration(nb_jsonInteger(bodyDict, "length"));

    RemoteFile cover = thumbnailFile(bodyDict, file);
    auto body = NBVideoMessageBody::initWithChatObject(payload);
    readRemoteFile(*body, bodyDict, std::move(file));
    body->setThumbnailDownloadStatus(NBAttachmentDownloadStatusNotStarted);
    std::string madeName;
    if (const auto& coverImage = body->coverImage())
        files.placeFoundFile(*coverImage, ReceivedFiles::thumbnailName(cover, name, madeName));
    body->setSize(nb_jsonSize(bodyDict, "size", "width", "height"));
    body->setThumbnailUuid(std::move(cover.lastComponent));
    body->setThumbnailRemotePath(std::move(cover.url));
    auto coverSecret = textMember(bodyDict, "thumb_secret");
    body->setThumbnailSecretKey(coverSecret ? std::move(coverSecret) : body->secretKey());
    return body;
}

// A received body of any kind from its wire object.
template <class BodyDict>
std::shared_ptr<INBMessageBody> bodyForChatter(BodyDict& bodyDict, const std::string& chatter,
                                               std::string_view messageId = {}) {
    if (!bodyDict.is_object()) return nullptr;
    switch (NBMessage::_messageBodyTypeFromString(nb_jsonString(bodyDict, "type").value_or(""))) {
        case NBMessageBodyTypeText:
            return NBTextMessageBody::initWithChatObject(NBChatText::initWithText(textMember(bodyDict, "msg")));
        case NBMessageBodyTypeLocation:
            return NBLocationMessageBody::initWithChatObject(NBChatLocation::initWithLatitude(
                nb_jsonDouble(bodyDict, "lat"), nb_jsonDouble(bodyDict, "lng"), textMember(bodyDict, "addr")));
        case NBMessageBodyTypeCommand: {
            auto command = NBChatCommand::init();
            command->setCmd(textMember(bodyDict, "action"));
            return NBCommandMessageBody::initWithChatObject(command);
        }
        case NBMessageBodyTypeFile:
            return readFile(bodyDict, chatter, messageId);
        case NBMessageBodyTypeVoice:
            return readVoice(bodyDict, chatter, messageId);
        case NBMessageBodyTypeImage:
            return readImage(bodyDict, chatter, messageId);
        case NBMessageBodyTypeVideo:
            return readVideo(bodyDict, chatter, messageId);
        default:
            return nullptr;
    }
}

// The shared checks of the four factories that build one received file body for a chatter.
template <class Body>
std::shared_ptr<Body> fileBodyFromBodyDict(const Value& bodyDict, const std::string& chatter, const char* ownType,
                                           bool takesSize) {
    if (chatter.empty() || !bodyDict.is_object()) return nullptr;
    if (bodyDict.contains("type") && nb_jsonString(bodyDict, "type") != ownType) return nullptr;
    auto url = nb_jsonString(bodyDict, "url");
    if (!url || url->empty()) return nullptr;

    Value dict = bodyDict;
    if (!dict.contains("type")) dict["type"] = ownType;
    if (takesSize && dict.contains("width") && dict.contains("height") &&
        !(dict.contains("size") && dict["size"].is_object()))
        dict["size"] = {{"width", dict["width"]}, {"height", dict["height"]}};
    return std::dynamic_pointer_cast<Body>(NBMessage::createMessageBodyForChatter(std::move(dict), chatter));
}

}  // namespace

// ---- NBMessage

std::optional<Value> NBMessage::createMessageBodyDictFromBody(const std::shared_ptr<INBMessageBody>& body) const {
    const INBMessageBody* any = body.get();
    if (auto* text = dynamic_cast<const NBTextMessageBody*>(any)) {
        Value object = {{"type", "txt"}};
        putIfSet(object, "msg", text->text());
        return object;
    }
    if (auto* location = dynamic_cast<const NBLocationMessageBody*>(any)) {
        Value object = {{"type", "loc"}};
        putIfSet(object, "addr", location->address());
        object["lat"] = location->latitude();
        object["lng"] = location->longitude();
        return object;
    }
    if (auto* command = dynamic_cast<const NBCommandMessageBody*>(any)) {
        Value object = {{"type", "cmd"}};
        putIfSet(object, "action", command->action());
        return object;
    }
    if (auto* file = dynamic_cast<const NBFileMessageBody*>(any)) {
        Value object = fileObject("file", *file);
        object["file_length"] = file->fileLength();
        return object;
    }
    if (auto* voice = dynamic_cast<const NBVoiceMessageBody*>(any)) {
        Value object = fileObject("audio", *voice);
        object["file_length"] = voice->fileLength();
        object["length"] = voice->duration();
        return object;
    }
    if (auto* image = dynamic_cast<const NBImageMessageBody*>(any)) {
        Value object = fileObject("img", *image);
        putIfSet(object, "thumb", image->thumbnailRemotePath());
        putIfNotEmpty(object, "thumb_secret", image->thumbnailSecretKey());
        object["size"] = sizeObject(image->size());
        object["file_length"] = image->fileLength();
        return object;
    }
    if (auto* video = dynamic_cast<const NBVideoMessageBody*>(any)) {
        Value object = fileObject("video", *video);
        putIfNotEmpty(object, "thumb", video->thumbnailRemotePath());
        putIfNotEmpty(object, "thumb_secret", video->thumbnailSecretKey());
        object["length"] = video->duration();
        object["file_length"] = video->fileLength();
        object["size"] = sizeObject(video->size());
        return object;
    }
    return std::nullopt;  // no body, or a kind that does not travel
}

std::shared_ptr<INBMessageBody> NBMessage::createMessageBodyFromBodyDict(const Value& bodyDict,
                                                                         const Value& messageDict, bool isGroup) {
    // The group's files go under the group id, the others under the sender.
    return createMessageBodyForChatter(bodyDict, nb_jsonString(messageDict, isGroup ? "to" : "from").value_or(""));
}

std::shared_ptr<INBMessageBody> NBMessage::createMessageBodyForChatter(const Value& bodyDict,
                                                                       const std::string& chatter) {
    return bodyForChatter(bodyDict, chatter);
}

std::shared_ptr<INBMessageBody> NBMessage::createMessageBodyForChatter(Value&& bodyDict, const std::string& chatter,
                                                                       std::string_view messageId) {
    return bodyForChatter(bodyDict, chatter, messageId);
}

NBMessageBodyType NBMessage::_messageBodyTypeFromString(const std::string& type) {
    for (int64_t value = NBMessageBodyTypeText; value <= NBMessageBodyTypeCommand; ++value)
        if (type == NBMessageBodyInternal::messageBodyTypeToString(value)) return NBMessageBodyType(value);
    return NBMessageBodyTypeNone;
}

Size NBMessage::_calculateThumbSize(Size size) { return nb_fittedSize(size, kWireThumbnailBox); }

// ---- Factories of the file bodies

std::shared_ptr<NBImageMessageBody> NBImageMessageBody::imageMessageBodyFromBodyDict(const Value& bodyDict,
                                                                                     const std::string& chatter) {
    return fileBodyFromBodyDict<NBImageMessageBody>(bodyDict, chatter, "img", true);
}

std::shared_ptr<NBVideoMessageBody> NBVideoMessageBody::videoMessageBodyFromBodyDict(const Value& bodyDict,
                                                                                     const std::string& chatter) {
    return fileBodyFromBodyDict<NBVideoMessageBody>(bodyDict, chatter, "video", true);
}

std::shared_ptr<NBVoiceMessageBody> NBVoiceMessageBody::voiceMessageBodyFromBodyDict(const Value& bodyDict,
                                                                                     const std::string& chatter) {
    return fileBodyFromBodyDict<NBVoiceMessageBody>(bodyDict, chatter, "audio", false);
}

std::shared_ptr<NBFileMessageBody> NBFileMessageBody::fileMessageBodyFromBodyDict(const Value& bodyDict,
                                                                                  const std::string& chatter) {
    return fileBodyFromBodyDict<NBFileMessageBody>(bodyDict, chatter, "file", false);
}
