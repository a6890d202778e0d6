/*
 * Tests Utility's string helpers, the Base64 encoder and the Triple DES helper. The string helpers
 * are the null check, conversions, the UTF-16 byte count, URL encoding, MD5 and the mobile-number
 * check. Cipher results are compared against the openssl command-line tool, run as a child process
 * with the first 24 bytes of kAppCipherKey. Files for that tool are written under BREVANO_HOME.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "ChildProcess.h"
#include "app/Common/Base64.h"
#include "app/Common/CipherKey.h"
#include "app/Common/Utility.h"

using platform::Value;

// Only an absent value, a null Value or an empty string count as null. A space, the number 0 and
// an empty object do not.
TEST(UtilityTest, StringIsNullAcceptsAnyValue) {
    EXPECT_TRUE(Utility::stringIsNull(std::nullopt));
    EXPECT_TRUE(Utility::stringIsNull(Value(nullptr)));
    EXPECT_TRUE(Utility::stringIsNull(Value("")));
    EXPECT_FALSE(Utility::stringIsNull(Value(" ")));
    EXPECT_FALSE(Utility::stringIsNull(Value(0)));
    EXPECT_FALSE(Utility::stringIsNull(Value::object()));
    EXPECT_TRUE(Utility::stringIsNull(std::optional<std::string>()));
    EXPECT_FALSE(Utility::stringIsNull(std::optional<std::string>("x")));
}

// Whole doubles drop their fraction (3.0 gives "3") and true becomes "1". convertToNumber turns
// only absent or null into nullopt and passes every other value back untouched, strings included.
TEST(UtilityTest, ConvertToStringAndNumber) {
    struct Case {
        std::optional<Value> value;
        std::string text;
    };
    const Case cases[] = {
        {std::nullopt, ""},  {Value(nullptr), ""}, {Value(12), "12"},     {Value(-7), "-7"},
        {Value(2.5), "2.5"}, {Value(3.0), "3"},    {Value("abc"), "abc"}, {Value(true), "1"},
    };
    for (const auto& c : cases) EXPECT_EQ(Utility::convertToString(c.value), c.text) << c.text;

    EXPECT_EQ(Utility::convertToNumber(std::nullopt), std::nullopt);
    EXPECT_EQ(Utility::convertToNumber(Value(nullptr)), std::nullopt);
    EXPECT_EQ(Utility::convertToNumber(Value(1)), Value(1));
    EXPECT_EQ(Utility::convertToNumber(Value("1")), Value("1"));  // unchanged, not converted
}

// The result is the number of non-zero bytes across the UTF-16 code units. U+4E00 has a zero low
// byte, so it counts 1. The emoji's surrogate pair D83D DE00 has one zero byte among its four, so
// it counts 3.
TEST(UtilityTest, ConvertToIntCountsNonZeroUtf16Bytes) {
    struct Case {
        std::string text;
        int32_t width;
    };
    const Case cases[] = {
        {"", 0},         {"abc", 3},        {"\u7814\u7a76", 4},  // two CJK characters
        {"\u4e00", 1},                                            // low byte zero
        {"\u4e8c", 2},   {"\U0001F600", 3},                       // surrogate pair D83D DE00
        {"a\u7814b", 4},
    };
    for (const auto& c : cases) EXPECT_EQ(Utility::convertToInt(c.text), c.width) << c.text;
}

// Only ASCII letters, digits and "~_-" pass through unchanged; even "." is escaped. Non-ASCII text
// is escaped byte by byte from its UTF-8 form, with upper-case hex digits.
TEST(UtilityTest, URLencodeKeepsOnlyUnreservedCharacters) {
    struct Case {
        std::string text;
        std::string encoded;
    };
    const Case cases[] = {
        {"a b", "a%20b"},
        {"1.5", "1%2E5"},
        {"k=v&x", "k%3Dv%26x"},
        {"100%", "100%25"},
        {"~_-", "~_-"},
        {"Az09", "Az09"},
        {";/?:@+$,!'()*#", "%3B%2F%3F%3A%40%2B%24%2C%21%27%28%29%2A%23"},
        {"\u4e2d", "%E4%B8%AD"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Utility::URLencode(c.text), c.encoded) << c.text;
}

// With a named encoding, the bytes come from that encoding. Text the encoding cannot represent, or
// an unknown encoding name, gives an empty string.
TEST(UtilityTest, URLencodeInAnotherEncoding) {
    EXPECT_EQ(Utility::URLencode("\u4e2d a", "GBK"), "%D6%D0%20a");
    EXPECT_EQ(Utility::URLencode("\u4e2d", "ISO-8859-1"), "");  // not representable
    EXPECT_EQ(Utility::URLencode("abc", "no-such-encoding"), "");
}

// An empty string gives an empty result, not the digest of no bytes. An absent input gives
// nullopt.
TEST(UtilityTest, Md5IsUpperCaseHexOfUtf8Bytes) {
    EXPECT_EQ(Utility::md5(std::string("abc")), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(Utility::md5(std::string("")), "");
    EXPECT_EQ(Utility::md5(std::nullopt), std::nullopt);
    // The text counts up to its first zero byte.
    EXPECT_EQ(Utility::md5(std::string("abc\0def", 7)), "900150983CD24FB0D6963F7D28E17F72");
}

// Valid means exactly 11 digits with a leading 1. Spaces, letters and a trailing newline all fail,
// as do absent and empty input.
TEST(UtilityTest, ValidateMobile) {
    struct Case {
        std::optional<std::string> text;
        bool valid;
    };
    const Case cases[] = {
        {"13812345678", true},  {"23812345678", false}, {"1381234567", false},    {"138123456789", false},
        {"138 1234567", false}, {"1381234567a", false}, {"13812345678\n", false}, {"", false},
        {std::nullopt, false},
    };
    for (const auto& c : cases) EXPECT_EQ(Utility::validateMobile(c.text), c.valid) << c.text.value_or("(absent)");
}

// Standard alphabet with "=" padding; the output is 4 characters per 3 input bytes, rounded up.
TEST(UtilityTest, Base64Encode) {
    auto bytes = [](const std::string& s) { return platform::Bytes(s.begin(), s.end()); };
    EXPECT_EQ(Base64::encode(bytes("Man")), "TWFu");
    EXPECT_EQ(Base64::encode(bytes("Ma")), "TWE=");
    EXPECT_EQ(Base64::encode(bytes("M")), "TQ==");
    EXPECT_EQ(Base64::encode(platform::Bytes()), "");
    EXPECT_EQ(Base64::encode(bytes("\xfb\xff\xbf")), "+/+/");
    // Long input: no line breaks.
    EXPECT_EQ(Base64::encode(platform::Bytes(300, 0)).find('\n'), std::string::npos);
    EXPECT_EQ(Base64::encode(platform::Bytes(300, 0)).size(), 400u);
}

namespace {

// Writes the input to a file under BREVANO_HOME and runs "openssl enc" on it, discarding stderr,
// so a failed run shows up as empty output. The path is wrapped in single quotes for the shell.
std::string runOpenSSL(const std::string& arguments, const std::string& input) {
    auto dir = std::filesystem::path(std::getenv("BREVANO_HOME"));
    auto inPath = dir / "openssl-in";
    std::ofstream(inPath, std::ios::binary) << input;
    std::string command = "openssl enc " + arguments + " -in '" + inPath.string() + "' 2>/dev/null";
    return testsupport::runCommand(command).output;
}

// Lower-case hex, two digits per byte, high nibble first: a byte 0xAB becomes "ab".
std::string hexOf(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : text) {
        hex += kHex[c >> 4];
        hex += kHex[c & 15];
    }
    return hex;
}

// A key of 24 bytes, given as hex to openssl's -K option, supplies all three DES keys for
// des-ede3.
const std::string kTripleDESKeyHex = hexOf(kAppCipherKey.substr(0, 24));

}  // namespace

// The reference uses des-ede3 without salt or IV, with base64 output on one line (-A). The helper
// must match it byte for byte, including for empty and multi-byte UTF-8 input.
TEST(UtilityTest, TripleDESMatchesTheReferenceCipher) {
    for (std::string text : {"", "a", "12345678", "<plist><dict/></plist>", "\u7814\u7a76\u751f"}) {
        std::string expected = runOpenSSL("-des-ede3 -nosalt -K " + kTripleDESKeyHex + " -base64 -A", text);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(Utility::TripleDES(text, Utility::kEncrypt), expected) << text;
    }
}

// Padding always adds at least one byte, so 0 to 7 plain bytes give one 8-byte block and 8 bytes
// already give two. The expected length is the Base64 length of that many cipher bytes: 16 bytes
// give 24 characters. Operation 0 (kEncrypt) enciphers and 1 (kDecrypt) deciphers.
TEST(UtilityTest, TripleDESRoundTripAndLengths) {
    struct Case {
        size_t plainLength;
        size_t cipherLength;
    };
    const Case cases[] = {{0, 8}, {1, 8}, {7, 8}, {8, 16}, {15, 16}, {16, 24}};
    for (const auto& c : cases) {
        std::string text(c.plainLength, 'x');
        auto cipher = Utility::TripleDES(text, Utility::kEncrypt);
        ASSERT_TRUE(cipher);
        EXPECT_EQ(Base64::encode(platform::Bytes(c.cipherLength)).size(), cipher->size()) << c.plainLength;
        EXPECT_EQ(Utility::TripleDES(*cipher, Utility::kDecrypt), text);
    }
    std::string chinese = "\u7814\u7a76\u751f\u5165\u5b66\u8003\u8bd5";
    EXPECT_EQ(Utility::TripleDES(*Utility::TripleDES(chinese, 0), 1), chinese);
    // Every operation other than 1 enciphers.
    EXPECT_EQ(Utility::TripleDES("abc", 7), Utility::TripleDES("abc", 0));
}

// Every malformed or wrongly keyed input deciphers to an empty string. Bad base64, empty input, a
// truncated ciphertext and a partial block all behave this way. A correctly padded result whose
// bytes are not valid UTF-8 gives nullopt instead, so callers can tell the two failures apart.
TEST(UtilityTest, TripleDESDecipherFailures) {
    std::string cipher = *Utility::TripleDES("some profile text", Utility::kEncrypt);
    // Written under another key: the padding no longer checks out.
    std::string otherKey =
        runOpenSSL("-des-ede3 -nosalt -K " + hexOf("0123456789ABCDEF01234567") + " -base64 -A", "some profile text");
    ASSERT_FALSE(otherKey.empty());
    struct Case {
        std::string name;
        std::string input;
    };
    const Case cases[] = {
        {"not base64", "%%% not base64 %%%"},
        {"empty", ""},
        {"truncated", cipher.substr(0, cipher.size() - 4)},
        {"not a whole block", Base64::encode(platform::Bytes(7, 1))},
        {"other key", otherKey},
    };
    for (const auto& c : cases) EXPECT_EQ(Utility::TripleDES(c.input, Utility::kDecrypt), "") << c.name;

    // Deciphered bytes that are not UTF-8 give no text.
    std::string binary = *Utility::TripleDES(std::string("\xff\xfe\x00\x01", 4), Utility::kEncrypt);
    EXPECT_EQ(Utility::TripleDES(binary, Utility::kDecrypt), std::nullopt);
}
