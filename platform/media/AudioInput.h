#pragma once
// The device's microphone as a process-wide sample source: 8000 Hz, 16-bit, mono. There is no
// microphone here: the input says the WAV file that BREVANO_MICROPHONE names (8000 Hz mono 16-bit)
// from its start at every recording, else silence, unless a test installs a tone, a WAV file or a
// failing source. A recorder pulls from it the samples its elapsed platform-clock time is worth.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::media {

inline constexpr int kInputSampleRate = 8000;

class SampleSource {
public:
    virtual ~SampleSource() = default;
    // Fills `count` samples; false when the device failed (the recording then reports an encode
    // error).
    virtual bool read(int16_t* samples, size_t count) = 0;
    // A recording starts taking samples.
    virtual void recordingStarted() {}
};

class SilenceSource : public SampleSource {
public:
    bool read(int16_t* samples, size_t count) override;
};

// A sine tone whose peak lies `dbfs` decibels below full scale (0: full scale, -20: a tenth).
class ToneSource : public SampleSource {
public:
    ToneSource(double frequency, double dbfs);
    bool read(int16_t* samples, size_t count) override;

private:
    double step_, peak_;
    uint64_t position_ = 0;
};

// The samples of an 8000 Hz mono 16-bit WAV file, then silence; every recording hears it from
// its start.
class WavFileSource : public SampleSource {
public:
    // Null when the file is not such a WAV file.
    static std::shared_ptr<WavFileSource> open(const std::string& path);
    bool read(int16_t* samples, size_t count) override;
    void recordingStarted() override { position_ = 0; }

private:
    explicit WavFileSource(std::vector<int16_t> samples) : samples_(std::move(samples)) {}
    std::vector<int16_t> samples_;
    size_t position_ = 0;
};

class FailingSource : public SampleSource {
public:
    bool read(int16_t*, size_t) override { return false; }
};

class AudioInput {
public:
    // Null puts the device's own input back (BREVANO_MICROPHONE's file, else silence).
    static void setSource(std::shared_ptr<SampleSource> source);
    static std::shared_ptr<SampleSource> source();
};

}  // namespace platform::media
