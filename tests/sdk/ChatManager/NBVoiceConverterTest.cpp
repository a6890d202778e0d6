// The WAV/AMR converter on files of every layout it may meet, and on damaged ones.
#include "sdk/ChatManager/NBVoiceConverter.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "VoiceTestFiles.h"

using namespace voicetest;
namespace fs = std::filesystem;

namespace {

// Encodes the WAV bytes; answers the converter's result and the AMR bytes (empty when none).
std::pair<int, Bytes> encode(const Bytes& wavBytes) {
    // Every call reuses the same temporary names, and the output is removed first so a failed
    // conversion cannot leave an earlier file that would be read back as output.
    auto in = tempPath("in.wav"), out = tempPath("out.amr");
    fs::remove(out);
    writeFile(in, wavBytes);
    int result = NBVoiceConverter::wavToAmr(in, out);
    return {result, fs::exists(out) ? readFile(out) : Bytes{}};
}

// Mirrors encode for the AMR-to-WAV direction.
std::pair<int, Bytes> decode(const Bytes& amrBytes) {
    auto in = tempPath("in.amr"), out = tempPath("out.wav");
    fs::remove(out);
    writeFile(in, amrBytes);
    int result = NBVoiceConverter::amrToWav(in, out);
    return {result, fs::exists(out) ? readFile(out) : Bytes{}};
}

TEST(NBVoiceConverter, EncodesWholeFramesAndSkipsEveryChunkBeforeData) {
    // At 160 samples per frame, 16050 samples make 100 whole frames and 50 leftover samples.
    const auto samples = tone(100 * 160 + 50);
    const auto [result, plain] = encode(wav(samples));
    EXPECT_EQ(result, 0);
    // 6 magic bytes plus 100 frames of 32 bytes gives 3206.
    ASSERT_EQ(plain.size(), 3206u);  // magic + 100 frames of 32 bytes; the last 50 samples dropped
    EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 6), Bytes({'#', '!', 'A', 'M', 'R', '\n'}));
    // 0x3C is 7 shifted left by three (0x38) plus the quality bit 0x04.
    EXPECT_EQ(plain[6], 0x3C);  // frame type 7, quality bit set

    // Every layout wraps this same data chunk, so each must encode to bytes identical to the plain
    // file.
    const Bytes data = chunk("data", samplesBody(samples));
    struct Layout {
        const char* name;
        Bytes file;
    } layouts[] = {
        {"filler chunk", riff({chunk("fmt ", formatBody()), chunk("FLLR", Bytes(100, 0xAA)), data})},
        {"18-byte format", riff({chunk("fmt ", formatBody(2)), data})},
        {"40-byte format", riff({chunk("fmt ", formatBody(24)), data})},
        {"odd chunk with its pad byte", riff({chunk("fmt ", formatBody()), chunk("note", Bytes(3, 'x')), data})},
        {"chunk before the format", riff({chunk("JUNK", Bytes(28, 0)), chunk("fmt ", formatBody()), data})},
    };
    for (auto& layout : layouts) {
        auto [r, amr] = encode(layout.file);
        EXPECT_EQ(r, 0) << layout.name;
        EXPECT_EQ(amr, plain) << layout.name;
    }
}

TEST(NBVoiceConverter, EncodingWithoutFramesFailsAndLeavesNoFile) {
    // The LIST chunk claims 0xFFFFFFF0 bytes with nothing after it, so skipping the chunk would
    // run past the end.
    Bytes pastTheEnd = riff({chunk("fmt ", formatBody())});
    appendText(pastTheEnd, "LIST");
    appendLE(pastTheEnd, 0xFFFFFFF0u, 4);
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"no data chunk", riff({chunk("fmt ", formatBody()), chunk("LIST", Bytes(40, 1))})},
        {"chunk size past the end", pastTheEnd},
        {"fewer samples than a frame", wav(tone(159))},
        {"empty file", {}},
        {"header only", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}},
    };
    for (auto& c : cases) {
        auto [r, amr] = encode(c.file);
        EXPECT_EQ(r, 1) << c.name;
        EXPECT_TRUE(amr.empty()) << c.name;
    }
    // A missing input and an output in a directory that does not exist both give 1.
    EXPECT_EQ(NBVoiceConverter::wavToAmr(tempPath("missing.wav"), tempPath("x.amr")), 1);
    writeFile(tempPath("ok.wav"), wav(tone(1600)));
    EXPECT_EQ(NBVoiceConverter::wavToAmr(tempPath("ok.wav"), tempPath("no-such-dir/x.amr")), 1);
}

TEST(NBVoiceConverter, DecodesFiftyFramesWithAnExactHeader) {
    // 8000 samples make exactly 50 frames.
    auto [encoded, amr] = encode(wav(tone(50 * 160)));
    ASSERT_EQ(encoded, 0);
    auto [result, out] = decode(amr);
    EXPECT_EQ(result, 0);
    // 48 header bytes plus 50 frames of 320 bytes (160 samples of 2 bytes each) gives 16048.
    ASSERT_EQ(out.size(), 16048u);
    Bytes header;
    appendText(header, "RIFF");
    // The RIFF size is the file size minus 8: 16048 - 8 = 16040.
    appendLE(header, 16040, 4);
    appendText(header, "WAVEfmt ");
    // The 20-byte format body covers the fields through the 4-byte zero that follows.
    appendLE(header, 20, 4);
    appendLE(header, 1, 2);
    appendLE(header, 1, 2);
    appendLE(header, 8000, 4);
    // Byte rate 16000 is 8000 samples per second times 2 bytes, with block align 2 and 16 bits per
    // sample.
    appendLE(header, 16000, 4);
    appendLE(header, 2, 2);
    appendLE(header, 16, 2);
    appendLE(header, 0, 4);
    appendText(header, "data");
    // 50 frames times 320 bytes gives 16000 data bytes.
    appendLE(header, 16000, 4);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 48), header);
}

