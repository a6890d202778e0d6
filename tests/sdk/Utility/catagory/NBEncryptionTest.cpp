/*
 * Tests the SDK's Base64, AES-256 and MD5 helpers through their public functions, building inputs
 * with three local helpers: bytes of literal text, bytes from hex, and seeded pseudo-random bytes.
 * The Base64 tests pin how the decoder treats padding, stray characters and short tails, and how
 * the encoder wraps lines. The AES tests check a known-answer vector, the rules on key length,
 * cipher lengths that round up past the plaintext to the next multiple of 16, and the calls that
 * fall back to the built-in key. The text-form AES calls return an empty string on most failures
 * and nullopt only for non-UTF-8 plaintext.
 */
#include <gtest/gtest.h>

#include <random>

#include "sdk/Utility/catagory/NBBuiltinKey.h"
#include "sdk/Utility/catagory/NBEncryption.h"

using platform::Bytes;

namespace {

// Each char becomes one byte, so UTF-8 text turns into its encoded bytes.
Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Reads two hex digits per step, and the loop test i + 1 < size drops an odd last digit; the input
// must be hex, or std::stoi throws.
Bytes fromHex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// A fixed seed makes the data the same on every run; each byte keeps the low 8 bits of one
// generator output.
Bytes randomBytes(size_t length, unsigned seed) {
    std::mt19937 generator(seed);
    Bytes out(length);
    for (auto& b : out) b = static_cast<uint8_t>(generator());
    return out;
}

}  // namespace

// The table shows the decoder skipping every character outside the alphabet, '=' included,
// wherever it sits, decoding trailing groups of 3 and 2 characters to 2 and 1 bytes, and giving
// nullopt, not empty bytes, when no whole byte comes out.
TEST(NBEncryptionTest, Base64DecodingGroupsAndSkippedCharacters) {
    struct Case {
        std::string input;
        std::optional<std::string> decoded;
    };
    const Case cases[] = {
        {"TWFu", "Man"},
        {"TWE=", "Ma"},
        {"TWE", "Ma"},  // three last characters: two bytes, padding or not
        {"TQ==", "M"},
        {"TQ", "M"},               // two last characters: one byte
        {"TWFuT", "Man"},          // a single last character gives nothing
        {" T W\r\nF\tu ", "Man"},  // blanks and line breaks anywhere
        {"TW#F*u", "Man"},         // any other character outside the alphabet
        {"TW\u00e9Fu", "Man"},     // non-ASCII characters are skipped too
        {"T=W=F=u", "Man"},
        {"", std::nullopt},
        {"T", std::nullopt},
        {"====\r\n", std::nullopt},
    };
    for (const auto& c : cases) {
        auto decoded = nb_dataWithBase64EncodedString(c.input);
        // Branching keeps empty bytes and nullopt apart, because the two never compare equal.
        if (c.decoded)
            EXPECT_EQ(decoded, bytesOf(*c.decoded)) << c.input;
        else
            EXPECT_EQ(decoded, std::nullopt) << c.input;
    }
}

// From the table: a width is taken down to a multiple of 4, widths under 4 turn wrapping off, and
// a CRLF ends each full line except one that ends in a padded group.
TEST(NBEncryptionTest, Base64EncodingWrapsAtWholeLines) {
    struct Case {
        std::string input;
        unsigned width;
        std::string encoded;
    };
    const Case cases[] = {
        {"", 0, ""},
        {"", 76, ""},
        {"Man", 0, "TWFu"},
        {"ManMan", 6, "TWFu\r\nTWFu\r\n"},       // 6 is taken as 4; full lines end with a break
        {"ManManM", 4, "TWFu\r\nTWFu\r\nTQ=="},  // never after the padded last group
        {"ManManMa", 8, "TWFuTWFu\r\nTWE="},
        {"ManManMan", 8, "TWFuTWFu\r\nTWFu"},
        {"ManMan", 3, "TWFuTWFu"},  // below 4: no wrapping
    };
    for (const auto& c : cases)
        EXPECT_EQ(nb_base64EncodedStringWithWrapWidth(bytesOf(c.input), c.width), c.encoded)
            << c.input << " " << c.width;

    // Lines hold exactly the width.
    std::string wrapped = nb_base64EncodedStringWithWrapWidth(randomBytes(1000, 1), 76);
    // For 1000 bytes the encoding is 334 groups, or 1336 characters: 17 full lines of 76 and a
    // last line of 44 with no break.
    size_t start = 0;
    for (size_t end; (end = wrapped.find("\r\n", start)) != std::string::npos; start = end + 2)
        EXPECT_EQ(end - start, 76u);
    // Whatever follows the last break is the unterminated last line.
    EXPECT_LE(wrapped.size() - start, 76u);
}

