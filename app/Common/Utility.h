#pragma once
// The application's stateless helpers (class operations only).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace ui {
class Image;
class Label;
class View;
struct Font;
struct Size;
}  // namespace ui

class Utility {
public:
    Utility() = delete;

    // --- Texts and reply values
    // An argument that may be "any value" takes an optional Value: nullopt is an absent value,
    // a Value null is the null value of a JSON reply; texts and numbers convert implicitly.

    // True for an absent value, the null value and the empty text.
    static bool stringIsNull(const std::optional<platform::Value>& value);
    // "" for an absent or null value; a text unchanged; a number in decimal; a boolean as 1 or 0;
    // a list or dictionary as its JSON text.
    static std::string convertToString(const std::optional<platform::Value>& value);
    // None for an absent or null value, else the value unchanged.
    static std::optional<platform::Value> convertToNumber(const std::optional<platform::Value>& value);
    // Display width: the non-zero bytes of the text's UTF-16 code units (ASCII counts 1, most CJK
    // characters 2).
    static int32_t convertToInt(const std::string& text);
    // Form/query encoding: only ASCII letters, digits, "-", "_" and "~" stay; every other byte of
    // the text in `encoding` (an ICU converter name) becomes "%XX". A text that the encoding cannot
    // represent gives "".
    static std::string URLencode(const std::string& text, std::string_view encoding = "UTF-8");
    // True when the whole text is "1" and ten more decimal digits.
    static bool validateMobile(const std::optional<std::string>& text);

    // --- Digest and cipher

    // 32 upper-case hexadecimal digits of the MD5 of the text (up to its first zero byte); an
    // absent or empty text is returned unchanged.
    static std::optional<std::string> md5(const std::optional<std::string>& text);
    // The profile file's cipher: 3DES (ECB, PKCS#7) under the application's cipher key.
    // Operation 1 deciphers Base64 cipher text: "" when it cannot be deciphered, none when the
    // result is not UTF-8. Any other operation enciphers the text into Base64.
    static constexpr uint32_t kEncrypt = 0;
    static constexpr uint32_t kDecrypt = 1;
    static std::optional<std::string> TripleDES(const std::string& text, uint32_t operation);

    // --- Images, layout and dialling (main thread)

    // The app's cached picture of that name; null when there is none.
    static std::shared_ptr<ui::Image> getImageFromNamed(const std::string& name);
    // Sets the view's frame from the numbers given, keeping the current value of each one absent;
    // every value is truncated toward zero.
    static void setViewFrame(const std::shared_ptr<ui::View>& view, std::optional<double> x, std::optional<double> y,
                             std::optional<double> width, std::optional<double> height);
    // The size of the text word wrapped within `width`, rounded up to whole points.
    static ui::Size getTextSize(const std::string& text, int32_t width, const ui::Font& font);
    // Fits the label to its text within its current width, keeping its origin.
    static void alignLabelWithTop(const std::shared_ptr<ui::Label>& label);
    // Hands "tel:" and the cleaned number to the system; nothing for an absent number.
    static void makeCall(const std::optional<std::string>& number);
    // The number without spaces, hyphens and parentheses.
    static std::string cleanPhoneNumber(const std::string& number);
    // The image drawn stretched into exactly `size` points at scale 1 (aspect not kept); null for
    // an absent image or an empty size.
    static std::shared_ptr<ui::Image> scaleToSize(const std::shared_ptr<ui::Image>& image, const ui::Size& size);
    // Base64 of picture data for uploads; "" for absent data.
    static std::string convertImageToBase64(const std::optional<platform::Bytes>& data);
};
