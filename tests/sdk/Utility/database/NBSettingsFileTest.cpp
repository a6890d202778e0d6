// The settings file "nimbrelConfig.plist": the stored login (password and token enciphered), the
// switches, and updates that keep each other's keys.
#include "sdk/Utility/database/DXDBManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/foundation/HomeFolder.h"
#include "platform/foundation/PropertyList.h"
#include "sdk/Utility/catagory/NBEncryption.h"

using platform::Value;

namespace {

// The path where the tests expect `DXDBManager` to keep its settings file.
std::string settingsPath() { return platform::libraryPath() + "/nimbrelDB/nimbrelConfig.plist"; }

// A missing or unparsable file reads as a default `Value`, so checks on its keys still run.
Value fileContent() { return platform::readPropertyListFile(settingsPath()).value_or(Value()); }

}  // namespace

TEST(SettingsFile, ThePathIsMadeEmptyInTheDataFolder) {
    // Asking for the path also creates the file, empty, as the size check shows.
    EXPECT_EQ(DXDBManager::sdkSettingPlistPath(), settingsPath());
    EXPECT_EQ(std::filesystem::file_size(settingsPath()), 0u);
    // An empty file reads as an empty object for both the login part and the settings part.
    EXPECT_EQ(DXDBManager::loadSDKLoginInfo(), Value::object());
    EXPECT_EQ(DXDBManager::loadSDKSettingInfo(), Value::object());
}

TEST(SettingsFile, PasswordAndTokenAreStoredEncipheredAndReadBackPlain) {
    DXDBManager::updateLoginInfo({{"username", "alice"}, {"password", "s3cret"}, {"token", "T1"}});
    Value stored = fileContent();
    EXPECT_EQ(stored["username"], "alice");
    EXPECT_NE(stored["password"], "s3cret");
    // Encrypting the same text again gives the same stored value, so the test can compare
    // ciphertexts directly.
    EXPECT_EQ(stored["password"], NBAES256Base64Encrypt("s3cret"));
    EXPECT_EQ(stored["token"], NBAES256Base64Encrypt("T1"));
    EXPECT_EQ(DXDBManager::loadSDKLoginInfo(), Value({{"username", "alice"}, {"password", "s3cret"}, {"token", "T1"}}));

    // Empty or missing values keep what is stored.
    DXDBManager::updateLoginInfo({{"username", ""}, {"password", ""}, {"token", "T2"}});
    // A number where a password string is expected is ignored, just like the empty strings above.
    DXDBManager::updateLoginInfo({{"password", 7}});
    // The empty username kept "alice", the empty password kept "s3cret", and only the token
    // changed to T2.
    EXPECT_EQ(DXDBManager::loadSDKLoginInfo(), Value({{"username", "alice"}, {"password", "s3cret"}, {"token", "T2"}}));
}

TEST(SettingsFile, DeletingTheLoginKeepsTheSwitches) {
    DXDBManager::deleteLoginInfo();  // an empty file stays empty
    EXPECT_EQ(std::filesystem::file_size(settingsPath()), 0u);

    DXDBManager::updateLoginInfo({{"username", "alice"}, {"password", "pw"}, {"token", "T1"}});
    DXDBManager::updateAotoLogin(true);
    // The login keys are blanked to "" in the file, as the last check shows. Loading leaves out
    // blank values, so the login reads as an empty object while AutoLogin survives.
    DXDBManager::deleteLoginInfo();
    EXPECT_EQ(DXDBManager::loadSDKLoginInfo(), Value::object());
    EXPECT_EQ(DXDBManager::loadSDKSettingInfo(), Value({{"AutoLogin", true}}));
    EXPECT_EQ(fileContent()["username"], "");
}