TEST(NBEncryptionTest, Base64RoundTripsAnyBytesAndSurvivesGarbage) {
    // Lengths 1 to 69 cover all three remainders mod 3, and width 8 forces many line breaks into
    // the decoder; each length uses its own seed.
    for (size_t length = 1; length < 70; ++length) {
        Bytes data = randomBytes(length, static_cast<unsigned>(length));
        EXPECT_EQ(nb_dataWithBase64EncodedString(nb_base64EncodedString(data)), data);
        EXPECT_EQ(nb_dataWithBase64EncodedString(nb_base64EncodedStringWithWrapWidth(data, 8)), data);
    }
    // Arbitrary bytes as Base64 text: whatever comes out, nothing breaks.
    for (unsigned seed = 0; seed < 200; ++seed) {
        // Lengths cycle through 0 to 49, so empty text and raw bytes, NUL and non-ASCII among
        // them, reach all three decoders; the results are thrown away and each call only has to
        // return.
        Bytes garbage = randomBytes(seed % 50, seed);
        std::string text(garbage.begin(), garbage.end());
        (void)nb_dataWithBase64EncodedString(text);
        (void)nb_stringWithBase64EncodedString(text);
        (void)NBAES256Base64Decrypt(text);
    }
}

TEST(NBEncryptionTest, TextForms) {
    // Multi-byte UTF-8 text: three characters of three bytes each.
    std::string chinese = "\u7814\u7a76\u751f";
    EXPECT_EQ(nb_base64EncodedString(std::string("Man")), "TWFu");
    EXPECT_EQ(nb_base64EncodedStringWithWrapWidth(std::string("ManMan"), 4), "TWFu\r\nTWFu\r\n");
    EXPECT_EQ(nb_base64DecodedString(nb_base64EncodedString(chinese)), chinese);
    EXPECT_EQ(nb_stringWithBase64EncodedString("TWFu"), "Man");
    EXPECT_EQ(nb_stringWithBase64EncodedString("//79"), std::nullopt);  // ff fe fd: not UTF-8
    // Padding alone decodes to no bytes, so the text form gives nullopt.
    EXPECT_EQ(nb_stringWithBase64EncodedString("===="), std::nullopt);
    EXPECT_EQ(nb_base64DecodedData("TWE="), bytesOf("Ma"));
}

TEST(NBEncryptionTest, AES256MatchesTheStandardVector) {
    // ECB-AES256 known-answer vector: four blocks.
    const Bytes key = fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const Bytes plain = fromHex(
        "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    const Bytes expected = fromHex(
        "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870"
        "b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7");

    // The plaintext is exactly four blocks, and comparing only the first 64 bytes leaves the
    // padding block out.
    auto cipher = NBAES256EncryptWithKey(plain, key);
    ASSERT_TRUE(cipher);
    ASSERT_EQ(cipher->size(), 80u);  // a whole block of padding follows
    EXPECT_EQ(Bytes(cipher->begin(), cipher->begin() + 64), expected);
    EXPECT_EQ(NBAES256DecryptWithKey(*cipher, key), plain);

    // Only the first 32 bytes of a longer key count; a shorter key is refused.
    Bytes longKey = key;
    longKey.insert(longKey.end(), {1, 2, 3});
    EXPECT_EQ(NBAES256EncryptWithKey(plain, longKey), cipher);
    EXPECT_EQ(NBAES256EncryptWithKey(plain, Bytes(key.begin(), key.begin() + 31)), std::nullopt);
    // Decryption refuses a key that is too short as well; here it is empty.
    EXPECT_EQ(NBAES256DecryptWithKey(*cipher, Bytes()), std::nullopt);
}

