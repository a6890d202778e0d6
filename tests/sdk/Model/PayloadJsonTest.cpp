// The body objects of the chat payload: what each body writes, how a received body object becomes
// a body with its files placed in the chatter's folders, the thumbnail fit, the factories of the
// file bodies, and bodies from hostile senders.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "platform/foundation/HomeFolder.h"
#include "sdk/Core/DirectoryUtils.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Model/NBChatFilePaths.h"
#include "sdk/Model/NBMessage.h"
#include "sdk/Model/NBMessageBodies.h"
#include "sdk/Utility/database/DXDBManager.h"

namespace fs = std::filesystem;
using platform::Value;
using Json = nlohmann::json;  // compares objects regardless of key order

namespace {

class PayloadJson : public ::testing::Test {
protected:
    // Files received in these tests go under the folders of the account "bob".
    void SetUp() override { NBConfigManager::shareManager()->setLoginInfo({{"username", "bob"}}); }

    // Writes the body through a fresh message and reparses the result with nlohmann::json, so
    // comparisons ignore key order. No object becomes a JSON null, so a missing result still
    // compares.
    static Json written(const std::shared_ptr<INBMessageBody>& body) {
        auto object = NBMessage::init()->createMessageBodyDictFromBody(body);
        return object ? Json::parse(object->dump()) : Json();
    }
    static std::shared_ptr<INBMessageBody> read(const std::string& bodyJson, const std::string& envelopeJson,
                                                bool isGroup = false) {
        // The envelope supplies the sender, and the recipient when isGroup is set, and this
        // chooses the folder that file paths are placed in.
        return NBMessage::createMessageBodyFromBodyDict(Value::parse(bodyJson), Value::parse(envelopeJson), isGroup);
    }
    static std::string folder(const std::string& chatter, NBMessageBodyType type) {
        // Dereferences the optional without checking it; the tests rely on the chat folder being
        // creatable.
        return *DirectoryUtils::chatDirForChatter(chatter, type);
    }
};

// The descriptors of this process open on the folder.
std::vector<int> handlesOn(const std::string& folder) {
    std::vector<int> handles;
    // canonical resolves symlinks, so the path compares equal to what /proc reports for an open
    // folder.
    auto target = fs::canonical(folder);
    // This reads Linux /proc links for the process's own descriptors.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        // On a read error the returned path is empty and never equals the target; ec is also
        // checked to be sure.
        if (fs::read_symlink(entry.path(), ec) == target && !ec) handles.push_back(std::stoi(entry.path().filename()));
    }
    return handles;
}

std::string imageWithThumbnail(const std::string& thumbnail) {
    // The picture URL is fixed, and only the thumbnail's last segment changes, which picks the
    // thumbnail file name.
    return R"({"type":"img","url":"http://files/chatfiles/p","thumb":"http://files/chatfiles/)" + thumbnail + "\"}";
}

// Every path the reader makes lies inside the account's chat folder.
bool insideChatRoot(const std::optional<std::string>& path) {
    // A body with no local path makes no path at all, so it counts as inside.
    if (!path) return true;
    // weakly_canonical folds ".." even for paths that do not exist yet. The trailing "/" keeps a
    // sibling folder that shares the prefix from matching.
    auto root = fs::weakly_canonical(DirectoryUtils::chatRootDir()).string() + "/";
    // rfind from position 0 is a prefix test.
    return fs::weakly_canonical(*path).string().rfind(root, 0) == 0;
}

