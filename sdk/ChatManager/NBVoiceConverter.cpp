#include "sdk/ChatManager/NBVoiceConverter.h"

extern "C" {
#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>
}

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/foundation/HomeFolder.h"

namespace {

constexpr char kAMRMagic[] = "#!AMR\n";
constexpr size_t kAMRMagicSize = 6;
constexpr int kSamples = NBVoiceConverter::kSamplesPerFrame;
constexpr size_t kFrameBytes = kSamples * 2;
// Frame lengths with their header byte, by frame type 0..7 (4.75 to 12.2 kbit/s).
constexpr std::array<size_t, 8> kFrameSizes = {13, 14, 16, 18, 20, 21, 27, 32};

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Files are read and written in large blocks: a minute of voice is a thousand frames. A file
// written is private.
File openFile(const std::string& path, const char* mode) {
    File file(mode[0] == 'w' ? platform::openPrivateFile(path, mode) : std::fopen(path.c_str(), mode));
    if (file) std::setvbuf(file.get(), nullptr, _IOFBF, 64 * 1024);
    return file;
}

bool startsWith(const std::string& path, const char* prefix, size_t size) {
    File file = openFile(path, "rb");
    if (!file) return false;
    char head[8] = {};
    return std::fread(head, 1, size, file.get()) == size && std::memcmp(head, prefix, size) == 0;
}

void putLE32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(value >> (8 * i));
}
void putLE16(uint8_t* at, uint16_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}
uint32_t getLE32(const uint8_t* at) { return at[0] | at[1] << 8 | at[2] << 16 | uint32_t(at[3]) << 24; }

// The 48-byte header of the decoder's WAV files: a 20-byte format chunk, then "data".
bool writeWavHeader(FILE* file, uint64_t frames) {
    uint8_t header[NBVoiceConverter::kWavHeaderSize] = {};
    uint32_t dataSize = uint32_t(frames * kFrameBytes);
    std::memcpy(header, "RIFF", 4);
    putLE32(header + 4, dataSize + 40);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    putLE32(header + 16, 20);
    putLE16(header + 20, 1);      // PCM
    putLE16(header + 22, 1);      // mono
    putLE32(header + 24, 8000);   // samples per second
    putLE32(header + 28, 16000);  // bytes per second
    putLE16(header + 32, 2);      // block align
    putLE16(header + 34, 16);     // bits per sample
    std::memcpy(header + 40, "data", 4);
    putLE32(header + 44, dataSize);
    return std::fwrite(header, 1, sizeof header, file) == sizeof header;
}

// Leaves the file at the first sample of its "data" chunk. Every other chunk, the format chunk
// included, is skipped by its declared size and the pad byte of an odd size.
bool seekToWavData(FILE* file) {
    uint8_t riff[12];
    if (std::fread(riff, 1, sizeof riff, file) != sizeof riff) return false;
    for (;;) {
        uint8_t chunk[8];
        if (std::fread(chunk, 1, sizeof chunk, file) != sizeof chunk) return false;
        if (std::memcmp(chunk, "data", 4) == 0) return true;
        uint64_t size = getLE32(chunk + 4);
        if (std::fseek(file, long(size + (size & 1)), SEEK_CUR) != 0) return false;
    }
}

// Samples as the file holds them: little-endian.
void toHostOrder(int16_t* samples, size_t count) {
    if constexpr (std::endian::native == std::endian::big)
        for (size_t i = 0; i < count; ++i) samples[i] = int16_t(__builtin_bswap16(uint16_t(samples[i])));
}

struct EncoderReleaser {
    void operator()(void* state) const { Encoder_Interface_exit(state); }
};
struct DecoderReleaser {
    void operator()(void* state) const { Decoder_Interface_exit(state); }
};

}  // namespace

int NBVoiceConverter::isAMRFile(const std::string& path) { return startsWith(path, kAMRMagic, kAMRMagicSize); }

int NBVoiceConverter::isMP3File(const std::string& path) { return startsWith(path, "ID3", 3); }

