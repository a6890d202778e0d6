// The stored form of message bodies: what each of the seven bodies keeps, how it reads back with
// its download statuses, which defaults missing keys give, and that reading touches no file.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/foundation/HomeFolder.h"
#include "sdk/Model/NBMessage.h"
#include "sdk/Model/NBMessageBodies.h"

namespace fs = std::filesystem;
using platform::Value;
using Json = nlohmann::json;  // compares objects regardless of key order

namespace {

// Writes the body and reparses its text dump with nlohmann, so two stored objects compare equal
// whatever their key order. A null body produces no object, and this returns a JSON null instead.
Json stored(const std::shared_ptr<INBMessageBody>& body) {
    auto object = NBMessage::createBodyDictFromMessageBody(body);
    return object ? Json::parse(object->dump()) : Json();
}

// Wraps the one object in an array because the reader only takes arrays. It gives nullptr when the
// element was skipped, so the dynamic casts that follow fail cleanly and ASSERT_TRUE catches them.
std::shared_ptr<INBMessageBody> readOne(const std::string& objectJson) {
    auto bodies = NBMessage::createMessageBodysFromDicts(Value::array({Value::parse(objectJson)}));
    return bodies.size() == 1 ? bodies[0] : nullptr;
}

// Writes the body, reads it back and writes that again: the two stored objects must agree.
std::shared_ptr<INBMessageBody> roundTrip(const std::shared_ptr<INBMessageBody>& body) {
    // No object means nothing to read back. Callers then get nullptr, and their ASSERT_TRUE after
    // the cast fails.
    auto object = NBMessage::createBodyDictFromMessageBody(body);
    if (!object) return nullptr;
    auto bodies = NBMessage::createMessageBodysFromDicts(Value::array({*object}));
    EXPECT_EQ(bodies.size(), 1u);
    if (bodies.size() != 1) return nullptr;
    // The second write must equal the first, so any key that is lost or altered on reading shows
    // up here, and the tests need not check each field.
    EXPECT_EQ(stored(bodies[0]), stored(body));
    EXPECT_EQ(bodies[0]->messageBodyType(), body->messageBodyType());
    // Checks that each read body's payload points back to that same body, not just that the body
    // was built.
    EXPECT_EQ(bodies[0]->chatObject()->messageBody(), bodies[0]);  // the payload's link back is set
    return bodies[0];
}

// Lists every entry, directories included, under root. The caller compares two snapshots to see
// whether anything was created, renamed or removed.
std::set<std::string> filesUnder(const std::string& root) {
    std::set<std::string> files;
    for (auto& entry : fs::recursive_directory_iterator(root)) files.insert(entry.path().string());
    return files;
}

class StoredBodyJson : public ::testing::Test {
protected:
    // The library path the body paths are built on, taken from the platform layer rather than
    // hard-coded, so the stored paths match where the reader looks.
    std::string library = platform::libraryPath();
};

TEST_F(StoredBodyJson, SimpleBodies) {
    auto text = NBTextMessageBody::initWithChatObject(NBChatText::initWithText("hi"));
    EXPECT_EQ(stored(text), Json::parse(R"({"messageBodyType":1,"text":"hi"})"));
    auto readText = std::dynamic_pointer_cast<NBTextMessageBody>(roundTrip(text));
    ASSERT_TRUE(readText);
    EXPECT_EQ(readText->text(), "hi");

    // The location is built from latitude 39.9, longitude 116.4 and an address. These land under
    // the keys "latitude", "longitude" and "address".
    auto location = NBLocationMessageBody::initWithChatObject(NBChatLocation::initWithLatitude(39.9, 116.4, "Beijing"));
    EXPECT_EQ(stored(location),
              Json::parse(R"({"messageBodyType":4,"address":"Beijing","latitude":39.9,"longitude":116.4})"));
    auto readLocation = std::dynamic_pointer_cast<NBLocationMessageBody>(roundTrip(location));
    ASSERT_TRUE(readLocation);
    // Latitude is a double that went through JSON text, so it is compared with the floating-point
    // tolerance.
    EXPECT_DOUBLE_EQ(readLocation->latitude(), 39.9);
    EXPECT_EQ(readLocation->address(), "Beijing");

    auto command = NBCommandMessageBody::initWithChatObject(NBChatCommand::init());
    command->setAction("refresh");
    EXPECT_EQ(stored(command), Json::parse(R"({"messageBodyType":7,"action":"refresh"})"));
    auto readCommand = std::dynamic_pointer_cast<NBCommandMessageBody>(roundTrip(command));
    ASSERT_TRUE(readCommand);
    EXPECT_EQ(readCommand->action(), "refresh");

    command->setAction("");  // an empty action is not kept, and reads back as the default
    EXPECT_EQ(stored(command), Json::parse(R"({"messageBodyType":7})"));
    // A type-7 object with no action key gets a default action string on reading instead of
    // staying empty.
    auto defaulted = std::dynamic_pointer_cast<NBCommandMessageBody>(readOne(R"({"messageBodyType":7})"));
    ASSERT_TRUE(defaulted);
    EXPECT_EQ(defaulted->action(), "nimbrel cmd chat");

    // A null body yields no stored object at all.
    EXPECT_FALSE(NBMessage::createBodyDictFromMessageBody(nullptr));
}

TEST_F(StoredBodyJson, FileAndVoiceWithStatuses) {
    auto file = NBChatFile::init();
    file->setDisplayName("notes.pdf");
    auto fileBody = NBFileMessageBody::initWithChatObject(file);
    fileBody->setLocalPath(library + "/appdata/bob/chat/alice/messages/f1");
    fileBody->setRemotePath("http://files/chatfiles/f1");
    // The file's secret is the empty string, and it is still written as "secret":"". An empty
    // secret is kept, unlike an empty command action.
    fileBody->setSecretKey("");
    fileBody->setFileLength(2048);
    fileBody->setAttachmentDownloadStatus(NBAttachmentDownloadStatusSucceeded);
    // The file object carries no attachmentDownloadStatus key, which is why the status does not
    // survive the round trip below.
    EXPECT_EQ(stored(fileBody), Json({{"messageBodyType", 6},
                                      {"url", "http://files/chatfiles/f1"},
                                      {"filename", "notes.pdf"},
                                      {"localPath", library + "/appdata/bob/chat/alice/messages/f1"},
                                      {"secret", ""},
                                      {"length", 2048}}));
    auto readFile = std::dynamic_pointer_cast<NBFileMessageBody>(roundTrip(fileBody));
    ASSERT_TRUE(readFile);
    EXPECT_EQ(readFile->attachmentDownloadStatus(), NBAttachmentDownloadStatusDownloading);  // not kept for files
    EXPECT_EQ(readFile->fileLength(), 2048);  // the stored length wins over the missing file
    // Both the local path and the remote URL end in "f1". The read body's uuid is that segment.
    EXPECT_EQ(readFile->uuid(), "f1");

    auto voice = NBVoiceMessageBody::initWithChatObject(NBChatVoice::init());
    voice->setDuration(7);
    voice->setAttachmentDownloadStatus(NBAttachmentDownloadStatusSucceeded);
    voice->setRemotePath("http://files/chatfiles/v1");
    voice->setSecretKey("vs");
    // In the voice object, Succeeded is written as status 1. "length" is 0 because no length was
    // set. No localPath key appears because none was set.
    EXPECT_EQ(stored(voice), Json::parse(R"({"messageBodyType":5,"url":"http://files/chatfiles/v1","secret":"vs",
        "duration":7,"attachmentDownloadStatus":1,"length":0})"));
    auto readVoice = std::dynamic_pointer_cast<NBVoiceMessageBody>(roundTrip(voice));
    ASSERT_TRUE(readVoice);
    EXPECT_EQ(readVoice->attachmentDownloadStatus(), NBAttachmentDownloadStatusSucceeded);
    EXPECT_EQ(readVoice->duration(), 7);
    // No local path was stored, so none is invented on reading.
    EXPECT_FALSE(readVoice->localPath());

    auto bare = std::dynamic_pointer_cast<NBFileMessageBody>(readOne(R"({"messageBodyType":6})"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->secretKey(), "");  // absent secret
    // A bare type-6 object gives no remote path or display name, but the secret reads as "" rather
    // than absent.
    EXPECT_FALSE(bare->remotePath());
    EXPECT_FALSE(bare->displayName());
}

TEST_F(StoredBodyJson, ImageKeepsBothSizesAndStatuses) {
    auto picture = NBChatImage::init();
    picture->setDisplayName("image.jpg");
    auto thumbnail = NBChatImage::init();
    thumbnail->setDisplayName("thumbnail_image.jpg");
    auto image = NBImageMessageBody::initWithImage(picture, thumbnail);
    image->setRemotePath("http://files/chatfiles/i1");
    image->setLocalPath(library + "/appdata/chatbuffer/i1.jpg");
    image->setSecretKey("s");
    // The main size goes under "size" as width and height. The thumbnail size goes under
    // "thumbSize" as thumbWidth and thumbHeight. Both are written as doubles, which is why the
    // expected values are 1600.0 and the like.
    image->setSize({1600, 900});
    image->setFileLength(5000);
    image->setThumbnailRemotePath("http://files/chatfiles/t1");
    image->setThumbnailLocalPath(library + "/appdata/chatbuffer/t1.jpg");
    image->setThumbnailSecretKey("");
    image->setThumbnailSize({161, 91});
    image->setThumbnailFileLength(300);
    image->setAttachmentDownloadStatus(NBAttachmentDownloadStatusFailed);
    image->setThumbnailDownloadStatus(NBAttachmentDownloadStatusSucceeded);
    // Here status Failed is written as 2 and Succeeded as 1. Images keep both statuses, unlike
    // file bodies.
    EXPECT_EQ(stored(image), Json({{"messageBodyType", 2},
                                   {"url", "http://files/chatfiles/i1"},
                                   {"filename", "image.jpg"},
                                   {"localPath", library + "/appdata/chatbuffer/i1.jpg"},
                                   {"secret", "s"},
                                   {"size", {{"width", 1600.0}, {"height", 900.0}}},
                                   {"length", 5000},
                                   {"thumbUrl", "http://files/chatfiles/t1"},
                                   {"thumbFilename", "thumbnail_image.jpg"},
                                   {"thumbLocalPath", library + "/appdata/chatbuffer/t1.jpg"},
                                   {"thumbSecret", ""},
                                   {"thumbnailDownloadStatus", 1},
                                   {"attachmentDownloadStatus", 2},
                                   {"thumbSize", {{"thumbWidth", 161.0}, {"thumbHeight", 91.0}}},
                                   {"thumbFileLength", 300}}));
    auto read = std::dynamic_pointer_cast<NBImageMessageBody>(roundTrip(image));
    ASSERT_TRUE(read);
    // The remote URL ends in "i1" and the local name is "i1.jpg". The uuid reads as "i1". The
    // thumbnail uuid "t1" matches its URL likewise.
    EXPECT_EQ(read->uuid(), "i1");
    EXPECT_EQ(read->thumbnailUuid(), "t1");
    EXPECT_EQ(read->size().width, 1600);
    EXPECT_EQ(read->thumbnailSize().width, 161);
    EXPECT_EQ(read->thumbnailFileLength(), 300);
    EXPECT_EQ(read->thumbnailSecretKey(), "");
    EXPECT_EQ(read->attachmentDownloadStatus(), NBAttachmentDownloadStatusFailed);
    EXPECT_EQ(read->thumbnailDownloadStatus(), NBAttachmentDownloadStatusSucceeded);
    // Both image payloads, the full picture and the thumbnail, must point back to the one read
    // body.
    EXPECT_EQ(read->image()->messageBody(), read);
    EXPECT_EQ(read->thumbnailImage()->messageBody(), read);

    auto bare = std::dynamic_pointer_cast<NBImageMessageBody>(readOne(R"({"messageBodyType":2})"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->thumbnailSecretKey(), "");  // absent thumbnail secret reads as empty
    EXPECT_EQ(bare->secretKey(), "");
    // With no status key, an image reads as Downloading, the same default that file bodies fall
    // back to.
    EXPECT_EQ(bare->attachmentDownloadStatus(), NBAttachmentDownloadStatusDownloading);
}

TEST_F(StoredBodyJson, VideoAndItsCover) {
    auto video = NBVideoMessageBody::initWithChatObject(NBChatVideo::init());
    video->setRemotePath("http://files/chatfiles/m1");
    video->setDisplayName("video.mp4");
    video->setDuration(12);
    video->setLocalPath(library + "/appdata/bob/chat/alice/messages/m1.mp4");
    video->setThumbnailRemotePath("http://files/chatfiles/c1");
    video->setThumbnailLocalPath(library + "/appdata/bob/chat/alice/messages/c1");
    video->setThumbnailSecretKey("cs");
    video->setSecretKey("vs");
    video->setSize({120, 68});
    video->setFileLength(4096);
    video->setAttachmentDownloadStatus(NBAttachmentDownloadStatusNotStarted);
    video->setThumbnailDownloadStatus(NBAttachmentDownloadStatusSucceeded);
    // The video has no fixed expected object. Its keys are checked only through the
    // write-read-write comparison in roundTrip plus the field checks below.
    auto read = std::dynamic_pointer_cast<NBVideoMessageBody>(roundTrip(video));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->uuid(), "m1");
    EXPECT_EQ(read->thumbnailUuid(), "c1");
    EXPECT_EQ(read->thumbnailSecretKey(), "cs");
    EXPECT_EQ(read->thumbnailLocalPath(), library + "/appdata/bob/chat/alice/messages/c1");
    EXPECT_EQ(read->duration(), 12);
    EXPECT_EQ(read->size().height, 68);
    EXPECT_EQ(read->attachmentDownloadStatus(), NBAttachmentDownloadStatusNotStarted);
    EXPECT_EQ(read->thumbnailDownloadStatus(), NBAttachmentDownloadStatusSucceeded);

    auto bare = std::dynamic_pointer_cast<NBVideoMessageBody>(readOne(R"({"messageBodyType":3})"));
    ASSERT_TRUE(bare);
    // This contrasts with images: an image's absent thumbnail secret reads as "", while a video's
    // absent cover secret stays unset.
    EXPECT_FALSE(bare->thumbnailSecretKey());  // absent cover secret stays absent
    EXPECT_EQ(bare->secretKey(), "");
}

TEST_F(StoredBodyJson, ReadingCreatesAndMovesNoFile) {
    std::string dir = library + "/appdata/bob/chat/alice/messages";
    fs::create_directories(dir);
    // The video file holds 64 bytes, while the stored object says length 10. This lets the test
    // tell the stored length from the length on disk.
    ASSERT_TRUE(platform::writeFileAtomically(dir + "/m1.mp4", std::string(64, 'v')));
    ASSERT_TRUE(platform::writeFileAtomically(dir + "/i1", std::string(16, 'i')));
    // Snapshot of every path under the home folder, taken before reading. It is compared again
    // after the bodies are built.
    auto before = filesUnder(platform::homePath());

    // The paths overlap and one is missing: the image uses i1 for both full and thumbnail, the
    // file body also points at i1, the voice points at the video's file, and the video cover c1
    // does not exist.
    Value stored = Value::parse(R"([
        {"messageBodyType":3,"localPath":")" +
                                dir + R"(/m1.mp4","length":10,"thumbLocalPath":")" + dir + R"(/c1"},
        {"messageBodyType":2,"localPath":")" +
                                dir + R"(/i1","thumbLocalPath":")" + dir + R"(/i1"},
        {"messageBodyType":6,"localPath":")" +
                                dir + R"(/i1"},
        {"messageBodyType":5,"localPath":")" +
                                dir + R"(/m1.mp4"}])");
    auto bodies = NBMessage::createMessageBodysFromDicts(stored);
    // All four bodies are still built despite the shared and missing paths.
    ASSERT_EQ(bodies.size(), 4u);
    auto video = std::dynamic_pointer_cast<NBVideoMessageBody>(bodies[0]);
    EXPECT_EQ(video->localPath(), dir + "/m1.mp4");
    // The stored 10 is used even though the file on disk is 64 bytes.
    EXPECT_EQ(video->fileLength(), 10);  // the stored length wins
    // No file appeared, vanished or was renamed while the bodies were read.
    EXPECT_EQ(filesUnder(platform::homePath()), before);
}

TEST_F(StoredBodyJson, UnknownMissingAndMalformedElementsAreSkipped) {
    auto bodies = NBMessage::createMessageBodysFromDicts(Value::parse(
        R"([{"messageBodyType":1,"text":"a"},{"messageBodyType":9},{"text":"no type"},"text",null,[1],
            {"messageBodyType":0},{"messageBodyType":"1","text":"b"}])"));
    // Only two of the eight elements survive: the first text body, and the last, whose type is the
    // string "1" and is still read as text. Type 9, type 0, a missing type, a bare string, null
    // and a nested array are all dropped.
    ASSERT_EQ(bodies.size(), 2u);
    // Surviving bodies keep their input order.
    EXPECT_EQ(std::dynamic_pointer_cast<NBTextMessageBody>(bodies[0])->text(), "a");
    EXPECT_EQ(std::dynamic_pointer_cast<NBTextMessageBody>(bodies[1])->text(), "b");

    EXPECT_TRUE(NBMessage::createMessageBodysFromDicts(Value()).empty());
    EXPECT_TRUE(NBMessage::createMessageBodysFromDicts(Value::array()).empty());
    // A single object that is not wrapped in an array yields nothing.
    EXPECT_TRUE(NBMessage::createMessageBodysFromDicts(Value::parse(R"({"messageBodyType":1})")).empty());

    // Wrong types and out-of-range statuses read as the defaults.
    auto voice = std::dynamic_pointer_cast<NBVoiceMessageBody>(
        readOne(R"({"messageBodyType":5,"url":[],"duration":"x","attachmentDownloadStatus":99,"secret":1})"));
    ASSERT_TRUE(voice);
    // An array URL, a string duration, status 99 and a numeric secret each fall back to the
    // default. The body is still built rather than rejected.
    EXPECT_FALSE(voice->remotePath());
    EXPECT_EQ(voice->duration(), 0);
    EXPECT_EQ(voice->attachmentDownloadStatus(), NBAttachmentDownloadStatusDownloading);
    EXPECT_EQ(voice->secretKey(), "");
}

}  // namespace
