#pragma once
// The SDK's built-in AES-256 key: 32 ASCII letters. Everything the SDK keeps enciphered (the
// configuration record, the host-list cache and backups, settings, group rows, chat payloads)
// uses this one value, so what one part writes another can read; records that ship with a build
// are enciphered with it when the build is made.
#include <string_view>

#include "platform/foundation/Value.h"

inline constexpr std::string_view kNBBuiltinKey = "baSnNdRQZBEAVsurnATjOUuSfXyGeyKB";
static_assert(kNBBuiltinKey.size() == 32);

// The built-in key as key bytes for the cipher operations.
inline platform::Bytes nb_builtinKey() {
    // One pointer and the length: clang's address sanitizer may give begin() and end() of this
    // inline constant two different copies of the literal.
    const char* key = kNBBuiltinKey.data();
    return platform::Bytes(key, key + kNBBuiltinKey.size());
}
