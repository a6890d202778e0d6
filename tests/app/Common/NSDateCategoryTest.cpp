/*
 * Tests the date helpers that label a timestamp for a list row: a clock time, a "昨天" prefix or a
 * plain date, chosen relative to the time set with setNow in the Shanghai fixture's zone and zh_CN
 * locale. Each row test first fixes now and then hands date/text pairs to expectRows, which checks
 * formattedTime for each date. The other tests cover the millisecond-or-second input rule, the
 * hour difference under the labels, and a formatter built from the device settings.
 */
#include "app/Common/NSDate+Category.h"
#include "app/Common/NSDateFormatter+Category.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "BuildPaths.h"
#include "DateTestSupport.h"

using platform::Date;
using platform::DeviceSettings;

namespace {

// BREVANO_RESOURCES is set before the base SetUp runs and removed only after the base TearDown, so
// the base class sees the variable during both its setup and its teardown.
class NSDateCategoryTest : public testsupport::ShanghaiDateTest {
protected:
    void SetUp() override {
        setenv("BREVANO_RESOURCES", BREVANO_SOURCE_DIR "/resources", 1);
        ShanghaiDateTest::SetUp();
    }
    void TearDown() override {
        ShanghaiDateTest::TearDown();
        unsetenv("BREVANO_RESOURCES");
    }
    // Binds the base helper to formattedTime, so every row list in this file is checked against
    // that one function.
    static void expectRows(std::initializer_list<Row> rows) { ShanghaiDateTest::expectRows(formattedTime, rows); }
};

}  // namespace

// Inputs above 140000000000 are taken as milliseconds and divided by 1000; that value and anything
// below it, negatives included, are kept as seconds. For example, 140000000001 becomes
// 140000000.001, while 140000000000 stays as it is.
TEST_F(NSDateCategoryTest, MillisecondsAboveTheThreshold) {
    EXPECT_EQ(dateWithTimeIntervalInMilliSecondSince1970(1400000000000.0),
              dateWithTimeIntervalInMilliSecondSince1970(1400000000.0));
    EXPECT_EQ(dateWithTimeIntervalInMilliSecondSince1970(140000000000.0).secondsSince1970, 140000000000.0);
    EXPECT_EQ(dateWithTimeIntervalInMilliSecondSince1970(140000000001.0).secondsSince1970, 140000000.001);
    EXPECT_EQ(dateWithTimeIntervalInMilliSecondSince1970(-5.5).secondsSince1970, -5.5);
}

// The expected labels follow whole hours h counted from today's midnight and truncated toward
// zero. h from 0 to 24 gives a clock time, -24 to -1 gives 昨天, and anything else gives the date.
// For example, 22:59 on the 13th is 25.01 hours before midnight, so h is -25 and the row shows the
// date.
TEST_F(NSDateCategoryTest, TwentyFourHourClockRows) {
    setNow(local(2024, 5, 15, 12));
    expectRows({
        {local(2024, 5, 15, 0, 10), "00:10"},
        {local(2024, 5, 15, 23, 50), "23:50"},
        {local(2024, 5, 14, 23, 30), "23:30"},  // 30 minutes before midnight: h is 0
        {local(2024, 5, 14, 22, 0), "昨天 22:00"},
        {local(2024, 5, 13, 23, 30), "昨天 23:30"},  // 24.5 hours before midnight: still -24
        {local(2024, 5, 13, 22, 59), "2024-05-13"},
        {local(2024, 5, 16, 0, 30), "00:30"},  // tomorrow's first hour: h is 24
        {local(2024, 5, 16, 1, 0), "2024-05-16"},
        {local(2024, 5, 12, 9, 0), "2024-05-12"},
    });
}

// Under en_US the clock shows twelve-hour times with a period word: 凌晨 before 07:00, 上午 until
// 11:59, 下午 from 12:00 to 17:59, and 晚上 from 18:00 on. Tomorrow's 00:30 reads 晚上12:30, and a 昨天
// row uses the "PM" form instead.
TEST_F(NSDateCategoryTest, TwelveHourClockRows) {
    DeviceSettings::setLocale("en_US");
    setNow(local(2024, 5, 15, 12));
    expectRows({
        {local(2024, 5, 15, 3, 0), "凌晨03:00"},
        {local(2024, 5, 15, 6, 59), "凌晨06:59"},
        {local(2024, 5, 15, 7, 0), "上午07:00"},
        {local(2024, 5, 15, 8, 0), "上午08:00"},
        {local(2024, 5, 15, 11, 59), "上午11:59"},
        {local(2024, 5, 15, 12, 0), "下午12:00"},
        {local(2024, 5, 15, 17, 59), "下午05:59"},
        {local(2024, 5, 15, 18, 0), "晚上06:00"},
        {local(2024, 5, 15, 19, 0), "晚上07:00"},
        {local(2024, 5, 16, 0, 30), "晚上12:30"},
        {local(2024, 5, 14, 22, 0), "昨天 PM10:00"},
        {local(2024, 5, 11, 22, 0), "2024-05-11"},
    });
}

