/*
 * Implements the chat payloads: text, location and command payloads that hold values, and file
 * payloads (file, image, voice, video) that place a file in the chat buffer folder and track it.
 * File payloads set their path through setLocalPath or setLocalPathInFolder, and both end in
 * recordFileAt. It records the file length from a stat of the path and, only for a regular file,
 * calls localPathDidChange so a subclass can read the file's header. Factories make the payload
 * with init and then adopt a file, write bytes, or re-encode a picture. Each description builds a
 * JSON object that extends its base's object and dumps it on one line.
 */
#include "sdk/Model/NBChatObjects.h"

#include <filesystem>
#include <sys/stat.h>

#include "platform/foundation/HomeFolder.h"
#include "sdk/Core/DirectoryUtils.h"
#include "sdk/Model/NBChatFilePaths.h"
#include "sdk/Model/NBPictureFit.h"
#include "sdk/Utility/catagory/UIImage+Data.h"

namespace fs = std::filesystem;
using platform::Value;
using platform::media::Picture;

namespace {

// The box an optimized picture is fitted into, and the JPEG quality used when the options give 0
// or there are no options.
constexpr platform::media::Size kOptimizedBox{960, 720};
constexpr double kOptimizedQuality = 0.6;

// Any error counts as not a file, so adoptFile leaves a missing or unreadable source alone.
bool isFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// Compares the parent folders after resolving links and dots as far as they exist; if either one
// cannot be resolved the answer is false, which sends adoptFile to the copy.
bool sameFolder(const std::string& a, const std::string& b) {
    std::error_code ec1, ec2;
    auto folderA = fs::weakly_canonical(fs::path(a).parent_path(), ec1);
    auto folderB = fs::weakly_canonical(fs::path(b).parent_path(), ec2);
    return !ec1 && !ec2 && folderA == folderB;
}

// Moves the file; false (and the file where it was) on failure.
bool moveFile(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    return !ec;
}

// One compact line; bytes that are not UTF-8 are replaced rather than making the dump fail.
std::string dumpDescription(const Value& object) {
    return object.dump(-1, ' ', false, Value::error_handler_t::replace);
}

}  // namespace

// ---- Bases

std::shared_ptr<INBMessageBody> NBChatObjectInternal::messageBody() const { return messageBody_.lock(); }

// Stored weakly: the body owns the payload, so this link never keeps the body alive.
void NBChatObjectInternal::setMessageBody(const std::shared_ptr<INBMessageBody>& body) { messageBody_ = body; }

std::string NBChatObjectInternal::description() const { return dumpDescription(descriptionObject()); }

// The base adds an empty object, which each subclass fills in.
Value NBChatObjectInternal::descriptionObject() const { return Value::object(); }

std::optional<std::string> NBChatFileInternal::localPath() const {
    // Re-rooting is idempotent, so the stored text need not be rewritten (and a read never writes).
    return nb_rerootedLocalPath(localPath_);
}

// Stores the path as given, so a read re-roots it each time, then stats the file to record its
// length.
void NBChatFileInternal::setLocalPath(std::optional<std::string> path) {
    localPath_ = std::move(path);
    // A path given under the Library folder (a received file's) is looked at without a copy.
    bool rooted = localPath_ && nb_isRootedLocalPath(*localPath_);
    std::optional<std::string> rerooted;
    // Only a path outside the Library folder pays for re-rooting; a rooted path is its own
    // re-rooting and is used directly.
    if (!rooted) rerooted = localPath();
    const std::optional<std::string>& current = rooted ? localPath_ : rerooted;
    struct stat status {};
    // Without a path, or when the stat fails, a null path goes on, so recordFileAt sets the length
    // to 0 and skips the subclass hook.
    bool found = current && ::stat(current->c_str(), &status) == 0;
    recordFileAt(found ? &*current : nullptr, &status);
}

// Like setLocalPath, but the stat goes through the received-file folder's handle by name alone. A
// path not under the Library folder falls back to the plain setter.
void NBChatFileInternal::setLocalPathInFolder(std::string path, const NBReceivedFileFolder& folder) {
    if (!nb_isRootedLocalPath(path)) return setLocalPath(std::move(path));
    localPath_ = std::move(path);
    struct stat status {};
    bool found = folder.statFile(*localPath_, status);
    recordFileAt(found ? &*localPath_ : nullptr, &status);
}

// Length and hook only for a regular file. A folder or any other kind counts as missing and gets
// length 0, and the subclass keeps whatever it recorded before (an image keeps its old size).
void NBChatFileInternal::recordFileAt(const std::string* path, const struct stat* status) {
    if (path && S_ISREG(status->st_mode)) {
        fileLength_ = int64_t(status->st_size);
        localPathDidChange(*path);
    } else {
        fileLength_ = 0;
    }
}

