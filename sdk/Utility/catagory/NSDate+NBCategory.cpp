/*
 * Date helpers built on platform::Date. Relative-time texts pick a wording or pattern from the
 * seconds or whole hours between the date and now, then format through nb_dateFormatterWithFormat.
 * Calendar tests compare fields that platform::components gives in the current calendar.
 * Arithmetic adds fixed second counts, so a "day" is always 86,400 seconds. Yesterday checks parse
 * both "yyyy-MM-dd" texts back to local midnights and compare their distance with one day.
 */
#include "sdk/Utility/catagory/NSDate+NBCategory.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "sdk/Utility/catagory/NSDateFormatter+NBCategory.h"

using platform::CalendarKind;
using platform::Date;
using platform::DateComponents;

namespace {

constexpr double kMinute = 60;
constexpr double kHour = 3600;
constexpr double kDay = 86400;
constexpr double kWeek = 604800;
// Relative texts treat a month as 30 days and a year as 365 days.
constexpr double kMonth30 = 2592000;
constexpr double kYear365 = 31536000;
// Times above this are milliseconds: as seconds it would lie some 2,400 years ahead.
constexpr double kMillisecondThreshold = 140000000000.0;

std::string format(const Date& date, const std::string& pattern) {
    return nb_dateFormatterWithFormat(pattern).stringFromDate(date);
}

// A count printed with no decimals ("%.f", rounded to the nearest whole number), then the unit.
std::string roundedCount(double value, const char* unit) {
    // The first call only measures the text, and the second writes it. Size + 1 lets snprintf
    // place its terminator in the string's own trailing null slot.
    int n = std::snprintf(nullptr, 0, "%.f", value);
    std::string text(size_t(n > 0 ? n : 0), '\0');
    std::snprintf(text.data(), text.size() + 1, "%.f", value);
    return text + unit;
}

// Seconds from the local midnight of the date's day to that of today, through their "yyyy-MM-dd"
// texts; nullopt when a day text does not read back.
std::optional<double> daysTextsApart(const std::string& dateDay, const std::string& today) {
    auto dayFormatter = nb_dateFormatterWithFormat("yyyy-MM-dd");
    auto dateMidnight = dayFormatter.dateFromString(dateDay);
    auto todayMidnight = dayFormatter.dateFromString(today);
    if (!dateMidnight || !todayMidnight) return std::nullopt;
    // A positive result means the date's day lies before today; a date on a later day gives a
    // negative result.
    return todayMidnight->timeIntervalSinceDate(*dateMidnight);
}

DateComponents fields(const Date& date) { return platform::components(date); }

}  // namespace

// ---- milliseconds ----

double nb_timeIntervalSince1970InMilliSecond(const Date& date) { return date.secondsSince1970 * 1000.0; }

Date nb_dateWithTimeIntervalInMilliSecondSince1970(double time) {
    // For example, 1,700,000,000,000 is read as milliseconds and divided by 1000, while
    // 1,700,000,000 stays as seconds.
    return Date::fromSeconds(time > kMillisecondThreshold ? time / 1000.0 : time);
}

// ---- texts ----

std::string nb_timeIntervalDescription(const Date& date) {
    // Negative for past dates. A future date is above -60 and so reads "1分钟内".
    const double i = date.timeIntervalSinceNow();
    if (i > -kMinute) return "1分钟内";
    // For example, 100 seconds ago gives 1.67 minutes, printed as "2分钟前".
    if (i > -kHour) return roundedCount(-i / kMinute, "分钟前");
    if (i > -kDay) return roundedCount(-i / kHour, "小时前");
    if (i > -kMonth30) return roundedCount(-i / kDay, "天前");
    // From 30 days up to 365 days, the month and day are shown instead of a count.
    if (i > -kYear365) return format(date, "M月d日");
    return roundedCount(-i / kYear365, "年前");
}

std::string nb_minuteDescription(const Date& date) {
    const std::string dateDay = format(date, "yyyy-MM-dd");
    const std::string today = format(Date::now(), "yyyy-MM-dd");
    // A date on the same local day text shows only the clock time.
    if (dateDay == today) return format(date, "ah:mm");
    std::optional<double> apart = daysTextsApart(dateDay, today);
    if (apart && *apart == kDay) return "昨天 " + format(date, "ah:mm");
    // Any date from 2 to 6 days back reaches this branch, and so does any later day, whose
    // negative distance is also below one week.
    if (apart && *apart < kWeek) return format(date, "EEEE ah:mm");
    return format(date, "yyyy-MM-dd ah:mm");
}