// The labels depend on hours from midnight, not on the calendar year, so 31 December and 1 January
// behave like any other pair of days, in both locales.
TEST_F(NSDateCategoryTest, YearEndDaysStillShowClockTimes) {
    setNow(local(2024, 12, 30, 10));
    expectRows({{local(2024, 12, 30, 0, 5), "00:05"}, {local(2024, 12, 29, 20, 0), "昨天 20:00"}});
    setNow(local(2024, 12, 31, 20));
    expectRows({{local(2024, 12, 31, 9, 0), "09:00"}, {local(2024, 12, 31, 19, 59), "19:59"}});
    DeviceSettings::setLocale("en_US");
    expectRows({{local(2024, 12, 31, 19, 0), "晚上07:00"}});
    DeviceSettings::setLocale("zh_CN");
    setNow(local(2025, 1, 1, 8));
    expectRows({{local(2024, 12, 31, 22, 0), "昨天 22:00"}, {local(2024, 12, 28, 22, 0), "2024-12-28"}});
}

// The labels count elapsed hours, not wall-clock hours. On the 25-hour day, 23:30 on 2 November is
// still within the window. On the 23-hour day, 19:30 lands on the 晚上 side, one elapsed hour after
// 18:30.
TEST_F(NSDateCategoryTest, RowsFollowElapsedHoursAcrossDaylightSaving) {
    DeviceSettings::setTimeZone("America/New_York");
    DeviceSettings::setLocale("en_US");
    // 3 November 2024 has 25 hours: 23:30 is 24.5 hours after midnight and still today's row.
    setNow(local(2024, 11, 3, 23, 45));
    expectRows({{local(2024, 11, 3, 23, 30), "晚上11:30"}, {local(2024, 11, 2, 23, 30), "凌晨11:30"}});
    // 10 March 2024 has 23 hours: 18:30 is only 17.5 hours after midnight.
    setNow(local(2024, 3, 10, 20));
    expectRows({{local(2024, 3, 10, 18, 30), "下午06:30"}, {local(2024, 3, 10, 19, 30), "晚上07:30"}});
}

// Millisecond and second values for the same instant give the same label. Zero falls back to the
// 1970 date, and INT64_MAX still yields some text rather than an empty string.
TEST_F(NSDateCategoryTest, FromTimeIntervalTakesMillisecondsOrSeconds) {
    setNow(local(2024, 5, 15, 12));
    const Date morning = local(2024, 5, 15, 8, 0);
    EXPECT_EQ(formattedTimeFromTimeInterval(int64_t(morning.secondsSince1970) * 1000), "08:00");
    EXPECT_EQ(formattedTimeFromTimeInterval(int64_t(morning.secondsSince1970)), "08:00");
    EXPECT_EQ(formattedTimeFromTimeInterval(0), "1970-01-01");
    EXPECT_FALSE(formattedTimeFromTimeInterval(INT64_MAX).empty());
}

// The difference truncates toward zero in both directions: 5399 s gives 1 and -5399 s gives -1. A
// difference too large for int64 saturates at INT64_MAX.
TEST_F(NSDateCategoryTest, HoursAfterDateTruncatesTowardZero) {
    const Date base{1700000000};
    struct Case {
        double seconds;
        int64_t hours;
    } cases[] = {{0, 0}, {3599, 0}, {3600, 1}, {5399, 1}, {-3599, 0}, {-3600, -1}, {-5399, -1}, {-90000, -25}};
    for (const auto& c : cases) EXPECT_EQ(hoursAfterDate(base.addingSeconds(c.seconds), base), c.hours) << c.seconds;
    EXPECT_EQ(hoursAfterDate(Date{1e300}, base), INT64_MAX);
}

// The formatter takes the given pattern together with the device's current locale and time zone.
// So 1700000000 prints as Shanghai local time with a Chinese weekday name.
TEST_F(NSDateCategoryTest, FormatterUsesTheDeviceSettings) {
    platform::DateFormatter formatter = dateFormatterWithFormat("yyyy-MM-dd HH:mm EEEE");
    EXPECT_EQ(formatter.dateFormat(), "yyyy-MM-dd HH:mm EEEE");
    EXPECT_EQ(formatter.locale(), "zh_CN");
    EXPECT_EQ(formatter.timeZone(), "Asia/Shanghai");
    EXPECT_EQ(formatter.stringFromDate(Date{1700000000}), "2023-11-15 06:13 星期三");
}
