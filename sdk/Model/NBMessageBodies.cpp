/*
 * Implements the message bodies: each body forwards its getters and setters to a payload held by
 * shared_ptr, returns none, 0 or an empty Size when that payload is null, and drops writes in that
 * case. The description is built in layers: the root adds "type", the file base adds file keys,
 * the voice base adds "length", and each concrete body then adds its own keys. The image factory
 * can make a thumbnail from the image's local file. The video factory makes a cover payload first,
 * and makeCover then fills it from the video's first frame and sets the video's size and duration.
 */
#include "sdk/Model/NBMessageBodies.h"

#include <filesystem>

#include "platform/media/Video.h"
#include "sdk/Model/NBMessageJsonReads.h"
#include "sdk/Model/NBPictureFit.h"
#include "sdk/Utility/catagory/UIImage+Data.h"

namespace fs = std::filesystem;
using platform::Value;
using platform::media::Picture;
using platform::media::Size;

namespace {

// The box passed to nb_fittedPicture when an image thumbnail is made from the image's file.
constexpr Size kThumbnailBox{160, 270};
// The box the video's first frame is fitted into to make the cover picture.
constexpr Size kCoverBox{120, 90};

// Reads a stored identifier, falling back to (and keeping) the last component of the URL.
std::optional<std::string> identifierOrFallback(const NBLazyText& identifier, const std::optional<std::string>& url) {
    // Both an absent and an empty text count as missing; the URL is read at call time, so a remote
    // path set later still feeds a missing identifier.
    return identifier.get([](const auto& text) { return !text || text->empty(); },
                          [&] { return nb_lastPathComponentOf(url); });
}

// An absent text leaves the key out rather than writing null; an empty string is still written.
void setIfPresent(Value& object, const char* key, const std::optional<std::string>& text) {
    if (text) object[key] = *text;
}

}  // namespace

// ---- Bases

NBMessageBodyInternal::NBMessageBodyInternal(std::shared_ptr<INBChatObject> chatObject)
    : chatObject_(std::move(chatObject)) {}

// Indent -1 gives one compact line, ensure_ascii false keeps non-ASCII text as is, and the replace
// handler substitutes invalid UTF-8 instead of throwing.
std::string NBMessageBodyInternal::description() const {
    return descriptionObject().dump(-1, ' ', false, Value::error_handler_t::replace);
}

// Takes a plain int64_t, so any stored number can be mapped; NBMessageBodyTypeNone and unknown
// values fall to the default.
std::string NBMessageBodyInternal::messageBodyTypeToString(int64_t type) {
    switch (type) {
        case NBMessageBodyTypeText:
            return "txt";
        case NBMessageBodyTypeImage:
            return "img";
        case NBMessageBodyTypeVideo:
            return "video";
        case NBMessageBodyTypeLocation:
            return "loc";
        case NBMessageBodyTypeVoice:
            return "audio";
        case NBMessageBodyTypeFile:
            return "file";
        case NBMessageBodyTypeCommand:
            return "cmd";
        default:
            return "";
    }
}

// Root of the description chain: every override calls its parent first, and "type" comes from the
// virtual messageBodyType of the most derived class, so a video body reports "video" although its
// voice base reports voice.
Value NBMessageBodyInternal::descriptionObject() const {
    Value object = Value::object();
    object["type"] = messageBodyTypeToString(messageBodyType());
    return object;
}

// The base is initialized first and takes a copy of the pointer as the generic chat object, so
// moving file into file_ afterwards leaves both pointing at the same payload.
NBFileMessageBodyInternal::NBFileMessageBodyInternal(std::shared_ptr<INBChatFile> file)
    : NBMessageBodyInternal(file), file_(std::move(file)) {}

// Falls back to remotePath_ when no uuid has been set.
std::optional<std::string> NBFileMessageBodyInternal::uuid() const { return identifierOrFallback(uuid_, remotePath_); }

