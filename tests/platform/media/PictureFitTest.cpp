// Pictures decoded to fit: the size they come out at, the same pixels as the whole picture scaled,
// the pictures that decode only whole refused beyond the fit's limit, sizes from headers, damaged
// pictures, and the peak memory of a huge picture decoded to fit.
#include <gtest/gtest.h>
#include <png.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "BlankPng.h"
#include "ProcessMemory.h"
#include "platform/foundation/HomeFolder.h"
#include "platform/media/Picture.h"

namespace picturefittest {

using platform::Bytes;
using platform::media::Picture;
using platform::media::PictureFit;

// Colours and transparency that change across the picture.
std::shared_ptr<Picture> gradient(int width, int height) {
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
            p[0] = uint8_t(x * 255 / width), p[1] = uint8_t(y * 255 / height);
            p[2] = uint8_t((x + y) * 255 / (width + height));
            p[3] = uint8_t(255 - (x * 200 / width));
        }
    return Picture::fromPixels(width, height, std::move(rgba));
}

Bytes progressiveJpeg(const Picture& picture) {
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    Bytes jpeg;
    if (tjCompress2(tj, picture.pixels().data(), picture.width(), 0, picture.height(), TJPF_RGBA, &out, &size,
                    TJSAMP_420, 90, TJFLAG_PROGRESSIVE) == 0)
        jpeg.assign(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    return jpeg;
}

Bytes interlacedPng(const Picture& picture) {
    Bytes png;
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(writer);
    png_set_write_fn(
        writer, &png,
        [](png_structp w, png_bytep data, png_size_t size) {
            auto* out = static_cast<Bytes*>(png_get_io_ptr(w));
            out->insert(out->end(), data, data + size);
        },
        nullptr);
    png_set_IHDR(writer, info, png_uint_32(picture.width()), png_uint_32(picture.height()), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_bytep> rows(size_t(picture.height()));
    for (size_t y = 0; y < rows.size(); ++y)
        rows[y] = const_cast<png_bytep>(&picture.pixels()[y * size_t(picture.width()) * 4]);
    png_set_rows(writer, info, rows.data());
    png_write_png(writer, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&writer, &info);
    return png;
}

// The largest difference of one channel between two pictures of one size.
int largestDifference(const Picture& a, const Picture& b) {
    int most = 0;
    for (size_t i = 0; i < a.pixels().size(); ++i) most = std::max(most, std::abs(a.pixels()[i] - b.pixels()[i]));
    return most;
}

std::string writeFile(const std::string& name, const Bytes& bytes) {
    const std::string path = platform::documentsPath() + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// A picture comes out at the fitted size (its own when it fits), with the pixels of the whole
// picture decoded and scaled to that size: exactly for a PNG, within the rounding of the smaller
// decode for a JPEG. Its header tells its size, from bytes and from a file alike.
TEST(PictureFit, ComesOutAtTheFittedSizeAsTheWholePictureScaled) {
    const auto wide = gradient(300, 200), photo = gradient(800, 600), opaque = gradient(801, 601);
    struct Case {
        const char* what;
        Bytes bytes;
        PictureFit fit;
        int width, height;  // as it comes out
        int tolerance;
    } cases[] = {
        {"PNG to a square", wide->pngData(), {100, 100}, 100, 67, 0},
        {"PNG to a narrow box", gradient(200, 300)->pngData(), {50, 1000}, 50, 75, 0},
        {"PNG that fits", wide->pngData(), {1136, 1136}, 300, 200, 0},
        {"interlaced PNG within the limit", interlacedPng(*wide), {100, 100, 60'000}, 100, 67, 0},
        {"JPEG at an eighth", photo->jpegData(0.9), {100, 100}, 100, 75, 4},
        {"JPEG at a quarter", photo->jpegData(0.9), {200, 200}, 200, 150, 4},
        {"JPEG at half", opaque->jpegData(0.9), {300, 300}, 300, 226, 4},
        {"JPEG that fits", photo->jpegData(0.9), {800, 600}, 800, 600, 0},
        {"progressive JPEG within the limit", progressiveJpeg(*photo), {100, 100, 480'000}, 100, 75, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto whole = Picture::decode(c.bytes);
        ASSERT_TRUE(whole);
        auto fitted = Picture::decodeToFit(c.bytes, c.fit);
        ASSERT_TRUE(fitted);
        EXPECT_EQ(fitted->width(), c.width);
        EXPECT_EQ(fitted->height(), c.height);
        EXPECT_LE(largestDifference(*fitted, *whole->scaledTo(c.width, c.height)), c.tolerance);

        auto fromFile = Picture::fromFileToFit(writeFile("fitted", c.bytes), c.fit);
        ASSERT_TRUE(fromFile);
        EXPECT_EQ(fromFile->pixels(), fitted->pixels());
        for (auto size : {Picture::headerSize(c.bytes), Picture::headerSizeOfFile(writeFile("fitted", c.bytes))}) {
            ASSERT_TRUE(size);
            EXPECT_EQ(size->width, whole->width());
            EXPECT_EQ(size->height, whole->height());
        }
    }
}

// What the libraries decode only whole, an interlaced PNG or a JPEG in several scans, is refused
// beyond the fit's limit, before its pixels are decoded; damaged pictures decode to nothing, never
// to the rows that came before the damage.
TEST(PictureFit, WholeDecodesBeyondTheLimitAndDamagedPicturesDecodeToNothing) {
    const auto wide = gradient(300, 200), photo = gradient(800, 600);
    const Bytes interlaced = interlacedPng(*wide), progressive = progressiveJpeg(*photo);
    EXPECT_EQ(Picture::decodeToFit(interlaced, {100, 100, 59'999}), nullptr);
    EXPECT_EQ(Picture::decodeToFit(progressive, {100, 100, 479'999}), nullptr);
    // The same pictures in one pass decode within any limit.
    EXPECT_TRUE(Picture::decodeToFit(wide->pngData(), {100, 100, 1}));
    EXPECT_TRUE(Picture::decodeToFit(photo->jpegData(0.9), {100, 100, 1}));

    for (Bytes damaged : {wide->pngData(), photo->jpegData(0.9), interlaced, progressive}) {
        damaged.resize(damaged.size() * 3 / 4);
        EXPECT_EQ(Picture::decodeToFit(damaged, {100, 100}), nullptr);
        EXPECT_EQ(Picture::decodeToFit(damaged, {}), nullptr);
    }
    const Bytes junk(4096, 0x5A);
    EXPECT_EQ(Picture::decodeToFit(junk, {100, 100}), nullptr);
    EXPECT_FALSE(Picture::headerSize(junk));
    EXPECT_FALSE(Picture::headerSize({0xFF, 0xD8, 0xFF}));
    EXPECT_FALSE(Picture::headerSizeOfFile(platform::documentsPath() + "/none.png"));
    // Beyond 40 megapixels nothing is decoded, however small the fit.
    EXPECT_EQ(Picture::decodeToFit(testsupport::blankPng(8000, 5001), {100, 100}), nullptr);
}

// A 39.7-megapixel picture, four bytes a pixel 159 MB, decoded to fit the screen (1136 pixels):
// the process's peak memory grows by a small part of that. Printed, and bounded in a plain build.
TEST(PictureFit, AHugePictureDecodedToFitRaisesThePeakMemoryLittle) {
    const std::string jpeg = platform::documentsPath() + "/huge.jpg";
    const std::string command =
        "ffmpeg -loglevel error -y -f lavfi -i color=c=0x3366cc:s=7000x5670 -frames:v 1 '" + jpeg + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const Bytes png = testsupport::blankPng(7000, 5670);
    struct Case {
        const char* what;
        std::function<std::shared_ptr<Picture>()> decode;
    } cases[] = {
        {"PNG of a few kilobytes",
         [&] {
             return Picture::decodeToFit(png, {1136, 1136});
         }},
        {"JPEG file",
         [&] {
             return Picture::fromFileToFit(jpeg, {1136, 1136});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = testsupport::processMemory();
        auto picture = c.decode();
        const auto after = testsupport::processMemory();
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width(), 1136);
        EXPECT_EQ(picture->height(), 921);
        const int64_t grownKiB = after["VmHWM"].get<int64_t>() - before["VmHWM"].get<int64_t>();
        std::printf("%s of 7000 x 5670 decoded to fit 1136: peak memory %lld KiB before, %lld KiB after\n", c.what,
                    static_cast<long long>(before["VmHWM"].get<int64_t>()),
                    static_cast<long long>(after["VmHWM"].get<int64_t>()));
        if (testsupport::kMemoryBoundsHold) {
            EXPECT_LT(grownKiB, 24 * 1024);
        }
    }
}

}  // namespace picturefittest
