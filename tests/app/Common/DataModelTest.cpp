/*
 * Checks the DataModel profile singleton from reply to restart. setDictionary copies a login or
 * registration reply, and saveData writes the profile as an XML property list. The list is
 * enciphered with three-key triple DES, with no salt, under the first 24 bytes of kAppCipherKey,
 * and stored as Base64. The file format is checked on its own with the openssl tool and python's
 * plistlib. Restarts are observed through fresh_process::run, which runs the disabled
 * DataModelChild test in a new process over the same home folder and returns its profileDump() as
 * JSON. Tests share the singleton and the data file, so each sets the profile or file it needs
 * before reading.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "ChildProcess.h"
#include "FreshProcess.h"
#include "app/Common/CipherKey.h"
#include "app/Common/DataModel.h"
#include "platform/foundation/HomeFolder.h"

using platform::Value;

namespace {

// The file's keys in the order saveData writes them; the reply's DeviceID and arrAskRandAd are not
// among them, nor is the first-login flag.
const char* const kFileKeys[] = {"SID",
                                 "sName",
                                 "passWord",
                                 "sPhone",
                                 "sAvatar",
                                 "ID",
                                 "SexID",
                                 "sBeGoodAt",
                                 "sNowUniversity",
                                 "NowUniversityID",
                                 "sUniversity",
                                 "UniversityID",
                                 "sSpeciality",
                                 "SpecialityID",
                                 "sSignature",
                                 "lWealth",
                                 "SeniorRequestStatusID",
                                 "StudentTypeID",
                                 "lLevel",
                                 "bSeniorAuthentication",
                                 "sLoginName"};

// A login reply's "info" as the login screen completes it (password and device id added).
Value loginInfo() {
    // Values mix numbers and digit texts ("0812", "3") so the tests can check that each keeps its
    // type; the password holds a quote that must survive the XML.
    return Value::parse(R"({
        "SID": 7730021, "sName": "陈晓明", "passWord": "mima'123", "sPhone": "13912345678",
        "sAvatar": "avatar/1024/180x180.jpg", "ID": 1024, "sNowUniversity": "南京大学", "NowUniversityID": 31,
        "sUniversity": "北京大学", "UniversityID": 1, "sSpeciality": "计算机科学与技术", "SpecialityID": "0812",
        "sBeGoodAt": "math", "SexID": "male", "lWealth": 350, "SeniorRequestStatusID": 2,
        "StudentTypeID": "senior", "lLevel": "3", "bSeniorAuthentication": true, "sLoginName": "chenxm",
        "DeviceID": "5F0C6B0E-1D7A-4C55-9A43-2B1E7F0D9C11", "arrAskRandAd": [{"sContent": "如何择校?"}]
    })");
}

// Every field of the profile, absent ones left out.
Value profileDump() {
    // Builds the dump through the getters, so a field the model leaves empty shows as a missing
    // key.
    const DataModel& m = DataModel::getModel();
    Value dump = Value::object();
    auto put = [&](const char* name, const DataModel::Field& field) {
        // Absent fields are skipped rather than written as null, so comparisons tell an absent
        // field from an empty text.
        if (field) dump[name] = *field;
    };
    if (m.sessionKey()) dump["sessionKey"] = *m.sessionKey();
    put("userName", m.userName());
    put("passWord", m.passWord());
    put("userPhone", m.userPhone());
    put("headPic", m.headPic());
    put("UserId", m.UserId());
    put("university", m.university());
    put("universityId", m.universityId());
    put("seniorUniversity", m.seniorUniversity());
    put("seniorUniversityId", m.seniorUniversityId());
    put("speciality", m.speciality());
    put("specialityId", m.specialityId());
    put("beGoodAt", m.beGoodAt());
    put("userSexId", m.userSexId());
    // The first-login flag has no absent state, so every dump carries it.
    dump["bIsFirstLogin"] = m.bIsFirstLogin();
    put("signature", m.signature());
    put("wealthVal", m.wealthVal());
    put("seniorRequestStatusID", m.seniorRequestStatusID());
    put("studentTypeID", m.studentTypeID());
    put("level", m.level());
    put("seniorAuthentication", m.seniorAuthentication());
    put("loginName", m.loginName());
    put("deviceToken", m.deviceToken());
    return dump;
}

// What a process starting over the profile file sees.
Value restoredInFreshProcess() { return fresh_process::run("DataModelChild.DISABLED_DumpRestoredProfile"); }

// The profile of a process started without a readable file.
const Value kLoggedOut = Value::parse(R"({
    "sessionKey": "", "userName": "", "passWord": "", "userPhone": "", "headPic": "", "UserId": "",
    "university": "", "seniorUniversity": "", "beGoodAt": "", "bIsFirstLogin": false, "signature": "",
    "wealthVal": "", "seniorRequestStatusID": "", "studentTypeID": "", "level": "", "seniorAuthentication": "",
    "loginName": "", "deviceToken": ""
})");

// Turns each byte into two lowercase hex digits, high nibble first, as openssl's -K option takes
// them; a byte 0x4A becomes "4a".
std::string hexOfBytes(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 0x0F];
    }
    return hex;
}

// The test's home folder, read from the same variable that a child process takes over from its
// parent.
std::string home() { return std::getenv("BREVANO_HOME"); }

// Field sets compared without regard to their order.
nlohmann::json unordered(const Value& value) { return nlohmann::json::parse(value.dump()); }

// Deciphers the profile file with the openssl tool and reads it with python's plistlib:
// {"head": first line of the XML, "keys": keys in document order, "profile": the dictionary}.
Value readWithReferenceTools(const std::string& path) {
    // The helper script is rewritten into the home folder on each call.
    std::string script = home() + "/read_profile.py";
    // list(d) keeps the dictionary's keys in document order, and ensure_ascii=False leaves
    // non-ASCII texts as they are so they compare with the model's values.
    std::ofstream(script) << "import json, plistlib, sys\n"
                             "xml = sys.stdin.buffer.read()\n"
                             "d = plistlib.loads(xml)\n"
                             "print(json.dumps({'head': xml.decode('utf-8').splitlines()[0], 'keys': list(d),"
                             " 'profile': d}, ensure_ascii=False))\n";
    // -d deciphers, -nosalt expects no salt header, -a -A reads Base64 as a single line, and -K
    // gives the key as hex; the path is wrapped in single quotes for the shell.
    auto run =
        testsupport::runCommand("openssl enc -d -des-ede3 -nosalt -a -A -K " + hexOfBytes(kAppCipherKey.substr(0, 24)) +
                                " -in '" + path + "' | python3 '" + script + "'");
    // Parsed without exceptions, so output that is not JSON gives a value that is not an object,
    // which callers check.
    return Value::parse(run.output, nullptr, false);
}

// Enciphers a text with the openssl tool under the given 24-byte key, as Base64.
std::string encipherWithOpenSSL(const std::string& text, std::string_view key) {
    // The text goes through a file for openssl's -in, and the output is one Base64 line, the form
    // readWithReferenceTools deciphers.
    std::string plain = home() + "/plain.txt";
    std::ofstream(plain) << text;
    return testsupport::runCommand("openssl enc -des-ede3 -nosalt -a -A -K " + hexOfBytes(key) + " -in '" + plain + "'")
        .output;
}

// Reads the raw bytes, for byte-exact comparison and for failure messages.
std::string fileContent(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// Reached only through fresh_process::run; the new process builds the singleton from the shared
// data file and writes what it restored.
TEST(DataModelChild, DISABLED_DumpRestoredProfile) {
    FRESH_PROCESS_CHILD();
    fresh_process::writeChildOutput(profileDump());
}

TEST(DataModelTest, FileIsEncipheredPropertyListOfTheProfileKeys) {
    Value info = loginInfo();
    // With sSignature removed, the file must still carry that key, as an empty text.
    info.erase("sSignature");
    info["sAvatar"] = nullptr;  // a null from the server cannot go into a property list
    DataModel::setDictionary(info);
    // Clearing SpecialityID after the copy shows that a field the caller empties is also written
    // as empty.
    DataModel::getModel().setSpecialityId(std::nullopt);
    DataModel::saveData();

    Value file = readWithReferenceTools(DataModel::getDataPath());
    // On failure, prints the raw file that the reference tools could not read.
    ASSERT_TRUE(file.is_object()) << fileContent(DataModel::getDataPath());
    EXPECT_EQ(file["head"], R"(<?xml version="1.0" encoding="UTF-8"?>)");
    std::vector<std::string> keys(std::begin(kFileKeys), std::end(kFileKeys));
    // Keys must appear exactly in kFileKeys order, with no extra reply keys.
    EXPECT_EQ(file["keys"].get<std::vector<std::string>>(), keys);
    const Value& saved = file["profile"];
    EXPECT_EQ(saved["SID"], "7730021");  // the session key is always a text
    EXPECT_EQ(saved["sName"], "陈晓明");
    EXPECT_EQ(saved["passWord"], "mima'123");
    // Numbers from the reply stay integers and booleans stay booleans in the file, while digit
    // texts such as lLevel stay texts.
    EXPECT_EQ(saved["ID"], 1024);
    EXPECT_EQ(saved["NowUniversityID"], 31);
    EXPECT_EQ(saved["bSeniorAuthentication"], true);
    EXPECT_EQ(saved["lLevel"], "3");
    EXPECT_EQ(saved["sSignature"], "");    // missing from the reply
    EXPECT_EQ(saved["sAvatar"], "");       // null in the reply
    EXPECT_EQ(saved["SpecialityID"], "");  // cleared by the caller

    // Saving also empties the absent fields in memory.
    EXPECT_EQ(DataModel::getModel().signature(), Value(""));
    EXPECT_EQ(DataModel::getModel().specialityId(), Value(""));
    // After saving, the in-memory dictionary equals the dictionary in the file.
    EXPECT_EQ(DataModel::getDataDic(), saved);
}

TEST(DataModelTest, SetDictionaryCopiesTheReplyKeys) {
    // Set before the copy to show that setDictionary leaves the flag alone.
    DataModel::getModel().setBIsFirstLogin(true);
    DataModel::setDictionary(loginInfo());
    Value dump = profileDump();
    EXPECT_EQ(dump["sessionKey"], "7730021");
    EXPECT_EQ(dump["UserId"], 1024);
    EXPECT_EQ(dump["seniorAuthentication"], true);
    EXPECT_EQ(dump["deviceToken"], "5F0C6B0E-1D7A-4C55-9A43-2B1E7F0D9C11");
    EXPECT_EQ(dump["bIsFirstLogin"], true);  // not the reply's business

    // A registration reply: no device id, session key null.
    DataModel::setDictionary(Value{{"SID", nullptr}, {"sName", "新同学"}, {"passWord", "abc"}});
    // The second reply replaces the whole profile rather than merging: earlier fields vanish, the
    // null SID becomes an empty session key, and only the flag remains.
    dump = profileDump();
    EXPECT_EQ(
        unordered(dump),
        unordered(Value{{"sessionKey", ""}, {"userName", "新同学"}, {"passWord", "abc"}, {"bIsFirstLogin", true}}));
}

TEST(DataModelTest, RestartRestoresWhatTheFileCarries) {
    DataModel::setDictionary(loginInfo());
    // Set to true only to see it come back false after the restart.
    DataModel::getModel().setBIsFirstLogin(true);
    DataModel::saveData();

    Value restored = restoredInFreshProcess();
    // The expectation is this process's own dump after the save.
    Value expected = profileDump();
    // Written but not restored: filled again by the silent re-login at launch.
    for (const char* notRestored : {"universityId", "seniorUniversityId", "speciality", "specialityId", "deviceToken"})
        expected.erase(notRestored);
    // The flag is not kept in the file, so a fresh process starts with false.
    expected["bIsFirstLogin"] = false;
    EXPECT_EQ(unordered(restored), unordered(expected));
}

TEST(DataModelTest, ALargeProfileAndTextsXmlCannotCarrySurviveARestart) {
    DataModel::setDictionary(loginInfo());
    // 1,500,000 characters, far larger than any other field.
    const std::string large(1'500'000, 's');
    DataModel::getModel().setSignature(Value(large));
    // BEL and vertical tab cannot appear in XML 1.0, so the saved and restored name is "abc" with
    // both dropped.
    DataModel::getModel().setUserName(Value("a\u0007b\u000Bc"));
    DataModel::saveData();

    Value restored = restoredInFreshProcess();
    ASSERT_TRUE(restored.is_object());
    EXPECT_EQ(restored["signature"], large);
    EXPECT_EQ(restored["userName"], "abc");
    // The file stays XML 1.0 that any property-list reader takes.
    Value file = readWithReferenceTools(DataModel::getDataPath());
    ASSERT_TRUE(file.is_object());
    // The reference reader sees the same stripped name, so the dropping happens when writing.
    EXPECT_EQ(file["profile"]["sName"], "abc");
    EXPECT_EQ(file["profile"]["sSignature"], large);
}

TEST(DataModelTest, LogOutKeepsPhoneAndLoginNameAcrossRestart) {
    DataModel::setDictionary(loginInfo());
    DataModel::getModel().setBIsFirstLogin(true);
    // setDefaultData logs out in memory: the session, sex and device id become empty texts, while
    // the phone, login name and first-login flag remain.
    DataModel::setDefaultData();
    Value dump = profileDump();
    EXPECT_EQ(dump["sessionKey"], "");
    EXPECT_EQ(dump["userSexId"], "");
    EXPECT_EQ(dump["deviceToken"], "");
    EXPECT_EQ(dump["userPhone"], "13912345678");
    EXPECT_EQ(dump["loginName"], "chenxm");
    EXPECT_EQ(dump["bIsFirstLogin"], true);
    DataModel::saveData();

    // After logout, a restart matches a start without a file, except that the phone and login name
    // are kept, userSexId is present as an empty text, and deviceToken is absent because it is
    // never restored.
    Value expected = kLoggedOut;
    expected["userPhone"] = "13912345678";
    expected["loginName"] = "chenxm";
    expected["userSexId"] = "";
    expected.erase("deviceToken");
    EXPECT_EQ(unordered(restoredInFreshProcess()), unordered(expected));
}

TEST(DataModelTest, UnreadableFileGivesLoggedOutProfile) {
    // A valid profile with only three keys; the restored profile should carry just those plus the
    // flag, with -5 kept as a number.
    const std::string wellFormed = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
                                   R"(<key>SID</key><string>abc</string><key>sName</key><string>王芳</string>)"
                                   R"(<key>lWealth</key><integer>-5</integer></dict></plist>)";
    // The 24 key bytes the app uses, so openssl can write files the app must read.
    const std::string appKey(kAppCipherKey.substr(0, 24));
    struct Case {
        std::string name;
        std::optional<std::string> content;  // none: no file
        bool readable;
    };
    // Every case but the last must give the logged-out profile: no file, an empty file, non-Base64
    // text, binary, Base64 that does not decipher, the right plaintext under another key, a
    // property list that is not a dictionary, and valid output cut to 40 characters.
    const Case cases[] = {
        {"no file", std::nullopt, false},
        {"empty file", "", false},
        {"arbitrary text", "this is not a profile", false},
        {"binary", std::string("\x00\xff\x10\x80", 4), false},
        {"Base64 of noise", "AAECAwQFBgcICQoLDA0ODw==", false},
        {"another key", encipherWithOpenSSL(wellFormed, "0123456789ABCDEF01234567"), false},
        {"not a dictionary", encipherWithOpenSSL("<plist version=\"1.0\"><array/></plist>", appKey), false},
        {"truncated", encipherWithOpenSSL(wellFormed, appKey).substr(0, 40), false},
        {"written by the reference cipher", encipherWithOpenSSL(wellFormed, appKey), true},
    };
    for (const Case& c : cases) {
        // Each case starts with no file, so no case sees the previous case's file.
        std::filesystem::remove(DataModel::getDataPath());
        if (c.content) std::ofstream(DataModel::getDataPath(), std::ios::binary) << *c.content;
        Value restored = restoredInFreshProcess();
        // A readable file fills only the fields it carries; the rest stay absent rather than
        // becoming empty texts as in kLoggedOut.
        if (c.readable)
            EXPECT_EQ(unordered(restored),
                      unordered(Value{
                          {"sessionKey", "abc"}, {"userName", "王芳"}, {"bIsFirstLogin", false}, {"wealthVal", -5}}))
                << c.name;
        else
            EXPECT_EQ(unordered(restored), unordered(kLoggedOut)) << c.name;
        // The unreadable file is left for the next save to replace.
        EXPECT_EQ(std::filesystem::exists(DataModel::getDataPath()), c.content.has_value()) << c.name;
    }
}

TEST(DataModelTest, FailedSaveKeepsThePreviousFile) {
    DataModel::setDictionary(loginInfo());
    DataModel::saveData();
    // The good file's bytes, kept to compare with after the failed save.
    const std::string previous = fileContent(DataModel::getDataPath());
    ASSERT_FALSE(previous.empty());

    // A second save that runs out of file space after its first bytes.
    auto child = testsupport::ChildProcess::fork([] {
        // Ignoring SIGXFSZ makes writes past the limit fail with an error instead of ending the
        // child.
        signal(SIGXFSZ, SIG_IGN);
        // Files the child writes may not grow past 64 bytes.
        rlimit limit{64, 64};
        setrlimit(RLIMIT_FSIZE, &limit);
        // A 4000-character name makes sure the new file passes the limit.
        DataModel::setDictionary(Value{{"SID", "other-session"}, {"sName", std::string(4000, 'x')}});
        DataModel::saveData();
    });
    // Only a code of -1 fails here; any other exit is accepted, since the save itself may report
    // failure.
    ASSERT_NE(child.wait().code, -1);

    // The failed save must not have changed the existing file.
    EXPECT_EQ(fileContent(DataModel::getDataPath()), previous);
    // Only data.sav may remain in the documents folder, so no partial or scratch file is left
    // behind.
    for (const auto& entry : std::filesystem::directory_iterator(platform::documentsPath()))
        EXPECT_EQ(entry.path().filename(), "data.sav") << "left behind: " << entry.path();
    // A fresh process still restores the first session.
    EXPECT_EQ(restoredInFreshProcess()["sessionKey"], "7730021");
}
