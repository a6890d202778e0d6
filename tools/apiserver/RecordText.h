#pragma once
// Small readers of the store's records, whose fields are texts as the fixtures write them.
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace apiserver {

// What the fixtures call the server; records keep it, replies carry the running server's address.
inline constexpr const char* kFixtureBase = "http://127.0.0.1:8680/";

// A field as text: a number is written out, anything else that is no text reads "".
std::string text(const platform::Value& record, const char* key);
// A whole decimal number, or 0.
int64_t number(const std::string& value);
// The local time as the records write dates: "2015-06-01 08:15:00".
std::string now();
// The non-empty pieces between any of the separators.
std::vector<std::string> split(const std::string& list, const std::string& separators);

}  // namespace apiserver