std::optional<std::string> NBFileMessageBodyInternal::displayName() const {
    return file_ ? file_->displayName() : std::nullopt;
}

void NBFileMessageBodyInternal::setDisplayName(std::optional<std::string> name) {
    if (file_) file_->setDisplayName(std::move(name));
}

std::optional<std::string> NBFileMessageBodyInternal::localPath() const {
    return file_ ? file_->localPath() : std::nullopt;
}

void NBFileMessageBodyInternal::setLocalPath(std::optional<std::string> path) {
    if (file_) file_->setLocalPath(std::move(path));
}

// 0 without a payload, which cannot be told apart from an empty file.
int64_t NBFileMessageBodyInternal::fileLength() const { return file_ ? file_->fileLength() : 0; }

void NBFileMessageBodyInternal::setFileLength(int64_t length) {
    if (file_) file_->setFileLength(length);
}

// Adds to the root's "type"; each optional key appears only when its value is present.
Value NBFileMessageBodyInternal::descriptionObject() const {
    Value object = NBMessageBodyInternal::descriptionObject();
    setIfPresent(object, "filename", displayName());
    setIfPresent(object, "local", localPath());
    setIfPresent(object, "url", remotePath_);
    setIfPresent(object, "secret", secretKey_);
    // Always written, as 0 when there is no payload.
    object["file_length"] = fileLength();
    return object;
}

// The duration comes from the concrete override, so it is the voice or the video payload's.
Value NBVoiceMessageBodyInternal::descriptionObject() const {
    Value object = NBFileMessageBodyInternal::descriptionObject();
    object["length"] = duration();
    return object;
}

// ---- Text

NBTextMessageBody::NBTextMessageBody(std::shared_ptr<NBChatText> text) : NBMessageBodyInternal(text), text_(text) {}

// With a null payload, every accessor returns its default and every setter does nothing.
std::shared_ptr<NBTextMessageBody> NBTextMessageBody::init() { return initWithChatObject(nullptr); }

std::shared_ptr<NBTextMessageBody> NBTextMessageBody::initWithChatObject(std::shared_ptr<NBChatText> text) {
    return nb_makeShared<NBTextMessageBody>(std::move(text));
}

std::optional<std::string> NBTextMessageBody::text() const { return text_ ? text_->text() : std::nullopt; }

void NBTextMessageBody::setText(std::optional<std::string> text) {
    if (text_) text_->setText(std::move(text));
}

Value NBTextMessageBody::descriptionObject() const {
    Value object = NBMessageBodyInternal::descriptionObject();
    setIfPresent(object, "msg", text());
    return object;
}

// ---- Location

NBLocationMessageBody::NBLocationMessageBody(std::shared_ptr<NBChatLocation> location)
    : NBMessageBodyInternal(location), location_(location) {}

std::shared_ptr<NBLocationMessageBody> NBLocationMessageBody::init() { return initWithChatObject(nullptr); }

std::shared_ptr<NBLocationMessageBody> NBLocationMessageBody::initWithChatObject(
    std::shared_ptr<NBChatLocation> location) {
    return nb_makeShared<NBLocationMessageBody>(std::move(location));
}

// 0 without a payload, the same as a real latitude of 0.
double NBLocationMessageBody::latitude() const { return location_ ? location_->latitude() : 0; }

void NBLocationMessageBody::setLatitude(double latitude) {
    if (location_) location_->setLatitude(latitude);
}

double NBLocationMessageBody::longitude() const { return location_ ? location_->longitude() : 0; }

void NBLocationMessageBody::setLongitude(double longitude) {
    if (location_) location_->setLongitude(longitude);
}

std::optional<std::string> NBLocationMessageBody::address() const {
    return location_ ? location_->address() : std::nullopt;
}

void NBLocationMessageBody::setAddress(std::optional<std::string> address) {
    if (location_) location_->setAddress(std::move(address));
}

