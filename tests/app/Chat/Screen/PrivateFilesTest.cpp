// What the application and the SDK write is their user's alone. After a session that writes every
// kind of file they keep (the stored session and profile, the API and messaging logins, the store,
// a peer's picture, voice and video received and opened, the member's own picture, video and
// recorded voice, the avatars' picture cache, the logs), every file of the home is 0600 and every
// folder 0700, under a loose or a strict umask; the peer's SDK home, written under the same umask,
// too. A home that an older version left open to others (files 0644, folders 0755) is tightened
// where the next launch's login opens or writes it.
#include <gtest/gtest.h>

#include "BuildPaths.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ChatScreenTestSupport.h"
#include "app/Common/DbChatInfoMap.h"
#include "platform/foundation/TextCase.h"
#include "platform/ui/Widgets.h"
#include "sdk/ChatManager/NBDeviceManager.h"
#include "tests/app/Common/FreshProcess.h"

namespace {

using namespace chatscreentest;
namespace fs = std::filesystem;
using Messages = std::vector<std::shared_ptr<NBMessage>>;

std::optional<mode_t> modeOf(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return info.st_mode & 07777;
}

std::string octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", unsigned(mode));
    return text;
}

// The entries under `root` (and `root` itself) that are not private, each as "path mode". An entry
// gone between the listing and its look (a download's partial file renamed) is no one's to read.
std::vector<std::string> notPrivate(const fs::path& root) {
    std::vector<std::string> found;
    auto check = [&](const fs::path& path) {
        const bool folder = fs::is_directory(fs::symlink_status(path));
        const auto mode = modeOf(path);
        if (mode && *mode != (folder ? 0700 : 0600)) found.push_back(path.string() + " " + octal(*mode));
    };
    check(root);
    for (const auto& entry : fs::recursive_directory_iterator(root)) check(entry.path());
    return found;
}

class PrivateFilesTest : public ChatScreenTest {
protected:
    void TearDown() override {
        ChatScreenTest::TearDown();
        if (umaskBefore) ::umask(*umaskBefore);
    }
    // Before anything is written, the peers' processes included (they inherit it).
    void useUmask(mode_t mask) { umaskBefore = ::umask(mask); }
    static fs::path home() { return std::getenv("BREVANO_HOME"); }

    // A session that writes every kind of file the application and the SDK keep; the member ends
    // logged in, in a chat with the peer.
    void busySession() {
        ::setenv("BREVANO_MICROPHONE", (std::string(BREVANO_SOURCE_DIR) + "/scenarios/media/voice.wav").c_str(), 1);
        launchChatting();
        senior = peer("senior");
        const Value ext = {{"head_id", "20031"}, {"nickname", "陈思远"}};
        for (Value message :
             {Value{{"text", "你好"}}, Value{{"image", {64, 48}}}, Value{{"voice", 2}}, Value{{"video", 3}}}) {
            message["ext"] = ext;
            senior.send(me.name, message);
        }
        auto screen = open(senior.user.name);
        ASSERT_TRUE(waitForRows(
            *screen, [&] { return messageRowCount(*screen) == 4 && attachmentsSettled(); }, 30));
        // The received picture's and video's own files, as their taps fetch them.
        for (const auto& message :
             chat()->conversationForChatter(senior.user.name, false)->loadAllMessages().value_or(Messages())) {
            const auto type = message->messageBodies().front()->messageBodyType();
            if (type != NBMessageBodyTypeImage && type != NBMessageBodyTypeVideo) continue;
            std::optional<NBError> error;
            chat()->fetchMessage(message, nullptr, &error);
            EXPECT_FALSE(error) << error->description();
        }

        std::vector<uint8_t> rgba(size_t(64) * 48 * 4, 200);
        screen->sendImageMessage(ui::Image::fromPixels(64, 48, rgba));
        const fs::path movie = home() / "movie.mov";  // the picker's copy, which the SDK adopts
        fs::copy_file(fs::path(BREVANO_SOURCE_DIR) / "scenarios/media/movie.mov", movie);
        screen->sendVideoMessage(NBChatVideo::initWithFile(movie.string(), "video.mp4"));
        fs::remove(movie);
        EXPECT_TRUE(t::tap(screen->chatToolBar()->styleChangeButton()));
        t::advance(0.3);
        EXPECT_TRUE(t::touchAndHold(screen->chatToolBar()->recordButton(), [] { t::advance(2); }));
        EXPECT_TRUE(waitFor([&] { return senior.received().size() == 3; }, 60));
        settle(*screen);
    }
    static bool attachmentsSettled() {
        for (const auto& conversation : chat()->conversations())
            for (const auto& message : conversation->loadAllMessages().value_or(Messages()))
                for (const auto& body : message->messageBodies()) {
                    auto file = std::dynamic_pointer_cast<INBFileMessageBody>(body);
                    if (!file) continue;
                    auto image = std::dynamic_pointer_cast<NBImageMessageBody>(body);
                    auto video = std::dynamic_pointer_cast<NBVideoMessageBody>(body);
                    const auto status = image   ? image->thumbnailDownloadStatus()
                                        : video ? video->thumbnailDownloadStatus()
                                                : file->attachmentDownloadStatus();
                    if (status != NBAttachmentDownloadStatusSucceeded) return false;
                }
        return true;
    }

