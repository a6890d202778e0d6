/*
 * Checks the date layer against fixed device settings. Each test starts in New York time with the
 * en_US locale, and ends with DeviceSettings::reset, so a zone or locale that one test sets never
 * leaks into the next. The local helper builds a Date from wall-clock fields through
 * dateFromComponents. Most expectations are second offsets from kSpringForwardUtc, so gaps,
 * skipped midnights and 23-hour days can be checked exactly. Other tests cover defaults read from
 * the environment, pattern formatting and strict parsing, the locale's calendar and hour cycle,
 * differences between dates, and NaN, infinite or out-of-range inputs that must not crash.
 */
#include "platform/foundation/Date.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

using namespace platform;

namespace {

class DateTest : public ::testing::Test {
protected:
    // A fixed zone and locale make the expected strings and second counts deterministic. Tests
    // that change either rely on TearDown to undo it.
    void SetUp() override {
        DeviceSettings::setTimeZone("America/New_York");
        DeviceSettings::setLocale("en_US");
    }
    void TearDown() override { DeviceSettings::reset(); }

    // Unset fields default to midnight. A month or day outside its range is passed through
    // unchanged, which DatesFromComponents uses to check rollover.
    static Date local(int64_t y, int64_t mo, int64_t d, int64_t h = 0, int64_t mi = 0, int64_t s = 0) {
        DateComponents c;
        c.year = y, c.month = mo, c.day = d, c.hour = h, c.minute = mi, c.second = s;
        return dateFromComponents(c);
    }
};

// Restores an environment variable when the test ends, so tests run in one process stay apart.
class EnvGuard {
public:
    // Only records the current value; the caller changes the variable afterwards.
    explicit EnvGuard(const char* name) : name_(name) {
        if (const char* v = std::getenv(name)) saved_ = v;
    }
    // A variable that was unset before construction is unset again rather than set to an empty
    // string.
    ~EnvGuard() { saved_ ? setenv(name_, saved_->c_str(), 1) : unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> saved_;
};

// 2024-03-10 07:00 UTC = 03:00 EDT, the first hour after New York's spring-forward gap.
constexpr double kSpringForwardUtc = 1710054000;

}  // namespace

TEST_F(DateTest, NowIsSettable) {
    // Pins the clock, so timeIntervalSinceNow is measured from 1700000000.25: 1700000060.25 minus
    // 1700000000.25 gives exactly 60.
    DeviceSettings::setNow(1700000000.25);
    EXPECT_EQ(Date::now().secondsSince1970, 1700000000.25);
    EXPECT_EQ(Date::fromSeconds(1700000060.25).timeIntervalSinceNow(), 60);
    // Clearing the override returns to the real clock, which is only checked to be later than the
    // pinned value.
    DeviceSettings::setNow(std::nullopt);
    EXPECT_GT(Date::now().secondsSince1970, 1700000000);
}

TEST_F(DateTest, SystemDefaultsComeFromTheEnvironment) {
    EnvGuard tz("TZ"), lang("LANG"), lcAll("LC_ALL"), lcTime("LC_TIME");
    // Resetting drops the fixture's explicit zone and locale, so the values below come from TZ and
    // the locale variables. The guards restore those variables when the test ends.
    DeviceSettings::reset();
    setenv("TZ", "Europe/Berlin", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_TIME");
    setenv("LANG", "zh_CN.UTF-8", 1);
    EXPECT_EQ(DeviceSettings::timeZone(), "Europe/Berlin");
    // The encoding suffix is dropped: zh_CN.UTF-8 reads as zh_CN.
    EXPECT_EQ(DeviceSettings::locale(), "zh_CN");

    struct Case {
        const char *lcAll, *lang, *expected;
    } cases[] = {
        {nullptr, "C.UTF-8", "en_US_POSIX"},
        {nullptr, "POSIX", "en_US_POSIX"},
        {nullptr, nullptr, "en_US_POSIX"},
        {"de_DE.UTF-8@euro", "zh_CN.UTF-8", "de_DE"},
    };
    // Each case sets or clears LC_ALL and LANG and then resets, so each read reflects that case's
    // variables. C, POSIX and no value all map to en_US_POSIX. LC_ALL wins over LANG, and both its
    // encoding and its @euro modifier are dropped.
    for (const auto& c : cases) {
        c.lcAll ? setenv("LC_ALL", c.lcAll, 1) : unsetenv("LC_ALL");
        c.lang ? setenv("LANG", c.lang, 1) : unsetenv("LANG");
        DeviceSettings::reset();
        EXPECT_EQ(DeviceSettings::locale(), c.expected);
    }
    // An explicit locale set after reset takes precedence over the environment.
    DeviceSettings::setLocale("ja_JP");
    EXPECT_EQ(DeviceSettings::locale(), "ja_JP");
}

TEST_F(DateTest, FormatsInTheDeviceZoneAndLocale) {
    // At UTC-5 this is 17:13:20 local. At Shanghai's UTC+8 it is 06:13 the next day, which is why
    // the weekday changes below.
    const Date date{1700000000};  // 2023-11-14 22:13:20 UTC
    EXPECT_EQ(formatDate(date, "yyyy-MM-dd HH:mm:ss"), "2023-11-14 17:13:20");
    EXPECT_EQ(formatDate(date, "EEEE ah:mm"), "Tuesday PM5:13");
    DeviceSettings::setTimeZone("Asia/Shanghai");
    DeviceSettings::setLocale("zh_CN");
    // Quoted text and unquoted non-ASCII characters both pass through unchanged, and an empty
    // pattern gives an empty string.
    EXPECT_EQ(formatDate(date, "EEEE ah:mm 'at' 凌晨hh:mm"), "星期三 上午6:13 at 凌晨06:13");
    EXPECT_EQ(formatDate(date, ""), "");

    // A formatter keeps the settings it was made with.
    DateFormatter formatter("HH:mm");
    // The formatter still renders in Shanghai time after the device zone changes. Only its own
    // setTimeZone moves it, here to UTC+1, which gives 23:13 of the previous day.
    DeviceSettings::setTimeZone("UTC");
    EXPECT_EQ(formatter.stringFromDate(date), "06:13");
    formatter.setTimeZone("Europe/Berlin");
    EXPECT_EQ(formatter.stringFromDate(date), "23:13");
}

TEST_F(DateTest, ParsesOnlyWholeMatches) {
    auto midnight = parseDate("2024-03-10", "yyyy-MM-dd");
    ASSERT_TRUE(midnight);
    // kSpringForwardUtc is 07:00 UTC. Local midnight at UTC-5 is 05:00 UTC, two hours earlier.
    EXPECT_EQ(midnight->secondsSince1970, kSpringForwardUtc - 2 * 3600);  // 00:00 EST
    // A time the change skips is read with the offset before it, as dateFromComponents does.
    EXPECT_EQ(parseDate("2024-03-10 02:30", "yyyy-MM-dd HH:mm")->secondsSince1970, kSpringForwardUtc + 1800);
    // Each of these fails instead of giving a partial or rolled-over date: trailing characters, a
    // word, empty input and month 13. dateFromComponents, by contrast, rolls month 13 over.
    EXPECT_FALSE(parseDate("2024-03-10x", "yyyy-MM-dd"));
    EXPECT_FALSE(parseDate("yesterday", "yyyy-MM-dd"));
    EXPECT_FALSE(parseDate("", "yyyy-MM-dd"));
    EXPECT_FALSE(parseDate("2024-13-01", "yyyy-MM-dd"));

    // In a zone whose midnight can be skipped, the day still reads back (as its first moment).
    DeviceSettings::setTimeZone("America/Santiago");
    // Where midnight itself falls in the gap, the parse still succeeds and lands on the first
    // existing moment, 01:00.
    auto skipped = parseDate("2024-09-08", "yyyy-MM-dd");
    ASSERT_TRUE(skipped);
    EXPECT_EQ(formatDate(*skipped, "yyyy-MM-dd HH:mm"), "2024-09-08 01:00");
}

TEST_F(DateTest, HourPatternOfTheLocale) {
    struct Case {
        const char* locale;
        bool twelveHour;
    } cases[] = {{"en_US", true}, {"zh_TW", true}, {"zh_CN", false}, {"de_DE", false}, {"en_GB", false}};
    for (const auto& c : cases) {
        DeviceSettings::setLocale(c.locale);
        // bestPattern("j") gives the locale's preferred hour pattern. A day-period field 'a' in
        // that pattern marks a twelve-hour clock. Any mismatch prints the locale and its pattern.
        EXPECT_EQ(patternHasField(bestPattern("j"), 'a'), c.twelveHour) << c.locale << ": " << bestPattern("j");
    }
    // patternHasField skips quoted literals, so a quoted 'a' is no field. A doubled quote inside
    // quotes is an escaped apostrophe, so the 'a' after it still counts.
    EXPECT_TRUE(patternHasField("h a", 'a'));
    EXPECT_FALSE(patternHasField("HH 'Uhr'", 'h'));
    EXPECT_FALSE(patternHasField("HH 'a'", 'a'));
    EXPECT_TRUE(patternHasField("'o''clock' a", 'a'));
}

TEST_F(DateTest, ComponentsReadTheLocalCalendar) {
    // 07:00 UTC plus 11:35:50 is 18:35:50 UTC, which is 14:35:50 at UTC-4. Weekday 1 is Sunday,
    // and this is the second Sunday of its month.
    DateComponents c = components(Date{kSpringForwardUtc + 11 * 3600 + 35 * 60 + 50});  // Sun 14:35:50 EDT
    EXPECT_EQ(c.year, 2024);
    EXPECT_EQ(c.month, 3);
    EXPECT_EQ(c.day, 10);
    EXPECT_EQ(c.hour, 14);
    EXPECT_EQ(c.minute, 35);
    EXPECT_EQ(c.second, 50);
    EXPECT_EQ(c.weekday, 1);
    EXPECT_EQ(c.weekdayOrdinal, 2);
    EXPECT_EQ(c.week, 11);

    // The locale's calendar: a Buddhist year in Thai.
    DeviceSettings::setLocale("th_TH");
    // The Thai locale's calendar is Buddhist, 543 years ahead of Gregorian: 2024 + 543 = 2567.
    // Passing CalendarKind::Gregorian overrides the locale's calendar.
    EXPECT_EQ(components(Date{kSpringForwardUtc}).year, 2567);
    EXPECT_EQ(components(Date{kSpringForwardUtc}, CalendarKind::Gregorian).year, 2024);
}

TEST_F(DateTest, DatesFromComponents) {
    // 03:00 local is exactly the constant. The missing 02:30 is read with the earlier EST offset,
    // 02:30 + 5 h = 07:30 UTC, which is 1800 seconds later.
    EXPECT_EQ(local(2024, 3, 10, 3).secondsSince1970, kSpringForwardUtc);
    EXPECT_EQ(local(2024, 3, 10, 2, 30).secondsSince1970, kSpringForwardUtc + 1800) << "02:30 does not exist";
    // Out-of-range fields roll over. Month 13 becomes January of the next year, and day 0 becomes
    // the last day of the previous month, the 29th in a leap year.
    EXPECT_EQ(formatDate(local(2024, 13, 1), "yyyy-MM-dd"), "2025-01-01");
    EXPECT_EQ(formatDate(local(2024, 3, 0), "yyyy-MM-dd"), "2024-02-29");
    // Fields read back from a date rebuild the same instant.
    DateComponents c = components(local(2031, 7, 4, 23, 59, 58));
    EXPECT_EQ(dateFromComponents(c).secondsSince1970, local(2031, 7, 4, 23, 59, 58).secondsSince1970);
}

TEST_F(DateTest, StartOfDayIsLocalMidnight) {
    const Date afternoon{kSpringForwardUtc + 8 * 3600};
    // Eight hours past the change starts at local midnight, two hours before the constant, with
    // either calendar. Midnight maps to itself. One millisecond earlier belongs to the previous
    // day, 24 hours further back, so 26 hours before the constant.
    EXPECT_EQ(startOfDay(afternoon).secondsSince1970, kSpringForwardUtc - 2 * 3600);
    EXPECT_EQ(startOfDay(afternoon, CalendarKind::Gregorian).secondsSince1970, kSpringForwardUtc - 2 * 3600);
    EXPECT_EQ(startOfDay(Date{kSpringForwardUtc - 2 * 3600}).secondsSince1970, kSpringForwardUtc - 2 * 3600);
    EXPECT_EQ(startOfDay(Date{kSpringForwardUtc - 2 * 3600 - 0.001}).secondsSince1970, kSpringForwardUtc - 26 * 3600);
    DeviceSettings::setTimeZone("America/Santiago");
    // In Santiago this day begins at 01:00, because midnight was skipped.
    EXPECT_EQ(formatDate(startOfDay(local(2024, 9, 8, 15)), "yyyy-MM-dd HH:mm"), "2024-09-08 01:00");
}

TEST_F(DateTest, ComponentsBetweenCountLargerUnitsFirst) {
    // Larger units are counted first. One month from 31 January clamps to 29 February, one more
    // day reaches 1 March, and the time of day remains.
    DateComponents c = componentsBetween(local(2024, 1, 31), local(2024, 3, 1, 10, 5, 7));
    EXPECT_EQ(c.year, 0);
    EXPECT_EQ(c.month, 1);  // 31 January + 1 month = 29 February
    EXPECT_EQ(c.day, 1);
    EXPECT_EQ(c.hour, 10);
    EXPECT_EQ(c.minute, 5);
    EXPECT_EQ(c.second, 7);

    // Asked only for days, the count is 31 + 29 = 60 in a leap year. It is negative when the end
    // precedes the start.
    EXPECT_EQ(componentsBetween(local(2024, 1, 1), local(2024, 3, 1), kDayUnit).day, 60);
    EXPECT_EQ(componentsBetween(local(2024, 3, 1), local(2024, 1, 1), kDayUnit).day, -60);
    // Nineteen days split into 2 weeks and 5 days when weeks and days are both requested.
    DateComponents weeks = componentsBetween(local(2024, 1, 1), local(2024, 1, 20), kWeekUnit | kDayUnit);
    EXPECT_EQ(weeks.week, 2);
    EXPECT_EQ(weeks.day, 5);

    // A calendar day across the spring-forward change is 23 hours long.
    DateComponents dst = componentsBetween(local(2024, 3, 9, 12), local(2024, 3, 10, 12));
    // Noon to noon across the change is one calendar day with no leftover hours, yet only 23
    // elapsed hours when hours alone are asked for.
    EXPECT_EQ(dst.day, 1);
    EXPECT_EQ(dst.hour, 0);
    EXPECT_EQ(componentsBetween(local(2024, 3, 9, 12), local(2024, 3, 10, 12), kHourUnit).hour, 23);
}

TEST_F(DateTest, TruncatedInt64) {
    // Truncation is toward zero. NaN gives 0. Values beyond the int64 range saturate at the
    // nearest limit, including 2^63, which is one past the maximum.
    EXPECT_EQ(truncatedInt64(2.9), 2);
    EXPECT_EQ(truncatedInt64(-2.9), -2);
    EXPECT_EQ(truncatedInt64(std::nan("")), 0);
    EXPECT_EQ(truncatedInt64(1e300), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(truncatedInt64(-INFINITY), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(truncatedInt64(9223372036854775808.0), std::numeric_limits<int64_t>::max());
}

TEST_F(DateTest, ExtremeDatesDoNotBreakAnything) {
    // Each extreme Date must format to something non-empty, give a month of at least 1, and pass
    // through startOfDay and componentsBetween without trapping.
    for (double s : {1e300, -1e300, std::nan(""), double(INFINITY), 0.0}) {
        Date d{s};
        EXPECT_FALSE(formatDate(d, "yyyy-MM-dd").empty()) << s;
        DateComponents c = components(d);
        EXPECT_GE(c.month, 1);
        (void)startOfDay(d);
        (void)componentsBetween(Date{0}, d);
    }
    // Fields at the int64 extremes must not overflow inside dateFromComponents.
    DateComponents huge;
    huge.year = INT64_MAX;
    huge.month = INT64_MIN;
    (void)dateFromComponents(huge);
    // This only requires that formatting with an unterminated quote returns and gives the same
    // text twice.
    EXPECT_EQ(formatDate(Date{0}, "yyyy-MM-dd 'unterminated"), formatDate(Date{0}, "yyyy-MM-dd 'unterminated"));
}
