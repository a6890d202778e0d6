// The push options record: reading a user record, the body of a change, the all-day window, and
// the ignored groups of a user record, with the odd values a server may send, and a record read
// while another thread updates it.
#include "sdk/ChatManager/NBPushNotificationOptions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using platform::Value;

namespace {

// kNoHour is the hour a record reports when no hour has been set, so the expectations below
// compare against it and not against a literal.
constexpr uint64_t kNoHour = NBPushNotificationOptions::kNoHour;

// A fresh record reports -1 for display style and no-disturb status and kNoHour for both hours,
// and its server body is an empty object; an empty nickname still adds nothing, while a non-empty
// one adds the "nickname" key alone.
TEST(NBPushNotificationOptions, ANewRecordSendsOnlyItsNickname) {
    NBPushNotificationOptions options;
    EXPECT_EQ(options.displayStyle(), -1);
    EXPECT_EQ(options.noDisturbStatus(), -1);
    EXPECT_EQ(options.noDisturbingStartH(), kNoHour);
    EXPECT_EQ(options.noDisturbingEndH(), kNoHour);
    EXPECT_EQ(options.serverBody(), Value::object());
    options.setNickname("");
    EXPECT_EQ(options.serverBody(), Value::object());
    options.setNickname("Lin");
    EXPECT_EQ(options.serverBody(), (Value{{"nickname", "Lin"}}));
}

TEST(NBPushNotificationOptions, TheBodyFollowsTheNoDisturbStatus) {
    struct Case {
        int64_t status;
        uint64_t start, end;
        Value body;
    };
    // Status 0 sends the whole day (start 0, end 24) whatever hours were set, so 9 and 9 are
    // ignored; status 1 sends the set window 22 to 7 unchanged; status 2 sends only false and no
    // hours.
    const std::vector<Case> cases = {
        {0,
         9,
         9,
         {{"notification_no_disturbing", true},
          {"notification_no_disturbing_start", 0},
          {"notification_no_disturbing_end", 24}}},
        {1,
         22,
         7,
         {{"notification_no_disturbing", true},
          {"notification_no_disturbing_start", 22},
          {"notification_no_disturbing_end", 7}}},
        {2, 22, 7, {{"notification_no_disturbing", false}}},
    };
    for (const auto& c : cases) {
        NBPushNotificationOptions options;
        options.setNoDisturbStatus(c.status);
        options.setNoDisturbingStartH(c.start);
        options.setNoDisturbingEndH(c.end);
        // Minutes set here appear in no expected body, so the body carries hours only.
        options.setNoDisturbingStartM(30);
        options.setDisplayStyle(1);
        // Each body also carries the display style, set to 1 in every case.
        Value expected = c.body;
        expected["notification_display_style"] = 1;
        EXPECT_EQ(options.serverBody(), expected) << c.status;
    }
    // Reading the hours while no-disturb is on all day stores the whole day.
    NBPushNotificationOptions allDay;
    allDay.setNoDisturbStatus(0);
    // Only the start hour is read while status is 0, so only it is written: after the switch to
    // status 1 the start keeps 0, while the end, never read, still reports kNoHour.
    allDay.noDisturbingStartH();
    allDay.setNoDisturbStatus(1);
    EXPECT_EQ(allDay.noDisturbingStartH(), 0u);
    EXPECT_EQ(allDay.noDisturbingEndH(), kNoHour);
}

TEST(NBPushNotificationOptions, AUserRecordSetsTheOptions) {
    struct Case {
        const char* name;
        Value record;
        int64_t style, status;
        uint64_t startH, startM, endH, endM;
    };
    // Status comes from the record. True with 0 to 24 gives 0 (all day), true with another window
    // gives 1, and false or an absent flag gives 2 with both hours at kNoHour, even when a start
    // was sent. Text "true" counts as on, text "21" as 21, an array end as 0, and a missing or
    // non-numeric style as 0.
    const std::vector<Case> cases = {
        {"window",
         {{"notification_no_disturbing", true},
          {"notification_no_disturbing_start", 22},
          {"notification_no_disturbing_startM", 15},
          {"notification_no_disturbing_end", 7},
          {"notification_display_style", 1}},
         1,
         1,
         22,
         15,
         7,
         5},
        {"all day",
         {{"notification_no_disturbing", true},
          {"notification_no_disturbing_start", 0},
          {"notification_no_disturbing_end", 24}},
         0,
         0,
         0,
         5,
         24,
         5},
        {"off keeps the minutes",
         {{"notification_no_disturbing", false}, {"notification_no_disturbing_start", 3}},
         0,
         2,
         kNoHour,
         5,
         kNoHour,
         5},
        {"absent is off", Value::object(), 0, 2, kNoHour, 5, kNoHour, 5},
        {"texts and odd types",
         {{"notification_no_disturbing", "true"},
          {"notification_no_disturbing_start", "21"},
          {"notification_no_disturbing_end", Value::array()},
          {"notification_display_style", "x"}},
         0,
         1,
         21,
         5,
         0,
         5},
    };
    for (const auto& c : cases) {
        NBPushNotificationOptions options;
        options.setNoDisturbStatus(0);  // whatever it was before
        // Both minutes start at 5 so each case shows which minute the record replaces; only
        // "window" sends a start minute (15), and no case sends an end minute.
        options.setNoDisturbingStartM(5);
        options.setNoDisturbingEndM(5);
        options.updateFromUserRecord(c.record);
        EXPECT_EQ(options.displayStyle(), c.style) << c.name;
        EXPECT_EQ(options.noDisturbStatus(), c.status) << c.name;
        EXPECT_EQ(options.noDisturbingStartM(), c.startM) << c.name;
        EXPECT_EQ(options.noDisturbingEndM(), c.endM) << c.name;
        EXPECT_EQ(options.noDisturbingStartH(), c.startH) << c.name;
        EXPECT_EQ(options.noDisturbingEndH(), c.endH) << c.name;
    }
}

TEST(NBPushNotificationOptions, OnlyANonEmptyTextNicknameReplacesTheNickname) {
    NBPushNotificationOptions options;
    options.setNickname("kept");
    // A null, empty, numeric or array nickname leaves the stored one untouched.
    for (const Value& nickname : {Value(nullptr), Value(""), Value(42), Value::array()}) {
        options.updateFromUserRecord({{"nickname", nickname}});
        EXPECT_EQ(options.nickname(), "kept") << nickname.dump();
    }
    options.updateFromUserRecord({{"nickname", "Lin"}});
    EXPECT_EQ(options.nickname(), "Lin");
    // A record that is not an object changes nothing.
    options.updateFromUserRecord(Value("not a record"));
    EXPECT_EQ(options.nickname(), "Lin");
}

// The push manager updates the record it holds on its own queue while the application reads it
// (the thread sanitizer reports any unguarded field).
TEST(NBPushNotificationOptions, AReadWhileAnotherThreadUpdatesSeesWholeValues) {
    NBPushNotificationOptions options;
    const std::string longName = "a nickname long enough to live outside the string";
    // The first record sends no no-disturb flag, so its end hour reads kNoHour; the second is all
    // day, so its end reads 24, which is why the reader accepts only those two values.
    const Value records[] = {{{"nickname", longName}, {"notification_display_style", 1}},
                             {{"nickname", "Lin"},
                              {"notification_display_style", 0},
                              {"notification_no_disturbing", true},
                              {"notification_no_disturbing_start", 0},
                              {"notification_no_disturbing_end", 24}}};
    std::atomic<bool> done{false};
    std::thread updater([&] {
        // The updater alternates the two records, 1000 times each.
        for (int i = 0; i < 2000; ++i) options.updateFromUserRecord(records[i % 2]);
        done = true;
    });
    while (!done) {
        const auto nickname = options.nickname();
        // The first check also covers the value read before the updater's first write.
        EXPECT_TRUE(!nickname || nickname == "Lin" || nickname == longName);
        // Style is -1 before any update and 1 or 0 afterwards, so at most 1 holds throughout.
        EXPECT_LE(options.displayStyle(), 1);
        const uint64_t end = options.noDisturbingEndH();
        EXPECT_TRUE(end == 24 || end == kNoHour) << end;
        EXPECT_TRUE(options.serverBody().is_object());
    }
    updater.join();
}

// A key counts whatever the case of its letters, as "NOTIFICATION_IGNORE_42" shows; the values
// true and text "1" count, false does not, and a key with nothing after the underscore gives no
// id. Ids come out in the order the keys were inserted.
TEST(NBPushNotificationOptions, IgnoredGroupsAreTheTrueIgnoreKeysInRecordOrder) {
    Value record = Value::object();
    record["nickname"] = "Lin";
    record["notification_ignore_7"] = true;
    record["NOTIFICATION_IGNORE_42"] = true;
    record["notification_ignore_8"] = false;
    record["notification_ignore_9"] = "1";
    record["notification_ignore_"] = true;
    record["xnotification_ignore_5"] = 1;
    EXPECT_EQ(NBPushNotificationOptions::ignoredGroupIdsFromUserRecord(record),
              (std::vector<std::string>{"7", "42", "9", "_5"}));
    // A record that is not an object gives no ids.
    EXPECT_TRUE(NBPushNotificationOptions::ignoredGroupIdsFromUserRecord(Value::array()).empty());
}

}  // namespace
