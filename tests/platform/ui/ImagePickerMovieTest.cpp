// The chooser's camera recording movies: a fresh copy of BREVANO_CAMERA_MOVIE per recording, none
// without it, and the shutter of a movies-only picker.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/ui/ImagePicker.h"
#include "platform/ui/testing/Testing.h"

namespace {

// Reads the whole file as a string. A file that cannot be opened yields an empty string.
std::string pickerMovieBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Keeps every media item delivered by the picker, in order.
struct PickerMovieRecorder : ui::ImagePickerDelegate {
    std::vector<ui::PickedMedia> picked;
    void didFinishPickingMedia(ui::ImagePicker&, const ui::PickedMedia& media) override { picked.push_back(media); }
};

TEST(ImagePickerMovie, EachRecordingIsAFreshCopyOfTheMovieFile) {
    const std::filesystem::path movie = std::filesystem::path(std::getenv("BREVANO_HOME")) / "take.mov";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the source reads it.
    std::ofstream(movie, std::ios::binary) << "movie bytes";
    ui::PictureSource source;
    ::unsetenv("BREVANO_CAMERA_MOVIE");
    EXPECT_FALSE(source.canRecordMovie());
    // Without the environment variable, the camera cannot record a movie and recordMovie returns
    // nothing.
    EXPECT_FALSE(source.recordMovie());
    ::setenv("BREVANO_CAMERA_MOVIE", (movie.string() + ".missing").c_str(), 1);
    // A variable that names a file which does not exist also yields no recording.
    EXPECT_FALSE(source.recordMovie());

    ::setenv("BREVANO_CAMERA_MOVIE", movie.c_str(), 1);
    EXPECT_TRUE(source.canRecordMovie());
    // Both recordings are made before the variable is unset again.
    auto first = source.recordMovie(), second = source.recordMovie();
    ::unsetenv("BREVANO_CAMERA_MOVIE");
    ASSERT_TRUE(first && second);
    // Each recording gets its own path.
    EXPECT_NE(*first, *second);
    // The copy lives in a directory other than the movie's, but keeps the movie's file name.
    EXPECT_NE(std::filesystem::path(*first).parent_path(), movie.parent_path());
    EXPECT_EQ(std::filesystem::path(*first).filename(), "take.mov");
    EXPECT_EQ(pickerMovieBytes(*first), "movie bytes");
    // The copies are the receiver's: deleting one leaves the movie file and the other copy.
    std::filesystem::remove(*first);
    // Deleting a copy leaves the source movie and the other copy untouched.
    EXPECT_TRUE(std::filesystem::exists(movie));
    EXPECT_EQ(pickerMovieBytes(*second), "movie bytes");
    // Each copy sits in its own directory, so both directories are removed to clean up.
    std::filesystem::remove_all(std::filesystem::path(*first).parent_path());
    std::filesystem::remove_all(std::filesystem::path(*second).parent_path());
}

TEST(ImagePickerMovie, AMoviesOnlyCameraRecords) {
    // Needed here because this test shows a window and, unlike the fixture tests, has no SetUp.
    ui::testing::setUp();
    const std::filesystem::path movie = std::filesystem::path(std::getenv("BREVANO_HOME")) / "clip.mp4";
    std::ofstream(movie, std::ios::binary) << "clip";
    ::setenv("BREVANO_CAMERA_MOVIE", movie.c_str(), 1);
    auto picker = std::make_shared<ui::ImagePicker>();
    auto recorder = std::make_shared<PickerMovieRecorder>();
    picker->setPickerDelegate(recorder);
    picker->setSourceType(ui::ImagePickerSourceType::Camera);
    // A movies-only camera picker.
    picker->setMediaTypes({ui::kMediaTypeMovie});
    ui::testing::showInWindow(picker);
    std::shared_ptr<ui::Button> shutter;
    // The shutter is the button tagged 1 in the camera screen's view. If several carry that tag,
    // the last one found wins.
    for (const auto& button : ui::testing::find<ui::Button>(picker->topViewController()->view()))
        if (button->tag() == 1) shutter = button;
    ASSERT_TRUE(shutter);
    // The size check below shows that takePicture delivered nothing to the delegate.
    picker->takePicture();  // no pictures here
    // Tapping the shutter records one movie and hands it to the delegate.
    ASSERT_TRUE(ui::testing::tap(shutter));
    ASSERT_EQ(recorder->picked.size(), 1u);
    EXPECT_EQ(recorder->picked[0].mediaType, ui::kMediaTypeMovie);
    // A movie arrives with no original image.
    EXPECT_FALSE(recorder->picked[0].originalImage);
    EXPECT_EQ(pickerMovieBytes(recorder->picked[0].mediaURL), "clip");
    ::unsetenv("BREVANO_CAMERA_MOVIE");
    // The recorded copy's directory is removed once the variable has been unset.
    std::filesystem::remove_all(std::filesystem::path(recorder->picked[0].mediaURL).parent_path());
}

}  // namespace
