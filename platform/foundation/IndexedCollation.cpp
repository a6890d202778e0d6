/*
 * Assigns text to 27 index sections, "A" to "Z" and then "#", by the first letter of the text's
 * first character. A non-ASCII character is first turned into Latin letters by a shared ICU
 * transliterator ("Han-Latin; Latin-ASCII"). That transliterator is built once and used only under
 * its mutex.
 */
#include "platform/foundation/IndexedCollation.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include <unicode/translit.h>
#include <unicode/unistr.h>

namespace platform {

namespace {

// "Han-Latin" then "Latin-ASCII", made once (making it reads large rule tables); used under a
// lock, as a transliterator is not to be shared between threads.
class PinyinConverter {
public:
    static PinyinConverter& shared() {
        static PinyinConverter converter;
        return converter;
    }
    std::string convert(std::string_view utf8) {
        // ASCII text is returned unchanged without taking the lock.
        const bool ascii =
            std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        // When the transliterator could not be made, the input comes back as it is.
        if (ascii || !transliterator_) return std::string(utf8);
        auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size())));
        {
            std::lock_guard lock(mutex_);
            transliterator_->transliterate(text);
        }
        std::string out;
        text.toUTF8String(out);
        return out;
    }

private:
    PinyinConverter() {
        UErrorCode status = U_ZERO_ERROR;
        transliterator_.reset(icu::Transliterator::createInstance("Han-Latin; Latin-ASCII", UTRANS_FORWARD, status));
        if (U_FAILURE(status)) transliterator_.reset();
    }
    std::mutex mutex_;
    std::unique_ptr<icu::Transliterator> transliterator_;
};

// The first character of the text (one UTF-8 sequence, or the first byte of a broken one).
std::string_view firstCharacter(std::string_view utf8) {
    if (utf8.empty()) return utf8;
    const auto lead = static_cast<unsigned char>(utf8[0]);
    // The length comes from the lead byte. For example, 0xE4 gives 3 bytes, while a stray
    // continuation byte (0x80 to 0xBF) gives 1.
    const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // A sequence cut off at the end of the text is shortened to the bytes present.
    return utf8.substr(0, std::min(length, utf8.size()));
}

}  // namespace

const IndexedCollation& IndexedCollation::currentCollation() {
    static const IndexedCollation collation;
    return collation;
}

IndexedCollation::IndexedCollation() {
    // There are 26 single-letter titles followed by "#", so "#" has index 26.
    for (char letter = 'A'; letter <= 'Z'; ++letter) titles_.emplace_back(1, letter);
    titles_.emplace_back("#");
}

int64_t IndexedCollation::sectionForObject(std::string_view text) const {
    const int64_t other = int64_t(titles_.size()) - 1;
    const std::string_view first = firstCharacter(text);
    if (first.empty()) return other;
    // Only a non-ASCII first character goes through transliteration. Its Latin result then picks
    // the letter, so a result starting with "z" gives section 25.
    const std::string latin = static_cast<unsigned char>(first[0]) < 0x80 ? std::string(first) : pinyinString(first);
    if (latin.empty()) return other;
    const char letter = latin[0];
    if (letter >= 'a' && letter <= 'z') return letter - 'a';
    if (letter >= 'A' && letter <= 'Z') return letter - 'A';
    return other;
}

int64_t IndexedCollation::sectionForSectionIndexTitle(std::string_view title) const {
    // The match is exact and case-sensitive, and a title that is not found gives -1.
    auto found = std::find(titles_.begin(), titles_.end(), title);
    return found == titles_.end() ? -1 : int64_t(found - titles_.begin());
}

std::string pinyinString(std::string_view utf8) { return PinyinConverter::shared().convert(utf8); }

}  // namespace platform