std::string nb_formattedTime(const Date& date) {
    const Date midnight = platform::startOfDay(Date::now(), CalendarKind::Gregorian);
    // Whole hours from today's local midnight, truncated toward zero. For example, 14:30 today
    // gives 14, which takes "下午hh:mm" on a 12-hour clock.
    const int64_t h = nb_hoursAfterDate(date, midnight);
    // The "j" skeleton asks ICU for the locale's preferred hour pattern; an 'a' (AM/PM) field in
    // it means a 12-hour clock.
    const bool twelveHourClock = platform::patternHasField(platform::bestPattern("j"), 'a');
    std::string pattern;
    if (h < -24 || h > 24)
        pattern = "yyyy-MM-dd";
    else if (h < 0)
        pattern = "昨天HH:mm";
    else if (!twelveHourClock)
        pattern = "HH:mm";
    else if (h <= 6)
        pattern = "凌晨hh:mm";
    else if (h <= 11)
        pattern = "上午hh:mm";
    else if (h <= 17)
        pattern = "下午hh:mm";
    else
        pattern = "晚上hh:mm";
    return format(date, pattern);
}

std::string nb_formattedDateDescription(const Date& date) {
    // Whole seconds since the date. Future dates are negative and read "1分钟内".
    const int64_t s = platform::truncatedInt64(-date.timeIntervalSinceNow());
    if (s <= 59) return "1分钟内";
    if (s <= 3599) return std::to_string(s / 60) + "分钟前";
    // Up to 21,599 seconds (just under 6 hours). For example, 7,300 seconds gives 7300 / 3600 = 2,
    // so "2小时前".
    if (s <= 21599) return std::to_string(s / 3600) + "小时前";
    const std::string dateDay = format(date, "yyyy-MM-dd");
    const std::string today = format(Date::now(), "yyyy-MM-dd");
    if (dateDay == today) return "今天 " + format(date, "HH:mm");
    std::optional<double> apart = daysTextsApart(dateDay, today);
    if (apart && *apart == kDay) return "昨天 " + format(date, "HH:mm");
    return format(date, "yyyy-MM-dd HH:mm");
}

// ---- new dates, from now ----

Date nb_dateWithDaysFromNow(int64_t days) { return nb_dateByAddingDays(Date::now(), days); }
Date nb_dateWithDaysBeforeNow(int64_t days) { return nb_dateBySubtractingDays(Date::now(), days); }
// Tomorrow is now plus 86,400 seconds, a time of day that matches now, not the start of the next
// day.
Date nb_dateTomorrow() { return nb_dateWithDaysFromNow(1); }
Date nb_dateYesterday() { return nb_dateWithDaysBeforeNow(1); }
Date nb_dateWithHoursFromNow(int64_t hours) { return nb_dateByAddingHours(Date::now(), hours); }
Date nb_dateWithHoursBeforeNow(int64_t hours) { return nb_dateBySubtractingHours(Date::now(), hours); }
Date nb_dateWithMinutesFromNow(int64_t minutes) { return nb_dateByAddingMinutes(Date::now(), minutes); }
Date nb_dateWithMinutesBeforeNow(int64_t minutes) { return nb_dateBySubtractingMinutes(Date::now(), minutes); }

// ---- tests ----

