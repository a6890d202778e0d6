/*
 * Tests for a case-insensitive substring behind the list search templates. Both texts are read as
 * UTF-8 and case-folded by ICU, then searched with indexOf; an empty search text gives false.
 */
#include "sdk/Utility/catagory/NSArray+Search.h"

#include <unicode/uchar.h>  // U_FOLD_CASE_DEFAULT
#include <unicode/unistr.h>

bool nb_containsIgnoringCase(const std::string& text, const std::string& searchText) {
    if (searchText.empty()) return false;
    icu::UnicodeString folded = icu::UnicodeString::fromUTF8(text).foldCase(U_FOLD_CASE_DEFAULT);
    icu::UnicodeString wanted = icu::UnicodeString::fromUTF8(searchText).foldCase(U_FOLD_CASE_DEFAULT);
    return folded.indexOf(wanted) >= 0;
}