Value NBLocationMessageBody::descriptionObject() const {
    Value object = NBMessageBodyInternal::descriptionObject();
    // Both coordinates are always written, as 0 when there is no payload.
    object["lat"] = latitude();
    object["lng"] = longitude();
    setIfPresent(object, "addr", address());
    return object;
}

// ---- Command

NBCommandMessageBody::NBCommandMessageBody(std::shared_ptr<NBChatCommand> command)
    : NBMessageBodyInternal(command), command_(command) {}

std::shared_ptr<NBCommandMessageBody> NBCommandMessageBody::init() { return initWithChatObject(nullptr); }

std::shared_ptr<NBCommandMessageBody> NBCommandMessageBody::initWithChatObject(std::shared_ptr<NBChatCommand> command) {
    return nb_makeShared<NBCommandMessageBody>(std::move(command));
}

std::optional<std::string> NBCommandMessageBody::action() const {
    // Without a payload there is no cmd to read, so the result is none.
    if (!command_) return std::nullopt;
    return command_->cmd();
}

void NBCommandMessageBody::setAction(std::optional<std::string> action) {
    if (command_) command_->setCmd(std::move(action));
}

Value NBCommandMessageBody::descriptionObject() const {
    Value object = NBMessageBodyInternal::descriptionObject();
    setIfPresent(object, "action", action());
    return object;
}

// ---- File

NBFileMessageBody::NBFileMessageBody(std::shared_ptr<NBChatFile> file) : NBFileMessageBodyInternal(std::move(file)) {}

std::shared_ptr<NBFileMessageBody> NBFileMessageBody::init() { return initWithChatObject(nullptr); }

std::shared_ptr<NBFileMessageBody> NBFileMessageBody::initWithChatObject(std::shared_ptr<NBChatFile> file) {
    return nb_makeShared<NBFileMessageBody>(std::move(file));
}

// ---- Voice

NBVoiceMessageBody::NBVoiceMessageBody(std::shared_ptr<NBChatVoice> voice)
    : NBVoiceMessageBodyInternal(voice), voice_(voice) {}

std::shared_ptr<NBVoiceMessageBody> NBVoiceMessageBody::init() { return initWithChatObject(nullptr); }

std::shared_ptr<NBVoiceMessageBody> NBVoiceMessageBody::initWithChatObject(std::shared_ptr<NBChatVoice> voice) {
    return nb_makeShared<NBVoiceMessageBody>(std::move(voice));
}

// Reads through voice_, the typed pointer to the same payload the file base holds.
int64_t NBVoiceMessageBody::duration() const { return voice_ ? voice_->duration() : 0; }

void NBVoiceMessageBody::setDuration(int64_t seconds) {
    if (voice_) voice_->setDuration(seconds);
}

// ---- Image

NBImageMessageBody::NBImageMessageBody(std::shared_ptr<NBChatImage> image, std::shared_ptr<NBChatImage> thumbnailImage)
    : NBFileMessageBodyInternal(image), image_(std::move(image)), thumbnailImage_(std::move(thumbnailImage)) {}

// Skips initWithImage, so no thumbnail is attempted; with a null image the result would be the
// same anyway.
std::shared_ptr<NBImageMessageBody> NBImageMessageBody::init() {
    return nb_makeShared<NBImageMessageBody>(nullptr, nullptr);
}

std::shared_ptr<NBImageMessageBody> NBImageMessageBody::initWithChatObject(std::shared_ptr<NBChatImage> image) {
    return initWithImage(std::move(image), nullptr);
}