TEST(NBVoiceConverter, RoundTripKeepsTheSignal) {
    const auto samples = tone(8000, 8000);  // one second
    auto [r1, amr] = encode(wav(samples));
    auto [r2, out] = decode(amr);
    ASSERT_EQ(r1 + r2, 0);
    // One second at 160 samples per frame is 50 frames.
    ASSERT_EQ(out.size(), 48u + 50 * 320);
    // Past the codec's start-up, the decoded tone carries about the energy of the original.
    double original = 0, decoded = 0;
    // Comparison starts at sample 1600, ten frames in, to skip the start-up.
    for (size_t i = 1600; i < 8000; ++i) {
        // Each decoded sample is read as little-endian 16-bit data starting after the 48-byte
        // header.
        int16_t d = int16_t(out[48 + 2 * i] | out[49 + 2 * i] << 8);
        original += double(samples[i]) * samples[i];
        decoded += double(d) * d;
    }
    EXPECT_GT(decoded / original, 0.5);
    EXPECT_LT(decoded / original, 2.0);
}

TEST(NBVoiceConverter, DecodingDamagedFiles) {
    auto [ok, amr] = encode(wav(tone(10 * 160)));
    ASSERT_EQ(ok, 0);
    const Bytes magic(amr.begin(), amr.begin() + 6);
    auto [r, reference] = decode(amr);
    ASSERT_EQ(reference.size(), 48u + 10 * 320);

    // Junk between frames (bytes other than the frame header) is skipped.
    Bytes junk = magic;
    for (size_t f = 0; f < 10; ++f) {
        junk.insert(junk.end(), amr.begin() + 6 + f * 32, amr.begin() + 6 + (f + 1) * 32);
        junk.insert(junk.end(), {0x01, 0x02, 0xFF});
    }
    // Decoding with the junk gives the same result code and bytes as the clean file.
    EXPECT_EQ(decode(junk), std::make_pair(0, reference));

    // A truncated last frame is dropped.
    Bytes cut(amr.begin(), amr.end() - 5);
    EXPECT_EQ(decode(cut).second.size(), 48u + 9 * 320);

    // Magic only: one silent frame.
    auto [magicResult, silent] = decode(magic);
    EXPECT_EQ(magicResult, 0);
    EXPECT_EQ(silent.size(), 48u + 320);

    struct Case {
        const char* name;
        Bytes file;
    } failures[] = {
        {"no magic", Bytes(amr.begin() + 6, amr.end())},
        {"short magic", Bytes{'#', '!', 'A', 'M'}},
        {"first frame type 8",
         [&] {
             Bytes b = magic;
             // 0x44 is type 8 shifted left by three plus the quality bit.
             b.insert(b.end(), {0x44, 1, 2, 3, 4, 5});
             return b;
         }()},
        {"first frame type 15",
         [&] {
             Bytes b = magic;
             // 0x7C is type 15 shifted left by three plus the quality bit.
             b.insert(b.end(), {0x7C, 0x7C, 0x7C});
             return b;
         }()},
    };
    for (auto& c : failures) {
        auto [result, out] = decode(c.file);
        EXPECT_EQ(result, 1) << c.name;
        EXPECT_TRUE(out.empty()) << c.name;
    }
    EXPECT_EQ(NBVoiceConverter::amrToWav(tempPath("missing.amr"), tempPath("x.wav")), 1);
}

TEST(NBVoiceConverter, TellsFileTypesByTheirFirstBytes) {
    writeFile(tempPath("a.amr"), Bytes{'#', '!', 'A', 'M', 'R', '\n', 0x3C});
    writeFile(tempPath("a.wav"), wav(tone(10)));
    writeFile(tempPath("a.mp3"), Bytes{'I', 'D', '3', 4, 0});
    writeFile(tempPath("short"), Bytes{'I', 'D'});
    // Each check reads the first bytes: the AMR magic, or "ID3" for MP3. A two-byte file, a WAV
    // file or a missing file gives 0.
    EXPECT_EQ(NBVoiceConverter::isAMRFile(tempPath("a.amr")), 1);
    EXPECT_EQ(NBVoiceConverter::isAMRFile(tempPath("a.wav")), 0);
    EXPECT_EQ(NBVoiceConverter::isMP3File(tempPath("a.mp3")), 1);
    EXPECT_EQ(NBVoiceConverter::isMP3File(tempPath("a.amr")), 0);
    EXPECT_EQ(NBVoiceConverter::isMP3File(tempPath("short")), 0);
    EXPECT_EQ(NBVoiceConverter::isAMRFile(tempPath("missing")), 0);
}

}  // namespace
