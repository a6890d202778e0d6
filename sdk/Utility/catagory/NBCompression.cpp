/*
 * Wraps zlib for whole in-memory buffers: a one-call compress, a chunked zlib-format inflate, and
 * raw deflate and inflate in zlib or gzip format. The anonymous helpers deflateWhole and
 * inflateWhole run one z_stream over the full input and grow the output until the stream ends.
 * Each public function returns nullopt on failure, or when the input exceeds half of UINT_MAX. The
 * deflateWhole and inflateWhole paths return empty input unchanged.
 */
#include "sdk/Utility/catagory/NBCompression.h"

#include <spdlog/spdlog.h>
#include <zlib.h>

#include <algorithm>
#include <climits>

namespace {

constexpr size_t kInflateChunk = 128 * 1024;
constexpr size_t kDeflateStep = 16 * 1024;
// Adding 16 to the window bits selects a gzip header and trailer. Adding 32 makes inflate accept
// either a zlib or a gzip header.
constexpr int kZlibWindowBits = 15;
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kAutoDetectWindowBits = 15 + 32;

// zlib counts in 32-bit units; larger inputs are not handled in one stream.
bool fitsZlib(size_t length) { return length <= UINT_MAX / 2; }

// zlib's next_in is not const, but inflate and deflate do not write through it.
Bytef* input(const void* bytes) { return const_cast<Bytef*>(static_cast<const Bytef*>(bytes)); }

// Inflates with synchronous flushing into a buffer that grows by half the input length.
std::optional<platform::Bytes> inflateWhole(const platform::Bytes& data, int windowBits) {
    // Empty input returns empty output, without checking any header.
    if (data.empty()) return data;
    if (!fitsZlib(data.size())) return std::nullopt;
    z_stream stream{};
    stream.next_in = input(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    if (inflateInit2(&stream, windowBits) != Z_OK) return std::nullopt;

    // For example, 1000 input bytes give a step of 500, so output starts at 1500 bytes and grows
    // to 2000, then 2500, and so on.
    const size_t step = std::max<size_t>(data.size() / 2, 1);
    platform::Bytes out(data.size() + step);
    int status = Z_OK;
    while (status == Z_OK) {
        if (stream.total_out >= out.size()) out.resize(out.size() + step);
        stream.next_out = out.data() + stream.total_out;
        // avail_out is a 32-bit count, so one call never claims more than UINT_MAX bytes.
        stream.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - stream.total_out, UINT_MAX));
        status = inflate(&stream, Z_SYNC_FLUSH);
    }
    const size_t produced = stream.total_out;
    // The loop stops on any status but Z_OK. Only Z_STREAM_END counts as success, so truncated
    // input, which ends with Z_BUF_ERROR, yields nullopt.
    if (inflateEnd(&stream) != Z_OK || status != Z_STREAM_END) return std::nullopt;
    out.resize(produced);
    return out;
}

// Deflates with the finishing flush into a buffer that grows in 16 KiB steps.
std::optional<platform::Bytes> deflateWhole(const platform::Bytes& data, int level, int windowBits) {
    if (data.empty()) return data;
    if (!fitsZlib(data.size())) return std::nullopt;
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
    stream.next_in = input(data.data());
    stream.avail_in = static_cast<uInt>(data.size());

    platform::Bytes out;
    int status = Z_OK;
    do {
        // The buffer grows only when full, and each call resumes writing at total_out.
        if (stream.total_out >= out.size()) out.resize(out.size() + kDeflateStep);
        stream.next_out = out.data() + stream.total_out;
        stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
        status = deflate(&stream, Z_FINISH);
    } while (stream.avail_out == 0 && status != Z_STREAM_ERROR);
    const size_t produced = stream.total_out;
    deflateEnd(&stream);
    if (status != Z_STREAM_END) return std::nullopt;
    out.resize(produced);
    return out;
}

}  // namespace

std::optional<platform::Bytes> nb_gz_compressedDataWithBytes(const void* bytes, size_t length) {
    if (!fitsZlib(length)) return std::nullopt;
    // compressBound is zlib's worst-case size, so one compress call suffices. compress writes the
    // zlib format, and empty input still gives a non-empty header and trailer.
    uLongf compressedLength = compressBound(length);
    platform::Bytes out(compressedLength);
    if (compress(out.data(), &compressedLength, static_cast<const Bytef*>(bytes), length) != Z_OK) return std::nullopt;
    out.resize(compressedLength);
    return out;
}

std::optional<platform::Bytes> nb_gz_compressedDataWithData(const platform::Bytes& data) {
    return nb_gz_compressedDataWithBytes(data.data(), data.size());
}

std::optional<platform::Bytes> nb_gz_dataWithCompressedBytes(const void* bytes, size_t length) {
    if (!fitsZlib(length)) return std::nullopt;
    z_stream stream{};
    stream.next_in = input(bytes);
    stream.avail_in = static_cast<uInt>(length);
    // inflateInit uses the default window, so only zlib-format input is accepted here, not gzip.
    if (inflateInit(&stream) != Z_OK) {
        spdlog::error("ret != Z_OK");
        return std::nullopt;
    }

    platform::Bytes out;
    int status = Z_OK;
    do {
        // Each round adds 128 KiB and lets inflate fill exactly the new chunk.
        out.resize(out.size() + kInflateChunk);
        stream.next_out = out.data() + stream.total_out;
        stream.avail_out = static_cast<uInt>(kInflateChunk);
        status = inflate(&stream, Z_NO_FLUSH);
    } while (status == Z_OK && stream.avail_out == 0);
    const size_t produced = stream.total_out;
    inflateEnd(&stream);
    // Errors, including Z_BUF_ERROR from empty input, return nullopt. Empty input here therefore
    // fails, while nb_zlibInflate returns it empty.
    if (status != Z_OK && status != Z_STREAM_END) {
        spdlog::error("inflate: ret != Z_OK {}", status);
        return std::nullopt;
    }
    // Input used up before the end of the stream: the bytes so far are not the whole data.
    if (status != Z_STREAM_END) {
        spdlog::error("inflate: compressed stream cut short");
        return std::nullopt;
    }
    out.resize(produced);
    return out;
}

std::optional<platform::Bytes> nb_gz_dataWithCompressedData(const platform::Bytes& data) {
    return nb_gz_dataWithCompressedBytes(data.data(), data.size());
}

std::optional<platform::Bytes> nb_zlibDeflate(const platform::Bytes& data) {
    // Level 9 trades speed for the smallest zlib-format output.
    return deflateWhole(data, 9, kZlibWindowBits);
}

std::optional<platform::Bytes> nb_zlibInflate(const platform::Bytes& data) {
    return inflateWhole(data, kZlibWindowBits);
}

std::optional<platform::Bytes> nb_gzipDeflate(const platform::Bytes& data) {
    return deflateWhole(data, Z_DEFAULT_COMPRESSION, kGzipWindowBits);
}

std::optional<platform::Bytes> nb_gzipInflate(const platform::Bytes& data) {
    // The auto-detect window lets this inflate gzip and zlib-format data alike.
    return inflateWhole(data, kAutoDetectWindowBits);
}
