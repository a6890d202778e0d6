// Voice files for the tests: 8 kHz mono tones as WAV files with any chunk layout, and AMR files
// made of given frames.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace voicetest {

using Bytes = std::vector<uint8_t>;

inline void appendLE(Bytes& out, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) out.push_back(uint8_t(value >> (8 * i)));
}
inline void appendText(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// `count` samples of a 440 Hz tone at the given peak.
inline std::vector<int16_t> tone(size_t count, double peak = 8000) {
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = int16_t(std::lround(peak * std::sin(2 * M_PI * 440 * double(i) / 8000)));
    return samples;
}

inline Bytes chunk(const std::string& id, const Bytes& body) {
    Bytes out;
    appendText(out, id);
    appendLE(out, uint32_t(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2) out.push_back(0);  // pad byte
    return out;
}

// A format chunk body of 16 bytes plus `extra` bytes (an extension size field and its bytes).
inline Bytes formatBody(size_t extra = 0) {
    Bytes body;
    appendLE(body, 1, 2);
    appendLE(body, 1, 2);
    appendLE(body, 8000, 4);
    appendLE(body, 16000, 4);
    appendLE(body, 2, 2);
    appendLE(body, 16, 2);
    if (extra >= 2) appendLE(body, uint32_t(extra - 2), 2);
    body.resize(16 + extra, 0);
    return body;
}

inline Bytes samplesBody(const std::vector<int16_t>& samples) {
    Bytes body;
    for (int16_t s : samples) appendLE(body, uint16_t(s), 2);
    return body;
}

// RIFF header, then the chunks as given.
inline Bytes riff(const std::vector<Bytes>& chunks) {
    Bytes rest;
    appendText(rest, "WAVE");
    for (auto& c : chunks) rest.insert(rest.end(), c.begin(), c.end());
    Bytes out;
    appendText(out, "RIFF");
    appendLE(out, uint32_t(rest.size()), 4);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

inline Bytes wav(const std::vector<int16_t>& samples) {
    return riff({chunk("fmt ", formatBody()), chunk("data", samplesBody(samples))});
}

inline void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string tempPath(const std::string& name) {
    auto dir = std::filesystem::path(std::getenv("BREVANO_HOME") ? std::getenv("BREVANO_HOME") : "/tmp") / "voice";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

}  // namespace voicetest
