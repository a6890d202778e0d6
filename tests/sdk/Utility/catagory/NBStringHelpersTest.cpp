// The SDK's text, input-check, dictionary and list helpers.
#include <gtest/gtest.h>

#include <memory>

#include "sdk/Utility/catagory/NSArray+Reverse.h"
#include "sdk/Utility/catagory/NSArray+Search.h"
#include "sdk/Utility/catagory/NSDictionary+SafeValue.h"
#include "sdk/Utility/catagory/NSString+NBValid.h"
#include "sdk/Utility/catagory/NSString+nbdecoration.h"

using platform::Value;
using Pieces = std::vector<std::string>;

// Empty pieces are kept at both ends and between adjacent separators, so n separators give n + 1
// pieces, except that empty text gives none.
TEST(StringHelpers, SplitOnChar) {
    struct Case {
        std::string text;
        char separator;
        Pieces pieces;
    } cases[] = {
        {"a,b", ',', {"a", "b"}},
        {"a,,b", ',', {"a", "", "b"}},
        {"a,b,", ',', {"a", "b", ""}},
        {",a", ',', {"", "a"}},
        {",", ',', {"", ""}},
        {"abc", ',', {"abc"}},
        {"", ',', {}},
        {"中,文", ',', {"中", "文"}},
        {"a\xc3\xa9"
         "b",
         '\xc3',
         {"a\xc3\xa9"
          "b"}},  // only separators below 128 match
    };
    for (const auto& c : cases) EXPECT_EQ(nb_splitOnChar(c.text, c.separator), c.pieces) << c.text;
    EXPECT_EQ(nb_splitByDelimeter("a::b::", "::"), (Pieces{"a", "b", ""}));
    // Unlike nb_splitOnChar, the string-delimiter split gives one empty piece for empty text.
    EXPECT_EQ(nb_splitByDelimeter("", "::"), (Pieces{""}));
}

TEST(StringHelpers, TrimmingAndBlankTests) {
    EXPECT_EQ(nb_trimLeft(" \t\n ab c \n"), "ab c \n");
    EXPECT_EQ(nb_trimRight(" ab c \t\n"), " ab c");
    // The ideographic space U+3000 counts as whitespace for trimming.
    EXPECT_EQ(nb_trim("\u3000 中文 \u3000"), "中文");
    EXPECT_EQ(nb_trim("none"), "none");
    // No-break space and the line separator are stripped along with ASCII whitespace.
    EXPECT_EQ(nb_stringByStrippingWhitespace("\r\n\t x y\u00a0\u2028"), "x y");
    EXPECT_TRUE(nb_isBlank(" \n\t"));
    EXPECT_TRUE(nb_isBlank(""));
    EXPECT_FALSE(nb_isBlank(" . "));
    EXPECT_TRUE(nb_contains("Hello", "ell"));
    EXPECT_FALSE(nb_contains("Hello", "ELL"));
    // An empty needle is not counted as contained, though std::string::find would find it at 0.
    EXPECT_FALSE(nb_contains("Hello", ""));
}

TEST(StringHelpers, SubstringsCountUtf16UnitsAndClampTheirRange) {
    // UTF-16 units: a is 0, the emoji 1 to 2, 中 3, b 4, and the length is 5; ranges are [from, to)
    // in those units.
    std::string text = "a😀中b";  // the emoji is two UTF-16 units
    EXPECT_EQ(nb_substringFrom(text, 1, 3), "😀");
    EXPECT_EQ(nb_substringFrom(text, 3, 5), "中b");
    // A negative start is clamped to 0, an end past the text to 5, and an end before the start
    // gives the empty string.
    EXPECT_EQ(nb_substringFrom(text, -4, 1), "a");
    EXPECT_EQ(nb_substringFrom(text, 4, 100), "b");
    EXPECT_EQ(nb_substringFrom(text, 3, 1), "");
}

TEST(StringHelpers, InputChecks) {
    // A key needs exactly one '#', and either side may be empty.
    for (const char* key : {"org#app", "#app", "org#", "#"}) EXPECT_TRUE(nb_isAppkey(key)) << key;
    for (const char* key : {"orgapp", "org#app#x", ""}) EXPECT_FALSE(nb_isAppkey(key)) << key;
    EXPECT_TRUE(nb_isChinese("中文名字"));
    // Every character must be Chinese; empty text, Latin letters, digits, spaces, newlines and an
    // incomplete byte sequence all fail.
    for (const char* text : {"", "中a", "中1", "中 文", "中文\n", "\xe4\xb8"}) EXPECT_FALSE(nb_isChinese(text)) << text;
    EXPECT_TRUE(nb_isNonexistence(std::nullopt));
    // Nullopt and the empty string both count as nonexistent.
    EXPECT_TRUE(nb_isNonexistence(std::string()));
    EXPECT_FALSE(nb_isNonexistence(std::string("x")));
}

