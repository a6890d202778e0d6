#pragma once
// The indexed collation of the alphabetical lists: the sections "A" to "Z" and "#", a text placed
// by its first letter in upper case (a Han character by the initial of its pinyin, anything else
// under "#"), and the pinyin of a text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class IndexedCollation {
public:
    // The one collation, made once.
    static const IndexedCollation& currentCollation();

    // "A" to "Z", then "#".
    const std::vector<std::string>& sectionTitles() const { return titles_; }
    // The index entries: the same titles.
    const std::vector<std::string>& sectionIndexTitles() const { return titles_; }
    // The section of the text's first character; "#" for an empty text.
    int64_t sectionForObject(std::string_view text) const;
    // The section whose title is the index entry; -1 for an unknown entry.
    int64_t sectionForSectionIndexTitle(std::string_view title) const;

private:
    IndexedCollation();
    std::vector<std::string> titles_;
};

// The text in Latin letters: Han characters by their pinyin without tones, accents dropped
// ("张三" gives "zhang san"); other characters as they are.
std::string pinyinString(std::string_view utf8);

}  // namespace platform
