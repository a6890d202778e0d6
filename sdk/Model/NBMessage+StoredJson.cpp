// The stored form of a message's bodies: one object per body, keyed by the body type's number,
// keeping what only this device knows (local paths, download statuses, thumbnail details).
// Reading never touches files: payloads are made empty and given the stored paths and values.
#include <memory>

#include "sdk/Model/NBMessage.h"
#include "sdk/Model/NBMessageBodies.h"
#include "sdk/Model/NBMessageJsonReads.h"

using platform::Value;
using platform::media::Size;

namespace {

// The key is left out entirely when the text is none, so the stored object never holds an empty or
// null entry for it.
void putIfSet(Value& object, const char* key, const std::optional<std::string>& text) {
    if (text) object[key] = *text;
}

// ---- Writing

// A new stored body object, its type first.
Value storedObject(NBMessageBodyType type) {
    // Starting from an explicit empty object makes a body with nothing set still serialise as an
    // object, which readStoredBody requires before it looks at the type.
    Value object = Value::object();
    // The type is stored as a plain integer, and readStoredBody switches on that number to pick
    // the reader.
    object["messageBodyType"] = int64_t(type);
    return object;
}

// Writes the fields shared by file, voice, image and video bodies; the length is left to each
// caller because the readers take it from different places.
Value storedFile(NBMessageBodyType type, const INBFileMessageBody& body) {
    Value object = storedObject(type);
    putIfSet(object, "url", body.remotePath());
    putIfSet(object, "filename", body.displayName());
    putIfSet(object, "localPath", body.localPath());
    putIfSet(object, "secret", body.secretKey());
    return object;
}

// The main size and the thumbnail size use different inner keys (width/height and
// thumbWidth/thumbHeight); readImage passes these same key pairs to nb_jsonSize, so the two must
// change together.
Value storedImage(const NBImageMessageBody& image) {
    Value object = storedFile(NBMessageBodyTypeImage, image);
    Size size = image.size(), thumbnailSize = image.thumbnailSize();
    object["size"] = {{"width", size.width}, {"height", size.height}};
    object["length"] = image.fileLength();
    putIfSet(object, "thumbUrl", image.thumbnailRemotePath());
    putIfSet(object, "thumbFilename", image.thumbnailDisplayName());
    putIfSet(object, "thumbLocalPath", image.thumbnailLocalPath());
    putIfSet(object, "thumbSecret", image.thumbnailSecretKey());
    // Download statuses are stored as unsigned integers and turned back into statuses by
    // nb_jsonDownloadStatus when read.
    object["thumbnailDownloadStatus"] = uint64_t(image.thumbnailDownloadStatus());
    object["attachmentDownloadStatus"] = uint64_t(image.attachmentDownloadStatus());
    object["thumbSize"] = {{"thumbWidth", thumbnailSize.width}, {"thumbHeight", thumbnailSize.height}};
    object["thumbFileLength"] = image.thumbnailFileLength();
    return object;
}

// Unlike the image, no thumbnail file name, thumbnail size or thumbnail length is written, and
// readVideo reads none of them back.
Value storedVideo(const NBVideoMessageBody& video) {
    Value object = storedFile(NBMessageBodyTypeVideo, video);
    object["duration"] = video.duration();
    putIfSet(object, "thumbUrl", video.thumbnailRemotePath());
    putIfSet(object, "thumbLocalPath", video.thumbnailLocalPath());
    putIfSet(object, "thumbSecret", video.thumbnailSecretKey());
    object["thumbnailDownloadStatus"] = uint64_t(video.thumbnailDownloadStatus());
    object["attachmentDownloadStatus"] = uint64_t(video.attachmentDownloadStatus());
    Size size = video.size();
    object["size"] = {{"width", size.width}, {"height", size.height}};
    object["length"] = video.fileLength();
    return object;
}

// ---- Reading

std::shared_ptr<INBMessageBody> readText(const Value& object) {
    // Every reader follows the same pattern: build the payload from the stored values, wrap it in
    // a body, then point the payload back at that body.
    auto text = NBChatText::initWithText(nb_jsonString(object, "text"));
    auto body = NBTextMessageBody::initWithChatObject(text);
    text->setMessageBody(body);
    return body;
}

std::shared_ptr<INBMessageBody> readLocation(const Value& object) {
    auto location = NBChatLocation::initWithLatitude(
        nb_jsonDouble(object, "latitude"), nb_jsonDouble(object, "longitude"), nb_jsonString(object, "address"));
    auto body = NBLocationMessageBody::initWithChatObject(location);
    location->setMessageBody(body);
    return body;
}

std::shared_ptr<INBMessageBody> readCommand(const Value& object) {
    auto command = NBChatCommand::init();
    command->setCmd(nb_jsonString(object, "action"));
    auto body = NBCommandMessageBody::initWithChatObject(command);
    command->setMessageBody(body);
    return body;
}

// The local path first, so that the stored length (set afterwards) wins over the file's.
void readStoredFile(INBFileMessageBody& body, const Value& object) {
    // The local path is set first because the length set two lines below then overrides any length
    // taken from the file.
    body.setLocalPath(nb_jsonString(object, "localPath"));
    body.setRemotePath(nb_jsonString(object, "url"));
    body.setFileLength(nb_jsonInteger(object, "length"));
    // A missing secret becomes an empty string rather than none.
    body.setSecretKey(nb_jsonString(object, "secret").value_or(""));
}

std::shared_ptr<INBMessageBody> readFile(const Value& object) {
    auto file = NBChatFile::init();
    // The display name goes on the payload before it is wrapped; the paths, length and secret are
    // then set on the body by readStoredFile.
    file->setDisplayName(nb_jsonString(object, "filename"));
    auto body = NBFileMessageBody::initWithChatObject(file);
    readStoredFile(*body, object);
    file->setMessageBody(body);
    return body;
}

std::shared_ptr<INBMessageBody> readVoice(const Value& object) {
    auto voice = NBChatVoice::init();
    voice->setDisplayName(nb_jsonString(object, "filename"));
    auto body = NBVoiceMessageBody::initWithChatObject(voice);
    readStoredFile(*body, object);
    // Voice keeps only an attachment download status, because voice bodies have no thumbnail.
    body->setDuration(nb_jsonInteger(object, "duration"));
    body->setAttachmentDownloadStatus(nb_jsonDownloadStatus(object, "attachmentDownloadStatus"));
    voice->setMessageBody(body);
    return body;
}

std::shared_ptr<INBMessageBody> readImage(const Value& object) {
    // The picture and the thumbnail are two separate payloads, each given its own stored name,
    // path, length and size.
    auto picture = NBChatImage::init();
    picture->setDisplayName(nb_jsonString(object, "filename"));
    picture->setLocalPath(nb_jsonString(object, "localPath"));
    picture->setFileLength(nb_jsonInteger(object, "length"));
    picture->setSize(nb_jsonSize(object, "size", "width", "height"));

    auto thumbnail = NBChatImage::init();
    thumbnail->setDisplayName(nb_jsonString(object, "thumbFilename"));
    thumbnail->setLocalPath(nb_jsonString(object, "thumbLocalPath"));
    thumbnail->setFileLength(nb_jsonInteger(object, "thumbFileLength"));
    thumbnail->setSize(nb_jsonSize(object, "thumbSize", "thumbWidth", "thumbHeight"));

    // A thumbnail payload of its own is used as given: nothing is made from the picture.
    auto body = NBImageMessageBody::initWithImage(picture, thumbnail);
    auto url = nb_jsonString(object, "url");
    auto thumbnailUrl = nb_jsonString(object, "thumbUrl");
    body->setRemotePath(url);
    // The uuid is the last path component of the URL; for example, a URL ending in "/files/abc123"
    // gives "abc123". The thumbnail uuid comes from the thumbnail URL in the same way.
    body->setUuid(nb_lastPathComponentOf(url));
    body->setThumbnailRemotePath(thumbnailUrl);
    body->setThumbnailUuid(nb_lastPathComponentOf(thumbnailUrl));
    body->setSecretKey(nb_jsonString(object, "secret").value_or(""));
    body->setThumbnailSecretKey(nb_jsonString(object, "thumbSecret").value_or(""));
    body->setAttachmentDownloadStatus(nb_jsonDownloadStatus(object, "attachmentDownloadStatus"));
    body->setThumbnailDownloadStatus(nb_jsonDownloadStatus(object, "thumbnailDownloadStatus"));
    // Both payloads are linked back to the same body.
    picture->setMessageBody(body);
    thumbnail->setMessageBody(body);
    return body;
}

std::shared_ptr<INBMessageBody> readVideo(const Value& object) {
    // A payload made empty never asks for a cover, so making the body writes no file.
    auto video = NBChatVideo::init();
    video->setDisplayName(nb_jsonString(object, "filename"));
    video->setShouldGenerateThumbnail(false);
    auto body = NBVideoMessageBody::initWithChatObject(video);
    auto url = nb_jsonString(object, "url");
    auto coverUrl = nb_jsonString(object, "thumbUrl");
    // These paths and values are set only after the body exists, so they replace whatever the
    // empty payload gave it.
    body->setLocalPath(nb_jsonString(object, "localPath"));
    body->setRemotePath(url);
    body->setUuid(nb_lastPathComponentOf(url));
    body->setFileLength(nb_jsonInteger(object, "length"));
    body->setDuration(nb_jsonInteger(object, "duration"));
    body->setThumbnailSecretKey(nb_jsonString(object, "thumbSecret"));  // none when absent
    body->setThumbnailRemotePath(coverUrl);
    body->setThumbnailLocalPath(nb_jsonString(object, "thumbLocalPath"));
    body->setThumbnailUuid(nb_lastPathComponentOf(coverUrl));
    body->setSize(nb_jsonSize(object, "size", "width", "height"));
    body->setSecretKey(nb_jsonString(object, "secret").value_or(""));
    body->setAttachmentDownloadStatus(nb_jsonDownloadStatus(object, "attachmentDownloadStatus"));
    body->setThumbnailDownloadStatus(nb_jsonDownloadStatus(object, "thumbnailDownloadStatus"));
    video->setMessageBody(body);
    return body;
}

std::shared_ptr<INBMessageBody> readStoredBody(const Value& object) {
    // An entry that is not an object gives null, and createMessageBodysFromDicts skips it.
    if (!object.is_object()) return nullptr;
    switch (nb_jsonInteger(object, "messageBodyType")) {
        case NBMessageBodyTypeText:
            return readText(object);
        case NBMessageBodyTypeImage:
            return readImage(object);
        case NBMessageBodyTypeVideo:
            return readVideo(object);
        case NBMessageBodyTypeLocation:
            return readLocation(object);
        case NBMessageBodyTypeVoice:
            return readVoice(object);
        case NBMessageBodyTypeFile:
            return readFile(object);
        case NBMessageBodyTypeCommand:
            return readCommand(object);
        // An unknown type number gives null, so that entry is dropped on read.
        default:
            return nullptr;
    }
}

}  // namespace