TEST_F(PayloadJson, EachBodyWritesItsWireObject) {
    EXPECT_EQ(written(NBTextMessageBody::initWithChatObject(NBChatText::initWithText("hi"))),
              Json::parse(R"({"type":"txt","msg":"hi"})"));
    // A text payload without text writes only the type.
    EXPECT_EQ(written(NBTextMessageBody::initWithChatObject(NBChatText::init())), Json::parse(R"({"type":"txt"})"));
    EXPECT_EQ(
        written(NBLocationMessageBody::initWithChatObject(NBChatLocation::initWithLatitude(39.9, 116.4, "Beijing"))),
        Json::parse(R"({"type":"loc","lat":39.9,"lng":116.4,"addr":"Beijing"})"));
    // A command payload with no cmd writes the default action, while a body with no payload writes
    // only the type.
    EXPECT_EQ(written(NBCommandMessageBody::initWithChatObject(NBChatCommand::init())),
              Json::parse(R"({"type":"cmd","action":"nimbrel cmd chat"})"));
    EXPECT_EQ(written(NBCommandMessageBody::init()), Json::parse(R"({"type":"cmd"})"));

    auto file = NBChatFile::init();
    file->setDisplayName("notes.pdf");
    file->setFileLength(2048);
    auto fileBody = NBFileMessageBody::initWithChatObject(file);
    fileBody->setRemotePath("http://files/chatfiles/f1");
    // The file's empty secret is left out, while the voice's "s1" is sent. The voice's duration
    // goes out as "length", and its file_length of 0 is written anyway.
    fileBody->setSecretKey("");  // an empty secret is not sent
    EXPECT_EQ(
        written(fileBody),
        Json::parse(R"({"type":"file","url":"http://files/chatfiles/f1","filename":"notes.pdf","file_length":2048})"));

    auto voice = NBChatVoice::init();
    voice->setDuration(7);
    auto voiceBody = NBVoiceMessageBody::initWithChatObject(voice);
    voiceBody->setSecretKey("s1");
    EXPECT_EQ(written(voiceBody), Json::parse(R"({"type":"audio","secret":"s1","file_length":0,"length":7})"));

    auto image = NBImageMessageBody::initWithImage(NBChatImage::init(), NBChatImage::init());
    image->setRemotePath("http://files/chatfiles/i1");
    image->setDisplayName("image.jpg");
    image->setSecretKey("s2");
    image->setThumbnailRemotePath("");  // sent when set, even empty
    image->setThumbnailSecretKey("");
    image->setSize({640, 480});
    image->setFileLength(1000);
    // Of the image's thumbnail fields, an empty thumb is written, an empty thumb_secret is left
    // out and the thumbnail length never goes out. The size is written as floating-point width and
    // height.
    image->setThumbnailFileLength(99);  // stays on this device
    EXPECT_EQ(written(image), Json::parse(R"({"type":"img","url":"http://files/chatfiles/i1","filename":"image.jpg",
        "secret":"s2","thumb":"","size":{"width":640.0,"height":480.0},"file_length":1000})"));

    auto video = NBVideoMessageBody::initWithChatObject(NBChatVideo::init());
    video->setRemotePath("http://files/chatfiles/v1");
    // For video the rule is the other way round: the empty thumb is dropped, and the thumbnail
    // secret is written as thumb_secret.
    video->setThumbnailRemotePath("");  // sent only when not empty
    video->setThumbnailSecretKey("t3");
    video->setDuration(12);
    video->setFileLength(4096);
    video->setSize({120, 68});
    EXPECT_EQ(written(video), Json::parse(R"({"type":"video","url":"http://files/chatfiles/v1","thumb_secret":"t3",
        "length":12,"file_length":4096,"size":{"width":120.0,"height":68.0}})"));

    // A null body gives no object at all.
    EXPECT_FALSE(NBMessage::init()->createMessageBodyDictFromBody(nullptr));
}

TEST_F(PayloadJson, TypeNamesAndUnknownTypes) {
    const std::pair<const char*, NBMessageBodyType> names[] = {
        {"txt", NBMessageBodyTypeText},     {"img", NBMessageBodyTypeImage},   {"video", NBMessageBodyTypeVideo},
        {"loc", NBMessageBodyTypeLocation}, {"audio", NBMessageBodyTypeVoice}, {"file", NBMessageBodyTypeFile},
        {"cmd", NBMessageBodyTypeCommand},  {"gif", NBMessageBodyTypeNone},    {"", NBMessageBodyTypeNone},
        {"TXT", NBMessageBodyTypeNone}};
    // Type names must match exactly and in lower case. Anything else, including "TXT", "gif" and
    // "", maps to None.
    for (auto [name, type] : names) EXPECT_EQ(NBMessage::_messageBodyTypeFromString(name), type) << name;
    // The reader gives no body for an unknown type, a missing type, or a body that is an array
    // instead of an object.
    EXPECT_FALSE(read(R"({"type":"gif","url":"http://x/a"})", R"({"from":"alice"})"));
    EXPECT_FALSE(read(R"({"msg":"no type"})", R"({"from":"alice"})"));
    EXPECT_FALSE(read(R"(["type","txt"])", R"({"from":"alice"})"));
}

TEST_F(PayloadJson, SimpleBodiesReadBack) {
    auto text = std::dynamic_pointer_cast<NBTextMessageBody>(read(R"({"type":"txt","msg":"hi"})", "{}"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), "hi");
    auto location = std::dynamic_pointer_cast<NBLocationMessageBody>(
        read(R"({"type":"loc","lat":"39.9","lng":116.4,"addr":"Beijing"})", "{}"));  // numeric text accepted
    ASSERT_TRUE(location);
    EXPECT_DOUBLE_EQ(location->latitude(), 39.9);
    EXPECT_DOUBLE_EQ(location->longitude(), 116.4);
    EXPECT_EQ(location->address(), "Beijing");
    auto command = std::dynamic_pointer_cast<NBCommandMessageBody>(read(R"({"type":"cmd"})", "{}"));
    ASSERT_TRUE(command);
    // A command without an action reads back with the default action.
    EXPECT_EQ(command->action(), "nimbrel cmd chat");
}

// With no "thumb", the thumbnail takes the picture's URL, uuid, secret and name. Files go into the
// sender's image folder, named after the URL's last segment. The thumbnail file gets a "thumb_"
// prefix so that the two names differ, and 640×480 fits to 120×90.
TEST_F(PayloadJson, ImageWithoutThumbnailUsesItsUrlAndFitsTheThumbnail) {
    auto image = std::dynamic_pointer_cast<NBImageMessageBody>(read(
        R"({"type":"img","url":"http://files/chatfiles/abc","filename":"image.jpg","secret":"s",
            "size":{"width":640,"height":480},"file_length":5000})",
        R"({"from":"alice","to":"bob"})"));
    ASSERT_TRUE(image);
    // The folder follows "from" ("alice"), not "to", because the message is not a group message.
    std::string dir = folder("alice", NBMessageBodyTypeImage);
    EXPECT_EQ(image->localPath(), dir + "/abc");
    EXPECT_EQ(image->thumbnailLocalPath(), dir + "/thumb_abc");
    EXPECT_EQ(image->uuid(), "abc");
    EXPECT_EQ(image->remotePath(), "http://files/chatfiles/abc");
    EXPECT_EQ(image->thumbnailRemotePath(), "http://files/chatfiles/abc");
    EXPECT_EQ(image->thumbnailUuid(), "abc");
    EXPECT_EQ(image->secretKey(), "s");
    EXPECT_EQ(image->thumbnailSecretKey(), "s");  // the picture's secret when none of its own
    EXPECT_EQ(image->displayName(), "image.jpg");
    EXPECT_EQ(image->thumbnailDisplayName(), "image.jpg");
    EXPECT_EQ(image->fileLength(), 5000);
    EXPECT_EQ(image->size().width, 640);
    EXPECT_EQ(image->size().height, 480);
    EXPECT_EQ(image->thumbnailSize().width, 120);
    EXPECT_EQ(image->thumbnailSize().height, 90);
    EXPECT_EQ(image->attachmentDownloadStatus(), NBAttachmentDownloadStatusNotStarted);
    EXPECT_EQ(image->thumbnailDownloadStatus(), NBAttachmentDownloadStatusNotStarted);
    EXPECT_FALSE(fs::exists(*image->localPath()));  // nothing is downloaded or copied here
}

TEST_F(PayloadJson, ImageWithThumbnailAndSecrets) {
    auto image = std::dynamic_pointer_cast<NBImageMessageBody>(
        read(R"({"type":"img","url":"http://files/chatfiles/abc","thumb":"http://files/chatfiles/t9",
                 "thumb_secret":"ts"})",
             R"({"from":"alice"})"));
    ASSERT_TRUE(image);
    // A thumbnail with its own URL is named after its own last segment, with no "thumb_" prefix.
    EXPECT_EQ(image->thumbnailLocalPath(), folder("alice", NBMessageBodyTypeImage) + "/t9");
    EXPECT_EQ(image->thumbnailUuid(), "t9");
    EXPECT_EQ(image->thumbnailSecretKey(), "ts");
    // A missing secret reads as an empty string, not as unset.
    EXPECT_EQ(image->secretKey(), "");  // absent secret
}

