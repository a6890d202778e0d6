/*
 * Tests the XML property list reader and writer against Python's plistlib, run as a child process
 * through a small bridge script. Values cross between the two sides as JSON in a canonical form,
 * with data as {"$data": [bytes]} and dates as {"$date": seconds}, so documents from either side
 * compare directly. The fixture covers XML special and non-Latin text, integer extremes, reals,
 * booleans, data, a date and nested containers. Further tests check that malformed, cut,
 * over-deep, oversized or missing input gives nothing, and that a value with no property list form
 * is refused without touching the existing file.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <unistd.h>

#include "ChildProcess.h"
#include "platform/foundation/HomeFolder.h"
#include "platform/foundation/PropertyList.h"

using namespace platform;

namespace {

// Data and dates in a form JSON can carry and python can produce: {"$data": [bytes]},
// {"$date": seconds}; keys sorted, so that documents compare regardless of key order.
nlohmann::json canonical(const Value& value) {
    // Each byte becomes a JSON number, matching to_json in the bridge script.
    if (value.is_binary()) {
        nlohmann::json bytes = nlohmann::json::array();
        for (uint8_t byte : value.get_binary()) bytes.push_back(byte);
        return {{"$data", bytes}};
    }
    if (value.is_array()) {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& element : value) array.push_back(canonical(element));
        return array;
    }
    if (value.is_object()) {
        nlohmann::json object = nlohmann::json::object();
        // Recursing into each member converts nested data as well.
        for (auto it = value.begin(); it != value.end(); ++it) object[it.key()] = canonical(it.value());
        return object;
    }
    // Any other value is converted by printing it and parsing the text back as JSON.
    return nlohmann::json::parse(value.dump());
}

// Python's reading of a property list, or the property list python writes from a JSON document
// (both in the canonical form above).
const char* kPythonBridge = R"(
import base64, datetime, json, plistlib, sys
EPOCH = datetime.datetime(1970, 1, 1)
def to_json(v):
    if isinstance(v, bytes): return {"$data": list(v)}
    if isinstance(v, datetime.datetime): return {"$date": (v - EPOCH).total_seconds()}
    if isinstance(v, dict): return {k: to_json(x) for k, x in v.items()}
    if isinstance(v, list): return [to_json(x) for x in v]
    return v
def from_json(v):
    if isinstance(v, dict) and list(v) == ["$data"]: return bytes(v["$data"])
    if isinstance(v, dict) and list(v) == ["$date"]: return EPOCH + datetime.timedelta(seconds=v["$date"])
    if isinstance(v, dict): return {k: from_json(x) for k, x in v.items()}
    if isinstance(v, list): return [from_json(x) for x in v]
    return v
mode, plist_path, json_path = sys.argv[1:4]
if mode == "read":
    with open(plist_path, "rb") as f: value = plistlib.load(f)
    with open(json_path, "w") as f: json.dump(to_json(value), f)
else:
    with open(json_path) as f: value = from_json(json.load(f))
    with open(plist_path, "wb") as f: plistlib.dump(value, f, fmt=plistlib.FMT_XML)
)";

class PropertyListTest : public ::testing::Test {
protected:
    std::string folder = tmpPath();

    // The script is written fresh on each call, and the paths are single-quoted in the command;
    // stderr is folded into the output so a failure shows Python's message.
    void runPython(const std::string& mode, const std::string& plistPath, const std::string& jsonPath) {
        std::string script = folder + "/bridge.py";
        ASSERT_TRUE(writeFileAtomically(script, std::string(kPythonBridge)));
        std::string command = "python3 '" + script + "' " + mode + " '" + plistPath + "' '" + jsonPath + "' 2>&1";
        auto run = testsupport::runCommand(command);
        // A failing ASSERT here returns from runPython only, though the test is already marked
        // failed.
        ASSERT_EQ(run.code, 0) << run.output;
    }

    // Static and rebuilt on each call, so a test can compare its result against a second, equal
    // copy.
    static Value fixture() {
        return Value::object({
            {"text", "Tom & Jerry <b>bold</b> \"quoted\" 'single' 中文 日本語 한국어"},
            {"empty", ""},
            {"integers", Value::array({0, -1, 42, std::numeric_limits<int64_t>::min(),
                                       std::numeric_limits<int64_t>::max(), int64_t(1) << 40, -(int64_t(1) << 40)})},
            {"reals", Value::array({0.1, -2.5, 1e300, 3.0, -0.0001})},
            {"flags", Value::array({true, false})},
            {"data", Value::binary({0, 1, 0xff, '<', '&', 0x80})},
            {"emptyData", Value::binary({})},
            {"when", propertyListDate(Date{1588334400})},
            {"nested", Value::object({
                           {"list", Value::array({Value::object({{"a", 1}}), Value::array(), Value::object(),
                                                  Value::array({Value::array({"deep", 2.5})})})},
                           {"dict", Value::object({{"键", Value::object({{"k", "v"}})}})},
                       })},
        });
    }
};

TEST_F(PropertyListTest, WrittenFileIsReadBackEqualByPython) {
    std::string plist = folder + "/ours.plist", json = folder + "/ours.json";
    ASSERT_TRUE(writePropertyListFile(fixture(), plist));
    runPython("read", plist, json);
    auto read = readFileBytes(json);
    ASSERT_TRUE(read);
    // Python's view is compared with our value in canonical form, since plain JSON has no binary
    // type.
    EXPECT_EQ(nlohmann::json::parse(read->begin(), read->end()), canonical(fixture()));
    // And by ourselves, in the written order.
    auto back = readPropertyListFile(plist);
    ASSERT_TRUE(back);
    // Our own reader must give back exactly the same Value, not just an equal canonical form.
    EXPECT_EQ(*back, fixture());
}

// The test expects control characters other than tab and newline, and U+FFFE and U+FFFF, to be
// dropped, even from keys, while DEL and U+FFFD are kept.
TEST_F(PropertyListTest, CharactersXml10CannotCarryAreLeftOutOfTheTextWritten) {
    Value value = Value::object({
        {"bell", "a\u0007b\u000Bc"},
        {"kept", "tab\tline\nDEL\u007F中文\uFFFD"},
        {"nonCharacters", "x\uFFFEy\uFFFFz"},
        {"key\u0001", "v"},
    });
    std::string plist = folder + "/xml10.plist", json = folder + "/xml10.json";
    ASSERT_TRUE(writePropertyListFile(value, plist));
    runPython("read", plist, json);  // a strict XML reader
    auto read = readFileBytes(json);
    ASSERT_TRUE(read);
    nlohmann::json expected = {
        {"bell", "abc"}, {"kept", "tab\tline\nDEL\u007F中文\uFFFD"}, {"nonCharacters", "xyz"}, {"key", "v"}};
    EXPECT_EQ(nlohmann::json::parse(read->begin(), read->end()), expected);
    EXPECT_EQ(canonical(*readPropertyListFile(plist)), expected);
}

TEST_F(PropertyListTest, FileWrittenByPythonIsReadBackEqual) {
    std::string plist = folder + "/theirs.plist", json = folder + "/theirs.json";
    // Python writes the file from the canonical JSON, so this checks our reader on a file we did
    // not write.
    ASSERT_TRUE(writeFileAtomically(json, canonical(fixture()).dump()));
    runPython("write", plist, json);
    auto read = readPropertyListFile(plist);
    ASSERT_TRUE(read);
    EXPECT_EQ(canonical(*read), canonical(fixture()));
}

// Builds a document of depth nested empty arrays to probe the reader's depth limit.
std::string nested(int depth) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    for (int i = 0; i < depth; ++i) xml += "<array>";
    for (int i = 0; i < depth; ++i) xml += "</array>";
    return xml + "</plist>";
}

TEST_F(PropertyListTest, BadDocumentsGiveNothing) {
    // A well-formed document whose prefixes are tried below.
    std::string whole = *propertyListToXml(Value::object({{"a", Value::array({1, "two"})}}));
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"not XML", "hello, world"},
        {"XML but not a property list", "<?xml version=\"1.0\"?><html><body>hi</body></html>"},
        {"binary property list", std::string("bplist00\xd1\x01\x02", 11)},
        {"unterminated", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><integer>1</integer>"},
        {"mismatched tags", "<plist version=\"1.0\"><dict><key>a</key><string>x</dict></plist>"},
        {"unknown element", "<plist version=\"1.0\"><array><foo/></array></plist>"},
        {"value without key",
         "<plist version=\"1.0\"><dict><key>a</key><integer>1</integer><string>b</string></dict></plist>"},
        {"nested ten thousand deep", nested(10000)},
        {"nested a million deep", nested(1000000)},
    };
    // Each case must give no value; its name is streamed so a failure says which case it was.
    for (const auto& [name, xml] : cases) EXPECT_FALSE(propertyListFromXml(xml)) << name;

    // Every cut before the root's closing tag loses part of the value and is refused.
    std::size_t rootEnd = whole.rfind("</dict>") + std::string("</dict>").size();
    for (std::size_t length = 0; length < rootEnd; ++length)
        EXPECT_FALSE(propertyListFromXml(std::string_view(whole).substr(0, length))) << "cut at " << length;

    // 200 levels are accepted and 10000 refused, so the limit lies between them.
    EXPECT_TRUE(propertyListFromXml(nested(200)));  // deep but within the limit
}

TEST_F(PropertyListTest, BadFilesGiveNothing) {
    std::string truncated = folder + "/truncated.plist";
    std::string whole = *propertyListToXml(fixture());
    // Half of the fixture's text ends inside the root, so the read must fail.
    ASSERT_TRUE(writeFileAtomically(truncated, whole.substr(0, whole.size() / 2)));
    EXPECT_FALSE(readPropertyListFile(truncated));

    std::string deep = folder + "/deep.plist";
    ASSERT_TRUE(writeFileAtomically(deep, nested(10000)));
    EXPECT_FALSE(readPropertyListFile(deep));

    std::string huge = folder + "/huge.plist";  // sparse: refused by its size before any read
    { std::ofstream(huge).put('<'); }
    // truncate() extends the one-byte file to one byte past kMaxPropertyListBytes without writing
    // the data.
    ASSERT_EQ(truncate(huge.c_str(), static_cast<off_t>(kMaxPropertyListBytes) + 1), 0);
    EXPECT_FALSE(readPropertyListFile(huge));

    EXPECT_FALSE(readPropertyListFile(folder + "/missing.plist"));
    EXPECT_FALSE(readPropertyListFile(folder));  // a folder
}

TEST_F(PropertyListTest, ValuesWithoutPropertyListFormAreRefusedWhole) {
    // Each value has one member that an XML property list cannot express.
    const std::pair<const char*, Value> cases[] = {
        {"null member", Value::object({{"ok", 1}, {"absent", nullptr}})},
        {"null in a list", Value::array({1, nullptr})},
        {"unsigned beyond int64", Value::object({{"n", std::numeric_limits<uint64_t>::max()}})},
        {"text with NUL", Value::object({{"t", std::string("a\0b", 3)}})},
    };
    std::string path = folder + "/kept.plist";
    // Written first, so the refused writes below can be shown to leave it unchanged.
    ASSERT_TRUE(writePropertyListFile(Value::object({{"kept", true}}), path));
    for (const auto& [name, value] : cases) {
        EXPECT_FALSE(isPropertyListValue(value)) << name;
        EXPECT_FALSE(propertyListToXml(value)) << name;
        EXPECT_FALSE(writePropertyListFile(value, path)) << name;
    }
    Value deep = Value::array();  // built in place: copying it would recurse ten thousand times
    Value* innermost = &deep;
    // emplace_back returns a reference to the new inner array, so innermost goes one level deeper
    // on each pass.
    for (int i = 0; i < 10000; ++i) innermost = &innermost->emplace_back(Value::array());
    EXPECT_FALSE(writePropertyListFile(deep, path));
    // The refused deep write left the earlier content in place.
    EXPECT_EQ(readPropertyListFile(path), Value::object({{"kept", true}}));
    // Only the property list itself is left in the folder: no temporary file stays behind.
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        entries += entry.path().filename().string().starts_with("kept.plist");
    EXPECT_EQ(entries, 1);
}

TEST_F(PropertyListTest, UnsignedNumbersFromJsonAndDatesRoundTrip) {
    // JSON parsing gives unsigned numbers for non-negative integers; they are plain integers here.
    Value parsed = Value::parse(R"({"n": 7, "big": 9223372036854775807})");
    // 9223372036854775807 is the largest int64, which must come back equal.
    EXPECT_EQ(propertyListFromXml(*propertyListToXml(parsed)), parsed);

    Value when = propertyListDate(Date{-86400.0 * 365});  // before 1970, whole seconds
    auto back = propertyListFromXml(*propertyListToXml(when));
    ASSERT_TRUE(back);
    EXPECT_EQ(propertyListDateValue(*back), Date{-86400.0 * 365});
    // An object in the date shape whose value is not a number gives no date.
    EXPECT_FALSE(propertyListDateValue(Value::object({{"$date", "x"}})));
}

}  // namespace