std::optional<Value> NBMessage::createBodyDictFromMessageBody(const std::shared_ptr<INBMessageBody>& body) {
    if (!body) return std::nullopt;
    // The type names the one class to look for; a body of another class is not stored.
    const INBMessageBody* any = body.get();
    switch (any->messageBodyType()) {
        case NBMessageBodyTypeText:
            // If the dynamic_cast fails, control breaks out of the switch and the function answers
            // none, as it does for unknown types.
            if (auto* text = dynamic_cast<const NBTextMessageBody*>(any)) {
                Value object = storedObject(NBMessageBodyTypeText);
                putIfSet(object, "text", text->text());
                return object;
            }
            break;
        case NBMessageBodyTypeLocation:
            if (auto* location = dynamic_cast<const NBLocationMessageBody*>(any)) {
                Value object = storedObject(NBMessageBodyTypeLocation);
                putIfSet(object, "address", location->address());
                object["latitude"] = location->latitude();
                object["longitude"] = location->longitude();
                return object;
            }
            break;
        case NBMessageBodyTypeCommand:
            if (auto* command = dynamic_cast<const NBCommandMessageBody*>(any)) {
                Value object = storedObject(NBMessageBodyTypeCommand);
                auto action = command->action();
                // An empty or missing action is not written, so after a read the command has no
                // action at all.
                if (action && !action->empty()) object["action"] = *action;
                return object;
            }
            break;
        case NBMessageBodyTypeFile:
            if (auto* file = dynamic_cast<const NBFileMessageBody*>(any)) {
                Value object = storedFile(NBMessageBodyTypeFile, *file);
                // The file body adds only its length to the common fields; voice also adds
                // duration and download status; image and video write their own larger objects.
                object["length"] = file->fileLength();
                return object;
            }
            break;
        case NBMessageBodyTypeVoice:
            if (auto* voice = dynamic_cast<const NBVoiceMessageBody*>(any)) {
                Value object = storedFile(NBMessageBodyTypeVoice, *voice);
                object["duration"] = voice->duration();
                object["attachmentDownloadStatus"] = uint64_t(voice->attachmentDownloadStatus());
                object["length"] = voice->fileLength();
                return object;
            }
            break;
        case NBMessageBodyTypeImage:
            if (auto* image = dynamic_cast<const NBImageMessageBody*>(any)) return storedImage(*image);
            break;
        case NBMessageBodyTypeVideo:
            if (auto* video = dynamic_cast<const NBVideoMessageBody*>(any)) return storedVideo(*video);
            break;
        default:
            break;
    }
    return std::nullopt;  // a kind that is not stored
}

NBMessage::Bodies NBMessage::createMessageBodysFromDicts(const Value& dicts) {
    Bodies bodies;
    // Anything other than an array, such as null or an object, gives an empty list.
    if (!dicts.is_array()) return bodies;
    for (const Value& object : dicts)
        if (auto body = readStoredBody(object)) bodies.push_back(std::move(body));
    return bodies;
}