TEST_F(PayloadJson, ThumbnailFit) {
    // Each case fits inside 120×90, keeps the aspect ratio and is never enlarged. 640×480 scales
    // by 0.1875 to 120×90. 240×60 is bound by width at 0.5, giving 120×30. 160×180 is bound by
    // height at 0.5, giving 80×90. 100×80 already fits, and 0×0 stays 0×0.
    const std::pair<platform::media::Size, platform::media::Size> cases[] = {{{640, 480}, {120, 90}},
                                                                             {{100, 80}, {100, 80}},
                                                                             {{240, 60}, {120, 30}},
                                                                             {{160, 180}, {80, 90}},
                                                                             {{0, 0}, {0, 0}}};
    for (auto [picture, thumbnail] : cases) {
        auto fitted = NBMessage::_calculateThumbSize(picture);
        EXPECT_DOUBLE_EQ(fitted.width, thumbnail.width) << picture.width << "x" << picture.height;
        EXPECT_DOUBLE_EQ(fitted.height, thumbnail.height) << picture.width << "x" << picture.height;
    }
}

// The video file is named uuid plus ".mp4", and the cover is the bare uuid. With no thumb given,
// the cover takes the video's URL and secret. The length "12", sent as text, still reads as 12.
TEST_F(PayloadJson, VideoNamesItsFileAndCover) {
    auto video = std::dynamic_pointer_cast<NBVideoMessageBody>(
        read(R"({"type":"video","url":"http://files/chatfiles/movie","secret":"vs","length":"12",
                 "file_length":4096,"size":{"width":120,"height":68}})",
             R"({"from":"alice"})"));
    ASSERT_TRUE(video);
    std::string dir = folder("alice", NBMessageBodyTypeVideo);
    EXPECT_EQ(video->localPath(), dir + "/movie.mp4");
    EXPECT_EQ(video->uuid(), "movie");
    EXPECT_EQ(video->thumbnailLocalPath(), dir + "/movie");
    EXPECT_EQ(video->thumbnailRemotePath(), "http://files/chatfiles/movie");
    EXPECT_EQ(video->thumbnailSecretKey(), "vs");
    EXPECT_EQ(video->duration(), 12);
    EXPECT_EQ(video->fileLength(), 4096);
    EXPECT_EQ(video->size().width, 120);
    EXPECT_EQ(video->size().height, 68);
    EXPECT_EQ(video->attachmentDownloadStatus(), NBAttachmentDownloadStatusNotStarted);
    EXPECT_EQ(video->thumbnailDownloadStatus(), NBAttachmentDownloadStatusNotStarted);
    EXPECT_EQ(video->coverImage()->displayName(), "coverImage");

    auto named = std::dynamic_pointer_cast<NBVideoMessageBody>(
        read(R"({"type":"video","url":"http://files/chatfiles/m.mp4","thumb":"http://files/chatfiles/m.mp4"})",
             R"({"from":"alice"})"));
    ASSERT_TRUE(named);
    // The suffix is added even when the URL already ends in ".mp4", so the video and its cover
    // file still get different names.
    EXPECT_EQ(named->localPath(), dir + "/m.mp4.mp4");
    EXPECT_EQ(named->thumbnailLocalPath(), dir + "/m.mp4");
}