std::shared_ptr<NBImageMessageBody> NBImageMessageBody::initWithImage(std::shared_ptr<NBChatImage> image,
                                                                      std::shared_ptr<NBChatImage> thumbnailImage) {
    // A thumbnail that is the image itself is treated as none. The thumbnail is cleared first, so
    // if no picture loads the body ends with no thumbnail instead of reusing the image.
    if (!thumbnailImage || thumbnailImage == image) {
        thumbnailImage = nullptr;
        auto path = image ? image->localPath() : std::nullopt;
        // Needs both a local path and a picture that Picture::fromFile can read; a null image
        // yields no path, so image is never dereferenced below when it is null.
        if (auto picture = path ? Picture::fromFile(*path) : nullptr) {
            // A picture too thin to fit leaves the thumbnail without a file.
            thumbnailImage = NBChatImage::initWithUIImage(nb_fittedPicture(picture, kThumbnailBox),
                                                          "thumbnail_" + image->displayName().value_or(""));
        }
    }
    // A thumbnail passed in that differs from the image is kept as given, with no check of its
    // file.
    return nb_makeShared<NBImageMessageBody>(std::move(image), std::move(thumbnailImage));
}

// An empty Size without an image payload.
Size NBImageMessageBody::size() const { return image_ ? image_->size() : Size{}; }

void NBImageMessageBody::setSize(Size size) {
    if (image_) image_->setSize(size);
}

std::optional<std::string> NBImageMessageBody::thumbnailUuid() const {
    // The same lazy fallback as uuid(), but based on the thumbnail's own remote path.
    return identifierOrFallback(thumbnailUuid_, thumbnailRemotePath_);
}

std::optional<std::string> NBImageMessageBody::thumbnailDisplayName() const {
    return thumbnailImage_ ? thumbnailImage_->displayName() : std::nullopt;
}

void NBImageMessageBody::setThumbnailDisplayName(std::optional<std::string> name) {
    if (thumbnailImage_) thumbnailImage_->setDisplayName(std::move(name));
}

std::optional<std::string> NBImageMessageBody::thumbnailLocalPath() const {
    return thumbnailImage_ ? thumbnailImage_->localPath() : std::nullopt;
}

void NBImageMessageBody::setThumbnailLocalPath(std::optional<std::string> path) {
    if (thumbnailImage_) thumbnailImage_->setLocalPath(std::move(path));
}

Size NBImageMessageBody::thumbnailSize() const { return thumbnailImage_ ? thumbnailImage_->size() : Size{}; }

void NBImageMessageBody::setThumbnailSize(Size size) {
    if (thumbnailImage_) thumbnailImage_->setSize(size);
}

// 0 when the body has no thumbnail, for example when the image's file held no picture.
int64_t NBImageMessageBody::thumbnailFileLength() const { return thumbnailImage_ ? thumbnailImage_->fileLength() : 0; }

void NBImageMessageBody::setThumbnailFileLength(int64_t length) {
    if (thumbnailImage_) thumbnailImage_->setFileLength(length);
}

// Adds the thumbnail keys after the file keys. The remote path goes under "thumb" and its secret
// under "thumb_secret".
Value NBImageMessageBody::descriptionObject() const {
    Value object = NBFileMessageBodyInternal::descriptionObject();
    setIfPresent(object, "thumbnail_displayname", thumbnailDisplayName());
    setIfPresent(object, "thumbnail_local", thumbnailLocalPath());
    setIfPresent(object, "thumb", thumbnailRemotePath_);
    setIfPresent(object, "thumb_secret", thumbnailSecretKey_);
    // Both size objects are written even when zero, so a body without a thumbnail still reports a
    // zero width and height.
    Size thumbnail = thumbnailSize(), picture = size();
    object["thumbnail_size"] = {{"thumbnail_size_width", thumbnail.width}, {"thumbnail_size_height", thumbnail.height}};
    object["thumbnail_file_length"] = thumbnailFileLength();
    object["size"] = {{"width", picture.width}, {"height", picture.height}};
    return object;
}

// ---- Video

NBVideoMessageBody::NBVideoMessageBody(std::shared_ptr<NBChatVideo> video)
    : NBVoiceMessageBodyInternal(video), video_(video) {}

