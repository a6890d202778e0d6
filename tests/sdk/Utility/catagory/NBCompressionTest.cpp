/*
 * Round-trips byte buffers through four deflate and inflate pairings, checks the leading stream
 * bytes each deflater writes, and checks how empty, truncated and corrupted streams are handled.
 * Each entry in kPairs joins a deflater with the inflater used on its output, so one loop covers
 * every pairing. The tests expect damaged input to give an empty optional rather than partial
 * bytes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "sdk/Utility/catagory/NBCompression.h"

using platform::Bytes;
using Codec = std::function<std::optional<Bytes>(const Bytes&)>;

namespace {

// Compressible but not trivial: words drawn at random.
Bytes sampleText(size_t length) {
    static const char* words[] = {"host ", "list ", "message ", "group ", "\u7814\u7a76 ", "server "};
    // A fixed seed keeps the text the same on every run, so sizes and failures can be reproduced.
    std::mt19937 generator(42);
    std::string text;
    while (text.size() < length) text += words[generator() % 6];
    // Cutting to exactly length may split a word or a multi-byte character; the codecs see only
    // bytes.
    text.resize(length);
    return Bytes(text.begin(), text.end());
}

// The name only labels failure messages.
struct Pair {
    const char* name;
    Codec deflate;
    Codec inflate;
};

// The last entry mixes framings: zlib output fed to the gzip inflater checks that it recognises
// the zlib header by itself.
const Pair kPairs[] = {
    {"gz_", nb_gz_compressedDataWithData, nb_gz_dataWithCompressedData},
    {"zlib", nb_zlibDeflate, nb_zlibInflate},
    {"gzip", nb_gzipDeflate, nb_gzipInflate},
    {"zlib into auto-detect", nb_zlibDeflate, nb_gzipInflate},
};

}  // namespace

TEST(NBCompressionTest, RoundTrips) {
    // 300 KB exceeds the class form's 128 KiB chunk and the deflaters' 16 KiB steps; 1 MB of zeros
    // makes the inflaters grow far beyond their first buffer.
    const Bytes inputs[] = {Bytes{'x'}, sampleText(1000), sampleText(300 * 1024), Bytes(1 << 20, 0)};
    for (const auto& pair : kPairs) {
        for (const auto& input : inputs) {
            auto compressed = pair.deflate(input);
            // ASSERT rather than EXPECT, because the dereference below needs a value.
            ASSERT_TRUE(compressed) << pair.name;
            EXPECT_EQ(pair.inflate(*compressed), input) << pair.name << " " << input.size();
        }
    }
}

TEST(NBCompressionTest, Framings) {
    const Bytes input = sampleText(500);
    auto zlibLevel9 = *nb_zlibDeflate(input);
    auto zlibDefault = *nb_gz_compressedDataWithData(input);
    auto gzip = *nb_gzipDeflate(input);
    // Standard zlib headers start with 0x78 and the second byte records the level class, so level
    // 9 and default output differ; gzip streams start with 0x1F 0x8B.
    EXPECT_EQ(zlibLevel9[0], 0x78);
    EXPECT_EQ(zlibLevel9[1], 0xDA);
    EXPECT_EQ(zlibDefault[0], 0x78);
    EXPECT_EQ(zlibDefault[1], 0x9C);
    EXPECT_EQ(gzip[0], 0x1F);
    EXPECT_EQ(gzip[1], 0x8B);

    // Only the auto-detecting inflater reads both framings.
    EXPECT_EQ(nb_gzipInflate(gzip), input);
    EXPECT_EQ(nb_gzipInflate(zlibDefault), input);
    // The zlib-only inflaters reject gzip framing outright.
    EXPECT_EQ(nb_zlibInflate(gzip), std::nullopt);
    EXPECT_EQ(nb_gz_dataWithCompressedData(gzip), std::nullopt);
    // The gz_ inflater does not depend on the level: it also reads the level-9 stream.
    EXPECT_EQ(nb_gz_dataWithCompressedData(zlibLevel9), input);
}

TEST(NBCompressionTest, EmptyInput) {
    // These four map empty input to empty output, not to nullopt; comparing the optional with
    // Bytes() checks that it holds a value equal to it.
    for (const auto& codec : {nb_zlibDeflate, nb_zlibInflate, nb_gzipDeflate, nb_gzipInflate})
        EXPECT_EQ(codec(Bytes()), Bytes());
    auto compressed = nb_gz_compressedDataWithData(Bytes());
    ASSERT_TRUE(compressed);
    EXPECT_EQ(nb_gz_dataWithCompressedData(*compressed), Bytes());
    // Unlike nb_zlibInflate and nb_gzipInflate, the gz_ inflater refuses an empty buffer.
    EXPECT_EQ(nb_gz_dataWithCompressedData(Bytes()), std::nullopt);  // no stream at all
}

TEST(NBCompressionTest, DamagedStreamsGiveNothing) {
    const Bytes input = sampleText(200 * 1024);
    for (const auto& pair : kPairs) {
        Bytes compressed = *pair.deflate(input);
        Bytes truncated(compressed.begin(), compressed.begin() + static_cast<long>(compressed.size() / 2));
        // Both framings end in four bytes of integrity data (Adler-32 for zlib, the length field
        // for gzip), so this keeps the body and drops only the final check.
        Bytes noTrailer(compressed.begin(), compressed.end() - 4);
        Bytes corrupted = compressed;
        // Flipping two adjacent bytes a third of the way in damages the compressed body rather
        // than the header or trailer.
        corrupted[compressed.size() / 3] ^= 0xFF;
        corrupted[compressed.size() / 3 + 1] ^= 0xFF;

        EXPECT_EQ(pair.inflate(truncated), std::nullopt) << pair.name;
        EXPECT_EQ(pair.inflate(noTrailer), std::nullopt) << pair.name;
        EXPECT_EQ(pair.inflate(corrupted), std::nullopt) << pair.name;
        // Five bytes that begin no valid stream in any framing.
        EXPECT_EQ(pair.inflate(Bytes{0x01, 0x02, 0x03, 0x04, 0x05}), std::nullopt) << pair.name;
    }
}
