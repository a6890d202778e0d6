#pragma once
// XML property lists as dynamic values.
//
// Mapping between the property-list types and Value:
//   dictionary -> object (keys in document order), array -> array, string -> string,
//   integer -> signed 64-bit integer, real -> floating point, true/false -> boolean,
//   data -> binary (Value::binary(bytes); read it with get_binary()),
//   date -> an object with the single member "$date": seconds since 1970 UTC as a number
//           (see propertyListDate). The XML form keeps whole seconds only.
// A property list has no null and no unsigned 64-bit integer: writing a value that holds a null,
// an unsigned integer above INT64_MAX, or nesting deeper than kMaxPropertyListDepth fails as a
// whole, so a file never holds part of a value. Integers read beyond the signed 64-bit range
// wrap around as two's complement. Texts are written without the characters XML 1.0 cannot carry
// (control characters but tab, line feed and carriage return; U+FFFE, U+FFFF); NUL is refused.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Date.h"
#include "platform/foundation/Value.h"

namespace platform {

// Deepest nesting of containers accepted when reading or writing.
inline constexpr std::size_t kMaxPropertyListDepth = 256;
// Largest property-list document accepted when reading.
inline constexpr std::size_t kMaxPropertyListBytes = std::size_t(64) << 20;

// Dates inside values.
Value propertyListDate(Date date);
// The date a value holds; nullopt when it is not a date object.
std::optional<Date> propertyListDateValue(const Value& value);

// True when the value can be written as a property list.
bool isPropertyListValue(const Value& value);

// Parses an XML property list; nullopt when the text is not a whole, well-formed property list,
// is nested too deeply or is too large. Never throws.
std::optional<Value> propertyListFromXml(std::string_view xml);
std::optional<Value> propertyListFromXml(const Bytes& xml);
std::optional<Value> readPropertyListFile(const std::string& path);

// The XML property list (UTF-8 text) of a value; nullopt when the value cannot be written.
std::optional<std::string> propertyListToXml(const Value& value);
// Writes the XML property list atomically (aside, then renamed into place). False when the
// value cannot be written or the file cannot; the previous file is then untouched.
bool writePropertyListFile(const Value& value, const std::string& path);

}  // namespace platform
