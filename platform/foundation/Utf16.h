#pragma once
// Lengths, indexes and ranges of UTF-8 texts counted in UTF-16 code units, as the system's texts
// are measured.
//
// Ill-formed UTF-8: each maximal ill-formed subsequence counts as one U+FFFD (one code unit), and
// texts these functions build carry U+FFFD in its place. Indexes and lengths beyond the text are
// clamped to its end; nothing here throws.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The number of UTF-16 code units of the text.
size_t utf16Length(std::string_view utf8);

// The byte offset where the UTF-16 index falls. An index inside a surrogate pair gives the start
// of that character.
size_t utf16IndexToByteOffset(std::string_view utf8, size_t utf16Index);
// The UTF-16 index of the character at the byte offset; an offset inside a multi-byte character
// gives that character's index.
size_t byteOffsetToUtf16Index(std::string_view utf8, size_t byteOffset);

// The characters that lie wholly within the UTF-16 range [location, location + length): a range
// end that cuts a surrogate pair leaves that character out, so no half pair is ever produced.
std::string utf16Substring(std::string_view utf8, size_t location, size_t length);
// The text with the UTF-16 range (clamped to the text) replaced.
std::string utf16Replaced(std::string_view utf8, size_t location, size_t length, std::string_view replacement);
// The longest prefix of at most maxUnits UTF-16 code units that does not split a surrogate pair.
std::string utf16Truncate(std::string_view utf8, size_t maxUnits);

// Whether the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);

std::u16string toUtf16(std::string_view utf8);
// A lone surrogate becomes U+FFFD.
std::string fromUtf16(std::u16string_view utf16);

}  // namespace platform
