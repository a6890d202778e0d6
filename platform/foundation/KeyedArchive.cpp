/*
 * Turns a list of dictionary records into the bytes of an XML property list, and turns those bytes
 * back into the list. Archiving wraps the records, with nulls replaced by marker dictionaries, in
 * a root dictionary that names the archive, its version and the record class. Unarchiving parses
 * the bytes and checks each of those root members before it reads any record, then turns markers
 * back into nulls field by field.
 */
#include "platform/foundation/KeyedArchive.h"

#include "platform/foundation/PropertyList.h"

namespace platform {
namespace {

constexpr const char* kNullKey = "$null";
constexpr const char* kArchiveName = "records";
constexpr int kVersion = 1;

// Only the key is checked. Any one-member dictionary keyed "$null" counts as a marker, whatever
// its value.
bool isNullMarker(const Value& value) {
    return value.is_object() && value.size() == 1 && value.begin().key() == kNullKey;
}

// Nulls become markers, recursively.
Value encodeNulls(const Value& value) {
    if (value.is_null()) return Value{{kNullKey, true}};
    if (!value.is_structured()) return value;
    // Recurses into every element of an array or every value of a dictionary. Scalars have already
    // been returned unchanged above.
    Value copy = value;
    for (auto& element : copy) element = encodeNulls(element);
    return copy;
}

Value decodeNulls(const Value& value) {
    if (isNullMarker(value)) return nullptr;
    if (!value.is_structured()) return value;
    Value copy = value;
    for (auto& element : copy) element = decodeNulls(element);
    return copy;
}

}  // namespace

std::optional<Bytes> archiveRecords(const std::vector<Value>& records, const std::string& className) {
    Value list = Value::array();
    for (const auto& record : records) {
        // A record that is not a dictionary fails the whole archive; it is not skipped.
        if (!record.is_object()) return std::nullopt;
        list.push_back(encodeNulls(record));
    }
    Value root = {
        {"$archive", kArchiveName}, {"$version", kVersion}, {"$class", className}, {"$records", std::move(list)}};
    auto xml = propertyListToXml(root);
    // A value the property list cannot hold makes the conversion fail, and that failure also gives
    // nullopt.
    if (!xml) return std::nullopt;
    return Bytes(xml->begin(), xml->end());
}

std::optional<std::vector<Value>> unarchiveRecords(const Bytes& archive, const std::string& className) {
    auto root = propertyListFromXml(archive);
    if (!root || !root->is_object()) return std::nullopt;
    auto member = [&](const char* key) -> const Value* {
        auto it = root->find(key);
        return it == root->end() ? nullptr : &*it;
    };
    const Value* name = member("$archive");
    const Value* version = member("$version");
    const Value* recordClass = member("$class");
    const Value* list = member("$records");
    // Every root member must exist and hold exactly what archiveRecords writes, so a different
    // version or class name rejects the whole archive.
    if (!name || *name != kArchiveName || !version || *version != kVersion || !recordClass ||
        *recordClass != className || !list || !list->is_array())
        return std::nullopt;
    std::vector<Value> records;
    for (const auto& record : *list) {
        if (!record.is_object()) return std::nullopt;
        Value fields = record;
        // Decoding runs over each field rather than the record itself, so a record shaped like a
        // marker stays a dictionary.
        for (auto& field : fields) field = decodeNulls(field);
        records.push_back(std::move(fields));
    }
    return records;
}

}  // namespace platform