int NBVoiceConverter::amrToWav(const std::string& amrPath, const std::string& wavSavePath) {
    return decodeAMRFileToWAVEFile(amrPath, wavSavePath) > 0 ? 0 : 1;
}

int NBVoiceConverter::wavToAmr(const std::string& wavPath, const std::string& amrSavePath) {
    return encodeWAVEFileToAMRFile(wavPath, amrSavePath) > 0 ? 0 : 1;
}

uint64_t NBVoiceConverter::encodeWAVEFileToAMRFile(const std::string& wavPath, const std::string& amrPath) {
    File wav = openFile(wavPath, "rb");
    if (!wav) return 0;
    File amr = openFile(amrPath, "wb");
    if (!amr) return 0;
    uint64_t frames = 0;
    if (std::fwrite(kAMRMagic, 1, kAMRMagicSize, amr.get()) == kAMRMagicSize && seekToWavData(wav.get())) {
        std::unique_ptr<void, EncoderReleaser> encoder(Encoder_Interface_init(0));
        int16_t samples[kSamples];
        unsigned char frame[64];
        while (encoder && fread_unlocked(samples, sizeof(int16_t), kSamples, wav.get()) == size_t(kSamples)) {
            toHostOrder(samples, kSamples);
            int length = Encoder_Interface_Encode(encoder.get(), MR122, samples, frame, 0);
            if (length <= 0 || fwrite_unlocked(frame, 1, size_t(length), amr.get()) != size_t(length)) break;
            ++frames;
        }
    }
    if (std::fclose(amr.release()) != 0) frames = 0;
    if (frames == 0) std::remove(amrPath.c_str());
    return frames;
}

uint64_t NBVoiceConverter::decodeAMRFileToWAVEFile(const std::string& amrPath, const std::string& wavPath) {
    File amr = openFile(amrPath, "rb");
    if (!amr) return 0;
    char magic[kAMRMagicSize];
    if (std::fread(magic, 1, kAMRMagicSize, amr.get()) != kAMRMagicSize ||
        std::memcmp(magic, kAMRMagic, kAMRMagicSize) != 0)
        return 0;

    // The first frame's header byte fixes the length of every frame; a file that ends right after
    // the magic decodes one silent frame. Types above 7 carry no speech and have no length here.
    unsigned char frame[32] = {};
    int first = getc_unlocked(amr.get());
    const unsigned char h0 = first == EOF ? 0 : (unsigned char)first;
    const unsigned type = (h0 >> 3) & 0x0F;
    if (type >= kFrameSizes.size()) return 0;
    const size_t frameSize = kFrameSizes[type];
    frame[0] = h0;
    if (first != EOF) (void)fread_unlocked(frame + 1, 1, frameSize - 1, amr.get());

    File wav = openFile(wavPath, "wb");
    if (!wav || !writeWavHeader(wav.get(), 0)) return 0;
    std::unique_ptr<void, DecoderReleaser> decoder(Decoder_Interface_init());
    if (!decoder) return 0;
    int16_t samples[kSamples];
    uint64_t frames = 0;
    for (;;) {
        Decoder_Interface_Decode(decoder.get(), frame, samples, 0);
        toHostOrder(samples, kSamples);
        if (fwrite_unlocked(samples, sizeof(int16_t), kSamples, wav.get()) != size_t(kSamples)) break;
        ++frames;
        // The next frame starts at the next byte equal to the first header byte.
        int next;
        while ((next = getc_unlocked(amr.get())) != EOF && next != h0) {
        }
        if (next == EOF || fread_unlocked(frame + 1, 1, frameSize - 1, amr.get()) != frameSize - 1) break;
    }
    bool written = std::fseek(wav.get(), 0, SEEK_SET) == 0 && writeWavHeader(wav.get(), frames);
    if (std::fclose(wav.release()) != 0 || !written) frames = 0;
    if (frames == 0) std::remove(wavPath.c_str());
    return frames;
}
