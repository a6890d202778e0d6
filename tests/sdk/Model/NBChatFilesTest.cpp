// File payloads and bodies: placing files in the chat buffer folder, re-rooting stored paths,
// thumbnails, the picture recompressed before upload, video covers, and names from peers made
// safe as path components.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "platform/foundation/HomeFolder.h"
#include "sdk/Core/DirectoryUtils.h"
#include "sdk/Model/NBChatFilePaths.h"
#include "sdk/Model/NBMessageBodies.h"

namespace fs = std::filesystem;
using platform::media::Picture;
using platform::media::Size;

namespace {

std::shared_ptr<Picture> plain(int width, int height) {
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = uint8_t(i / 4 % 251), pixels[i + 1] = 90, pixels[i + 2] = 160, pixels[i + 3] = 255;
    }
    return Picture::fromPixels(width, height, std::move(pixels));
}

std::string writeFile(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::string outsideFolder() { return platform::documentsPath(); }

bool inChatBuffer(const std::optional<std::string>& path) {
    return path && fs::path(*path).parent_path() == fs::path(DirectoryUtils::chatBufferDir());
}

Size sizeOfFile(const std::optional<std::string>& path) {
    auto picture = path ? Picture::fromFile(*path) : nullptr;
    return picture ? picture->size() : Size{};
}

// Makes a short test video with the command-line tool.
std::string makeVideo(const std::string& name, const std::string& size, const std::string& extra = "") {
    std::string path = outsideFolder() + "/" + name;
    std::string command = "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=" + size + ":rate=10 -t 1 " + extra +
                          " -pix_fmt yuv420p '" + path + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
}

TEST(ChatFiles, AdoptedFilesAreCopiedOrMovedUnderNewNamesKeepingTheirExtension) {
    // The placeholder: no file, nothing copied.
    auto none = NBChatFile::initWithFile("dummy", "x");
    EXPECT_FALSE(none->localPath());
    EXPECT_EQ(none->fileLength(), 0);
    EXPECT_TRUE(fs::is_empty(DirectoryUtils::chatBufferDir()));

    std::string outside = writeFile(outsideFolder() + "/clip.mov", "0123456789");
    auto copied = NBChatVideo::initWithFile(outside, "video.mp4");
    ASSERT_TRUE(inChatBuffer(copied->localPath()));
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(
        std::regex_match(fs::path(*copied->localPath()).filename().string(), std::regex("[0-9A-F]{32}_[0-9]+\\.mov")));
    EXPECT_EQ(copied->fileLength(), 10);
    EXPECT_TRUE(copied->shouldGenerateThumbnail());
    EXPECT_EQ(copied->displayName(), "video.mp4");

    std::string inside = writeFile(DirectoryUtils::chatBufferDir() + "/recorded.amr", "abc");
    auto moved = NBChatVoice::initWithFile(inside, "audio chat");
    EXPECT_FALSE(fs::exists(inside));
    ASSERT_TRUE(inChatBuffer(moved->localPath()));
    EXPECT_EQ(fs::path(*moved->localPath()).extension(), ".amr");
    EXPECT_EQ(moved->fileLength(), 3);
    EXPECT_EQ(moved->duration(), 0);

    auto bare = NBChatFile::initWithFile(writeFile(outsideFolder() + "/README", "r"), "README");
    ASSERT_TRUE(bare->localPath());
    EXPECT_EQ(fs::path(*bare->localPath()).extension(), "");
    EXPECT_NE(bare->localPath()->back(), '.');
}

TEST(ChatFiles, DataIsWrittenUnderNewNames) {
    auto voice = NBChatVoice::initWithData({1, 2, 3, 4}, "audio chat");
    ASSERT_TRUE(inChatBuffer(voice->localPath()));
    EXPECT_EQ(fs::path(*voice->localPath()).extension(), ".amr");
    EXPECT_EQ(voice->fileLength(), 4);

    auto video = NBChatVideo::initWithData({1, 2}, "video.mp4");
    ASSERT_TRUE(inChatBuffer(video->localPath()));
    EXPECT_EQ(fs::path(*video->localPath()).extension(), "");
    EXPECT_EQ(video->fileLength(), 2);
    EXPECT_FALSE(video->shouldGenerateThumbnail());

    auto file = NBChatFile::initWithData({}, "empty");
    ASSERT_TRUE(inChatBuffer(file->localPath()));
    EXPECT_EQ(file->fileLength(), 0);

    // A picture handed over as data is stored as a JPEG of its own.
    auto image = NBChatImage::initWithData(plain(30, 20)->pngData(), "image.png");
    ASSERT_TRUE(inChatBuffer(image->localPath()));
    EXPECT_EQ(fs::path(*image->localPath()).extension(), ".jpg");
    auto bytes = platform::readFileBytes(*image->localPath());
    ASSERT_TRUE(bytes && bytes->size() > 3);
    EXPECT_EQ((*bytes)[0], 0xFF);
    EXPECT_EQ(image->size().width, 30);
    EXPECT_EQ(image->fileLength(), int64_t(bytes->size()));
    EXPECT_FALSE(NBChatImage::initWithData({1, 2, 3}, "bad")->localPath());
}

TEST(ChatFiles, StoredPathsAreReRootedUnderTheCurrentLibraryFolder) {
    std::string library = platform::libraryPath();
    struct Case {
        std::optional<std::string> stored, read;
    } cases[] = {
        {"/old/home/Library/appdata/chatbuffer/abc_1", library + "/appdata/chatbuffer/abc_1"},
        {"/old/home/LIBRARY/appdata/x", library + "/appdata/x"},
        {"appdata/x", library + "/appdata/x"},
        {"/a/Library/b/library/c", library + "/c"},
        // A chatter named "library" under the current folder is not taken for the root.
        {library + "/appdata/bob/chat/library/messages/f", library + "/appdata/bob/chat/library/messages/f"},
        {std::nullopt, std::nullopt},
        {"/x/Library/../../etc/passwd", std::nullopt},
        {"/x/Library/appdata/../../../etc", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(none)"));
        EXPECT_EQ(nb_rerootedLocalPath(c.stored), c.read);
    }
    // A payload reads (and keeps) the re-rooted path; the length is that of the file there.
    writeFile(library + "/appdata/x", "12345");
    auto payload = NBChatFile::init();
    payload->setLocalPath("/old/home/Library/appdata/x");
    EXPECT_EQ(payload->localPath(), library + "/appdata/x");
    EXPECT_EQ(payload->fileLength(), 5);
    payload->setLocalPath("/old/home/Library/appdata/missing");
    EXPECT_EQ(payload->fileLength(), 0);
}

TEST(ChatFiles, ThumbnailsFitIntoTheirBoxWithSidesRoundedUp) {
    struct Case {
        int width, height, thumbnailWidth, thumbnailHeight;
    } cases[] = {{100, 100, 100, 100}, {320, 540, 160, 270}, {1600, 900, 161, 91}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        auto image = NBChatImage::initWithUIImage(plain(c.width, c.height), "image.jpg");
        EXPECT_EQ(image->size().width, c.width);
        auto body = NBImageMessageBody::initWithImage(image, nullptr);
        ASSERT_TRUE(body->thumbnailImage());
        EXPECT_NE(body->thumbnailImage(), image);
        EXPECT_TRUE(inChatBuffer(body->thumbnailLocalPath()));
        EXPECT_EQ(body->thumbnailDisplayName(), "thumbnail_image.jpg");
        Size made = sizeOfFile(body->thumbnailLocalPath());
        EXPECT_EQ(made.width, c.thumbnailWidth);
        EXPECT_EQ(made.height, c.thumbnailHeight);
        EXPECT_EQ(body->thumbnailSize().width, c.thumbnailWidth);
        EXPECT_EQ(body->messageBodyType(), NBMessageBodyTypeImage);
        EXPECT_EQ(body->attachmentDownloadStatus(), NBAttachmentDownloadStatusDownloading);
        EXPECT_EQ(body->thumbnailDownloadStatus(), NBAttachmentDownloadStatusDownloading);
    }
    // Too thin to fit: a thumbnail without a file.
    auto thin = NBImageMessageBody::initWithChatObject(NBChatImage::initWithUIImage(plain(1, 6000), "thin.jpg"));
    ASSERT_TRUE(thin->thumbnailImage());
    EXPECT_FALSE(thin->thumbnailLocalPath());
    EXPECT_EQ(thin->thumbnailFileLength(), 0);
    // No picture: no thumbnail.
    EXPECT_EQ(NBImageMessageBody::initWithChatObject(NBChatImage::initWithFile("dummy", "x"))->thumbnailImage(),
              nullptr);
    // The image given twice makes a new thumbnail; another payload is kept as it is.
    auto image = NBChatImage::initWithUIImage(plain(40, 40), "image.jpg");
    EXPECT_NE(NBImageMessageBody::initWithImage(image, image)->thumbnailImage(), image);
    auto given = NBChatImage::initWithFile("dummy", "thumb");
    EXPECT_EQ(NBImageMessageBody::initWithImage(image, given)->thumbnailImage(), given);
}

TEST(ChatFiles, PicturePayloadsMadeAtOnceKeepTheirOwnPictures) {
    std::vector<std::shared_ptr<NBChatImage>> images(16);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = t; i < 16; i += 4)
                images[size_t(i)] = NBChatImage::initWithUIImage(plain(10 + i, 10), "i.jpg");
        });
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(images[size_t(i)]->size().width, 10 + i);
        EXPECT_EQ(sizeOfFile(images[size_t(i)]->localPath()).width, 10 + i);
    }
    for (const auto& entry : fs::directory_iterator(platform::tmpPath()))
        EXPECT_EQ(entry.path().filename().string().rfind("tempImage", 0), std::string::npos) << entry.path();
}

