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

// Where the received files of one body object go: the chatter's folder for the type and the
// local names taken from the URLs, every name from the payload made safe as one path component.
struct ReceivedFiles {
    std::string folder;

    ReceivedFiles(const Value& messageDict, bool isGroup, NBMessageBodyType type) {
        // The group's files go under the group id, the others under the sender.
        std::string chatter = nb_jsonString(messageDict, isGroup ? "to" : "from").value_or("");
        folder = nb_receivedFileFolder(nb_safePathComponent(chatter), type);
    }

    // The local name of the file at the URL; none for no URL.
    static std::optional<std::string> nameFor(const std::optional<std::string>& url) {
        if (!url || url->empty()) return std::nullopt;
        return nb_safePathComponent(nb_lastPathComponent(*url));
    }

    // A thumbnail or cover whose URL names the same file as the attachment gets "thumb_" before
    // the attachment's name.
    static std::optional<std::string> thumbnailNameFor(const std::optional<std::string>& thumbnailUrl,
                                                       const std::optional<std::string>& fileName) {
        auto name = nameFor(thumbnailUrl);
        if (name && fileName && *name == *fileName) return nb_safePathComponent("thumb_" + *fileName);
        return name;
    }

    std::optional<std::string> pathFor(const std::optional<std::string>& name) const {
        if (!name) return std::nullopt;
        return folder + "/" + *name;
    }
};

// Display name, local path and length of a received file payload: the file comes later, so its
// length is the payload's and nothing at the path is looked at.
template <class Payload>
void placeReceivedFile(Payload& payload, const Value& bodyDict, std::optional<std::string> localPath) {
    payload.setDisplayName(nb_jsonString(bodyDict, "filename"));
    payload.setPathOfComingFile(std::move(localPath), nb_jsonInteger(bodyDict, "file_length"));
}

void readRemoteFile(INBFileMessageBody& body, const Value& bodyDict, const std::optional<std::string>& url) {
    body.setUuid(nb_lastPathComponentOf(url));
    body.setRemotePath(url);
    body.setAttachmentDownloadStatus(NBAttachmentDownloadStatusNotStarted);
    body.setSecretKey(nb_jsonString(bodyDict, "secret").value_or(""));
}

std::shared_ptr<INBMessageBody> readFile(const Value& bodyDict, const Value& messageDict, bool isGroup) {
    ReceivedFiles files(messageDict, isGroup, NBMessageBodyTypeFile);
    auto url = nb_jsonString(bodyDict, "url");
    auto payload = NBChatFile::init();
    placeReceivedFile(*payload, bodyDict, files.pathFor(ReceivedFiles::nameFor(url)));
    auto body = NBFileMessageBody::initWithChatObject(payload);
    readRemoteFile(*body, bodyDict, url);
    return body;
}

std::shared_ptr<INBMessageBody> readVoice(const Value& bodyDict, const Value& messageDict, bool isGroup) {
    ReceivedFiles files(messageDict, isGroup, NBMessageBodyTypeVoice);
    auto url = nb_jsonString(bodyDict, "url");
    auto payload = NBChatVoice::init();
    placeReceivedFile(*payload, bodyDict, files.pathFor(ReceivedFiles::nameFor(url)));
    payload->setDuration(nb_jsonInteger(bodyDict, "length"));
    auto body = NBVoiceMessageBody::initWithChatObject(payload);
    readRemoteFile(*body, bodyDict, url);
    return body;
}

