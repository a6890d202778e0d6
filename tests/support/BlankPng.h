#pragma once
// A picture that is small on the wire and huge decoded, for the tests of the picture size limits.
#include <zlib.h>

#include <cstdint>
#include <vector>

namespace testsupport {

// A valid PNG of width x height black pixels, one bit of grey each, deflated one row at a time: 64
// megapixels take about 8 KB here and 256 MB once decoded to four bytes a pixel.
inline std::vector<uint8_t> blankPng(uint32_t width, uint32_t height) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto be32 = [](std::vector<uint8_t>& out, uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
    };
    auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
        be32(png, uint32_t(data.size()));
        const size_t start = png.size();
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), data.begin(), data.end());
        be32(png, uint32_t(crc32(0, png.data() + start, uInt(png.size() - start))));
    };
    std::vector<uint8_t> header;
    be32(header, width);
    be32(header, height);
    header.insert(header.end(), {1, 0, 0, 0, 0});  // one bit, grey, deflate, no filter, no interlace
    chunk("IHDR", header);

    // Each row is its filter byte (none) and its bits, all zero.
    std::vector<uint8_t> row(1 + (size_t(width) + 7) / 8, 0), deflated, out(64 * 1024);
    z_stream stream{};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    for (uint32_t y = 0; y <= height; ++y) {
        const bool last = y == height;
        stream.next_in = last ? nullptr : row.data();
        stream.avail_in = last ? 0 : uInt(row.size());
        do {
            stream.next_out = out.data();
            stream.avail_out = uInt(out.size());
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            deflated.insert(deflated.end(), out.begin(), out.end() - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    chunk("IDAT", deflated);
    chunk("IEND", {});
    return png;
}

}  // namespace testsupport
