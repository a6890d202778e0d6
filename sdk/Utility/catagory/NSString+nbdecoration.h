#pragma once
// Text trimming, splitting, searching and decoding. Indexes count UTF-16 code units.
#include <cstdint>
#include <string>
#include <vector>

// The text without the leading run of white space (the first match of "^\s*").
std::string nb_trimLeft(const std::string& text);
// The text without the trailing run of white space (the first match of "\s*$").
std::string nb_trimRight(const std::string& text);
std::string nb_trim(const std::string& text);

// Without leading and trailing blanks and line breaks.
std::string nb_stringByStrippingWhitespace(const std::string& text);
// Nothing but blanks and line breaks (or nothing at all).
bool nb_isBlank(const std::string& text);
// The other text occurs in the text (exact, case-sensitive); never for an empty other text.
bool nb_contains(const std::string& text, const std::string& other);

// The pieces between separators: an empty text gives no piece, a text ending in the separator
// gives an empty last piece. Only separators from 0 to 127 ever match.
std::vector<std::string> nb_splitOnChar(const std::string& text, char separator);
// The pieces between occurrences of the delimiter (one piece, the text, for an empty delimiter).
std::vector<std::string> nb_splitByDelimeter(const std::string& text, const std::string& delimiter);
// The text with its %XX escapes decoded; a '%' that starts none stays as it is.
std::string nb_percentDecoded(const std::string& text);
// The characters from `from` up to, not including, `to`. Indexes are clamped to the text; a range
// in the wrong order gives the empty text.
std::string nb_substringFrom(const std::string& text, int64_t from, int64_t to);