std::shared_ptr<INBMessageBody> readImage(const Value& bodyDict, const Value& messageDict, bool isGroup) {
    ReceivedFiles files(messageDict, isGroup, NBMessageBodyTypeImage);
    auto url = nb_jsonString(bodyDict, "url");
    auto name = ReceivedFiles::nameFor(url);
    Size size = nb_jsonSize(bodyDict, "size", "width", "height");

    auto picture = NBChatImage::init();
    placeReceivedFile(*picture, bodyDict, files.pathFor(name));
    picture->setSize(size);

    auto thumbnailUrl = nb_jsonString(bodyDict, "thumb");
    if (!thumbnailUrl) thumbnailUrl = url;
    // The payload gives no thumbnail length: a thumbnail already at its path keeps its own.
    auto thumbnail = NBChatImage::init();
    thumbnail->setDisplayName(picture->displayName());
    thumbnail->setLocalPath(files.pathFor(ReceivedFiles::thumbnailNameFor(thumbnailUrl, name)));
    thumbnail->setSize(NBMessage::_calculateThumbSize(size));

    auto body = NBImageMessageBody::initWithImage(picture, thumbnail);
    readRemoteFile(*body, bodyDict, url);
    body->setThumbnailDownloadStatus(NBAttachmentDownloadStatusNotStarted);
    body->setThumbnailUuid(nb_lastPathComponentOf(thumbnailUrl));
    body->setThumbnailRemotePath(thumbnailUrl);
    auto thumbnailSecret = nb_jsonString(bodyDict, "thumb_secret");
    body->setThumbnailSecretKey(thumbnailSecret ? thumbnailSecret : body->secretKey());
    return body;
}

std::shared_ptr<INBMessageBody> readVideo(const Value& bodyDict, const Value& messageDict, bool isGroup) {
    ReceivedFiles files(messageDict, isGroup, NBMessageBodyTypeVideo);
    auto url = nb_jsonString(bodyDict, "url");
    auto name = ReceivedFiles::nameFor(url);
    if (name) name = nb_safePathComponent(*name + ".mp4");

    // A payload made here never asks for a cover: a received video's cover is downloaded.
    auto payload = NBChatVideo::init();
    placeReceivedFile(*payload, bodyDict, files.pathFor(name));
    payload->setDuration(nb_jsonInteger(bodyDict, "length"));

    auto body = NBVideoMessageBody::initWithChatObject(payload);
    readRemoteFile(*body, bodyDict, url);
    body->setThumbnailDownloadStatus(NBAttachmentDownloadStatusNotStarted);
    auto coverUrl = nb_jsonString(bodyDict, "thumb");
    if (!coverUrl) coverUrl = url;
    body->setThumbnailLocalPath(files.pathFor(ReceivedFiles::thumbnailNameFor(coverUrl, name)));
    body->setSize(nb_jsonSize(bodyDict, "size", "width", "height"));
    body->setThumbnailUuid(nb_lastPathComponentOf(coverUrl));
    body->setThumbnailRemotePath(coverUrl);
    auto coverSecret = nb_jsonString(bodyDict, "thumb_secret");
    body->setThumbnailSecretKey(coverSecret ? coverSecret : body->secretKey());
    return body;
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
    Value messageDict = {{"from", chatter}};
    return std::dynamic_pointer_cast<Body>(NBMessage::createMessageBodyFromBodyDict(dict, messageDict, false));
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
    if (!bodyDict.is_object()) return nullptr;
    switch (_messageBodyTypeFromString(nb_jsonString(bodyDict, "type").value_or(""))) {
        case NBMessageBodyTypeText:
            return NBTextMessageBody::initWithChatObject(NBChatText::initWithText(nb_jsonString(bodyDict, "msg")));
        case NBMessageBodyTypeLocation:
            return NBLocationMessageBody::initWithChatObject(NBChatLocation::initWithLatitude(
                nb_jsonDouble(bodyDict, "lat"), nb_jsonDouble(bodyDict, "lng"), nb_jsonString(bodyDict, "addr")));
        case NBMessageBodyTypeCommand: {
            auto command = NBChatCommand::init();
            command->setCmd(nb_jsonString(bodyDict, "action"));
            return NBCommandMessageBody::initWithChatObject(command);
        }
        case NBMessageBodyTypeFile:
            return readFile(bodyDict, messageDict, isGroup);
        case NBMessageBodyTypeVoice:
            return readVoice(bodyDict, messageDict, isGroup);
        case NBMessageBodyTypeImage:
            return readImage(bodyDict, messageDict, isGroup);
        case NBMessageBodyTypeVideo:
            return readVideo(bodyDict, messageDict, isGroup);
        default:
            return nullptr;
    }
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
