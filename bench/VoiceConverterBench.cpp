// One minute of voice through the WAV/AMR converter, each direction beside a bare codec loop over
// the same samples (or frames) in memory, so the converter's file handling shows as the ratio.
// The "x_realtime" counter is how many times faster than real time a run goes.
#include <benchmark/benchmark.h>

extern "C" {
#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>
}

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "sdk/ChatManager/NBVoiceConverter.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSeconds = 60;
// At 50 frames a second (20 ms each), the 60 s minute comes to 3000 frames.
constexpr int kFrames = kSeconds * 50;
constexpr int kSamples = NBVoiceConverter::kSamplesPerFrame;

// A voice-like signal: two tones under a slow swell, with a little noise.
std::vector<int16_t> minuteOfVoice() {
    std::vector<int16_t> samples(size_t(kFrames) * kSamples);
    // A fixed seed makes every run encode the same samples.
    std::srand(7);
    for (size_t i = 0; i < samples.size(); ++i) {
        // Time in seconds at 8000 samples a second.
        double t = double(i) / 8000;
        double swell = 0.5 + 0.5 * std::sin(2 * M_PI * 1.5 * t);
        // The swell is at most 1 and the tones add up to at most 9000, and the noise lies in
        // [-300, 299], so the value stays within int16 range and the cast below never wraps.
        double value = swell * (6000 * std::sin(2 * M_PI * 220 * t) + 3000 * std::sin(2 * M_PI * 1250 * t)) +
                       (std::rand() % 600 - 300);
        samples[i] = int16_t(value);
    }
    return samples;
}

// Built once per process: the temporary folder, a WAV file of the minute, its AMR form written by
// the converter, and the same minute encoded frame by frame in memory for the bare decoder.
struct Files {
    std::string folder, wav, amr, decoded, encoded;
    std::vector<int16_t> samples = minuteOfVoice();
    std::vector<std::vector<unsigned char>> frames;  // the minute encoded, frame by frame

    Files() {
        std::string tmpl = (fs::temp_directory_path() / "voice-bench-XXXXXX").string();
        folder = mkdtemp(tmpl.data());
        wav = folder + "/minute.wav";
        amr = folder + "/minute.amr";
        decoded = folder + "/decoded.wav";
        encoded = folder + "/encoded.amr";
        std::ofstream out(wav, std::ios::binary);
        // Writes the low n bytes of v least significant first, the byte order WAV header fields
        // use.
        auto le = [&](uint32_t v, int n) {
            for (int i = 0; i < n; ++i) out.put(char(v >> (8 * i)));
        };
        // 16-bit mono takes 2 bytes per sample.
        uint32_t dataSize = uint32_t(samples.size() * 2);
        // The RIFF size is 36 + dataSize: "WAVE" (4), the fmt chunk with its header (24) and the
        // data chunk header (8). The fmt fields are 16 bytes long, format 1 (PCM) and 1 channel.
        out.write("RIFF", 4), le(36 + dataSize, 4), out.write("WAVEfmt ", 8), le(16, 4), le(1, 2), le(1, 2);
        // 8000 Hz, byte rate 16000 (8000 × 2), block align 2, 16 bits a sample.
        le(8000, 4), le(16000, 4), le(2, 2), le(16, 2), out.write("data", 4), le(dataSize, 4);
        out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(dataSize));
        out.close();
        // This AMR file is the input of the AMR-to-WAV converter run.
        NBVoiceConverter::wavToAmr(wav, amr);
        void* encoder = Encoder_Interface_init(0);
        // A 12.2 kbit/s frame with its header takes 32 bytes, well inside 64.
        unsigned char frame[64];
        for (int f = 0; f < kFrames; ++f) {
            int length = Encoder_Interface_Encode(encoder, MR122, samples.data() + f * kSamples, frame, 0);
            frames.emplace_back(frame, frame + length);
        }
        Encoder_Interface_exit(encoder);
    }
    ~Files() { fs::remove_all(folder); }
};

// The function-local static builds the fixture on first use, outside every timed loop. Its
// destructor removes the folder at exit.
Files& files() {
    static Files instance;
    return instance;
}

void realTime(benchmark::State& state) {
    // An iteration-invariant rate is multiplied by the iteration count and divided by the elapsed
    // time. For example, 60 s of voice per iteration at 0.5 s per iteration reads 120.
    state.counters["x_realtime"] = benchmark::Counter(double(kSeconds), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_WavToAmr_Converter(benchmark::State& state) {
    auto& f = files();
    for (auto _ : state) benchmark::DoNotOptimize(NBVoiceConverter::wavToAmr(f.wav, f.encoded));
    realTime(state);
}

void BM_WavToAmr_BareEncoder(benchmark::State& state) {
    auto& f = files();
    // 32 bytes per 12.2 kbit/s frame hold the whole minute; `at` moves on by each frame's actual
    // length.
    std::vector<unsigned char> out(size_t(kFrames) * 32);
    for (auto _ : state) {
        // A fresh encoder each iteration, so every run starts from the same state and its setup
        // counts in the time.
        void* encoder = Encoder_Interface_init(0);
        size_t at = 0;
        for (int i = 0; i < kFrames; ++i)
            at += size_t(Encoder_Interface_Encode(encoder, MR122, f.samples.data() + i * kSamples, &out[at], 0));
        Encoder_Interface_exit(encoder);
        benchmark::DoNotOptimize(at);
    }
    realTime(state);
}

void BM_AmrToWav_Converter(benchmark::State& state) {
    auto& f = files();
    for (auto _ : state) benchmark::DoNotOptimize(NBVoiceConverter::amrToWav(f.amr, f.decoded));
    realTime(state);
}

void BM_AmrToWav_BareDecoder(benchmark::State& state) {
    auto& f = files();
    std::vector<int16_t> out(size_t(kFrames) * kSamples);
    for (auto _ : state) {
        void* decoder = Decoder_Interface_init();
        // The frames come from memory, so this loop does no file reading or writing at all.
        for (int i = 0; i < kFrames; ++i) Decoder_Interface_Decode(decoder, f.frames[i].data(), &out[i * kSamples], 0);
        Decoder_Interface_exit(decoder);
        benchmark::DoNotOptimize(out.data());
    }
    realTime(state);
}

BENCHMARK(BM_WavToAmr_Converter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WavToAmr_BareEncoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AmrToWav_Converter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AmrToWav_BareDecoder)->Unit(benchmark::kMillisecond);

}  // namespace