// A thumbnail or cover already on disk gives its length in bytes: t1 gives 1234, and a body
// without a thumb finds "thumb_p2". A folder named like the thumbnail, or no file at all, gives 0.
// A video cover is looked for in the video folder.
TEST_F(PayloadJson, AThumbnailOrCoverAlreadyDownloadedTakesItsLengthFromTheDisk) {
    std::string images = folder("fay", NBMessageBodyTypeImage), videos = folder("fay", NBMessageBodyTypeVideo);
    ASSERT_TRUE(platform::writeFileAtomically(images + "/t1", std::string(1234, 'x')));
    ASSERT_TRUE(platform::writeFileAtomically(images + "/thumb_p2", std::string(77, 'x')));
    fs::create_directories(images + "/t3");
    ASSERT_TRUE(platform::writeFileAtomically(videos + "/c4", std::string(55, 'x')));
    struct Case {
        std::string body;
        int64_t thumbnailLength;
    } cases[] = {
        {imageWithThumbnail("t1"), 1234},
        {R"({"type":"img","url":"http://files/chatfiles/p2"})", 77},  // named after the picture
        {imageWithThumbnail("t3"), 0},                                // a folder is no file
        {imageWithThumbnail("missing"), 0},
        {R"({"type":"video","url":"http://files/chatfiles/v4","thumb":"http://files/chatfiles/c4"})", 55},
    };
    for (const auto& [bodyJson, thumbnailLength] : cases) {
        SCOPED_TRACE(bodyJson);
        auto body = read(bodyJson, R"({"from":"fay"})");
        if (auto image = std::dynamic_pointer_cast<NBImageMessageBody>(body))
            EXPECT_EQ(image->thumbnailFileLength(), thumbnailLength);
        else if (auto video = std::dynamic_pointer_cast<NBVideoMessageBody>(body))
            EXPECT_EQ(video->coverImage()->fileLength(), thumbnailLength);
        else
            ADD_FAILURE() << "no body";
    }
}

TEST_F(PayloadJson, AReceivedFileFolderIsOpenedOnceNotInheritedAndClosedWhenForgotten) {
    // Forgetting first drops any folder handles that earlier tests left open.
    nb_forgetReceivedFileFolders();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(read(imageWithThumbnail("t"), R"({"from":"gail"})"));
    std::string dir = folder("gail", NBMessageBodyTypeImage);
    auto handles = handlesOn(dir);
    // Three payloads from one chatter share a single open handle on the folder.
    ASSERT_EQ(handles.size(), 1u);
    // FD_CLOEXEC keeps a program started through exec from inheriting the descriptor.
    EXPECT_TRUE(fcntl(handles[0], F_GETFD) & FD_CLOEXEC);

    // Forgetting closes it at once, though this thread was answered it last.
    nb_forgetReceivedFileFolders();
    EXPECT_TRUE(handlesOn(dir).empty());

    // A reader that holds the folder over the forgetting keeps a usable handle until it lets go.
    auto held = nb_receivedFileFolder("gail", NBMessageBodyTypeImage);
    nb_forgetReceivedFileFolders();
    ASSERT_TRUE(platform::writeFileAtomically(dir + "/t", "abc"));
    struct stat status {};
    // statFile through the held handle sees a file written after the forgetting, and finds its
    // three bytes.
    EXPECT_TRUE(held->statFile(dir + "/t", status));
    EXPECT_EQ(status.st_size, 3);
    EXPECT_EQ(handlesOn(dir).size(), 1u);
    // Releasing the last holder closes the descriptor.
    held.reset();
    EXPECT_TRUE(handlesOn(dir).empty());
}

TEST_F(PayloadJson, FolderHandlesAreOpenedForLooksOnlyAndStayWithinTheirNumber) {
    nb_forgetReceivedFileFolders();
    auto openChatFolders = [] {
        // The trailing "/" counts only entries below the chat root.
        auto root = fs::canonical(DirectoryUtils::chatRootDir()).string() + "/";
        size_t count = 0;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            if (fs::read_symlink(entry.path(), ec).string().starts_with(root)) ++count;
        }
        return count;
    };
    // A file's or voice's length is the sender's: their folders are never looked in.
    for (int i = 0; i < 5; ++i) {
        // File and voice bodies keep the length that was sent, so they never open the sender's
        // folder.
        ASSERT_TRUE(read(R"({"type":"file","url":"http://files/chatfiles/f"})",
                         R"({"from":"file)" + std::to_string(i) + "\"}"));
        ASSERT_TRUE(read(R"({"type":"audio","url":"http://files/chatfiles/a"})",
                         R"({"from":"voice)" + std::to_string(i) + "\"}"));
    }
    EXPECT_EQ(openChatFolders(), 0u);

    // Past the number, thumbnails are still found, through their whole paths.
    const int chatters = NBReceivedFileFolder::kMaxOpenFolders + 16;
    for (int i = 0; i < chatters; ++i) {
        std::string chatter = "many" + std::to_string(i);
        ASSERT_TRUE(
            platform::writeFileAtomically(folder(chatter, NBMessageBodyTypeImage) + "/t", std::string(i + 1, 'x')));
        auto image = std::dynamic_pointer_cast<NBImageMessageBody>(
            read(imageWithThumbnail("t"), R"({"from":")" + chatter + "\"}"));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->thumbnailFileLength(), i + 1) << chatter;
    }
    EXPECT_EQ(openChatFolders(), size_t(NBReceivedFileFolder::kMaxOpenFolders));
    nb_forgetReceivedFileFolders();
    EXPECT_EQ(openChatFolders(), 0u);
}

