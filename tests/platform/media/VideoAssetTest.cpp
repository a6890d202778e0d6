// Video assets: duration, frames as the track asks to be shown, and files that are not videos.
#include "platform/media/Video.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/foundation/HomeFolder.h"

namespace fs = std::filesystem;
using platform::media::Picture;
using platform::media::VideoAsset;

namespace {

std::string folder() { return platform::documentsPath(); }

std::string run(const std::string& arguments, const std::string& output) {
    std::string path = folder() + "/" + output;
    std::string command = "ffmpeg -loglevel error -y " + arguments + " '" + path + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
}

std::string makeVideo(const std::string& name, const std::string& size, double seconds) {
    return run("-f lavfi -i testsrc=size=" + size + ":rate=10 -t " + std::to_string(seconds) + " -pix_fmt yuv420p",
               name);
}

// Mean absolute difference of two pictures of one size, per channel value.
double difference(const Picture& a, const Picture& b) {
    double total = 0;
    for (size_t i = 0; i < a.pixels().size(); ++i) total += std::abs(int(a.pixels()[i]) - int(b.pixels()[i]));
    return total / double(a.pixels().size());
}

TEST(VideoAsset, DurationAndFrames) {
    auto asset = VideoAsset::open(makeVideo("clip.mp4", "320x240", 2));
    ASSERT_TRUE(asset);
    EXPECT_NEAR(asset->duration(), 2.0, 0.05);
    auto first = asset->frameAt(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width(), 320);
    EXPECT_EQ(first->height(), 240);
    auto later = asset->frameAt(1.0);
    ASSERT_TRUE(later);
    EXPECT_GT(difference(*first, *later), 0.0);  // the test pattern moves

    // The same picture as the command-line tool's first frame.
    auto reference = Picture::fromFile(run("-i '" + folder() + "/clip.mp4' -frames:v 1", "first.png"));
    ASSERT_TRUE(reference);
    EXPECT_LT(difference(*first, *reference), 3.0);
}

TEST(VideoAsset, RotatedTracksAreTurnedAsTheyAskToBeShown) {
    std::string plain = makeVideo("plain.mp4", "320x240", 1);
    std::string rotated = run("-i '" + plain + "' -c copy -metadata:s:v:0 rotate=90", "rotated.mp4");
    auto frame = VideoAsset::open(rotated)->frameAt(0);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width(), 240);
    EXPECT_EQ(frame->height(), 320);
    // The command-line tool turns the picture the same way when it decodes.
    auto reference = Picture::fromFile(run("-i '" + rotated + "' -frames:v 1", "rotated.png"));
    ASSERT_TRUE(reference);
    ASSERT_EQ(reference->width(), 240);
    EXPECT_LT(difference(*frame, *reference), 3.0);
}

TEST(VideoAsset, FilesThatAreNotVideos) {
    EXPECT_FALSE(VideoAsset::open(folder() + "/missing.mp4"));
    EXPECT_FALSE(VideoAsset::open(folder()));
    std::string garbage = folder() + "/garbage.mp4";
    std::ofstream(garbage) << "this is not a video file at all";
    EXPECT_FALSE(VideoAsset::open(garbage));

    // Sound only: a media asset with a duration but no frame.
    auto sound = VideoAsset::open(run("-f lavfi -i sine=duration=1 -c:a aac", "sound.m4a"));
    ASSERT_TRUE(sound);
    EXPECT_NEAR(sound->duration(), 1.0, 0.1);
    EXPECT_FALSE(sound->frameAt(0));

    // A cut-off file gives what it can and never crashes.
    std::string clip = makeVideo("cut.mp4", "320x240", 1);
    auto bytes = *platform::readFileBytes(clip);
    bytes.resize(bytes.size() / 2);
    platform::writeFileAtomically(clip, bytes);
    if (auto cut = VideoAsset::open(clip)) cut->frameAt(0.5);
}

// Whether this process has the video codec library mapped.
bool codecsLoaded() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("libavcodec.so") != std::string::npos) return true;
    return false;
}

TEST(VideoAsset, TheCodecsAreLoadedByTheFirstMediaFileOnly) {
    EXPECT_FALSE(codecsLoaded());
    EXPECT_FALSE(VideoAsset::open(folder() + "/missing.mp4"));
    EXPECT_FALSE(codecsLoaded());
    auto asset = VideoAsset::open(makeVideo("first.mp4", "64x48", 1));
    ASSERT_TRUE(asset);
    EXPECT_TRUE(asset->frameAt(0));
    EXPECT_TRUE(codecsLoaded());
}

TEST(Picture, ScaledToExactSides) {
    auto picture = Picture::fromPixels(4, 2, std::vector<uint8_t>(4 * 2 * 4, 200));
    ASSERT_TRUE(picture);
    auto scaled = picture->scaledTo(3, 7);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->width(), 3);
    EXPECT_EQ(scaled->height(), 7);
    EXPECT_EQ(scaled->pixels()[0], 200);
    EXPECT_FALSE(picture->scaledTo(0, 5));
    EXPECT_FALSE(picture->scaledTo(5, -1));
    EXPECT_FALSE(picture->scaledTo(1 << 20, 1 << 20));
}

}  // namespace
