/*
 * Checks that ClientVersion reads a version-check reply's info object. bForceUpdate becomes an
 * int32 update type. sDescription, sDownloadurl and sVersionNum become texts. A field of the wrong
 * type, or a reply that is not an object, falls back to zero or empty text. localUrl and name stay
 * absent in every case.
 */
#include <gtest/gtest.h>

#include "app/Common/ClientVersion.h"

using platform::Value;

TEST(ClientVersionTest, ReadsTheVersionCheckReply) {
    struct Case {
        const char* info;
        int32_t updateType;
        const char* message;
        const char* remoteUrl;
        const char* version;
    };
    // Worked rows: a text "1" reads as 1, 2.7 is cut to 2, "yes" gives 0, and 99999999999 is
    // clamped to INT32_MAX. A number version 3 becomes the text "3". A number description, or null
    // texts, give "". The list [1, 2] leaves every field at its default.
    const Case cases[] = {
        {R"({"bForceUpdate": true, "sVersionNum": 3})", 1, "", "", "3"},
        {R"({})", 0, "", "", ""},
        {R"({"bForceUpdate": "1", "sDescription": "修复已知问题", "sDownloadurl": "http://dl.example.com/app",
             "sVersionNum": "2.1.0"})",
         1, "修复已知问题", "http://dl.example.com/app", "2.1.0"},
        {R"({"bForceUpdate": false, "sDescription": 12, "sDownloadurl": null, "sVersionNum": null})", 0, "", "", ""},
        {R"({"bForceUpdate": 2.7})", 2, "", "", ""},
        {R"({"bForceUpdate": "yes"})", 0, "", "", ""},
        {R"({"bForceUpdate": 99999999999})", INT32_MAX, "", "", ""},
        {R"([1, 2])", 0, "", "", ""},
    };
    for (const Case& c : cases) {
        ClientVersion version(Value::parse(c.info));
        EXPECT_EQ(version.updateType(), c.updateType) << c.info;
        EXPECT_EQ(version.message(), c.message) << c.info;
        EXPECT_EQ(version.remoteUrl(), c.remoteUrl) << c.info;
        EXPECT_EQ(version.version(), c.version) << c.info;
        EXPECT_EQ(version.localUrl(), std::nullopt) << c.info;
        EXPECT_EQ(version.name(), std::nullopt) << c.info;
    }
}