TEST_F(PayloadJson, PayloadsReadOnSeveralThreadsWhileTheFoldersAreForgotten) {
    std::string dir = folder("hank", NBMessageBodyTypeImage);
    ASSERT_TRUE(platform::writeFileAtomically(dir + "/t", std::string(321, 'x')));
    std::atomic<int> wrong{0};
    std::atomic<bool> reading{true};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                auto image =
                    std::dynamic_pointer_cast<NBImageMessageBody>(read(imageWithThumbnail("t"), R"({"from":"hank"})"));
                if (!image || image->thumbnailFileLength() != 321 || image->thumbnailLocalPath() != dir + "/t") ++wrong;
            }
        });
    std::thread forgetter([&] {
        while (reading) {
            nb_forgetReceivedFileFolders();
            std::this_thread::yield();
        }
    });
    for (auto& reader : readers) reader.join();
    // The forgetter is stopped only after every reader has finished, so forgetting overlaps all of
    // the reads.
    reading = false;
    forgetter.join();
    EXPECT_EQ(wrong, 0);
    nb_forgetReceivedFileFolders();
    // After the last forget no descriptor on the folder stays open, so no handle is left behind by
    // the race.
    EXPECT_TRUE(handlesOn(dir).empty());
}

TEST_F(PayloadJson, ABodyObjectHandedOverReadsAsOneThatIsKept) {
    for (const char* bodyJson :
         {R"({"type":"txt","msg":"a text longer than a short one"})",
          R"({"type":"loc","lat":1.5,"lng":2,"addr":"Haidian District, Beijing"})",
          R"({"type":"cmd","action":"an action with a long name"})",
          R"({"type":"file","url":"http://files/chatfiles/f9","filename":"notes of the politics course.pdf",
              "secret":"a secret of some length","file_length":9})",
          R"({"type":"audio","url":"http://files/chatfiles/a9","secret":"another secret of some length","length":3})",
          R"({"type":"img","url":"http://files/chatfiles/i9","thumb":"http://files/chatfiles/t9","filename":"i.jpg",
              "secret":"the picture's secret text","thumb_secret":"the thumbnail's secret text"})",
          R"({"type":"img","url":"http://files/chatfiles/i8","secret":"the picture's secret, for both"})",
          R"({"type":"video","url":"http://files/chatfiles/v9","secret":"the video's secret text","length":4})"}) {
        SCOPED_TRACE(bodyJson);
        const Value kept = Value::parse(bodyJson);
        // The same body is built from a named const value and from a temporary. Both must describe
        // and write the same, and the named value must be left unchanged.
        auto fromKept = NBMessage::createMessageBodyForChatter(kept, "ivy");
        auto handedOver = NBMessage::createMessageBodyForChatter(Value::parse(bodyJson), "ivy");
        ASSERT_TRUE(fromKept);
        ASSERT_TRUE(handedOver);
        EXPECT_EQ(handedOver->description(), fromKept->description());
        EXPECT_EQ(written(handedOver), written(fromKept));
        EXPECT_EQ(kept, Value::parse(bodyJson));
    }
}

