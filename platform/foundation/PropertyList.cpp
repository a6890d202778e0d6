/*
 * Converts between XML property lists and Value through libplist trees. Reading checks the raw
 * text's size and element nesting, lets libplist parse it, then walks the tree into a Value with
 * toValue. Writing builds a tree with toPlist and has libplist print it. Both walks count
 * container depth and give up as a whole on anything they cannot map, so callers get either a
 * complete result or nullopt. Dates travel inside Values as single-member "$date" objects holding
 * seconds since 1970, shifted to and from the 2001 reference that libplist uses.
 */
#include "platform/foundation/PropertyList.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

#include "platform/foundation/HomeFolder.h"

namespace platform {
namespace {

constexpr const char* kDateKey = "$date";
// Property-list dates count from 2001-01-01 UTC.
constexpr double kReferenceDateOffset = 978307200;

// Deleter for PlistPtr; items handed to a container with release() are freed along with that
// container.
struct PlistFree {
    void operator()(void* node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// The document's element nesting stays within the limit. Run before parsing: the parser itself
// copes with any depth, but freeing and converting its tree recurse once per level.
bool nestingWithin(std::string_view xml, std::size_t limit) {
    std::size_t depth = 0;
    std::size_t at = 0;
    auto skipPast = [&](std::string_view terminator) {
        std::size_t end = xml.find(terminator, at);
        at = end == std::string_view::npos ? xml.size() : end + terminator.size();
    };
    // Scans tag by tag. Comments, CDATA, processing instructions and declarations are skipped
    // whole, so a '<' inside them is not counted.
    while ((at = xml.find('<', at)) != std::string_view::npos) {
        std::string_view rest = xml.substr(at);
        if (rest.starts_with("<!--")) {
            skipPast("-->");
        } else if (rest.starts_with("<![CDATA[")) {
            skipPast("]]>");
        } else if (rest.starts_with("<?") || rest.starts_with("<!")) {
            skipPast(">");
        } else if (rest.starts_with("</")) {
            // A stray closing tag never takes the depth below zero.
            if (depth > 0) --depth;
            skipPast(">");
        } else {
            std::size_t end = xml.find('>', at);
            if (end == std::string_view::npos) return true;  // unterminated: the parser rejects it
            // A tag ending in "/>" opens and closes at once and does not deepen. With limit 2, for
            // example, <plist><dict><array> reaches depth 3 and fails.
            if (xml[end - 1] != '/' && ++depth > limit) return false;
            at = end + 1;
        }
    }
    return true;
}

// Converts one node, recursing into containers with depth + 1; any child that fails makes the
// whole result nullopt.
std::optional<Value> toValue(plist_t node, std::size_t depth) {
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t flag = 0;
            plist_get_bool_val(node, &flag);
            return Value(flag != 0);
        }
        case PLIST_UINT: {
            uint64_t number = 0;
            plist_get_uint_val(node, &number);
            return Value(static_cast<int64_t>(number));  // negative values are stored as two's complement
        }
        case PLIST_REAL: {
            double number = 0;
            plist_get_real_val(node, &number);
            return Value(number);
        }
        case PLIST_STRING: {
            uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            // A null text pointer reads as an empty string.
            return Value(text ? std::string(text, length) : std::string());
        }
        case PLIST_DATA: {
            uint64_t length = 0;
            const char* bytes = plist_get_data_ptr(node, &length);
            const auto* begin = reinterpret_cast<const uint8_t*>(bytes);
            return Value::binary(bytes ? Bytes(begin, begin + length) : Bytes());
        }
        case PLIST_DATE: {
            int32_t seconds = 0, microseconds = 0;
            plist_get_date_val(node, &seconds, &microseconds);
            // The 2001-based seconds are shifted to 1970: 0 seconds and 500000 microseconds give
            // 978307200.5.
            return propertyListDate(Date{kReferenceDateOffset + seconds + microseconds / 1e6});
        }
        case PLIST_ARRAY: {
            // Containers are accepted at depths 0 through 255, so at most 256 levels of nesting.
            if (depth >= kMaxPropertyListDepth) return std::nullopt;
            Value array = Value::array();
            uint32_t count = plist_array_get_size(node);
            for (uint32_t i = 0; i < count; ++i) {
                auto item = toValue(plist_array_get_item(node, i), depth + 1);
                if (!item) return std::nullopt;
                array.push_back(std::move(*item));
            }
            return array;
        }
        case PLIST_DICT: {
            if (depth >= kMaxPropertyListDepth) return std::nullopt;
            Value object = Value::object();
            plist_dict_iter iter = nullptr;
            plist_dict_new_iter(node, &iter);
            // If the iterator cannot be made, the result is nullopt rather than an empty object.
            bool ok = iter != nullptr;
            while (ok) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, iter, &key, &item);
                // A null item marks the end of the dictionary; the key is still freed.
                if (!item) {
                    std::free(key);
                    break;
                }
                auto converted = toValue(item, depth + 1);
                if (converted && key)
                    object[key] = std::move(*converted);
                else
                    ok = false;
                std::free(key);
            }
            std::free(iter);
            if (!ok) return std::nullopt;
            return object;
        }
        default:  // keys out of place, keyed-archive uids
            return std::nullopt;
    }
}

