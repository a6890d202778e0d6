#pragma once
// Sound files: 16-bit PCM WAV read and written here, every other format (MP3, CAF, ...) decoded
// through the FFmpeg libraries.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::media {

struct PcmAudio {
    int sampleRate = 0;
    int channels = 0;
    std::vector<int16_t> samples;  // interleaved
};

// A 16-bit PCM WAV file: its chunks are walked by their declared sizes (odd sizes padded), the
// samples cut at the end of the file. None for anything else.
std::optional<PcmAudio> readWav(const std::string& path);

// How long a sound file plays, in seconds, from its decoded samples: WAV directly, other formats
// through FFmpeg. None when the file is missing or does not decode.
std::optional<double> soundDuration(const std::string& path);

// Writes a 16-bit PCM WAV file as samples arrive; the header's sizes are set by finish().
class WavWriter {
public:
    // Null when the file cannot be created.
    static std::unique_ptr<WavWriter> create(const std::string& path, int sampleRate, int channels);
    ~WavWriter();
    bool append(const int16_t* samples, size_t count);
    // Writes the sizes and closes the file; false when anything failed to be written.
    bool finish();
    uint64_t sampleCount() const { return samples_; }

private:
    WavWriter(FILE* file, int sampleRate, int channels) : file_(file), sampleRate_(sampleRate), channels_(channels) {}
    bool writeHeader();

    FILE* file_;
    int sampleRate_, channels_;
    uint64_t samples_ = 0;
    bool ok_ = true;
};

}  // namespace platform::media