TEST_F(PayloadJson, FileAndVoiceKeepTheSentLengthAndGroupFilesGoUnderTheGroup) {
    auto file = std::dynamic_pointer_cast<NBFileMessageBody>(
        read(R"({"type":"file","url":"http://files/chatfiles/f1","filename":"notes.pdf","file_length":2048})",
             R"({"from":"alice","to":"1001"})", /*isGroup=*/true));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->localPath(), folder("1001", NBMessageBodyTypeFile) + "/f1");
    EXPECT_EQ(file->fileLength(), 2048);
    EXPECT_EQ(file->displayName(), "notes.pdf");
    EXPECT_EQ(file->secretKey(), "");
    EXPECT_EQ(file->attachmentDownloadStatus(), NBAttachmentDownloadStatusNotStarted);

    // A file already downloaded under that name does not change the sent length.
    std::string dir = folder("alice", NBMessageBodyTypeVoice);
    // A 10-byte file already stored as v1 does not replace the 300 bytes sent, unlike thumbnails,
    // whose length comes from the disk.
    ASSERT_TRUE(platform::writeFileAtomically(dir + "/v1", std::string(10, 'x')));
    auto voice = std::dynamic_pointer_cast<NBVoiceMessageBody>(read(
        R"({"type":"audio","url":"http://files/chatfiles/v1","length":7,"file_length":300})", R"({"from":"alice"})"));
    ASSERT_TRUE(voice);
    EXPECT_EQ(voice->localPath(), dir + "/v1");
    EXPECT_EQ(voice->duration(), 7);
    EXPECT_EQ(voice->fileLength(), 300);
}

TEST_F(PayloadJson, NamesFromThePayloadStayInsideTheChatFolders) {
    auto appdataEntries = [] {
        std::set<std::string> names;
        // The account folder is made before the first listing, so that it does not count as a new
        // entry afterward.
        fs::create_directories(platform::libraryPath() + "/appdata/bob");
        for (auto& entry : fs::directory_iterator(platform::libraryPath() + "/appdata"))
            names.insert(entry.path().filename().string());
        return names;
    };
    auto before = appdataEntries();
    // Chatter names and URLs with "..", slashes, backslashes, an empty name and an escaped
    // "%2e%2e" all go through every file body type. Every local path made must stay under the chat
    // root.
    const char* hostileChatters[] = {"../../../escape", "..", "a/b", "", "x\\..\\y"};
    const char* hostileUrls[] = {"http://h/..", "http://h/a/../..", "../../etc/passwd", "http://h/%2e%2e/", "/", "."};
    for (const char* chatter : hostileChatters) {
        for (const char* url : hostileUrls) {
            Value envelope = {{"from", chatter}};
            for (const char* type : {"img", "video", "audio", "file"}) {
                Value bodyDict = {{"type", type}, {"url", url}, {"thumb", url}};
                auto body = std::dynamic_pointer_cast<INBFileMessageBody>(
                    NBMessage::createMessageBodyFromBodyDict(bodyDict, envelope, false));
                ASSERT_TRUE(body) << type;
                EXPECT_TRUE(insideChatRoot(body->localPath())) << chatter << " " << url << " -> " << *body->localPath();
                if (auto image = std::dynamic_pointer_cast<NBImageMessageBody>(body)) {
                    EXPECT_TRUE(insideChatRoot(image->thumbnailLocalPath())) << chatter << " " << url;
                }
                if (auto video = std::dynamic_pointer_cast<NBVideoMessageBody>(body)) {
                    EXPECT_TRUE(insideChatRoot(video->thumbnailLocalPath())) << chatter << " " << url;
                }
            }
        }
    }
    // The listing of appdata is unchanged, so no folder was made beside the account's own.
    EXPECT_EQ(appdataEntries(), before);  // nothing was made beside the account's folders
}

TEST_F(PayloadJson, WrongTypesGiveSafeDefaults) {
    // Values of the wrong JSON type fall back. A numeric url gives neither a remote nor a local
    // path, an object secret gives "", 1e300 is clamped to INT64_MAX and a text size gives 0.
    auto image = std::dynamic_pointer_cast<NBImageMessageBody>(read(
        R"({"type":"img","url":5,"thumb":[1],"secret":{"a":1},"thumb_secret":null,"filename":false,
            "size":"big","file_length":1e300})",
        R"({"from":12})"));
    ASSERT_TRUE(image);
    EXPECT_FALSE(image->remotePath());
    EXPECT_FALSE(image->localPath());  // no URL, no local name
    EXPECT_EQ(image->secretKey(), "");
    EXPECT_EQ(image->fileLength(), INT64_MAX);
    EXPECT_EQ(image->size().width, 0);

    auto location = std::dynamic_pointer_cast<NBLocationMessageBody>(
        read(R"({"type":"loc","lat":"north","lng":"-inf","addr":7})", "{}"));
    ASSERT_TRUE(location);
    // "north" and "-inf" both read as 0, and a numeric addr reads as absent.
    EXPECT_EQ(location->latitude(), 0);
    EXPECT_EQ(location->longitude(), 0);
    EXPECT_FALSE(location->address());

    auto voice = std::dynamic_pointer_cast<NBVoiceMessageBody>(
        read(R"({"type":"audio","url":"http://h/v","length":-99999999999999999999999,"file_length":"12abc"})",
             R"({"from":"alice"})"));
    ASSERT_TRUE(voice);
    // A length too negative for 64 bits is clamped to INT64_MIN. "12abc" reads its leading digits
    // as 12.
    EXPECT_EQ(voice->duration(), INT64_MIN);
    EXPECT_EQ(voice->fileLength(), 12);

    // A type that is not a string gives no body.
    EXPECT_FALSE(read(R"({"type":7})", "{}"));
}