// Brings the source into a fresh chat buffer path that keeps the source's extension. The display
// name is set even when the source is not a file; in that case the payload keeps its earlier path
// and length.
void NBChatFileInternal::adoptFile(const std::string& source, std::optional<std::string> displayName) {
    displayName_ = std::move(displayName);
    std::string target = nb_generatedChatBufferPath();
    if (!isFile(source)) return;
    // E.g. source "/tmp/a.jpg" gives "<buffer>/<uuid>_<ms>.jpg".
    target += fs::path(source).extension().string();  // a source without extension adds nothing
    bool placed = false;
    // In the same folder a rename is enough and the source is gone afterwards. Otherwise the
    // source is copied and stays where it was.
    if (sameFolder(source, target)) {
        placed = moveFile(source, target);
    } else {
        placed = platform::copyFilePrivately(source, target);
    }
    if (placed) setLocalPath(target);
}

// Writes the bytes to a new buffer path without an extension and points the payload at it. The
// path is returned so that a caller can rename the file, as the voice payload does. A failed write
// shows only as a recorded length of 0.
std::string NBChatFileInternal::writeData(const platform::Bytes& data, std::optional<std::string> displayName) {
    displayName_ = std::move(displayName);
    std::string target = nb_generatedChatBufferPath();
    platform::writeFileAtomically(target, data);
    setLocalPath(target);
    return target;
}

// "filename" and "local" appear only when present, "file_length" always; "local" is the re-rooted
// path.
Value NBChatFileInternal::descriptionObject() const {
    Value object = NBChatObjectInternal::descriptionObject();
    object["type"] = descriptionType();
    if (displayName_) object["filename"] = *displayName_;
    if (auto path = localPath()) object["local"] = *path;
    object["file_length"] = fileLength_;
    return object;
}

// ---- Text

std::shared_ptr<NBChatText> NBChatText::init() { return nb_makeShared<NBChatText>(); }

// An absent text stays absent and is left out of the description, unlike an empty one.
std::shared_ptr<NBChatText> NBChatText::initWithText(std::optional<std::string> text) {
    auto payload = init();
    payload->text_ = std::move(text);
    return payload;
}

Value NBChatText::descriptionObject() const {
    Value object = NBChatObjectInternal::descriptionObject();
    object["type"] = "NBChatTextInternal";
    if (text_) object["text"] = *text_;
    return object;
}

// ---- Location

std::shared_ptr<NBChatLocation> NBChatLocation::init() { return nb_makeShared<NBChatLocation>(); }

// The description prints latitude_ and longitude_, which update() copies from the location.
std::shared_ptr<NBChatLocation> NBChatLocation::initWithLatitude(double latitude, double longitude,
                                                                 std::optional<std::string> address) {
    auto payload = init();
    payload->location_ = platform::media::Location(latitude, longitude);
    payload->address_ = std::move(address);
    payload->update();
    return payload;
}

std::shared_ptr<NBChatLocation> NBChatLocation::initWithCLLocation(std::optional<platform::media::Location> location) {
    auto payload = init();
    payload->setLocation(std::move(location));
    return payload;
}

// An absent location leaves the earlier latitude and longitude in place: update() returns false
// without touching them.
void NBChatLocation::setLocation(std::optional<platform::media::Location> location) {
    location_ = std::move(location);
    update();
}

bool NBChatLocation::update() {
    if (!location_) return false;
    latitude_ = location_->coordinate().latitude;
    longitude_ = location_->coordinate().longitude;
    return true;
}

Value NBChatLocation::descriptionObject() const {
    Value object = NBChatObjectInternal::descriptionObject();
    object["type"] = "NBChatLocationInternal";
    object["longitude"] = longitude_;
    object["latitude"] = latitude_;
    if (address_) object["address"] = *address_;
    return object;
}

// ---- Command

std::shared_ptr<NBChatCommand> NBChatCommand::init() { return nb_makeShared<NBChatCommand>(); }

// The second function supplies kDefaultCommand when the stored command is absent, so the result
// can be dereferenced.
std::string NBChatCommand::cmd() const {
    return *command_.get([](const auto& command) { return !command; }, [] { return std::string(kDefaultCommand); });
}

Value NBChatCommand::descriptionObject() const {
    Value object = NBChatObjectInternal::descriptionObject();
    object["type"] = "NBChatCommandInternal";
    // Uses peek rather than get, so the default that cmd() supplies is not involved here.
    if (auto command = command_.peek()) object["command"] = *command;
    if (params_) object["params"] = *params_;
    return object;
}

// ---- File

std::shared_ptr<NBChatFile> NBChatFile::init() { return nb_makeShared<NBChatFile>(); }

std::shared_ptr<NBChatFile> NBChatFile::initWithFile(const std::string& path, std::optional<std::string> displayName) {
    auto payload = init();
    payload->adoptFile(path, std::move(displayName));
    return payload;
}

std::shared_ptr<NBChatFile> NBChatFile::initWithData(const platform::Bytes& data,
                                                     std::optional<std::string> displayName) {
    auto payload = init();
    payload->writeData(data, std::move(displayName));
    return payload;
}

// ---- Image

