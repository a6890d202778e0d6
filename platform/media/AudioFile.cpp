/*
 * Reads and writes 16-bit PCM WAV files byte by byte in little-endian order, and measures how long
 * sounds play. readWav loads the whole file and walks the RIFF chunks up to the data chunk, which
 * must come after a PCM fmt chunk. soundDuration tries readWav first and otherwise decodes the
 * audio packets through the FFmpeg wrappers, counting samples. WavWriter writes a placeholder
 * header when it is created and appends samples; finish() seeks back, rewrites the header with the
 * final sizes, and closes the file.
 */
#include "platform/media/AudioFile.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/foundation/HomeFolder.h"
#include "platform/media/FFmpegSupport.h"

namespace platform::media {
namespace {

// The top byte is widened to uint32_t before it is shifted, so a byte of 0x80 or more does not
// shift into the sign bit of an int.
uint32_t le32(const uint8_t* at) { return at[0] | at[1] << 8 | at[2] << 16 | uint32_t(at[3]) << 24; }
uint16_t le16(const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); }
void putLE(uint8_t* at, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) at[i] = uint8_t(value >> (8 * i));
}

std::optional<double> decodedDuration(const std::string& path) {
    using namespace ffmpeg;
    Input input = openInput(path);
    if (!input) return std::nullopt;
    const Library& av = *library();  // loaded, since the file opened
    int index = -1;
    Codec codec = openDecoder(*input, AVMEDIA_TYPE_AUDIO, &index);
    // Without a positive sample rate, a sample count cannot be turned into seconds.
    if (!codec || codec->sample_rate <= 0) return std::nullopt;
    Packet packet(av.av_packet_alloc());
    Frame frame(av.av_frame_alloc());
    if (!packet || !frame) return std::nullopt;
    uint64_t samples = 0;
    auto receive = [&] {
        while (av.avcodec_receive_frame(codec.get(), frame.get()) == 0) {
            samples += uint64_t(frame->nb_samples);
            av.av_frame_unref(frame.get());
        }
    };
    // At most kMaxPacketsRead packets are read; packets from other streams are released without
    // being decoded.
    for (int read = 0; read < kMaxPacketsRead && av.av_read_frame(input.get(), packet.get()) >= 0; ++read) {
        if (packet->stream_index == index && av.avcodec_send_packet(codec.get(), packet.get()) >= 0) receive();
        av.av_packet_unref(packet.get());
    }
    // A null packet flushes the decoder, so frames it still holds are counted too.
    if (av.avcodec_send_packet(codec.get(), nullptr) >= 0) receive();
    if (samples == 0) return std::nullopt;
    // Example: 88200 samples at 44100 Hz give 2.0 seconds.
    return double(samples) / codec->sample_rate;
}

}  // namespace

std::optional<PcmAudio> readWav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The first 12 bytes hold the RIFF tag, the RIFF size and the WAVE form type.
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(&bytes[8], "WAVE", 4) != 0)
        return std::nullopt;
    PcmAudio audio;
    bool haveFormat = false;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint8_t* header = &bytes[at];
        uint64_t size = le32(header + 4);
        // available cuts short a chunk whose declared size runs past the end of the file.
        size_t body = at + 8, available = std::min<uint64_t>(size, bytes.size() - body);
        if (std::memcmp(header, "fmt ", 4) == 0) {
            // The chunk needs at least 16 bytes, format tag 1 and 16 bits per sample; anything
            // else rejects the whole file.
            if (available < 16 || le16(&bytes[body]) != 1 || le16(&bytes[body + 14]) != 16) return std::nullopt;
            audio.channels = le16(&bytes[body + 2]);
            audio.sampleRate = int(le32(&bytes[body + 4]));
            haveFormat = audio.channels > 0 && audio.sampleRate > 0;
        } else if (std::memcmp(header, "data", 4) == 0) {
            if (!haveFormat) return std::nullopt;
            // An odd trailing byte is dropped: 1001 available bytes give 500 samples.
            audio.samples.resize(available / 2);
            for (size_t i = 0; i < audio.samples.size(); ++i) audio.samples[i] = int16_t(le16(&bytes[body + 2 * i]));
            return audio;
        }
        // Chunk bodies are padded to an even size, so a 7-byte chunk moves the walk 16 bytes on
        // (an 8-byte header, 7 bytes and 1 pad byte).
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

std::optional<double> soundDuration(const std::string& path) {
    // samples is interleaved, so dividing by channels gives frames: 16000 values in 2 channels at
    // 8000 Hz play for 1 second.
    if (auto wav = readWav(path)) return double(wav->samples.size()) / wav->channels / wav->sampleRate;
    return decodedDuration(path);
}

std::unique_ptr<WavWriter> WavWriter::create(const std::string& path, int sampleRate, int channels) {
    FILE* file = openPrivateFile(path, "wb");
    if (!file) return nullptr;
    std::unique_ptr<WavWriter> writer(new WavWriter(file, sampleRate, channels));
    // When the header fails, the writer is destroyed here and its destructor closes the file.
    if (!writer->writeHeader()) return nullptr;
    return writer;
}

WavWriter::~WavWriter() {
    if (file_) std::fclose(file_);
}

bool WavWriter::writeHeader() {
    uint8_t header[44];
    // At creation samples_ is 0, so the sizes are placeholders until finish rewrites them; the
    // data takes 2 bytes per sample.
    uint32_t dataSize = uint32_t(samples_ * 2);
    std::memcpy(header, "RIFF", 4);
    // The RIFF size counts everything after its own 8 bytes: the other 36 header bytes plus the
    // data.
    putLE(header + 4, 36 + dataSize, 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    putLE(header + 16, 16, 4);
    putLE(header + 20, 1, 2);
    putLE(header + 22, uint32_t(channels_), 2);
    putLE(header + 24, uint32_t(sampleRate_), 4);
    // Byte rate and block align follow from 2 bytes per sample in each channel; for example, 8000
    // Hz mono gives 16000 bytes per second.
    putLE(header + 28, uint32_t(sampleRate_ * channels_ * 2), 4);
    putLE(header + 32, uint32_t(channels_ * 2), 2);
    putLE(header + 34, 16, 2);
    std::memcpy(header + 36, "data", 4);
    putLE(header + 40, dataSize, 4);
    return std::fwrite(header, 1, sizeof header, file_) == sizeof header;
}

bool WavWriter::append(const int16_t* samples, size_t count) {
    if (!file_) return false;
    std::vector<uint8_t> bytes(count * 2);
    for (size_t i = 0; i < count; ++i) putLE(&bytes[2 * i], uint16_t(samples[i]), 2);
    // After the first failed write ok_ stays false, yet samples_ keeps counting what was appended.
    ok_ = ok_ && std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
    samples_ += count;
    return ok_;
}

bool WavWriter::finish() {
    if (!file_) return false;
    // A write failure earlier in the file skips the seek and header rewrite.
    ok_ = ok_ && std::fseek(file_, 0, SEEK_SET) == 0 && writeHeader();
    // The file is closed on every path and file_ is cleared, so a later append or finish answers
    // false and the destructor does not close it again.
    ok_ = std::fclose(file_) == 0 && ok_;
    file_ = nullptr;
    return ok_;
}

}  // namespace platform::media
