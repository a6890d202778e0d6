/*
 * Checks that records pass through archiveRecords, storage under a key in UserDefaults, a reread
 * from the same file, and unarchiveRecords with the same class name, with nothing lost. Malformed,
 * foreign or mismatched archives, and records that cannot be archived, must give no result
 * instead.
 */
#include <gtest/gtest.h>

#include <limits>

#include "platform/foundation/HomeFolder.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"

using namespace platform;

namespace {

std::vector<Value> applications() {
    // Covers nested arrays and objects, null fields, non-ASCII and markup characters, a key shaped
    // like an archive marker, and an empty record.
    return {
        Value::object({{"applicantUsername", "bob"},
                       {"reason", "加个好友 <hi> & bye"},
                       {"style", 0},
                       {"groupId", nullptr},
                       {"receiverUsername", "alice"}}),
        Value::object({{"applicantUsername", "carol"},
                       {"style", 2},
                       {"groupId", "1400000000001"},
                       {"extra", Value::array({nullptr, Value::object({{"$date", 5}})})}}),
        Value::object(),
    };
}

TEST(KeyedArchiveTest, RecordsRoundTripThroughUserDefaults) {
    auto archive = archiveRecords(applications(), "ApplyEntity");
    ASSERT_TRUE(archive);
    std::string path = tmpPath() + "/defaults.plist";
    {
        // The first UserDefaults goes out of scope before a new one reads the same path, so the
        // data is read back from the file.
        UserDefaults defaults(path);
        defaults.setData(*archive, "alice");
    }
    UserDefaults reread(path);
    auto stored = reread.dataForKey("alice");
    ASSERT_TRUE(stored);
    auto records = unarchiveRecords(*stored, "ApplyEntity");
    ASSERT_TRUE(records);
    EXPECT_EQ(*records, applications());  // order of records and of fields kept, nulls included
    // An empty list archives and reads back as an empty list, not as a failure.
    EXPECT_EQ(unarchiveRecords(*archiveRecords({}, "ApplyEntity"), "ApplyEntity"), std::vector<Value>{});
}

TEST(KeyedArchiveTest, GarbageGivesNothing) {
    Bytes good = *archiveRecords(applications(), "ApplyEntity");
    auto bytes = [](const std::string& text) { return Bytes(text.begin(), text.end()); };
    auto plist = [&](const Value& value) { return bytes(*propertyListToXml(value)); };
    // A valid header, copied to build archives that differ in one way each: records that are not
    // dictionaries, or a version other than 1.
    Value header = Value::object({{"$archive", "records"}, {"$version", 1}, {"$class", "ApplyEntity"}});
    Value notDictionaries = header;
    notDictionaries["$records"] = Value::array({1, "two"});
    Value newerVersion = header;
    newerVersion["$version"] = 2;
    newerVersion["$records"] = Value::array();
    const std::pair<const char*, Bytes> cases[] = {
        {"empty", {}},
        {"random bytes", {0x00, 0xde, 0xad, 0xbe, 0xef, 0xff}},
        {"truncated", Bytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2))},
        {"a property list of something else", plist(Value::object({{"firstLogin", true}}))},
        {"records that are not dictionaries", plist(notDictionaries)},
        {"another version", plist(newerVersion)},
    };
    // Every case must give no records, whether the bytes are unreadable or parse as a property
    // list of the wrong shape.
    for (const auto& [name, archive] : cases) EXPECT_FALSE(unarchiveRecords(archive, "ApplyEntity")) << name;
    // A class name other than the one archived also fails.
    EXPECT_FALSE(unarchiveRecords(good, "OtherEntity"));

    // Archiving fails for a record that is not an object, and for a number too large to store,
    // here the largest uint64.
    EXPECT_FALSE(archiveRecords({Value::array()}, "ApplyEntity"));
    EXPECT_FALSE(archiveRecords({Value::object({{"n", std::numeric_limits<uint64_t>::max()}})}, "ApplyEntity"));
}

}  // namespace