bool nb_isEqualToDateIgnoringTime(const Date& date, const Date& other) {
    DateComponents a = fields(date), b = fields(other);
    // Fields come from the current calendar and time zone, so two instants can count as the same
    // day in one zone but not in another.
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

bool nb_isToday(const Date& date) { return nb_isEqualToDateIgnoringTime(date, Date::now()); }
bool nb_isTomorrow(const Date& date) { return nb_isEqualToDateIgnoringTime(date, nb_dateTomorrow()); }
bool nb_isYesterday(const Date& date) { return nb_isEqualToDateIgnoringTime(date, nb_dateYesterday()); }

bool nb_isSameWeekAsDate(const Date& date, const Date& other) {
    // Week numbers repeat each year, so the distance check rules out matches a year apart.
    if (fields(date).week != fields(other).week) return false;
    return std::fabs(date.timeIntervalSinceDate(other)) < kWeek;
}

bool nb_isThisWeek(const Date& date) { return nb_isSameWeekAsDate(date, Date::now()); }
// Next and last week are judged by the week of the moment 7 days from now, or 7 days before it.
bool nb_isNextWeek(const Date& date) { return nb_isSameWeekAsDate(date, Date::now().addingSeconds(kWeek)); }
bool nb_isLastWeek(const Date& date) { return nb_isSameWeekAsDate(date, Date::now().addingSeconds(-kWeek)); }

bool nb_isSameMonthAsDate(const Date& date, const Date& other) {
    DateComponents a = fields(date), b = fields(other);
    return a.month == b.month && a.year == b.year;
}

bool nb_isThisMonth(const Date& date) { return nb_isSameMonthAsDate(date, Date::now()); }

bool nb_isSameYearAsDate(const Date& date, const Date& other) { return fields(date).year == fields(other).year; }
bool nb_isThisYear(const Date& date) { return nb_isSameYearAsDate(date, Date::now()); }
// Compares by year numbers only, so any date in the following calendar year matches.
bool nb_isNextYear(const Date& date) { return fields(date).year == fields(Date::now()).year + 1; }
bool nb_isLastYear(const Date& date) { return fields(Date::now()).year == fields(date).year + 1; }

bool nb_isEarlierThanDate(const Date& date, const Date& other) { return date < other; }
bool nb_isLaterThanDate(const Date& date, const Date& other) { return date > other; }
bool nb_isInFuture(const Date& date) { return nb_isLaterThanDate(date, Date::now()); }
bool nb_isInPast(const Date& date) { return nb_isEarlierThanDate(date, Date::now()); }

bool nb_isTypicallyWeekend(const Date& date) {
    int64_t weekday = fields(date).weekday;
    // 1 and 7 are Sunday and Saturday in the weekday numbering used here.
    return weekday == 1 || weekday == 7;
}

bool nb_isTypicallyWorkday(const Date& date) { return !nb_isTypicallyWeekend(date); }

// ---- arithmetic ----

Date nb_dateByAddingDays(const Date& date, int64_t days) { return date.addingSeconds(kDay * double(days)); }
// Subtracts a fixed 86,400 seconds per day, so the clock time can shift across a daylight-saving
// change.
Date nb_dateBySubtractingDays(const Date& date, int64_t days) { return date.addingSeconds(-kDay * double(days)); }
Date nb_dateByAddingHours(const Date& date, int64_t hours) { return date.addingSeconds(kHour * double(hours)); }
Date nb_dateBySubtractingHours(const Date& date, int64_t hours) { return date.addingSeconds(-kHour * double(hours)); }
Date nb_dateByAddingMinutes(const Date& date, int64_t minutes) { return date.addingSeconds(kMinute * double(minutes)); }
Date nb_dateBySubtractingMinutes(const Date& date, int64_t minutes) {
    return date.addingSeconds(-kMinute * double(minutes));
}

Date nb_dateAtStartOfDay(const Date& date) {
    DateComponents c = fields(date);
    c.hour = c.minute = c.second = 0;
    // Keeps year, month and day and zeroes the time fields, then rebuilds a date in the current
    // calendar.
    return platform::dateFromComponents(c);
}

DateComponents nb_componentsWithOffsetFromDate(const Date& date, const Date& other) {
    using namespace platform;
    // Passes `other` first, so positive fields mean `date` is later.
    return componentsBetween(other, date,
                             kYearUnit | kMonthUnit | kWeekUnit | kDayUnit | kHourUnit | kMinuteUnit | kSecondUnit);
}

int64_t nb_minutesAfterDate(const Date& date, const Date& other) {
    // Truncates toward zero. For example, 150 seconds gives 2 minutes, and -150 seconds gives -2.
    return platform::truncatedInt64(date.timeIntervalSinceDate(other) / kMinute);
}
int64_t nb_minutesBeforeDate(const Date& date, const Date& other) {
    return platform::truncatedInt64(other.timeIntervalSinceDate(date) / kMinute);
}
int64_t nb_hoursAfterDate(const Date& date, const Date& other) {
    return platform::truncatedInt64(date.timeIntervalSinceDate(other) / kHour);
}
int64_t nb_hoursBeforeDate(const Date& date, const Date& other) {
    return platform::truncatedInt64(other.timeIntervalSinceDate(date) / kHour);
}
int64_t nb_daysAfterDate(const Date& date, const Date& other) {
    return platform::truncatedInt64(date.timeIntervalSinceDate(other) / kDay);
}
int64_t nb_daysBeforeDate(const Date& date, const Date& other) {
    return platform::truncatedInt64(other.timeIntervalSinceDate(date) / kDay);
}

int64_t nb_distanceInDaysToDate(const Date& date, const Date& other) {
    // Counts calendar days in the Gregorian calendar rather than dividing seconds by 86,400.
    return platform::componentsBetween(date, other, platform::kDayUnit, CalendarKind::Gregorian).day;
}

// ---- calendar fields ----

int64_t nb_nearestHour(const Date& date) { return fields(date.addingSeconds(30 * kMinute)).hour; }
int64_t nb_hour(const Date& date) { return fields(date).hour; }
int64_t nb_minute(const Date& date) { return fields(date).minute; }
int64_t nb_seconds(const Date& date) { return fields(date).second; }
int64_t nb_day(const Date& date) { return fields(date).day; }
int64_t nb_month(const Date& date) { return fields(date).month; }
int64_t nb_week(const Date& date) { return fields(date).week; }
int64_t nb_weekday(const Date& date) { return fields(date).weekday; }
// The date's weekday ordinal within its month, as platform::components reports it.
int64_t nb_nthWeekday(const Date& date) { return fields(date).weekdayOrdinal; }
int64_t nb_year(const Date& date) { return fields(date).year; }
