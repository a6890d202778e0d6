#pragma once
// Keyed archives: a list of records of one class, each a dictionary of its fields, kept as bytes
// (for example in the user defaults).
//
// The bytes are an XML property list:
//   { "$archive": "records", "$version": 1, "$class": <class name>, "$records": [ {fields}, ... ] }
// Field values are property-list values (see PropertyList.h); a null field, which a property list
// cannot hold, is stored as {"$null": true} and read back as null.
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace platform {

// nullopt when a record is not a dictionary or holds a value that cannot be archived.
std::optional<Bytes> archiveRecords(const std::vector<Value>& records, const std::string& className);

// The records in archived order; nullopt when the bytes are not such an archive or hold records
// of another class.
std::optional<std::vector<Value>> unarchiveRecords(const Bytes& archive, const std::string& className);

}  // namespace platform