TEST(StringHelpers, SafeDictionaryReads) {
    Value dictionary = {{"number", 42},
                        {"text", "17 apples"},
                        {"null", nullptr},
                        {"real", 2.5},
                        {"negative", -3.9},
                        {"flag", true},
                        {"huge", "99999999999999999999"},
                        {"list", {1, 2}},
                        {"word", "abc"}};
    // Numbers and booleans become text (true gives "1"); null, missing keys and lists give the
    // empty string.
    EXPECT_EQ(safeStringValueForKey(dictionary, "number"), "42");
    EXPECT_EQ(safeStringValueForKey(dictionary, "null"), "");
    EXPECT_EQ(safeStringValueForKey(dictionary, "missing"), "");
    EXPECT_EQ(safeStringValueForKey(dictionary, "text"), "17 apples");
    EXPECT_EQ(safeStringValueForKey(dictionary, "real"), "2.5");
    EXPECT_EQ(safeStringValueForKey(dictionary, "flag"), "1");
    EXPECT_EQ(safeStringValueForKey(dictionary, "list"), "");
    EXPECT_EQ(safeIntegerValueForKey(dictionary, "number"), 42);
    // Integers come from the number at the start of the text, so "17 apples" gives 17; reals are
    // cut toward zero, -3.9 giving -3.
    EXPECT_EQ(safeIntegerValueForKey(dictionary, "text"), 17);
    EXPECT_EQ(safeIntegerValueForKey(dictionary, "negative"), -3);
    // A number too big for int64 saturates at INT64_MAX, while non-numeric text, null, a list or a
    // non-dictionary gives 0.
    EXPECT_EQ(safeIntegerValueForKey(dictionary, "huge"), INT64_MAX);
    EXPECT_EQ(safeIntegerValueForKey(dictionary, "word"), 0);
    EXPECT_EQ(safeIntegerValueForKey(dictionary, "null"), 0);
    EXPECT_EQ(safeIntegerValueForKey(dictionary, "list"), 0);
    EXPECT_EQ(safeIntegerValueForKey(Value::array(), "number"), 0);
}

namespace {

struct Contact : NSArraySearchableItem {
    explicit Contact(std::string name) : name(std::move(name)) {}
    // The search matches a query against the text that stringValue() returns.
    std::string stringValue() const override { return name; }
    std::string name;
};

}  // namespace

TEST(ListHelpers, SearchIgnoresCaseKeepsOrderAndHonoursTheLimit) {
    std::vector<std::string> names = {"Alice", "bob", "ALINA", "Carol", "Mali"};
    // Matching is a substring test that ignores case, and results keep list order; a limit of 0,
    // like -1, means no limit.
    EXPECT_EQ(searchInArray(names, "ali", 0), (Pieces{"Alice", "ALINA", "Mali"}));
    EXPECT_EQ(searchInArray(names, "ali", 2), (Pieces{"Alice", "ALINA"}));
    EXPECT_EQ(searchByCritera(names, "", -1), names);
    EXPECT_EQ(searchInArray(names, "zed", 0), Pieces{});

    std::vector<std::shared_ptr<Contact>> contacts = {std::make_shared<Contact>("Straße"), nullptr,
                                                      std::make_shared<Contact>("Bob")};
    // ß folds to ss when case is ignored, so STRASSE finds Straße.
    auto found = searchInArray(contacts, "STRASSE", 0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->name, "Straße");
    // An empty query returns every entry, the null one included, though null never matches a real
    // query.
    EXPECT_EQ(searchInArray(contacts, "", 0).size(), 3u);
}

TEST(ListHelpers, ReversingAndJoining) {
    std::vector<int> numbers = {1, 2, 3, 4};
    // reversedArray returns a copy and leaves the input as it was, while reverse works in place.
    EXPECT_EQ(reversedArray(numbers), (std::vector<int>{4, 3, 2, 1}));
    reverse(numbers);
    EXPECT_EQ(numbers, (std::vector<int>{4, 3, 2, 1}));
    std::vector<std::string> odd = {"a", "b", "c"}, one = {"x"}, none;
    reverse(odd);
    reverse(one);
    reverse(none);
    EXPECT_EQ(odd, (Pieces{"c", "b", "a"}));
    EXPECT_EQ(one, Pieces{"x"});
    EXPECT_EQ(toStringWithDelimeter(odd, ", "), "c, b, a");
    // Doubles are written in their short form, 1 and not 1.000000.
    EXPECT_EQ(toStringWithDelimeter(std::vector<double>{1, 2.5}, "|"), "1|2.5");
    EXPECT_EQ(toStringWithDelimeter(none, ","), "");
}
