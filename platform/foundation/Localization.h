#pragma once
// The application's localisation table: "Localizable.json" in the resources folder, one JSON
// object of key → text.
#include <string>
#include <vector>

namespace platform {

// The table's text for the key. A key that is missing (or whose entry is not a text) gives the
// fallback, or the key itself when the fallback is empty. The table is read on first use; a
// missing or malformed file reads as an empty table.
std::string localizedString(const std::string& key, const std::string& fallback = {});
// The format with each "%@" replaced by the next argument ("%%" is a "%"); a missing argument
// reads as the empty text.
std::string formatText(const std::string& format, const std::vector<std::string>& arguments);

}  // namespace platform