std::shared_ptr<NBChatImage> NBChatImage::init() { return nb_makeShared<NBChatImage>(); }

std::shared_ptr<NBChatImage> NBChatImage::initWithFile(const std::string& path,
                                                       std::optional<std::string> displayName) {
    auto payload = init();
    payload->adoptFile(path, std::move(displayName));
    return payload;
}

// The bytes are decoded and saved again as JPEG rather than written as given; data that does not
// decode gives a payload without a file.
std::shared_ptr<NBChatImage> NBChatImage::initWithData(const platform::Bytes& data,
                                                       std::optional<std::string> displayName) {
    return initWithUIImage(Picture::decode(data), std::move(displayName));
}

std::shared_ptr<NBChatImage> NBChatImage::initWithUIImage(const std::shared_ptr<Picture>& picture,
                                                          std::optional<std::string> displayName) {
    // A temporary file of its own: payloads made at the same time on several threads must not
    // pick up each other's pictures.
    std::string temporary = platform::tmpPath() + "/tempImage_" + DirectoryUtils::generateTrimmedUUID() + ".jpg";
    if (picture) UIImageData::saveImageWithJPGNameOptimize(picture, temporary, false);
    auto payload = init();
    // The temporary file in the tmp folder is copied, or moved when it shares the buffer's folder.
    // Removing it afterwards handles the copy case; the error code absorbs the case where the file
    // was moved. If saving failed, there is nothing to adopt.
    payload->adoptFile(temporary, std::move(displayName));
    std::error_code ec;
    fs::remove(temporary, ec);
    return payload;
}

// A file whose header cannot be read gives a zero size.
void NBChatImage::localPathDidChange(const std::string& path) {
    // The header tells the size: no pixel is decoded, however large the picture.
    size_ = Picture::headerSizeOfFile(path).value_or(Size{});
}

// Re-encodes the payload's own file in place as JPEG. A quality of 1 or more keeps the full size
// at quality 1.0. A lower quality fits the picture into 960x720 and uses that quality, where 0
// (also what no options give) means 0.6; e.g. 0.8 writes a fitted JPEG at 0.8.
void NBChatImage::saveOptimizedImageToDisk() {
    double quality = imageOptions_ ? imageOptions_->compressionQuality() : 0;
    auto path = localPath();
    if (!path) return;
    auto picture = Picture::fromFile(*path);
    if (!picture) return;
    platform::Bytes encoded;
    if (quality >= 1) {
        encoded = picture->jpegData(1.0);
    } else if (auto fitted = nb_fittedPicture(picture, kOptimizedBox)) {
        encoded = fitted->jpegData(quality == 0 ? kOptimizedQuality : quality);
    }
    // If the picture cannot be fitted or encoded, the file stays as it was.
    if (!encoded.empty()) platform::writeFileAtomically(*path, encoded);
}

Value NBChatImage::descriptionObject() const {
    Value object = NBChatFileInternal::descriptionObject();
    object["image_size_width"] = size_.width;
    object["image_size_height"] = size_.height;
    return object;
}

// ---- Voice

std::shared_ptr<NBChatVoice> NBChatVoice::init() { return nb_makeShared<NBChatVoice>(); }

std::shared_ptr<NBChatVoice> NBChatVoice::initWithFile(const std::string& path,
                                                       std::optional<std::string> displayName) {
    auto payload = init();
    payload->adoptFile(path, std::move(displayName));
    return payload;
}

std::shared_ptr<NBChatVoice> NBChatVoice::initWithData(const platform::Bytes& data,
                                                       std::optional<std::string> displayName) {
    auto payload = init();
    std::string written = payload->writeData(data, std::move(displayName));
    // The written file is renamed to end in ".amr" and the payload re-pointed at it. If the write
    // or the rename fails, the payload keeps the name without an extension.
    if (isFile(written) && moveFile(written, written + ".amr")) payload->setLocalPath(written + ".amr");
    return payload;
}

// ---- Video

std::shared_ptr<NBChatVideo> NBChatVideo::init() { return nb_makeShared<NBChatVideo>(); }

std::shared_ptr<NBChatVideo> NBChatVideo::initWithFile(const std::string& path,
                                                       std::optional<std::string> displayName) {
    auto payload = init();
    payload->adoptFile(path, std::move(displayName));
    // Set even when the source could not be adopted; the data factory below never sets it.
    payload->shouldGenerateThumbnail_ = true;
    return payload;
}

std::shared_ptr<NBChatVideo> NBChatVideo::initWithData(const platform::Bytes& data,
                                                       std::optional<std::string> displayName) {
    // Kept under the generated name as it is: no extension is appended.
    auto payload = init();
    payload->writeData(data, std::move(displayName));
    return payload;
}

// Printed as they stand: nothing in these functions sets size_ or duration_.
Value NBChatVideo::descriptionObject() const {
    Value object = NBChatFileInternal::descriptionObject();
    object["video_size_width"] = size_.width;
    object["video_size_height"] = size_.height;
    object["duration"] = duration_;
    return object;
}
