// Picture scaling and saving: the fit factor, optimised pictures that fit 960 x 720 with sides
// rounded up, saved JPEG and PNG files, the picture cache folder, and hostile picture data.
#include "sdk/Utility/catagory/UIImage+Data.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

#include "BlankPng.h"
#include "platform/foundation/HomeFolder.h"

using platform::media::Picture;
using platform::media::Size;

namespace {

// A picture of one colour (RGBA).
std::shared_ptr<Picture> plain(int width, int height, std::array<uint8_t, 4> colour = {200, 40, 40, 255}) {
    // Reserving width × height × 4 bytes up front stops the buffer from growing again while the
    // RGBA pixels are added.
    std::vector<uint8_t> pixels;
    pixels.reserve(size_t(width) * size_t(height) * 4);
    for (int i = 0; i < width * height; ++i) pixels.insert(pixels.end(), colour.begin(), colour.end());
    return Picture::fromPixels(width, height, std::move(pixels));
}

std::array<uint8_t, 4> pixelAt(const Picture& picture, int x, int y) {
    // Pixels are row-major RGBA, so the offset is (y × width + x) × 4; callers must keep x and y
    // inside the picture.
    const uint8_t* p = &picture.pixels()[(size_t(y) * size_t(picture.width()) + size_t(x)) * 4];
    return {p[0], p[1], p[2], p[3]};
}

std::shared_ptr<Picture> fileAt(const std::string& path) { return Picture::fromFile(path); }

// Appends one PNG chunk: the data length as big-endian 32 bits, then the 4-byte type and the data,
// then a big-endian CRC-32 taken over the type and data only.
void appendChunk(platform::Bytes& png, const char* type, const platform::Bytes& data) {
    auto be32 = [&](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) png.push_back(uint8_t(v >> shift));
    };
    be32(uint32_t(data.size()));
    platform::Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    // zlib's crc32 starts from 0 for a fresh checksum.
    be32(uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

}  // namespace

TEST(ImageHelpers, TheFitFactor) {
    // The factor is the smaller of target over source for each side, capped at 1: 960/1920 = 0.5
    // beats 720/1080 ≈ 0.667.
    EXPECT_FLOAT_EQ(UIImageData::_calculateInSampleSize(Size{960, 720}, Size{1920, 1080}), 0.5f);
    EXPECT_FLOAT_EQ(UIImageData::_calculateInSampleSize(Size{960, 720}, Size{800, 600}), 1.0f);
    EXPECT_FLOAT_EQ(UIImageData::_calculateInSampleSize(Size{960, 720}, Size{960, 720}), 1.0f);
    // Portrait: 960/1080 ≈ 0.889 against 720/1920 = 0.375 gives 0.375.
    EXPECT_FLOAT_EQ(UIImageData::_calculateInSampleSize(Size{960, 720}, Size{1080, 1920}), 0.375f);
    // The source can be given as a picture, whose size is used: 120/240 = 0.5 and 90/90 = 1 give
    // 0.5.
    EXPECT_FLOAT_EQ(UIImageData::_calculateInSampleSize(Size{120, 90}, plain(240, 90)), 0.5f);
}

// Expected sides are source sides times the fit factor, rounded up: for 1921 x 1081 the factor is
// 960/1921, and 1081 × 960/1921 ≈ 540.2 becomes 541; for 5000 x 10, 10 × 0.192 = 1.92 becomes 2.
TEST(ImageHelpers, OptimisedPicturesFitWithSidesRoundedUp) {
    struct Case {
        int width, height, expectedWidth, expectedHeight;
    } cases[] = {
        {1920, 1080, 960, 540}, {1000, 1000, 720, 720}, {1921, 1081, 960, 541},
        {3000, 2000, 960, 640}, {800, 600, 800, 600},   {5000, 10, 960, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        auto optimized = UIImageData::optimizeImageForJPEG(plain(c.width, c.height));
        ASSERT_TRUE(optimized);
        EXPECT_EQ(optimized->width(), c.expectedWidth);
        EXPECT_EQ(optimized->height(), c.expectedHeight);
        auto throughPng = UIImageData::optimizeImageForPNG(plain(c.width, c.height));
        ASSERT_TRUE(throughPng);
        // Equal pixels show that the JPEG and PNG optimisers scale in the same way.
        EXPECT_EQ(throughPng->pixels(), optimized->pixels());
    }
    auto small = plain(10, 10);
    // A picture that already fits comes back as the same shared pointer, not a copy, and null
    // passes through as null.
    EXPECT_EQ(UIImageData::optimizeImageForJPEG(small), small);
    EXPECT_EQ(UIImageData::optimizeImageForJPEG(nullptr), nullptr);
}

TEST(ImageHelpers, ScalingAveragesColoursWithoutBleedingFromTransparentPixels) {
    // Left half red, right half blue.
    std::vector<uint8_t> pixels;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            std::array<uint8_t, 4> p =
                x < 2 ? std::array<uint8_t, 4>{255, 0, 0, 255} : std::array<uint8_t, 4>{0, 0, 255, 255};
            pixels.insert(pixels.end(), p.begin(), p.end());
        }
    // Each output pixel of the 2 x 2 result averages a 2 x 2 block, which is all red on the left
    // and all blue on the right.
    auto halves = Picture::fromPixels(4, 4, pixels)->scaledBy(0.5);
    ASSERT_TRUE(halves);
    EXPECT_EQ(pixelAt(*halves, 0, 1), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(*halves, 1, 0), (std::array<uint8_t, 4>{0, 0, 255, 255}));

    // A red pixel beside a transparent green one stays red, half transparent.
    auto edge = Picture::fromPixels(2, 1, {255, 0, 0, 255, 0, 255, 0, 0})->scaledBy(0.5);
    ASSERT_TRUE(edge);
    EXPECT_EQ(pixelAt(*edge, 0, 0), (std::array<uint8_t, 4>{255, 0, 0, 128}));
}

TEST(ImageHelpers, SavedFilesAreOptimisedOnlyBelowFullQuality) {
    auto big = plain(1920, 1080);
    std::string dir = platform::documentsPath();

    // With optimisation on, 1920 x 1080 is saved at 960 x 540, and the call returns the path it
    // was given.
    std::string jpeg = UIImageData::saveImageWithJPGNameOptimize(big, dir + "/small.jpg", true);
    EXPECT_EQ(jpeg, dir + "/small.jpg");
    auto read = fileAt(jpeg);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->width(), 960);
    EXPECT_EQ(read->height(), 540);
    auto colour = pixelAt(*read, 480, 270);
    // A tolerance of 6 allows for JPEG loss on a plain colour.
    EXPECT_NEAR(colour[0], 200, 6);
    EXPECT_NEAR(colour[1], 40, 6);

