#include "sdk/Utility/database/DXStoreText.h"

#include "sdk/Utility/catagory/NBEncryption.h"

using platform::Value;

std::optional<std::string> dx_dictionaryText(const std::optional<Value>& dictionary) {
    if (!dictionary || dictionary->is_null()) return std::string();
    if (!dictionary->is_object()) return std::nullopt;
    if (dictionary->empty()) return std::string();
    try {
        return dictionary->dump();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<Value> dx_dictionaryFromText(const std::string& text) {
    if (text.empty()) return std::nullopt;
    Value parsed = Value::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object()) return std::nullopt;
    return parsed;
}

std::string dx_idListValue(const std::vector<std::string>& ids) {
    Value list = Value::array();
    for (const auto& id : ids)
        if (!id.empty()) list.push_back(id);
    // Replace broken UTF-8 rather than fail: such an id cannot match a stored one anyway.
    return list.dump(-1, ' ', false, Value::error_handler_t::replace);
}

std::string dx_joinedWithComma(const std::vector<std::string>& names) {
    std::string joined;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) joined += ',';
        joined += names[i];
    }
    return joined;
}

std::vector<std::string> dx_splitAtComma(const std::string& joined) {
    std::vector<std::string> names;
    size_t start = 0;
    for (;;) {
        size_t comma = joined.find(',', start);
        names.push_back(joined.substr(start, comma - start));
        if (comma == std::string::npos) return names;
        start = comma + 1;
    }
}

std::string dx_encipheredList(const std::vector<std::string>& names) {
    if (names.empty()) return std::string();
    return NBAES256Base64Encrypt(dx_joinedWithComma(names));
}

std::vector<std::string> dx_decipheredList(const std::string& stored) {
    std::string joined = dx_decipheredText(stored);
    // A list is never stored as the cipher of "": such text comes only from a column that
    // did not decipher, which must not read as one member without a name.
    if (joined.empty()) return {};
    return dx_splitAtComma(joined);
}

std::string dx_encipheredText(const std::string& text) {
    return text.empty() ? std::string() : NBAES256Base64Encrypt(text);
}

std::string dx_decipheredText(const std::string& stored) {
    if (stored.empty()) return std::string();
    return NBAES256Base64Decrypt(stored).value_or(std::string());
}
