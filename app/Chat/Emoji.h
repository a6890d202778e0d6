#pragma once
// The emoji faces of the chat and their text codes. Faces travel inside message text as bracketed
// codes ("[:D]"), never as emoji characters: a text is converted to codes before it is sent and
// back to faces wherever it is shown.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

// One face of the table: its code point and its text code.
struct EmojiFace {
    char32_t codePoint;
    const char* code;
};

class EmojiEmoticons {
public:
    // The 35 faces of the table, in table order (the order of the emoji panel).
    static const std::vector<EmojiFace>& table();
    // A new list of the faces' texts, in table order.
    static std::vector<std::string> allEmoticons();
};

class Emoji {
public:
    // A new copy of the faces' texts.
    static std::vector<std::string> allEmoji();
    // The code point as UTF-8 text; "" for a value that is no Unicode scalar.
    static std::string emojiWithCode(char32_t codePoint);
};

class ConvertToCommonEmoticonsHelper {
public:
    // Every face of the table replaced by its code.
    static std::string convertToCommonEmoticons(const std::string& text);
    // Every code of the table replaced by its face.
    static std::string convertToSystemEmoticons(const std::string& text);
    static std::string convertToSystemEmoticons(const char* text) {
        return convertToSystemEmoticons(std::string(text));
    }
    // The same for any value: one that is no text gives "".
    static std::string convertToSystemEmoticons(const platform::Value& value);
};