TEST(ChatFiles, PicturesAreRecompressedBeforeUpload) {
    struct Case {
        int width, height;
        std::optional<double> optionsQuality;
        int expectedWidth, expectedHeight;
        double expectedQuality;
    } cases[] = {
        {4032, 3024, std::nullopt, 961, 721, 0.6},
        {1000, 500, 0.0, 960, 480, 0.6},
        {1000, 500, 0.3, 960, 480, 0.3},
        {1000, 500, 1.0, 1000, 500, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        auto image = NBChatImage::initWithUIImage(plain(c.width, c.height), "image.jpg");
        if (c.optionsQuality) {
            auto options = std::make_shared<NBChatImageOptions>();
            options->setCompressionQuality(*c.optionsQuality);
            image->setImageOptions(options);
        }
        auto original = Picture::fromFile(*image->localPath());
        ASSERT_TRUE(original);
        int64_t length = image->fileLength();
        image->saveOptimizedImageToDisk();
        auto expected = original->scaledTo(c.expectedWidth, c.expectedHeight)->jpegData(c.expectedQuality);
        EXPECT_EQ(platform::readFileBytes(*image->localPath()), expected);
        EXPECT_EQ(image->fileLength(), length);
        EXPECT_EQ(image->size().width, c.width);
    }
    auto none = NBChatImage::initWithFile("dummy", "x");
    EXPECT_NO_THROW(none->saveOptimizedImageToDisk());
}

TEST(ChatFiles, VideoBodiesMakeCoverSizeAndDuration) {
    struct Case {
        const char* size;
        double coverWidth, coverHeight;
    } cases[] = {{"320x240", 120, 90}, {"1280x720", 120, 68}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        auto video = NBChatVideo::initWithFile(makeVideo(std::string("clip") + c.size + ".mp4", c.size), "video.mp4");
        ASSERT_TRUE(video->localPath());
        auto body = NBVideoMessageBody::initWithChatObject(video);
        EXPECT_EQ(body->messageBodyType(), NBMessageBodyTypeVideo);
        EXPECT_EQ(body->size().width, c.coverWidth);
        EXPECT_EQ(body->size().height, c.coverHeight);
        EXPECT_EQ(body->duration(), 1);
        fs::path path(*video->localPath());
        EXPECT_EQ(body->thumbnailLocalPath(),
                  (path.parent_path() / ("thumbnail_" + path.stem().string() + ".jpg")).string());
        Size cover = sizeOfFile(body->thumbnailLocalPath());
        EXPECT_EQ(cover.width, c.coverWidth);
        EXPECT_EQ(cover.height, c.coverHeight);
        EXPECT_GT(body->coverImage()->fileLength(), 0);
        EXPECT_EQ(body->coverImage()->displayName(), "coverImage");
    }
}

TEST(ChatFiles, VideoBodiesWithoutAUsableFileHaveAnEmptyCover) {
    auto broken = NBVideoMessageBody::initWithChatObject(
        NBChatVideo::initWithFile(writeFile(outsideFolder() + "/broken.mp4", "not a video at all"), "video.mp4"));
    EXPECT_EQ(broken->size().width, 0);
    EXPECT_EQ(broken->duration(), 0);
    EXPECT_EQ(broken->coverImage()->fileLength(), 0);
    EXPECT_EQ(broken->coverImage()->size().width, 0);

    // From data, the cover waits for setThumbnailLocalPath.
    auto fromData = NBVideoMessageBody::initWithChatObject(NBChatVideo::initWithData({1, 2, 3}, "video.mp4"));
    ASSERT_TRUE(fromData->coverImage());
    EXPECT_FALSE(fromData->thumbnailLocalPath());
    auto picture = NBChatImage::initWithUIImage(plain(12, 9), "c.jpg");
    fromData->setThumbnailLocalPath(picture->localPath());
    EXPECT_EQ(fromData->coverImage()->size().width, 12);
}

TEST(ChatFiles, NamesFromPeersBecomeOneSafePathComponent) {
    struct Case {
        std::string name, safe;
    } cases[] = {
        {"photo.jpg", "photo.jpg"},
        {"照片.jpg", "照片.jpg"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"..", "_"},
        {".", "_"},
        {"", "_"},
        {"a\\b", "a_b"},
        {"/abs", "_abs"},
        {std::string("nul\0x", 5), "nul_x"},
        {"bad\xff\xfe", "bad__"},
        {"line\nbreak", "line_break"},
    };
    for (const auto& c : cases) EXPECT_EQ(nb_safePathComponent(c.name), c.safe) << c.name;
    std::string longName(300, 'a');
    EXPECT_EQ(nb_safePathComponent(longName).size(), 255u);
    std::string longChinese;
    for (int i = 0; i < 100; ++i) longChinese += "照";  // 3 bytes each
    EXPECT_EQ(nb_safePathComponent(longChinese).size(), 255u);
    EXPECT_EQ(nb_safePathComponent(longChinese + "x").size(), 255u);
}

TEST(ChatFiles, FileBodyDescriptions) {
    auto image = NBChatImage::initWithUIImage(plain(20, 10), "image.jpg");
    auto body = NBImageMessageBody::initWithChatObject(image);
    body->setRemotePath("https://f/1");
    body->setSecretKey("s");
    auto description = platform::Value::parse(body->description());
    EXPECT_EQ(description["type"], "img");
    EXPECT_EQ(description["filename"], "image.jpg");
    EXPECT_EQ(description["local"], *image->localPath());
    EXPECT_EQ(description["url"], "https://f/1");
    EXPECT_EQ(description["secret"], "s");
    EXPECT_EQ(description["size"], (platform::Value{{"width", 20.0}, {"height", 10.0}}));
    EXPECT_EQ(description["thumbnail_size"]["thumbnail_size_width"], 20.0);
    EXPECT_EQ(description["thumbnail_displayname"], "thumbnail_image.jpg");
    EXPECT_FALSE(description.contains("thumb"));
    auto payload = platform::Value::parse(image->description());
    EXPECT_EQ(payload["type"], "NBChatImageInternal");
    EXPECT_EQ(payload["image_size_width"], 20.0);

    auto voice = NBVoiceMessageBody::initWithChatObject(NBChatVoice::initWithData({1}, "audio chat"));
    voice->setDuration(7);
    EXPECT_EQ(platform::Value::parse(voice->description())["length"], 7);
    EXPECT_EQ(platform::Value::parse(voice->chatObject()->description())["type"], "NBChatVoiceInternal");
}

}  // namespace
