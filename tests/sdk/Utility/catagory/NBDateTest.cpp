/*
 * Checks the date helpers against a clock pinned by the fixture: relative texts, formatters,
 * offsets from now, calendar comparisons, arithmetic and field reads. Each test starts from a
 * Wednesday noon set in SetUp. Some tests switch locale or time zone through DeviceSettings before
 * calling helpers, and the expected results show that the helpers read those settings on each
 * call. Many cases go to expectRows as pairs of a date and its expected text, so one call checks a
 * whole table.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "DateTestSupport.h"
#include "sdk/Utility/catagory/NSDate+NBCategory.h"
#include "sdk/Utility/catagory/NSDateFormatter+NBCategory.h"

using platform::Date;
using platform::DeviceSettings;

namespace {

class NBDateTest : public testsupport::ShanghaiDateTest {
protected:
    void SetUp() override {
        ShanghaiDateTest::SetUp();
        // Every relative case below depends on this instant, and the exact offset comparisons also
        // need Date::now() to stay fixed between calls.
        setNow(local(2024, 5, 15, 12));  // a Wednesday
    }
    // Positive seconds give a past date and negative ones a future date, as ago(-3600) shows.
    static Date ago(double seconds) { return Date::now().addingSeconds(-seconds); }
};

constexpr double kDay = 86400;

}  // namespace

TEST_F(NBDateTest, Milliseconds) {
    // Seconds are multiplied by 1000, and DOUBLE_EQ allows for rounding in the last digit of the
    // product.
    EXPECT_DOUBLE_EQ(nb_timeIntervalSince1970InMilliSecond(Date{1700000000.1234567}), 1700000000123.4567);
    EXPECT_EQ(nb_timeIntervalSince1970InMilliSecond(Date{0.0000005}), 0.0005);
    // A value this small is taken as seconds already: 1400000000.0 gives the same date as the
    // millisecond value 1400000000000.0.
    EXPECT_EQ(nb_dateWithTimeIntervalInMilliSecondSince1970(1400000000000.0),
              nb_dateWithTimeIntervalInMilliSecondSince1970(1400000000.0));
    // Yet 140000000000.0 is also left unscaled, so only larger values such as 1400000000000.0 are
    // divided by 1000.
    EXPECT_EQ(nb_dateWithTimeIntervalInMilliSecondSince1970(140000000000.0).secondsSince1970, 140000000000.0);
    // 1700000000123.5 ms divided by 1000 gives 1700000000.1235 s.
    EXPECT_EQ(nb_dateWithTimeIntervalInMilliSecondSince1970(1700000000123.5).secondsSince1970, 1700000000.1235);
}

TEST_F(NBDateTest, TimeIntervalDescription) {
    // The count is rounded, but the band is chosen by raw seconds: 3599 s rounds to 60 minutes yet
    // stays below the hour band. 1000 days is 2.74 years, shown as 3. From 30 days on, the text is
    // the calendar month and day.
    expectRows(nb_timeIntervalDescription, {
                                               {ago(-3600), "1分钟内"},  // the future
                                               {ago(0), "1分钟内"},
                                               {ago(59), "1分钟内"},
                                               {ago(60), "1分钟前"},
                                               {ago(90), "2分钟前"},  // rounded to the nearest
                                               {ago(3599), "60分钟前"},
                                               {ago(3600), "1小时前"},
                                               {ago(86399), "24小时前"},
                                               {ago(kDay), "1天前"},
                                               {ago(29 * kDay), "29天前"},
                                               {ago(30 * kDay), "4月15日"},
                                               {ago(100 * kDay), "2月5日"},
                                               {ago(365 * kDay), "1年前"},
                                               {ago(1000 * kDay), "3年前"},
                                           });
}

TEST_F(NBDateTest, MinuteDescription) {
    // Relative to the pinned Wednesday, the same day gives a 12-hour time with hour 0 shown as 12,
    // and the day before gets a yesterday prefix. Other days within six days, earlier or later,
    // get a weekday name, and seven days back gives a full date.
    expectRows(nb_minuteDescription, {
                                         {local(2024, 5, 15, 0, 1), "上午12:01"},
                                         {local(2024, 5, 15, 23, 59), "下午11:59"},
                                         {local(2024, 5, 14, 22, 0), "昨天 下午10:00"},
                                         {local(2024, 5, 14, 0, 0), "昨天 上午12:00"},
                                         {local(2024, 5, 12, 9, 0), "星期日 上午9:00"},
                                         {local(2024, 5, 9, 9, 0), "星期四 上午9:00"},      // six days
                                         {local(2024, 5, 8, 9, 0), "2024-05-08 上午9:00"},  // seven days
                                         {local(2024, 5, 17, 9, 0), "星期五 上午9:00"},     // a later day
                                     });
}

TEST_F(NBDateTest, FormattedTimeWithTwentyFourHourClock) {
    // The rows mark borders that do not fall at midnight. At 23:30 the evening before, the text is
    // still a bare time, while 22:00 that evening is yesterday. At 23:30 two evenings back it is
    // still yesterday, but 22:59 then is a date. Ahead, 00:30 is a bare time but 01:00 is a date.
    expectRows(nb_formattedTime, {
                                     {local(2024, 5, 15, 0, 10), "00:10"},
                                     {local(2024, 5, 15, 23, 50), "23:50"},
                                     {local(2024, 5, 14, 23, 30), "23:30"},  // h is 0
                                     {local(2024, 5, 14, 22, 0), "昨天22:00"},
                                     {local(2024, 5, 13, 23, 30), "昨天23:30"},
                                     {local(2024, 5, 13, 22, 59), "2024-05-13"},
                                     {local(2024, 5, 16, 0, 30), "00:30"},
                                     {local(2024, 5, 16, 1, 0), "2024-05-16"},
                                     {local(2024, 5, 12, 12, 0), "2024-05-12"},
                                 });
}

TEST_F(NBDateTest, FormattedTimeWithTwelveHourClock) {
    // A 12-hour locale switches today's times to a period prefix and a zero-padded 12-hour clock;
    // yesterday and older rows keep their 24-hour forms.
    DeviceSettings::setLocale("en_US");
    // The prefix changes at 07:00, at noon and at 18:00. The next day's 00:30 takes the 18:00
    // prefix and prints as 12:30.
    expectRows(nb_formattedTime, {
                                     {local(2024, 5, 15, 3, 0), "凌晨03:00"},
                                     {local(2024, 5, 15, 6, 59), "凌晨06:59"},
                                     {local(2024, 5, 15, 7, 0), "上午07:00"},
                                     {local(2024, 5, 15, 11, 59), "上午11:59"},
                                     {local(2024, 5, 15, 14, 0), "下午02:00"},
                                     {local(2024, 5, 15, 18, 0), "晚上06:00"},
                                     {local(2024, 5, 16, 0, 30), "晚上12:30"},
                                     {local(2024, 5, 14, 22, 0), "昨天22:00"},
                                     {local(2024, 5, 12, 12, 0), "2024-05-12"},
                                 });
}

TEST_F(NBDateTest, FormattedTimeOnTheLastDaysOfTheYear) {
    // The same borders hold across a change of year: in the last case now is 01:00 on New Year's
    // Day, and the previous evening is still yesterday.
    setNow(local(2024, 12, 30, 9));
    expectRows(nb_formattedTime, {{local(2024, 12, 30, 8, 0), "08:00"}, {local(2024, 12, 29, 21, 0), "昨天21:00"}});
    setNow(local(2024, 12, 31, 23));
    expectRows(nb_formattedTime, {{local(2024, 12, 31, 0, 30), "00:30"}, {local(2024, 12, 31, 22, 0), "22:00"}});
    setNow(local(2025, 1, 1, 1));
    expectRows(nb_formattedTime, {{local(2024, 12, 31, 22, 0), "昨天22:00"}});
}

TEST_F(NBDateTest, FormattedDateDescription) {
    // Unlike nb_timeIntervalDescription, counts here are truncated: 3599 s gives 59 minutes and 5
    // h 59 min gives 5 hours. From six hours on, same-day dates show today and a time, the
    // previous day shows yesterday and a time, and earlier days show a full date and time.
    expectRows(nb_formattedDateDescription, {
                                                {ago(-100), "1分钟内"},
                                                {ago(59), "1分钟内"},
                                                {ago(60), "1分钟前"},
                                                {ago(3599), "59分钟前"},
                                                {ago(3600), "1小时前"},
                                                {ago(5 * 3600 + 59 * 60), "5小时前"},
                                                {ago(6 * 3600), "今天 06:00"},
                                                {local(2024, 5, 15, 0, 0), "今天 00:00"},
                                                {local(2024, 5, 14, 20, 0), "昨天 20:00"},
                                                {local(2024, 5, 14, 0, 0), "昨天 00:00"},
                                                {local(2024, 5, 13, 23, 59), "2024-05-13 23:59"},
                                            });
}

TEST_F(NBDateTest, DaylightSavingDayIsNotYesterday) {
    // Midnight of 10 March to midnight of 11 March in New York is 23 hours: the day texts are
    // not 86,400 s apart, so the descriptions fall through to their longer forms.
    DeviceSettings::setTimeZone("America/New_York");
    setNow(local(2024, 3, 11, 12));
    EXPECT_EQ(nb_minuteDescription(local(2024, 3, 10, 20)), "星期日 下午8:00");
    EXPECT_EQ(nb_formattedDateDescription(local(2024, 3, 10, 20)), "2024-03-10 20:00");
    // The day before, midnights were 86,400 s apart.
    setNow(local(2024, 3, 10, 12));
    EXPECT_EQ(nb_minuteDescription(local(2024, 3, 9, 20)), "昨天 下午8:00");
    EXPECT_EQ(nb_formattedDateDescription(local(2024, 3, 9, 20)), "昨天 20:00");
}

TEST_F(NBDateTest, Formatters) {
    // The expected text is eight hours ahead of UTC for this instant, so formatters follow the
    // fixture's time zone; the default pattern is year-month-day with 24-hour time and seconds.
    EXPECT_EQ(nb_defaultDateFormatter().stringFromDate(Date{1700000000}), "2023-11-15 06:13:20");
    EXPECT_EQ(nb_dateFormatterWithFormat("HH:mm").stringFromDate(Date{1700000000}), "06:13");
    // The bare formatter has no pattern but a fixed zh_CN locale.
    EXPECT_EQ(nb_dateFormatter().dateFormat(), "");
    EXPECT_EQ(nb_dateFormatter().locale(), "zh_CN");
    // Parsing the default pattern's text gives back the same instant.
    EXPECT_EQ(nb_defaultDateFormatter().dateFromString("2023-11-15 06:13:20"), Date{1700000000});
}

TEST_F(NBDateTest, NewDatesFromNow) {
    // Read once; every helper below must see this same now for the exact differences to hold.
    const double now = Date::now().secondsSince1970;
    struct Case {
        Date date;
        double offset;
    } cases[] = {
        {nb_dateWithDaysFromNow(2), 2 * kDay},
        {nb_dateWithDaysBeforeNow(2), -2 * kDay},
        {nb_dateWithDaysFromNow(-1), -kDay},
        {nb_dateTomorrow(), kDay},
        {nb_dateYesterday(), -kDay},
        {nb_dateWithHoursFromNow(5), 5 * 3600},
        {nb_dateWithHoursBeforeNow(5), -5 * 3600},
        {nb_dateWithMinutesFromNow(7), 7 * 60},
        {nb_dateWithMinutesBeforeNow(7), -7 * 60},
    };
    // Offsets are fixed multiples of 86,400, 3,600 and 60 seconds, not calendar steps, and a
    // negative day count moves backwards just as nb_dateYesterday does.
    for (const auto& c : cases) EXPECT_EQ(c.date.secondsSince1970 - now, c.offset);
}

TEST_F(NBDateTest, DayTests) {
    // Day checks compare calendar days, so the first and last second of a day match, while the
    // same day a year apart does not.
    EXPECT_TRUE(nb_isEqualToDateIgnoringTime(local(2024, 5, 1, 0, 0), local(2024, 5, 1, 23, 59, 59)));
    EXPECT_FALSE(nb_isEqualToDateIgnoringTime(local(2024, 5, 1), local(2023, 5, 1)));
    EXPECT_TRUE(nb_isToday(local(2024, 5, 15, 0, 0)));
    EXPECT_FALSE(nb_isToday(local(2024, 5, 16, 0, 0)));
    EXPECT_TRUE(nb_isTomorrow(local(2024, 5, 16, 23, 0)));
    EXPECT_TRUE(nb_isYesterday(local(2024, 5, 14, 1, 0)));
    // This check is calendar-based: 23:00 two days back is not yesterday, although
    // nb_formattedTime labels that time yesterday.
    EXPECT_FALSE(nb_isYesterday(local(2024, 5, 13, 23, 0)));
}

TEST_F(NBDateTest, WeekTests) {
    DeviceSettings::setLocale("en_US");  // weeks start on Sunday; week 1 holds 1 January
    // Same week number, a year apart.
    ASSERT_EQ(nb_week(local(2024, 1, 1)), nb_week(local(2025, 1, 1)));
    EXPECT_FALSE(nb_isSameWeekAsDate(local(2024, 1, 1), local(2025, 1, 1)));
    // One week across the turn of the year.
    EXPECT_TRUE(nb_isSameWeekAsDate(local(2024, 12, 31), local(2025, 1, 1)));
    EXPECT_TRUE(nb_isSameWeekAsDate(local(2025, 1, 4, 23), local(2024, 12, 29)));
    // A Saturday and the following Sunday fall in different weeks.
    EXPECT_FALSE(nb_isSameWeekAsDate(local(2024, 12, 28), local(2024, 12, 29)));

    // This week runs from the Sunday before the pinned Wednesday through Saturday night; the next
    // Sunday starts next week, and the Saturday before belongs to last week.
    EXPECT_TRUE(nb_isThisWeek(local(2024, 5, 12)));  // the Sunday before
    EXPECT_TRUE(nb_isThisWeek(local(2024, 5, 18, 23)));
    EXPECT_FALSE(nb_isThisWeek(local(2024, 5, 19)));
    EXPECT_TRUE(nb_isNextWeek(local(2024, 5, 19)));
    EXPECT_TRUE(nb_isLastWeek(local(2024, 5, 11)));
    EXPECT_FALSE(nb_isLastWeek(local(2024, 5, 12)));
}

TEST_F(NBDateTest, MonthYearAndOrderTests) {
    EXPECT_TRUE(nb_isSameMonthAsDate(local(2024, 5, 1), local(2024, 5, 31, 23)));
    EXPECT_FALSE(nb_isSameMonthAsDate(local(2024, 5, 1), local(2023, 5, 1)));
    EXPECT_TRUE(nb_isThisMonth(local(2024, 5, 31)));
    EXPECT_TRUE(nb_isSameYearAsDate(local(2024, 1, 1), local(2024, 12, 31, 23)));
    EXPECT_TRUE(nb_isThisYear(local(2024, 12, 31)));
    // Year checks use the calendar year, so midnight of New Year's Day already belongs to next
    // year.
    EXPECT_FALSE(nb_isThisYear(local(2025, 1, 1)));
    EXPECT_TRUE(nb_isNextYear(local(2025, 1, 1)));
    EXPECT_FALSE(nb_isNextYear(local(2024, 12, 31)));
    EXPECT_TRUE(nb_isLastYear(local(2023, 6, 1)));
    EXPECT_FALSE(nb_isLastYear(local(2022, 6, 1)));

    const Date a{100}, b{200};
    EXPECT_TRUE(nb_isEarlierThanDate(a, b));
    EXPECT_FALSE(nb_isEarlierThanDate(b, a));
    EXPECT_TRUE(nb_isLaterThanDate(b, a));
    // Both order checks are strict, so equal dates are neither earlier nor later; the same holds
    // for the future and past checks against now.
    EXPECT_FALSE(nb_isEarlierThanDate(a, a));
    EXPECT_FALSE(nb_isLaterThanDate(a, a));
    EXPECT_TRUE(nb_isInFuture(ago(-1)));
    EXPECT_TRUE(nb_isInPast(ago(1)));
    EXPECT_FALSE(nb_isInFuture(Date::now()));
    EXPECT_FALSE(nb_isInPast(Date::now()));

    struct Case {
        Date date;
        bool weekend;
    } days[] = {{local(2024, 5, 11), true},
                {local(2024, 5, 12, 23, 59), true},
                {local(2024, 5, 13), false},
                {local(2024, 5, 17, 23, 59), false}};
    // Saturday and Sunday up to 23:59 are weekend, Monday and Friday up to 23:59 are not, and in
    // these rows the workday check is always the negation.
    for (const auto& d : days) {
        EXPECT_EQ(nb_isTypicallyWeekend(d.date), d.weekend);
        EXPECT_EQ(nb_isTypicallyWorkday(d.date), !d.weekend);
    }
}

TEST_F(NBDateTest, Arithmetic) {
    const Date base = local(2024, 5, 15, 10, 30);
    // Day, hour and minute arithmetic moves by fixed seconds in these rows.
    EXPECT_EQ(nb_dateByAddingDays(base, 3).secondsSince1970, base.secondsSince1970 + 3 * kDay);
    EXPECT_EQ(nb_dateBySubtractingDays(base, 3).secondsSince1970, base.secondsSince1970 - 3 * kDay);
    EXPECT_EQ(nb_dateByAddingHours(base, -2).secondsSince1970, base.secondsSince1970 - 7200);
    EXPECT_EQ(nb_dateBySubtractingHours(base, 2).secondsSince1970, base.secondsSince1970 - 7200);
    EXPECT_EQ(nb_dateByAddingMinutes(base, 90).secondsSince1970, base.secondsSince1970 + 5400);
    EXPECT_EQ(nb_dateBySubtractingMinutes(base, 90).secondsSince1970, base.secondsSince1970 - 5400);
    // Start of day drops the fraction of a second as well as the time of day.
    EXPECT_EQ(nb_dateAtStartOfDay(base.addingSeconds(0.75)), local(2024, 5, 15));

    // Whole units are counted toward zero: -59 s is 0 minutes, -3601 s is -60 minutes and -1 hour,
    // and 86,399 s is 1439 minutes, 23 hours and no day. The Before forms are the negation of the
    // After forms.
    struct Case {
        double seconds;  // from `other` to `date`
        int64_t minutes, hours, days;
    } cases[] = {
        {0, 0, 0, 0},
        {59, 0, 0, 0},
        {-59, 0, 0, 0},
        {3599, 59, 0, 0},
        {-3601, -60, -1, 0},
        {86399, 1439, 23, 0},
        {-172800, -2880, -48, -2},
    };
    const Date other{1700000000};
    for (const auto& c : cases) {
        const Date date = other.addingSeconds(c.seconds);
        EXPECT_EQ(nb_minutesAfterDate(date, other), c.minutes) << c.seconds;
        EXPECT_EQ(nb_minutesBeforeDate(date, other), -c.minutes) << c.seconds;
        EXPECT_EQ(nb_hoursAfterDate(date, other), c.hours) << c.seconds;
        EXPECT_EQ(nb_hoursBeforeDate(date, other), -c.hours) << c.seconds;
        EXPECT_EQ(nb_daysAfterDate(date, other), c.days) << c.seconds;
        EXPECT_EQ(nb_daysBeforeDate(date, other), -c.days) << c.seconds;
    }
}

TEST_F(NBDateTest, CalendarDifferences) {
    // The difference is split from the largest unit down. From the first of January to the 15th of
    // February a year later is 1 year, then 1 month to the first of February. The remaining 14
    // days become 2 weeks with 0 days left, and then the time of day follows.
    platform::DateComponents c = nb_componentsWithOffsetFromDate(local(2025, 2, 15, 13, 20, 5), local(2024, 1, 1));
    EXPECT_EQ(c.year, 1);
    EXPECT_EQ(c.month, 1);
    EXPECT_EQ(c.week, 2);
    EXPECT_EQ(c.day, 0);
    EXPECT_EQ(c.hour, 13);
    EXPECT_EQ(c.minute, 20);
    EXPECT_EQ(c.second, 5);
    // A later start date gives negative components.
    EXPECT_EQ(nb_componentsWithOffsetFromDate(local(2024, 1, 1), local(2024, 1, 4)).day, -3);

    EXPECT_EQ(nb_distanceInDaysToDate(local(2024, 5, 1), local(2024, 6, 1)), 31);
    EXPECT_EQ(nb_distanceInDaysToDate(local(2024, 6, 1), local(2024, 5, 1)), -31);
    // A whole day counts only once the same clock time is reached: noon to 11:00 the next day is
    // 0.
    EXPECT_EQ(nb_distanceInDaysToDate(local(2024, 5, 1, 12), local(2024, 5, 2, 11)), 0);
    // Calendar days, not 86,400 s spans: 9 to 10 March in New York is one day of 23 hours.
    DeviceSettings::setTimeZone("America/New_York");
    EXPECT_EQ(nb_distanceInDaysToDate(local(2024, 3, 9, 12), local(2024, 3, 10, 12)), 1);
    // nb_daysAfterDate counts 86,400 s spans, so the same 23-hour gap gives 0.
    EXPECT_EQ(nb_daysAfterDate(local(2024, 3, 10, 12), local(2024, 3, 9, 12)), 0);
}

TEST_F(NBDateTest, CalendarFields) {
    DeviceSettings::setLocale("en_US");
    const Date date = local(2024, 3, 12, 14, 35, 50);  // the second Tuesday of March
    EXPECT_EQ(nb_hour(date), 14);
    EXPECT_EQ(nb_minute(date), 35);
    EXPECT_EQ(nb_seconds(date), 50);
    EXPECT_EQ(nb_day(date), 12);
    EXPECT_EQ(nb_month(date), 3);
    EXPECT_EQ(nb_week(date), 11);
    // Weekday numbers start with Sunday as 1, making Tuesday 3; week 11 follows the en_US week
    // rule set above.
    EXPECT_EQ(nb_weekday(date), 3);
    EXPECT_EQ(nb_nthWeekday(date), 2);
    EXPECT_EQ(nb_year(date), 2024);
    // The nearest hour is the date's own, whatever now is.
    EXPECT_EQ(nb_nearestHour(date), 15);
    EXPECT_EQ(nb_nearestHour(local(2024, 3, 12, 14, 29, 59)), 14);
    // Rounding from 23:30 wraps to hour 0 rather than 24.
    EXPECT_EQ(nb_nearestHour(local(2024, 3, 12, 23, 30)), 0);
}

TEST_F(NBDateTest, ExtremeDatesStillGiveTexts) {
    // Huge, NaN and very large finite values must still give non-empty text; the calls whose
    // results are discarded only have to return.
    for (double seconds : {1e300, -1e300, std::nan(""), 9.2e15, -9.2e15}) {
        const Date date{seconds};
        EXPECT_FALSE(nb_timeIntervalDescription(date).empty()) << seconds;
        EXPECT_FALSE(nb_minuteDescription(date).empty()) << seconds;
        EXPECT_FALSE(nb_formattedTime(date).empty()) << seconds;
        EXPECT_FALSE(nb_formattedDateDescription(date).empty()) << seconds;
        (void)nb_componentsWithOffsetFromDate(date, Date::now());
        (void)nb_distanceInDaysToDate(date, Date::now());
        (void)nb_dateAtStartOfDay(date);
        (void)nb_daysAfterDate(date, Date{-seconds});
    }
}
