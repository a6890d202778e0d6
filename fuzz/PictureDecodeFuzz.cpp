// Feeds arbitrary bytes to the picture decoders as a peer's or a server's picture: the header
// reader and the decode to fit (the first byte chooses the fit), and the whole decode of a picture
// whose header claims little. None may crash, read outside its buffers or answer a picture of
// another size than the fit gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/media/Picture.h"

using platform::media::Picture;
using platform::media::PictureFit;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int side = 1 + data[0] % 64;
    const platform::Bytes bytes(data + 1, data + size);
    const auto header = Picture::headerSize(bytes);
    const auto fitted = Picture::decodeToFit(bytes, PictureFit{side, side, 1 << 16});
    if (fitted && (!header || fitted->width() > side || fitted->height() > side)) abort();
    if (header && header->width * header->height <= 1 << 16) {
        const auto whole = Picture::decode(bytes);
        if (whole && (whole->width() != int(header->width) || whole->height() != int(header->height))) abort();
    }
    return 0;
}
