/*
 * Maps the 35 table faces to their bracketed codes and back. facesAndCodes turns the table's code
 * points into UTF-8 strings paired with their codes just once, and every list and converter reads
 * that shared list. A conversion copies the text and runs replaceAll once per pair, after a quick
 * exit when the text lacks the byte or character that every face or every code begins with.
 */
#include "app/Chat/Emoji.h"

#include <utility>

namespace {

// Every occurrence of `from` in the text replaced by `to`, compared byte by byte.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    // An empty pattern would be found at every position and never advance the loop.
    if (from.empty()) return;
    std::string out;
    size_t start = 0;
    // For "a[:D]b" and "[:D]": the match at 1 appends "a" and the replacement, start moves to 5,
    // and the tail "b" is appended after the loop.
    for (size_t found; (found = text.find(from, start)) != std::string::npos; start = found + from.size())
        out.append(text, start, found - start).append(to);
    // start stays 0 only when nothing matched, because each match moves it past a non-empty
    // pattern; the text is then left untouched.
    if (start == 0) return;
    out.append(text, start, std::string::npos);
    text = std::move(out);
}

// Each face's text and code, converted once.
const std::vector<std::pair<std::string, std::string>>& facesAndCodes() {
    // A function-local static is built on the first call, and C++ runs that initialisation once
    // even with concurrent callers.
    static const auto pairs = [] {
        std::vector<std::pair<std::string, std::string>> list;
        for (const auto& face : EmojiEmoticons::table())
            list.emplace_back(Emoji::emojiWithCode(face.codePoint), face.code);
        return list;
    }();
    return pairs;
}

}  // namespace

const std::vector<EmojiFace>& EmojiEmoticons::table() {
    // No code is part of another and faces are single code points, so the order of replacement
    // never changes a result.
    static const std::vector<EmojiFace> faces = {
        {U'\U0001F60A', "[):]"},  {U'\U0001F603', "[:D]"},  {U'\U0001F609', "[;)]"},  {U'\U0001F62E', "[:-o]"},
        {U'\U0001F60B', "[:p]"},  {U'\U0001F60E', "[(H)]"}, {U'\U0001F621', "[:@]"},  {U'\U0001F616', "[:s]"},
        {U'\U0001F633', "[:$]"},  {U'\U0001F61E', "[:(]"},  {U'\U0001F62D', "[:'(]"}, {U'\U0001F610', "[:|]"},
        {U'\U0001F607', "[(a)]"}, {U'\U0001F62C', "[8o|]"}, {U'\U0001F606', "[8-|]"}, {U'\U0001F631', "[+o(]"},
        {U'\U0001F385', "[<o)]"}, {U'\U0001F634', "[|-)]"}, {U'\U0001F615', "[*-)]"}, {U'\U0001F637', "[:-#]"},
        {U'\U0001F62F', "[:-*]"}, {U'\U0001F60F', "[^o)]"}, {U'\U0001F611', "[8-)]"}, {U'\U0001F496', "[(|)]"},
        {U'\U0001F494', "[(u)]"}, {U'\U0001F319', "[(S)]"}, {U'\U0001F31F', "[(*)]"}, {U'\U0001F31E', "[(#)]"},
        {U'\U0001F308', "[(R)]"}, {U'\U0001F60D', "[({)]"}, {U'\U0001F61A', "[(})]"}, {U'\U0001F48B', "[(k)]"},
        {U'\U0001F339', "[(F)]"}, {U'\U0001F342', "[(W)]"}, {U'\U0001F44D', "[(D)]"},
    };
    return faces;
}

std::vector<std::string> EmojiEmoticons::allEmoticons() {
    std::vector<std::string> faces;
    for (const auto& [face, code] : facesAndCodes()) faces.push_back(face);
    return faces;
}

std::vector<std::string> Emoji::allEmoji() { return EmojiEmoticons::allEmoticons(); }

std::string Emoji::emojiWithCode(char32_t c) {
    // Values past 0x10FFFF and the surrogate range D800 to DFFF are no scalar values. For U+1F60A
    // the four-byte branch gives F0 9F 98 8A.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return "";
    std::string text;
    if (c < 0x80) {
        text += char(c);
    } else if (c < 0x800) {
        text += char(0xC0 | (c >> 6));
        text += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        text += char(0xE0 | (c >> 12));
        text += char(0x80 | ((c >> 6) & 0x3F));
        text += char(0x80 | (c & 0x3F));
    } else {
        text += char(0xF0 | (c >> 18));
        text += char(0x80 | ((c >> 12) & 0x3F));
        text += char(0x80 | ((c >> 6) & 0x3F));
        text += char(0x80 | (c & 0x3F));
    }
    return text;
}

std::string ConvertToCommonEmoticonsHelper::convertToCommonEmoticons(const std::string& text) {
    // Every face is a four-byte character.
    if (text.find('\xF0') == std::string::npos) return text;
    std::string converted = text;
    for (const auto& [face, code] : facesAndCodes()) replaceAll(converted, face, code);
    return converted;
}

std::string ConvertToCommonEmoticonsHelper::convertToSystemEmoticons(const std::string& text) {
    // Every code begins with '[', so a text without one holds none.
    if (text.find('[') == std::string::npos) return text;
    std::string converted = text;
    for (const auto& [face, code] : facesAndCodes()) replaceAll(converted, code, face);
    return converted;
}

std::string ConvertToCommonEmoticonsHelper::convertToSystemEmoticons(const platform::Value& value) {
    return value.is_string() ? convertToSystemEmoticons(value.get_ref<const std::string&>()) : "";
}
