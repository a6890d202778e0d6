#include <gtest/gtest.h>

#include <sstream>

#include "platform/foundation/PlatformError.h"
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
