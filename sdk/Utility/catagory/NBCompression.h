#pragma once
// Deflate compression and decompression in the zlib (RFC 1950) and gzip (RFC 1952) framings.
// Every failure gives none; nothing throws.
#include <cstddef>
#include <optional>

#include "platform/foundation/Value.h"

// zlib framing at the default level.
std::optional<platform::Bytes> nb_gz_compressedDataWithBytes(const void* bytes, size_t length);
std::optional<platform::Bytes> nb_gz_compressedDataWithData(const platform::Bytes& data);
// Inflates a zlib-framed stream; none (and a log line) for a damaged or truncated stream.
std::optional<platform::Bytes> nb_gz_dataWithCompressedBytes(const void* bytes, size_t length);
std::optional<platform::Bytes> nb_gz_dataWithCompressedData(const platform::Bytes& data);

// An empty input is returned unchanged by all four.
std::optional<platform::Bytes> nb_zlibDeflate(const platform::Bytes& data);  // zlib framing, level 9
std::optional<platform::Bytes> nb_zlibInflate(const platform::Bytes& data);  // zlib framing
std::optional<platform::Bytes> nb_gzipDeflate(const platform::Bytes& data);  // gzip framing, default level
std::optional<platform::Bytes> nb_gzipInflate(const platform::Bytes& data);  // gzip or zlib framing
