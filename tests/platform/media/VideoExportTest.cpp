// Exporting movies as MPEG-4: the tracks re-encoded, the rotation kept, the index at the front, and
// what cannot be exported.
#include "platform/media/VideoExport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/foundation/HomeFolder.h"
#include "platform/media/Video.h"

namespace fs = std::filesystem;

namespace {

using platform::media::exportMpeg4;
using platform::media::exportPresetsCompatibleWithAsset;
using platform::media::kExportPresetHighestQuality;
using platform::media::VideoAsset;

// Every movie, its export and the scratch files of these tests go into the one folder that
// platform::documentsPath() gives.
std::string exportFolder() { return platform::documentsPath(); }

// A movie of a second with a moving picture (and a tone where `codecs` maps it) made by the
// command-line tool.
std::string exportMovie(const std::string& name, const std::string& codecs) {
    // The path is built from a plain file name and later placed between single quotes in the shell
    // command.
    const std::string path = exportFolder() + "/" + name;
    const std::string command =
        "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=15 -f lavfi -i sine=frequency=440 -t 1 " +
        codecs + " '" + path + "'";
    // A failing tool is recorded as a test failure, but the path is still returned, so the case
    // goes on and then fails at the export.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
}

// The codec of each stream, as the command-line prober names them ("h264,aac").
std::string exportStreams(const std::string& path) {
    // ffprobe prints one codec per line and paste joins the lines with commas, so streams "h264"
    // and "aac" come back as "h264,aac".
    const std::string command =
        "ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + path + "' | paste -sd, -";
    std::string out;
    // If the pipe cannot be opened the result stays empty, which matches no expected codec list.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 256> buffer{};
        while (std::fgets(buffer.data(), int(buffer.size()), pipe)) out += buffer.data();
        ::pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
    // The trailing newline and comma have been trimmed, so the string ends with a codec name and
    // compares equal to the expected list.
    return out;
}

std::string exportBytes(const std::string& path) {
    // A missing file reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The four sources differ in container, video codec, sound and size, yet each must come out as
// H.264, with AAC only where the source had a tone.
TEST(VideoExport, MoviesBecomePlayableMpeg4) {
    struct Case {
        std::string source;
        std::string streams;
    } cases[] = {
        {exportMovie("motion.mov", "-map 0 -map 1 -c:v mjpeg -c:a pcm_s16le"), "h264,aac"},
        {exportMovie("plain.mp4", "-map 0 -map 1 -c:v libx264 -pix_fmt yuv420p -c:a aac"), "h264,aac"},
        {exportMovie("silent.avi", "-map 0 -c:v mpeg4"), "h264"},
        {exportMovie("odd.mkv", "-map 0 -map 1 -vf scale=161:121 -c:v ffv1 -c:a flac -ac 6"), "h264,aac"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        // Every playable movie is offered exactly one preset, the highest quality.
        EXPECT_EQ(exportPresetsCompatibleWithAsset(c.source), std::vector<std::string>{kExportPresetHighestQuality});
        // replace_extension("out.mp4") turns ".../motion.mov" into ".../motion.out.mp4", so the
        // export sits beside its source under its own name.
        const std::string target = fs::path(c.source).replace_extension("out.mp4").string();
        auto result = exportMpeg4(c.source, target);
        ASSERT_TRUE(result.completed()) << result.error;
        EXPECT_EQ(exportStreams(target), c.streams);
        auto asset = VideoAsset::open(target);
        ASSERT_TRUE(asset);
        // The source lasts one second; 0.15 s either way is allowed.
        EXPECT_NEAR(asset->duration(), 1.0, 0.15);
        auto frame = asset->frameAt(0.5);
        ASSERT_TRUE(frame);
        // The odd source is 161 by 121, so its export must be at least 160 wide and even.
        EXPECT_EQ(frame->width() % 2, 0);  // 4:2:0 wants even sides
        EXPECT_GE(frame->width(), 160);
        // Ready to play while it downloads: the index comes before the media data.
        const std::string bytes = exportBytes(target);
        // An MP4 file opens with a four-byte box size followed by the type "ftyp", hence the four
        // bytes at offset 4.
        EXPECT_EQ(bytes.substr(4, 4), "ftyp");
        // A missing "moov" gives npos, which is not less than the position of "mdat", so the check
        // fails.
        EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));
    }
}

TEST(VideoExport, TheRotationIsKept) {
    const std::string plain = exportMovie("upright.mov", "-map 0 -c:v mjpeg");
    const std::string rotated = exportFolder() + "/turned.mov";
    // The stream is copied unchanged and only rotate=90 metadata is added to the first video
    // stream.
    const std::string command =
        "ffmpeg -loglevel error -y -i '" + plain + "' -c copy -metadata:s:v:0 rotate=90 '" + rotated + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string target = exportFolder() + "/turned.mp4";
    ASSERT_TRUE(exportMpeg4(rotated, target).completed());
    auto frame = VideoAsset::open(target)->frameAt(0);
    ASSERT_TRUE(frame);
    // The 320 by 240 picture turned a quarter turn is 240 wide and 320 high, so the export has
    // applied the rotation to its frames.
    EXPECT_EQ(frame->width(), 240);
    EXPECT_EQ(frame->height(), 320);
}

TEST(VideoExport, WhatCannotBeExported) {
    const std::string garbage = exportFolder() + "/garbage.mov";
    std::ofstream(garbage) << "this is not a movie";
    // Sound only: the tone without the picture.
    const std::string sound = exportMovie("sound.m4a", "-map 1 -c:a aac");
    for (const std::string& source : {exportFolder() + "/missing.mov", garbage, sound}) {
        SCOPED_TRACE(source);
        EXPECT_TRUE(exportPresetsCompatibleWithAsset(source).empty());
        // Every case uses the same target, and a failed export must not leave it behind.
        const std::string target = exportFolder() + "/never.mp4";
        auto result = exportMpeg4(source, target);
        EXPECT_FALSE(result.completed());
        EXPECT_FALSE(result.error.empty());
        EXPECT_FALSE(fs::exists(target));
    }
    // A movie is never its own copy: it stays as it was.
    const std::string movie = exportMovie("self.mp4", "-map 0 -c:v libx264 -pix_fmt yuv420p");
    // A snapshot of the bytes shows that the failed self-exports below did not touch the file.
    const std::string before = exportBytes(movie);
    EXPECT_FALSE(exportMpeg4(movie, movie).completed());
    // "/./self.mp4" spells the same file differently, so the same-file check cannot rest on
    // comparing strings.
    EXPECT_FALSE(exportMpeg4(movie, exportFolder() + "/./self.mp4").completed());
    EXPECT_EQ(exportBytes(movie), before);
}

}  // namespace
