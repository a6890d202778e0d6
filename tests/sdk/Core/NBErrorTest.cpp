#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "platform/foundation/PlatformError.h"
#include "platform/net/Http.h"
#include "sdk/Core/NBError.h"

TEST(NBErrorTest, CodeAndDescription) {
    NBError error = NBError::errorWithCode(1004, "server timeout");
    EXPECT_EQ(error.errorCode(), 1004);
    EXPECT_EQ(error.description(), "server timeout");
    error.setErrorCode(1010);
    error.setDescription("cancelled");
    std::ostringstream printed;
    printed << error;
    EXPECT_EQ(printed.str(), "cancelled");  // an error prints as its text
}

TEST(NBErrorTest, WrapsPlatformErrorsWithTheirFullDescription) {
    platform::PlatformError failure{
        "NetworkDomain", -1004, {{"localizedDescription", "Could not connect"}, {"port", 5222}}};
    NBError error = NBError::errorWithNSError(failure);
    EXPECT_EQ(error.errorCode(), -1004);  // the platform's own code, sign kept
    EXPECT_EQ(error.description(), failure.fullDescription());
    for (const char* part : {"NetworkDomain", "-1004", "Could not connect", "5222"})
        EXPECT_NE(error.description().find(part), std::string::npos) << part;
}

// One entry per code, in code order; the maker gives each code its entry's text.
TEST(NBErrorTest, TableHoldsOneMainTextPerCode) {
    int64_t previous = 0;
    for (const NBErrorText& entry : kNBErrorTable) {
        const auto code = static_cast<int64_t>(entry.code);
        EXPECT_GT(code, previous) << "out of order or twice: " << code;
        previous = code;
        // Only a room's refusal carries the room's own text.
        EXPECT_EQ(entry.text.empty(), entry.code == NBErrorCode::GroupMembersOnly) << code;
        EXPECT_EQ(NBError::make(entry.code), NBError(code, std::string(entry.text)));
    }
}

// The codes and texts the application, the service's peers and the SDK's own branches rely on.
TEST(NBErrorTest, TextsReliedOnStayAsTheyAre) {
    const struct {
        NBError made;
        NBError expected;
    } cases[] = {
        {NBError::make(NBErrorCode::InvalidAppkey), {1000, "Invalid Appkey"}},
        {NBError::make(NBErrorCode::NotLoggedIn), {1002, "Not logged"}},
        {NBError::make(NBErrorCode::ServerNotReachable), {1003, "server not reachable."}},
        {NBError::make(NBErrorCode::ServerTimeout), {1004, "server timeout"}},
        {NBError::make(NBErrorTexts::ServerTimeoutWithPeriod), {1004, "server timeout."}},
        {NBError::make(NBErrorCode::AuthenticationFailed, "<failure/>"), {1005, "<failure/>"}},
        {NBError::make(NBErrorCode::PermissionDenied), {1008, "Non-owner permissions"}},
        {NBError::make(NBErrorCode::Cancelled), {1010, "cancelled"}},
        {NBError::make(NBErrorTexts::NotLoggedInForPushOptions), {1002, "没有登录，没有权限设置"}},
        {NBError::make(NBErrorCode::ConnectionRefused), {1042, "Connection refused"}},
        {NBError::make(NBErrorTexts::RestHostsRefused), {1042, "A connection failure occurred."}},
        // The REST client passes the HTTP client's own text on.
        {NBError::make(NBErrorTexts::ConnectionFailure), {1040, platform::net::kConnectionFailureDescription}},
        {NBError::make(NBErrorCode::DatabaseFailed), {1500, "SDK Database open failed"}},
    };
    for (const auto& [made, expected] : cases) {
        EXPECT_EQ(made, expected);
        const auto code = static_cast<NBErrorCode>(made.errorCode());
        EXPECT_NE(std::ranges::find(kNBErrorTable, code, &NBErrorText::code), std::end(kNBErrorTable));
    }
}
