/*
 * Supplies microphone samples from a replaceable process-wide SampleSource. The default source
 * comes from BREVANO_MICROPHONE: a matching WAV file when the variable names one, silence
 * otherwise. setSource swaps in another source, and a null restores that default. Sources fill the
 * caller's buffer with count samples; the tone and file sources keep a position that moves forward
 * with each read.
 */
#include "platform/media/AudioInput.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "platform/foundation/Logging.h"
#include "platform/media/AudioFile.h"

namespace platform::media {
namespace {

// Guards currentSource for setSource and source; the first call builds the default source while
// this lock is held.
std::mutex sourceMutex;

std::shared_ptr<SampleSource> deviceInput() {
    const char* path = std::getenv("BREVANO_MICROPHONE");
    if (!path || !*path) return std::make_shared<SilenceSource>();
    if (auto file = WavFileSource::open(path)) return file;
    logWarning("BREVANO_MICROPHONE: %s is no 8000 Hz mono 16-bit WAV file; the microphone stays silent", path);
    return std::make_shared<SilenceSource>();
}

std::shared_ptr<SampleSource>& currentSource() {
    static std::shared_ptr<SampleSource> source = deviceInput();
    return source;
}

}  // namespace

bool SilenceSource::read(int16_t* samples, size_t count) {
    std::fill_n(samples, count, int16_t(0));
    return true;
}

ToneSource::ToneSource(double frequency, double dbfs)
    : step_(2 * M_PI * frequency / kInputSampleRate), peak_(32768.0 * std::pow(10.0, dbfs / 20)) {}

bool ToneSource::read(int16_t* samples, size_t count) {
    for (size_t i = 0; i < count; ++i, ++position_) {
        double value = std::round(peak_ * std::sin(step_ * double(position_)));
        // Clamping keeps a 0 dBFS peak of 32768 within int16_t.
        samples[i] = int16_t(std::clamp(value, -32768.0, 32767.0));
    }
    return true;
}

std::shared_ptr<WavFileSource> WavFileSource::open(const std::string& path) {
    auto audio = readWav(path);
    // Only files at kInputSampleRate with one channel are accepted.
    if (!audio || audio->sampleRate != kInputSampleRate || audio->channels != 1) return nullptr;
    return std::shared_ptr<WavFileSource>(new WavFileSource(std::move(audio->samples)));
}

bool WavFileSource::read(int16_t* samples, size_t count) {
    // Once the file's samples run out, the rest of each buffer is filled with zeros and read still
    // answers true.
    size_t available = std::min(count, samples_.size() - position_);
    std::copy_n(samples_.begin() + long(position_), available, samples);
    std::fill_n(samples + available, count - available, int16_t(0));
    position_ += available;
    return true;
}

void AudioInput::setSource(std::shared_ptr<SampleSource> source) {
    std::lock_guard lock(sourceMutex);
    // A null source builds the default again, reading the environment variable and the file anew.
    currentSource() = source ? std::move(source) : deviceInput();
}

std::shared_ptr<SampleSource> AudioInput::source() {
    std::lock_guard lock(sourceMutex);
    // The caller gets its own shared pointer, so a later setSource does not destroy a source that
    // is still in use.
    return currentSource();
}

}  // namespace platform::media