TEST(SettingsFile, SwitchesAreTakenOnlyFromTheirOwnOperations) {
    // Only AutoLogin and AutoAcceptGroupInvitation are taken here: AutoFetchBuddyList is ignored,
    // and so is the empty PushNickname.
    DXDBManager::updateSettingInfo({{"AutoLogin", true},
                                    {"AutoAcceptGroupInvitation", false},
                                    {"AutoFetchBuddyList", true},
                                    {"PushNickname", ""}});
    EXPECT_EQ(DXDBManager::loadSDKSettingInfo(), Value({{"AutoLogin", true}, {"AutoAcceptGroupInvitation", false}}));

    DXDBManager::updateAutoFetchBuddyList(true);
    DXDBManager::updateAutoAcceptGroupInvitation(true);
    // The non-empty nickname is taken, but a null AutoLogin does not clear the stored true.
    DXDBManager::updateSettingInfo({{"PushNickname", "Ally"}, {"AutoLogin", nullptr}});
    // An empty nickname leaves "Ally" in place.
    DXDBManager::updateNick("");
    EXPECT_EQ(DXDBManager::loadSDKSettingInfo(), Value({{"AutoLogin", true},
                                                        {"AutoAcceptGroupInvitation", true},
                                                        {"AutoFetchBuddyList", true},
                                                        {"PushNickname", "Ally"}}));
    DXDBManager::updateNick("Bee");
    EXPECT_EQ(DXDBManager::loadSDKSettingInfo()["PushNickname"], "Bee");
}

TEST(SettingsFile, AnEmptyNicknameTouchesNoFile) {
    // An empty nickname does not even create the settings file.
    DXDBManager::updateNick("");
    EXPECT_FALSE(std::filesystem::exists(settingsPath()));
}

TEST(SettingsFile, StoredValuesThatDoNotDecipherAreBlankOrLeftOut) {
    // These three bytes are not valid UTF-8, so the token below deciphers to bytes that are not
    // text.
    auto notText = NBAES256Encrypt(platform::Bytes{0xff, 0xfe, 0x80});
    ASSERT_TRUE(notText);
    ASSERT_TRUE(platform::writePropertyListFile(
        {{"username", "alice"}, {"password", "bm67UYTuQ8jjoBXf"}, {"token", nb_base64EncodedString(*notText)}},
        *DXDBManager::sdkSettingPlistPath()));
    // A password that does not decipher reads as "", while a token that deciphers to non-text is
    // left out entirely.
    EXPECT_EQ(DXDBManager::loadSDKLoginInfo(), Value({{"username", "alice"}, {"password", ""}}));
}

TEST(SettingsFile, AnUnreadableFileReadsAsEmptyAndIsReplacedByTheNextUpdate) {
    // A cut-off property list that does not parse.
    std::ofstream(*DXDBManager::sdkSettingPlistPath()) << "<plist><dict><key>AutoLogin</key>";
    EXPECT_EQ(DXDBManager::loadSDKSettingInfo(), Value::object());
    DXDBManager::deleteLoginInfo();  // nothing to blank: nothing written
    EXPECT_EQ(DXDBManager::loadSDKSettingInfo(), Value::object());
    // The next update writes a fresh file holding only its own key, in place of the unreadable
    // one.
    DXDBManager::updateAutoFetchBuddyList(false);
    EXPECT_EQ(DXDBManager::loadSDKSettingInfo(), Value({{"AutoFetchBuddyList", false}}));
}

TEST(SettingsFile, ConcurrentUpdatesOfDifferentKeysKeepEachOther) {
    std::thread switches([] {
        for (int i = 0; i < 100; ++i) DXDBManager::updateAutoFetchBuddyList(i % 2 == 1);
    });
    std::thread nicknames([] {
        for (int i = 0; i < 100; ++i) DXDBManager::updateNick("nick" + std::to_string(i));
    });
    // Three threads update different keys at the same time. Each thread's last value must survive:
    // i = 99 gives AutoFetchBuddyList true, "nick99" and "user99".
    for (int i = 0; i < 100; ++i) DXDBManager::updateLoginInfo({{"username", "user" + std::to_string(i)}});
    switches.join();
    nicknames.join();
    Value settings = DXDBManager::loadSDKSettingInfo();
    EXPECT_EQ(settings["AutoFetchBuddyList"], true);
    EXPECT_EQ(settings["PushNickname"], "nick99");
    EXPECT_EQ(DXDBManager::loadSDKLoginInfo()["username"], "user99");
}
