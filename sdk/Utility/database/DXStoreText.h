#pragma once
// Texts the store's rows are made of: JSON dictionaries, id lists and enciphered name lists.
// Used by the store's own sources only.
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

// The dictionary as JSON text; "" for none, null or an empty dictionary; none when it is no
// dictionary or cannot be written (text that is not UTF-8).
std::optional<std::string> dx_dictionaryText(const std::optional<platform::Value>& dictionary);
// The JSON object the text holds; none for empty text and for anything else.
std::optional<platform::Value> dx_dictionaryFromText(const std::string& text);
// The non-empty ids as one JSON array text, bound as a single value and opened in SQL with
// json_each, so that a list of any length and any content stays a value.
std::string dx_idListValue(const std::vector<std::string>& ids);
// The SQL that stands for the bound id list inside "IN (...)".
inline constexpr const char* kDXIdListSQL = "SELECT value FROM json_each(?)";

// Names joined with ",", and split at "," (an empty text gives one empty name).
std::string dx_joinedWithComma(const std::vector<std::string>& names);
std::vector<std::string> dx_splitAtComma(const std::string& joined);

// Names joined with "," and enciphered; "" for an empty list.
std::string dx_encipheredList(const std::vector<std::string>& names);
// The names of an enciphered list; empty for "" and for text that does not decipher.
std::vector<std::string> dx_decipheredList(const std::string& stored);
// "" for "", else enciphered.
std::string dx_encipheredText(const std::string& text);
// "" for text that does not decipher.
std::string dx_decipheredText(const std::string& stored);