// Only an object with exactly one member, a numeric "$date", counts; {"$date": 1, "x": 2} stays a
// plain dictionary.
bool isDateObject(const Value& value) {
    return value.is_object() && value.size() == 1 && value.begin().key() == kDateKey &&
           value.begin().value().is_number();
}

// Texts with an embedded NUL are refused because they reach libplist through c_str() and would be
// cut short.
bool plainText(const std::string& text) { return text.find('\0') == std::string::npos; }

// XML 1.0 cannot carry control characters other than tab, line feed and carriage return, nor
// U+FFFE and U+FFFF: they are left out of the text written, so that any XML reader reads the file.
std::string xml10Text(const std::string& text) {
    auto controlAt = [&](size_t i) {
        auto c = static_cast<unsigned char>(text[i]);
        return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
    };
    auto nonCharacterAt = [&](size_t i) {  // U+FFFE and U+FFFF: EF BF BE, EF BF BF
        // compare only matches when both lead bytes exist; the size check then guards the third
        // byte.
        return text.compare(i, 2, "\xEF\xBF") == 0 && i + 2 < text.size() &&
               (text[i + 2] == '\xBE' || text[i + 2] == '\xBF');
    };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (controlAt(i)) continue;
        if (nonCharacterAt(i)) {
            // Skips the other two bytes of the three-byte sequence; the loop's ++i passes the
            // first.
            i += 2;
            continue;
        }
        out += text[i];
    }
    return out;
}