    UIImageData::saveImageWithJPGNameCompressionQuality(big, dir + "/small.jpg", 1.0);  // replaces the file
    read = fileAt(dir + "/small.jpg");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->width(), 1920);

    auto translucent = plain(1200, 300, {10, 20, 30, 100});
    UIImageData::saveImageWithPNGNameOptimize(translucent, dir + "/keep.png", false);
    read = fileAt(dir + "/keep.png");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->pixels(), translucent->pixels());  // PNG is lossless
    // Quality below 1 optimises: 1200 x 300 has factor min(0.8, 2.4) = 0.8, giving 960 x 240, and
    // a plain colour keeps its exact RGBA through scaling and PNG.
    UIImageData::saveImageWithPNGNameCompressionQuality(translucent, dir + "/keep.png", 0.6);
    read = fileAt(dir + "/keep.png");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->width(), 960);
    EXPECT_EQ(read->height(), 240);
    EXPECT_EQ(pixelAt(*read, 5, 5), (std::array<uint8_t, 4>{10, 20, 30, 100}));

    // No picture: nothing is written, the path is still answered.
    EXPECT_EQ(UIImageData::saveImageWithJPGNameOptimize(nullptr, dir + "/none.jpg", true), dir + "/none.jpg");
    EXPECT_FALSE(std::filesystem::exists(dir + "/none.jpg"));
}

TEST(ImageHelpers, TheCacheFolderIsMadeAndAStrayFileReplaced) {
    std::string folder = platform::cachesPath() + "/appdata/imageCache";
    std::filesystem::create_directories(platform::cachesPath() + "/appdata");
    // A plain file sits where the cache folder belongs, so cacheDirectory() has to replace it with
    // a directory.
    std::ofstream(folder) << "stray";
    EXPECT_EQ(UIImageData::cacheDirectory(), folder);
    EXPECT_TRUE(std::filesystem::is_directory(folder));

    // The file name is joined to the cache folder, and the picture is optimised: 2000 x 100 has
    // factor 0.48, giving 960 x 48.
    std::string path = UIImageData::saveImageToDisk(plain(2000, 100), "cached.jpg");
    EXPECT_EQ(path, folder + "/cached.jpg");
    auto read = fileAt(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->width(), 960);
    EXPECT_EQ(read->height(), 48);
}

TEST(ImageHelpers, HostilePictureDataDecodesToNothing) {
    EXPECT_EQ(Picture::decode({}), nullptr);
    EXPECT_EQ(Picture::headerSize({}), std::nullopt);
    EXPECT_EQ(Picture::decode({0xFF, 0xD8, 0xFF, 0xE0, 0, 0}), nullptr);  // a JPEG that ends at once
    platform::Bytes junk(4096);
    // Deterministic filler bytes, so the test is the same on every run.
    for (size_t i = 0; i < junk.size(); ++i) junk[i] = uint8_t(i * 131 + 7);
    EXPECT_EQ(Picture::decode(junk), nullptr);

    // A tiny file that claims 100000 x 100000 pixels is refused before anything is allocated.
    platform::Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The 13-byte IHDR body holds width and height as big-endian 32 bits, then depth, colour type
    // and three method bytes.
    appendChunk(png, "IHDR", {0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0, 8, 6, 0, 0, 0});
    appendChunk(png, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    appendChunk(png, "IEND", {});
    EXPECT_EQ(Picture::decode(png), nullptr);

    // A 2 x 2 RGBA picture needs 16 bytes, not 3.
    EXPECT_EQ(Picture::fromPixels(2, 2, {1, 2, 3}), nullptr);
    EXPECT_EQ(plain(2, 2)->scaledBy(0), nullptr);
    // Both a zero factor and a huge factor are refused instead of producing a picture.
    EXPECT_EQ(plain(2, 2)->scaledBy(1e9), nullptr);
}

// A valid picture beyond 40 megapixels is refused from its header, whatever its few kilobytes on
// the wire would decode to; a small one of the same making decodes.
TEST(ImageHelpers, PicturesBeyondFortyMegapixelsAreRefused) {
    struct Case {
        uint32_t width, height;
        bool decodes;
    } cases[] = {{64, 32, true}, {8000, 8000, false}, {8000, 5001, false}, {5001, 8000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        auto picture = Picture::decode(testsupport::blankPng(c.width, c.height));
        ASSERT_EQ(picture != nullptr, c.decodes);
        if (picture) {
            // (63, 31) is the last pixel of the 64 x 32 picture, so the whole buffer must be
            // there.
            EXPECT_EQ(pixelAt(*picture, 63, 31), (std::array<uint8_t, 4>{0, 0, 0, 255}));
        }
    }
}