// Each plaintext length maps to the next multiple of 16 above it, so 16 gives 32 and 1000 gives
// 1008.
TEST(NBEncryptionTest, AES256LengthsAndBuiltinKey) {
    struct Case {
        size_t plain;
        size_t cipher;
    };
    const Case cases[] = {{0, 16}, {1, 16}, {15, 16}, {16, 32}, {17, 32}, {1000, 1008}};
    for (const auto& c : cases) {
        Bytes data = randomBytes(c.plain, 7);
        auto cipher = NBAES256Encrypt(data);
        ASSERT_TRUE(cipher);
        EXPECT_EQ(cipher->size(), c.cipher);
        // Equality with the keyed call shows that the keyless call uses nb_builtinKey() and that
        // the same input and key give the same cipher text.
        EXPECT_EQ(cipher, NBAES256EncryptWithKey(data, nb_builtinKey()));
        EXPECT_EQ(NBAES256Decrypt(*cipher), data);
    }
    // 32 letters, the key length the keyed calls accept.
    EXPECT_EQ(kNBBuiltinKey.size(), 32u);
    for (char c : kNBBuiltinKey) EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(c)));
}

TEST(NBEncryptionTest, AES256DecipherFailuresGiveNothing) {
    const Bytes plain = bytesOf("group member list");
    const Bytes cipher = *NBAES256Encrypt(plain);
    Bytes brokenPadding = cipher;
    // Changing the last byte changes what the last block deciphers to, and the padding check is
    // expected to reject it.
    brokenPadding.back() ^= 0x5A;
    // 32 bytes, so the key is long enough to be accepted, and any failure comes from deciphering.
    Bytes wrongKey(32, 'q');

    EXPECT_EQ(NBAES256DecryptWithKey(cipher, wrongKey), std::nullopt);
    EXPECT_EQ(NBAES256Decrypt(brokenPadding), std::nullopt);
    EXPECT_EQ(NBAES256Decrypt(Bytes(cipher.begin(), cipher.end() - 1)), std::nullopt);  // not whole blocks
    // Empty cipher text fails as well.
    EXPECT_EQ(NBAES256Decrypt(Bytes()), std::nullopt);
}

// Each text goes to unwrapped Base64 and comes back through both the implicit and the explicit
// built-in key; the 100-byte text fills 7 blocks.
TEST(NBEncryptionTest, AES256Base64TextForms) {
    for (std::string text : {std::string(), std::string("password"), std::string("\u7814\u7a76\u751f \u95ee\u9898"),
                             std::string(100, 'z')}) {
        std::string cipher = NBAES256Base64Encrypt(text);
        // The 100-byte text gives 112 cipher bytes and 152 Base64 characters, more than one
        // 76-character line, so this shows that no wrapping takes place.
        EXPECT_EQ(cipher.find('\n'), std::string::npos);
        EXPECT_EQ(NBAES256Base64Decrypt(cipher), text) << text;
        EXPECT_EQ(NBAES256Base64DecryptWithKey(cipher, nb_builtinKey()), text);
    }
    // Trailing zero bytes are dropped; zeros alone give the empty text.
    EXPECT_EQ(NBAES256Base64Decrypt(NBAES256Base64Encrypt(std::string("abc\0\0\0", 6))), "abc");
    EXPECT_EQ(NBAES256Base64Decrypt(NBAES256Base64Encrypt(std::string(5, '\0'))), "");

    EXPECT_EQ(NBAES256Base64Decrypt("!!! not base64 !!!"), "");
    EXPECT_EQ(NBAES256Base64Decrypt(nb_base64EncodedString(bytesOf("sixteen bytes!!!"))), "");  // not cipher text
    EXPECT_EQ(NBAES256Base64DecryptWithKey(NBAES256Base64Encrypt("secret"), Bytes(32, 'q')), "");
    // Deciphering works but the bytes are not UTF-8; this is the only case here that gives nullopt
    // instead of the empty string.
    EXPECT_EQ(NBAES256Base64Decrypt(nb_base64EncodedString(*NBAES256Encrypt(Bytes{0xff, 0xfe}))), std::nullopt);
    EXPECT_EQ(NBAES256Base64EncryptWithKey("secret", Bytes(8, 'k')), "");  // short key
}

// The hex form is upper case, and the raw form is the 16 digest bytes.
TEST(NBEncryptionTest, MD5) {
    EXPECT_EQ(NBMD5HexDigest(bytesOf("abc")), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(NBMD5HexDigest(Bytes()), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(NBMD5Digest(bytesOf("abc")), fromHex("900150983cd24fb0d6963f7d28e17f72"));
    // The text form digests the bytes its Base64 decodes to.
    EXPECT_EQ(NBMD5HexDigest(std::string("YWJj")), "900150983CD24FB0D6963F7D28E17F72");
}
