/*
 * Drops the last user-perceived character of UTF-8 text by converting it to UTF-16, asking ICU's
 * root-locale character break iterator for the last boundary, and cutting there.
 */
#include "platform/foundation/CharacterBreak.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

#include "platform/foundation/Utf16.h"

namespace platform {

std::string withoutLastCharacter(std::string_view utf8) {
    if (utf8.empty()) return "";
    const std::u16string units = toUtf16(utf8);
    // A read-only alias of `units`, not a copy, so `units` must outlive `text` and the iterator
    // that reads it.
    const icu::UnicodeString text(false, units.data(), static_cast<int32_t>(units.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    int32_t start = 0;
    if (U_SUCCESS(status)) {
        breaks->setText(text);
        start = breaks->preceding(static_cast<int32_t>(units.size()));
    } else {
        // Without ICU's rules: one code point.
        start = text.moveIndex32(static_cast<int32_t>(units.size()), -1);
    }
    // `preceding` can answer BreakIterator::DONE (-1) when there is no earlier boundary; clamping
    // to 0 then yields "".
    return fromUtf16(std::u16string_view(units).substr(0, static_cast<size_t>(std::max(start, 0))));
}

}  // namespace platform