    ChatPeerClient senior;
    std::optional<mode_t> umaskBefore;
};

class PrivateFilesUnderUmask : public PrivateFilesTest, public ::testing::WithParamInterface<mode_t> {};

TEST_P(PrivateFilesUnderUmask, EveryFileAndFolderOfTheHomeIsPrivate) {
    useUmask(GetParam());
    busySession();
    EXPECT_EQ(notPrivate(home()), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Umasks, PrivateFilesUnderUmask, ::testing::Values(mode_t(022), mode_t(077)),
                         [](const auto& info) { return "umask0" + octal(info.param).substr(2); });

// A home an older version wrote (files 0644, folders 0755): the next launch's login tightens what
// it opens or writes, and the home's own folder keeps the rest from others.
TEST_F(PrivateFilesTest, WhatTheNextLoginOpensOrWritesIsTightened) {
    useUmask(022);
    busySession();
    bool loggedOff = false;
    chat()->asyncLogoffWithUnbindDeviceToken(
        false, [&](const auto&, const std::optional<NBError>& error) { loggedOff = !error; }, nullptr);
    for (int i = 0; i < 300 && !waitFor([&] { return loggedOff; }, 0.05); ++i) t::advance(1);  // its waits
    ASSERT_TRUE(loggedOff);
    senior.client.reset();  // the peer's own files are not this launch's
    std::map<fs::path, fs::file_time_type> before;
    for (const auto& entry : fs::recursive_directory_iterator(home())) {
        fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0755) : fs::perms(0644));
        before[entry.path()] = fs::last_write_time(entry.path());
    }
    fs::permissions(home(), fs::perms(0755));

    ::setenv("PRIVATE_FILES_ACCOUNT", (me.name + " " + me.password + " " + senior.user.name).c_str(), 1);
    const Value relaunched = fresh_process::run("PrivateFilesTest.DISABLED_RelaunchLogsInAndWrites");
    ASSERT_TRUE(relaunched.is_object()) << "the relaunched process failed";
    ASSERT_EQ(relaunched["loggedIn"], true);

    const std::string store = "Library/nimbrelDB/" + platform::lowercaseString(me.name) + ".db";
    struct Case {
        std::string path;
        mode_t mode;
    };
    const std::vector<Case> cases = {
        {"", 0700},
        {"Documents", 0700},
        {"Documents/data.sav", 0600},  // the profile with its password, written by the API login
        {"Documents/mdata.db", 0600},  // the chat-peer table, written by the send
        {"Library", 0700},
        {"Library/Preferences/com.brevano.app.plist", 0600},
        {"Library/nimbrelDB", 0700},
        {"Library/nimbrelDB/nimbrelConfig.plist", 0600},  // the messaging password and token
        {store, 0600},
    };
    for (const auto& c : cases) EXPECT_EQ(octal(modeOf(home() / c.path).value_or(0)), octal(c.mode)) << c.path;
    // Whatever the relaunch made or wrote (the store's journals, the logs it appended to, the chat
    // folder of its message) is private too.
    std::vector<std::string> written;
    for (const auto& entry : fs::recursive_directory_iterator(home())) {
        auto found = before.find(entry.path());
        if (found != before.end() && found->second == fs::last_write_time(entry.path())) continue;
        if (entry.path().filename() == "child-output.json") continue;  // the child's report to this test
        const mode_t mode = modeOf(entry.path()).value_or(0);
        if (mode != (entry.is_directory() ? 0700 : 0600)) written.push_back(entry.path().string() + " " + octal(mode));
    }
    EXPECT_EQ(written, std::vector<std::string>());
}

// The relaunch: the application starts over the home the parent left, logs in again and writes to
// the peer.
TEST_F(PrivateFilesTest, DISABLED_RelaunchLogsInAndWrites) {
    FRESH_PROCESS_CHILD();
    std::istringstream account(std::getenv("PRIVATE_FILES_ACCOUNT"));
    std::string peerName;
    account >> me.name >> me.password >> peerName;
    launchChatting();
    auto screen = open(peerName);
    screen->sendTextMessage("又见面了");
    ASSERT_TRUE(waitFor([&] {
        auto latest = chat()->conversationForChatter(peerName, false)->latestMessage();
        return latest && latest->deliveryState() == NBMessageDeliveryStateDelivered;
    }));
    settle(*screen);
    fresh_process::writeChildOutput({{"loggedIn", chat()->isLoggedIn()}});
}

}  // namespace