// Builds the libplist tree of a value; null when the value cannot be represented.
PlistPtr toPlist(const Value& value, std::size_t depth) {
    using Type = Value::value_t;
    switch (value.type()) {
        case Type::boolean:
            return PlistPtr(plist_new_bool(value.get<bool>() ? 1 : 0));
        case Type::number_integer:
            // Negative integers are stored as their two's-complement bit pattern, which toValue
            // casts back, so -1 round-trips.
            return PlistPtr(plist_new_uint(static_cast<uint64_t>(value.get<int64_t>())));
        case Type::number_unsigned: {
            uint64_t number = value.get<uint64_t>();
            // Above INT64_MAX the value would read back as negative, so it is refused.
            if (number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return nullptr;
            return PlistPtr(plist_new_uint(number));
        }
        case Type::number_float:
            return PlistPtr(plist_new_real(value.get<double>()));
        case Type::string: {
            const auto& text = value.get_ref<const std::string&>();
            if (!plainText(text)) return nullptr;
            return PlistPtr(plist_new_string(xml10Text(text).c_str()));
        }
        case Type::binary: {
            const auto& bytes = value.get_binary();
            return PlistPtr(plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        }
        case Type::array: {
            if (depth >= kMaxPropertyListDepth) return nullptr;
            PlistPtr array(plist_new_array());
            for (const auto& element : value) {
                PlistPtr item = toPlist(element, depth + 1);
                if (!item) return nullptr;
                plist_array_append_item(array.get(), item.release());
            }
            return array;
        }
        case Type::object: {
            if (isDateObject(value)) {
                // floor keeps the fraction non-negative: 978307200.75 gives 0 and 0.75, so 750000
                // microseconds; 978307199.5 gives -1 and 0.5.
                double since2001 = std::floor(value.begin().value().get<double>() - kReferenceDateOffset);
                // The range test is negated so that NaN, which fails both comparisons, is refused
                // as well.
                if (!(since2001 >= std::numeric_limits<int32_t>::min() &&
                      since2001 <= std::numeric_limits<int32_t>::max()))
                    return nullptr;
                double fraction = value.begin().value().get<double>() - kReferenceDateOffset - since2001;
                return PlistPtr(plist_new_date(static_cast<int32_t>(since2001), static_cast<int32_t>(fraction * 1e6)));
            }
            // Date objects are handled before the depth check because they become leaf nodes.
            if (depth >= kMaxPropertyListDepth) return nullptr;
            PlistPtr dict(plist_new_dict());
            for (auto it = value.begin(); it != value.end(); ++it) {
                // Keys get the same NUL refusal and XML 1.0 stripping as string values.
                if (!plainText(it.key())) return nullptr;
                PlistPtr item = toPlist(it.value(), depth + 1);
                if (!item) return nullptr;
                plist_dict_set_item(dict.get(), xml10Text(it.key()).c_str(), item.release());
            }
            return dict;
        }
        default:  // null, discarded
            return nullptr;
    }
}

}  // namespace

// Builds {"$date": seconds since 1970}, the form isDateObject recognises.
Value propertyListDate(Date date) { return Value{{kDateKey, date.secondsSince1970}}; }

std::optional<Date> propertyListDateValue(const Value& value) {
    if (!isDateObject(value)) return std::nullopt;
    return Date{value.begin().value().get<double>()};
}

// Builds the whole tree and drops it; only whether conversion succeeds matters.
bool isPropertyListValue(const Value& value) { return toPlist(value, 0) != nullptr; }

std::optional<Value> propertyListFromXml(std::string_view xml) {
    // Element levels: the plist element and a leaf element around the containers.
    if (xml.empty() || xml.size() > kMaxPropertyListBytes || !nestingWithin(xml, kMaxPropertyListDepth + 2))
        return std::nullopt;
    plist_t root = nullptr;
    // The length is passed explicitly; kMaxPropertyListBytes (64 MiB) keeps it within uint32_t.
    plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
    if (!root) return std::nullopt;
    // Frees the parsed tree on every return, including when toValue fails.
    PlistPtr owner(root);
    return toValue(root, 0);
}

std::optional<Value> propertyListFromXml(const Bytes& xml) {
    return propertyListFromXml(std::string_view(reinterpret_cast<const char*>(xml.data()), xml.size()));
}

std::optional<Value> readPropertyListFile(const std::string& path) {
    // The read gets the same size limit, and propertyListFromXml checks it again.
    auto content = readFileBytes(path, kMaxPropertyListBytes);
    if (!content) return std::nullopt;
    return propertyListFromXml(*content);
}

std::optional<std::string> propertyListToXml(const Value& value) {
    PlistPtr root = toPlist(value, 0);
    if (!root) return std::nullopt;
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    // The text is copied out of libplist's buffer, which is then released with libplist's own free
    // function.
    if (!xml) return std::nullopt;
    std::string text(xml, length);
    plist_to_xml_free(xml);
    return text;
}

bool writePropertyListFile(const Value& value, const std::string& path) {
    auto xml = propertyListToXml(value);
    // Nothing is written when the value cannot be converted.
    return xml && writeFileAtomically(path, *xml);
}

}  // namespace platform