TEST_F(PayloadJson, FileBodyFactories) {
    const std::string chatter = "alice";
    // The factories take the body object and the chatter name directly, with no envelope.
    auto voice =
        NBVoiceMessageBody::voiceMessageBodyFromBodyDict(Value::parse(R"({"url":"http://h/v1","length":3})"), chatter);
    ASSERT_TRUE(voice);
    EXPECT_EQ(voice->localPath(), folder("alice", NBMessageBodyTypeVoice) + "/v1");
    EXPECT_EQ(voice->duration(), 3);
    EXPECT_EQ(voice->attachmentDownloadStatus(), NBAttachmentDownloadStatusNotStarted);

    // A "type" that names another kind, an empty URL or an empty chatter each give no body. A
    // matching "type" is accepted.
    EXPECT_FALSE(NBVoiceMessageBody::voiceMessageBodyFromBodyDict(Value::parse(R"({"type":"img","url":"http://h/v1"})"),
                                                                  chatter));
    EXPECT_FALSE(NBVoiceMessageBody::voiceMessageBodyFromBodyDict(Value::parse(R"({"url":""})"), chatter));
    EXPECT_FALSE(NBFileMessageBody::fileMessageBodyFromBodyDict(Value::parse(R"({"url":"http://h/f"})"), ""));
    EXPECT_FALSE(NBImageMessageBody::imageMessageBodyFromBodyDict(Value::parse(R"({"url":"http://h/i"})"), ""));
    EXPECT_FALSE(NBVideoMessageBody::videoMessageBodyFromBodyDict(
        Value::parse(R"({"type":"audio","url":"http://h/i"})"), chatter));
    ASSERT_TRUE(
        NBFileMessageBody::fileMessageBodyFromBodyDict(Value::parse(R"({"type":"file","url":"http://h/f"})"), chatter));

    // Image and video take a top-level width and height when there is no size object.
    auto image = NBImageMessageBody::imageMessageBodyFromBodyDict(
        Value::parse(R"({"url":"http://h/i","width":640,"height":480,"size":"none"})"), chatter);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size().width, 640);
    // The top-level width and height are used when "size" is not an object, and the thumbnail fits
    // to 90 high. A size object takes precedence over them.
    EXPECT_EQ(image->thumbnailSize().height, 90);
    auto video = NBVideoMessageBody::videoMessageBodyFromBodyDict(
        Value::parse(R"({"url":"http://h/m","width":1,"height":2,"size":{"width":5,"height":6}})"), chatter);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->size().width, 5);
}

}  // namespace

TEST_F(PayloadJson, AFolderOfReceivedFilesIsMadeAgainAfterTheStoreRemovedIt) {
    // The folder is looked for once; removing the account's chat folder makes the next received
    // file look for it (and make it) again.
    auto receive = [] {
        return read(R"({"type":"file","url":"http://files/chatfiles/f1","filename":"a.txt"})", R"({"from":"carol"})");
    };
    ASSERT_TRUE(receive());
    std::string dir = folder("carol", NBMessageBodyTypeFile);
    ASSERT_TRUE(fs::is_directory(dir));
    // The test requires openNimbrelDatabaseWithAccount to answer nullopt before the store's delete
    // is called.
    ASSERT_EQ(DXDBManager::openNimbrelDatabaseWithAccount("bob"), std::nullopt);
    // Deleting the conversations together with their messages also removes the chat folder, which
    // the next assert checks.
    ASSERT_TRUE(DXDBManager::sharedInstance().deleteAllConversationsForAccount("bob", /*deleteMessages=*/true));
    ASSERT_FALSE(fs::exists(dir));

    auto again = receive();
    ASSERT_TRUE(again);
    // The next received file makes the folder again and places its path at the same name.
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_EQ(std::dynamic_pointer_cast<INBFileMessageBody>(again)->localPath(), dir + "/f1");
}

TEST_F(PayloadJson, AThumbnailInAFolderMadeAgainIsFound) {
    // The removed folder's handle is not the one the next payloads look through.
    auto thumbnailLength = [] {
        auto image =
            std::dynamic_pointer_cast<NBImageMessageBody>(read(imageWithThumbnail("t"), R"({"from":"carol"})"));
        return image ? image->thumbnailFileLength() : -1;
    };
    // No thumbnail exists yet, so the length is 0, and this first read leaves the chatter's image
    // folder cached.
    EXPECT_EQ(thumbnailLength(), 0);
    std::string dir = folder("carol", NBMessageBodyTypeImage);
    ASSERT_EQ(DXDBManager::openNimbrelDatabaseWithAccount("bob"), std::nullopt);
    ASSERT_TRUE(DXDBManager::sharedInstance().deleteAllConversationsForAccount("bob", /*deleteMessages=*/true));
    ASSERT_FALSE(fs::exists(dir));

    // The folder is made again by hand, and a 12-byte thumbnail is written into it.
    fs::create_directories(dir);
    ASSERT_TRUE(platform::writeFileAtomically(dir + "/t", std::string(12, 'x')));
    // Finding the 12 bytes shows that the read looks through the new folder and not through a
    // handle on the removed one.
    EXPECT_EQ(thumbnailLength(), 12);
}
