/*
 * Three predicates on input texts; each looks only at its argument and keeps no state.
 */
#include "sdk/Utility/catagory/NSString+NBValid.h"

#include <algorithm>

#include "platform/foundation/Utf16.h"

bool nb_isAppkey(const std::string& appkey) {
    return !appkey.empty() && std::count(appkey.begin(), appkey.end(), '#') == 1;
}

bool nb_isChinese(const std::string& text) {
    // Characters beyond U+FFFF become surrogate pairs whose units fall outside the range, so such
    // text fails.
    std::u16string units = platform::toUtf16(text);
    // Ill-formed UTF-8 comes back as U+FFFD, which lies outside the range.
    return !units.empty() &&
           std::all_of(units.begin(), units.end(), [](char16_t c) { return c >= 0x4E00 && c <= 0x9FA5; });
}

bool nb_isNonexistence(const std::optional<std::string>& text) { return !text || text->empty(); }
