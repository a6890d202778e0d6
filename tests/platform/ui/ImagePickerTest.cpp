// The system picture chooser's own parts: the photo library folder and the editing square.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/ui/Image.h"
#include "platform/ui/ImagePicker.h"

namespace fs = std::filesystem;

// The library lists the folder's pictures that decode, ordered by file name; an upper-case
// extension still counts.
TEST(ImagePickerLibrary, PictureFilesOfTheFolderByName) {
    fs::path dir = fs::path(std::getenv("BREVANO_HOME")) / "library";
    fs::create_directories(dir);
    auto write = [&](const std::string& name, const platform::Bytes& bytes) {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    // 4 by 2 pixels at 4 bytes each, every byte 255.
    auto red = ui::Image::fromPixels(4, 2, std::vector<uint8_t>(4 * 2 * 4, 255));
    write("b.PNG", red->pngData());
    write("a.jpg", ui::Image::fromPixels(3, 3, std::vector<uint8_t>(3 * 3 * 4, 9))->jpegData(0.8));
    // A file that is not a picture is skipped.
    write("notes.txt", {'h', 'i'});
    // A file with a picture extension that fails to decode is skipped too.
    write("broken.png", {'x'});

    ui::PictureSource source;
    ::unsetenv("BREVANO_PHOTO_LIBRARY");
    // Without the environment variable the library is empty.
    EXPECT_TRUE(source.library().empty());
    ::setenv("BREVANO_PHOTO_LIBRARY", dir.c_str(), 1);
    auto pictures = source.library();
    ::unsetenv("BREVANO_PHOTO_LIBRARY");
    ASSERT_EQ(pictures.size(), 2u);  // damaged and other files are left out
    // Ordered by name: a.jpg (3 by 3) before b.PNG (4 by 2).
    EXPECT_EQ(pictures[0]->size(), (ui::Size{3, 3}));
    EXPECT_EQ(pictures[1]->size(), (ui::Size{4, 2}));
    EXPECT_FALSE(source.hasCamera());
    // With no camera, takePicture yields nothing.
    EXPECT_FALSE(source.takePicture());
}

TEST(ImagePickerLibrary, EditingKeepsTheMiddleSquare) {
    // Columns 0..5, each pixel's red the column number.
    std::vector<uint8_t> px(6 * 2 * 4, 255);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x) px[size_t(y * 6 + x) * 4] = uint8_t(x);
    // For a 6 by 2 image the square's side is 2, taken from column (6 - 2) / 2 = 2, so columns 2
    // and 3 are kept.
    auto square = ui::ImagePicker::centreSquare(*ui::Image::fromPixels(6, 2, px));
    ASSERT_TRUE(square);
    EXPECT_EQ(square->size(), (ui::Size{2, 2}));
    // Red 2 marks column 2 as the square's first column, and red 3 below marks column 3 as its
    // last.
    EXPECT_EQ(square->pixel(0, 0)[0], 2);
    EXPECT_EQ(square->pixel(1, 1)[0], 3);
}