// No cover payload is made, so thumbnailLocalPath() is none and setThumbnailLocalPath is dropped.
std::shared_ptr<NBVideoMessageBody> NBVideoMessageBody::init() { return nb_makeShared<NBVideoMessageBody>(nullptr); }

std::shared_ptr<NBVideoMessageBody> NBVideoMessageBody::initWithChatObject(std::shared_ptr<NBChatVideo> video) {
    // The cover payload must exist before makeCover runs, because makeCover writes the cover's
    // local path into it.
    auto body = nb_makeShared<NBVideoMessageBody>(std::move(video));
    body->coverImage_ = NBChatImage::init();
    body->coverImage_->setDisplayName("coverImage");
    body->makeCover();
    return body;
}

void NBVideoMessageBody::makeCover() {
    // When there is no payload or the payload does not ask for a thumbnail, the size, duration and
    // cover are all left untouched.
    if (!video_ || !video_->shouldGenerateThumbnail()) return;
    auto path = video_->localPath();
    std::error_code ec;
    // The error_code overload makes a bad or unreadable path count as not a file instead of
    // throwing.
    if (!path || !fs::is_regular_file(*path, ec)) return;

    auto asset = platform::media::VideoAsset::open(*path);
    // A video that fails to open passes null on to nb_fittedPicture; a null result is handled
    // below as no cover.
    auto cover = nb_fittedPicture(asset ? asset->frameAt(0) : nullptr, kCoverBox);
    // The size recorded is the cover's, not the video frame's, and it is an empty Size when there
    // is no cover. The int64_t cast drops any fractional seconds, e.g. 12.9 becomes 12.
    setSize(cover ? cover->size() : Size{});
    setDuration(asset ? int64_t(asset->duration()) : 0);
    fs::path videoPath(*path);
    // The cover sits in the video's folder with the extension replaced, e.g. /a/b/clip.mp4 gives
    // /a/b/thumbnail_clip.jpg.
    std::string coverPath = (videoPath.parent_path() / ("thumbnail_" + videoPath.stem().string() + ".jpg")).string();
    if (cover) {
        // The save result is not checked; the cover's local path is set right after it either way.
        UIImageData::saveImageWithJPGNameOptimize(cover, coverPath, false);
        coverImage_->setLocalPath(coverPath);
    } else {
        // No stale picture from an earlier video of that name; and no path to a cover that is not
        // there, which the send would fail to upload.
        fs::remove(coverPath, ec);
    }
}

// Reads the video payload, which makeCover set to the cover's size.
Size NBVideoMessageBody::size() const { return video_ ? video_->size() : Size{}; }

void NBVideoMessageBody::setSize(Size size) {
    if (video_) video_->setSize(size);
}

// Reads through video_, so the duration that makeCover writes lands on the video payload.
int64_t NBVideoMessageBody::duration() const { return video_ ? video_->duration() : 0; }

void NBVideoMessageBody::setDuration(int64_t seconds) {
    if (video_) video_->setDuration(seconds);
}

std::optional<std::string> NBVideoMessageBody::thumbnailUuid() const {
    return identifierOrFallback(thumbnailUuid_, thumbnailRemotePath_);
}

std::optional<std::string> NBVideoMessageBody::thumbnailLocalPath() const {
    // None when the body was made with init, since it then has no cover payload.
    return coverImage_ ? coverImage_->localPath() : std::nullopt;
}

void NBVideoMessageBody::setThumbnailLocalPath(std::optional<std::string> path) {
    if (coverImage_) coverImage_->setLocalPath(std::move(path));
}

// The parent adds the type, the file keys and "length"; "size" here is the video payload's size.
Value NBVideoMessageBody::descriptionObject() const {
    Value object = NBVoiceMessageBodyInternal::descriptionObject();
    Size video = size();
    object["size"] = {{"width", video.width}, {"height", video.height}};
    return object;
}
