#pragma once
// The SDK's date helpers: millisecond timestamps, relative-time texts, calendar tests, date
// arithmetic and calendar fields. Calendar work uses the device's current calendar and time zone
// unless a comment names the Gregorian calendar. Counts are whole units.
#include <cstdint>
#include <string>

#include "platform/foundation/Date.h"

// ---- milliseconds ----

// Seconds since 1970 times 1000, with the fraction of a millisecond kept.
double nb_timeIntervalSince1970InMilliSecond(const platform::Date& date);
// The date of a value read back: milliseconds when above 140,000,000,000, else seconds.
platform::Date nb_dateWithTimeIntervalInMilliSecondSince1970(double time);

// ---- texts ----

// "1分钟内", "N分钟前", "N小时前", "N天前", "M月d日" or "N年前" by the time since the date.
std::string nb_timeIntervalDescription(const platform::Date& date);
// The clock time ("ah:mm") prefixed by nothing today, "昨天 " yesterday, the weekday within a
// week, the full date beyond.
std::string nb_minuteDescription(const platform::Date& date);
// The clock time, "昨天HH:mm" or "yyyy-MM-dd" by the whole hours from today's local midnight.
std::string nb_formattedTime(const platform::Date& date);
// "1分钟内", "N分钟前", "N小时前" (under 6 hours), "今天 HH:mm", "昨天 HH:mm" or the full date.
std::string nb_formattedDateDescription(const platform::Date& date);

// ---- new dates, from now ----

platform::Date nb_dateWithDaysFromNow(int64_t days);
platform::Date nb_dateWithDaysBeforeNow(int64_t days);
platform::Date nb_dateTomorrow();
platform::Date nb_dateYesterday();
platform::Date nb_dateWithHoursFromNow(int64_t hours);
platform::Date nb_dateWithHoursBeforeNow(int64_t hours);
platform::Date nb_dateWithMinutesFromNow(int64_t minutes);
platform::Date nb_dateWithMinutesBeforeNow(int64_t minutes);

// ---- tests ----

// Same year, month and day.
bool nb_isEqualToDateIgnoringTime(const platform::Date& date, const platform::Date& other);
bool nb_isToday(const platform::Date& date);
bool nb_isTomorrow(const platform::Date& date);
bool nb_isYesterday(const platform::Date& date);
// Same week number and less than 7 days apart (so week 1 of two years never matches).
bool nb_isSameWeekAsDate(const platform::Date& date, const platform::Date& other);
bool nb_isThisWeek(const platform::Date& date);
bool nb_isNextWeek(const platform::Date& date);
bool nb_isLastWeek(const platform::Date& date);
bool nb_isSameMonthAsDate(const platform::Date& date, const platform::Date& other);
bool nb_isThisMonth(const platform::Date& date);
bool nb_isSameYearAsDate(const platform::Date& date, const platform::Date& other);
bool nb_isThisYear(const platform::Date& date);
bool nb_isNextYear(const platform::Date& date);
bool nb_isLastYear(const platform::Date& date);
bool nb_isEarlierThanDate(const platform::Date& date, const platform::Date& other);
bool nb_isLaterThanDate(const platform::Date& date, const platform::Date& other);
bool nb_isInFuture(const platform::Date& date);
bool nb_isInPast(const platform::Date& date);
// Sunday or Saturday.
bool nb_isTypicallyWeekend(const platform::Date& date);
bool nb_isTypicallyWorkday(const platform::Date& date);

// ---- arithmetic ----

platform::Date nb_dateByAddingDays(const platform::Date& date, int64_t days);
platform::Date nb_dateBySubtractingDays(const platform::Date& date, int64_t days);
platform::Date nb_dateByAddingHours(const platform::Date& date, int64_t hours);
platform::Date nb_dateBySubtractingHours(const platform::Date& date, int64_t hours);
platform::Date nb_dateByAddingMinutes(const platform::Date& date, int64_t minutes);
platform::Date nb_dateBySubtractingMinutes(const platform::Date& date, int64_t minutes);
platform::Date nb_dateAtStartOfDay(const platform::Date& date);
// Years, months, weeks, days, hours, minutes and seconds from `other` to `date`.
platform::DateComponents nb_componentsWithOffsetFromDate(const platform::Date& date, const platform::Date& other);
// "After": from `other` to `date`; "before": from `date` to `other`. Truncated toward zero.
int64_t nb_minutesAfterDate(const platform::Date& date, const platform::Date& other);
int64_t nb_minutesBeforeDate(const platform::Date& date, const platform::Date& other);
int64_t nb_hoursAfterDate(const platform::Date& date, const platform::Date& other);
int64_t nb_hoursBeforeDate(const platform::Date& date, const platform::Date& other);
int64_t nb_daysAfterDate(const platform::Date& date, const platform::Date& other);
int64_t nb_daysBeforeDate(const platform::Date& date, const platform::Date& other);
// Whole calendar days (Gregorian) from `date` to `other`.
int64_t nb_distanceInDaysToDate(const platform::Date& date, const platform::Date& other);

// ---- calendar fields ----

// The hour of the date plus 30 minutes.
int64_t nb_nearestHour(const platform::Date& date);
int64_t nb_hour(const platform::Date& date);
int64_t nb_minute(const platform::Date& date);
int64_t nb_seconds(const platform::Date& date);
int64_t nb_day(const platform::Date& date);
int64_t nb_month(const platform::Date& date);
int64_t nb_week(const platform::Date& date);
// 1 Sunday ... 7 Saturday.
int64_t nb_weekday(const platform::Date& date);
// Which occurrence of its weekday in the month the date is (the second Tuesday: 2).
int64_t nb_nthWeekday(const platform::Date& date);
int64_t nb_year(const platform::Date& date);
