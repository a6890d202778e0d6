/*
 * Turns message times into dates and display texts relative to today. formattedTime finds today's
 * local midnight, the whole hours from it to the date and whether the locale uses a 12-hour clock,
 * then takes the pattern from patternForHours. It formats with a new formatter from
 * dateFormatterWithFormat.
 */
#include "app/Common/NSDate+Category.h"

#include "app/Common/NSDateFormatter+Category.h"
#include "platform/foundation/Localization.h"

using platform::Date;

namespace {

// Times above this are milliseconds: as seconds it would lie some 2,400 years ahead.
constexpr double kMillisecondThreshold = 140000000000.0;

std::string localizedPattern(const std::string& key) { return platform::localizedString(key, ""); }

// The pattern for a date h whole hours after today's midnight.
std::string patternForHours(int64_t h, bool twelveHourClock) {
    // More than a day from midnight either way shows the full date: h = 30 or h = -25 gives
    // "yyyy-MM-dd".
    if (h < -24 || h > 24) return "yyyy-MM-dd";
    if (h < 0) return localizedPattern(twelveHourClock ? "NSDateCategory.text13" : "NSDateCategory.text8");
    if (!twelveHourClock) return "HH:mm";
    // Part-of-day bands: h 0–6, 7–11, 12–17 and 18–24, so 14:30 today (h = 14) uses text11.
    if (h <= 6) return localizedPattern("NSDateCategory.text9");
    if (h <= 11) return localizedPattern("NSDateCategory.text10");
    if (h <= 17) return localizedPattern("NSDateCategory.text11");
    return localizedPattern("NSDateCategory.text12");
}

}  // namespace

Date dateWithTimeIntervalInMilliSecondSince1970(double time) {
    // For example 1,700,000,000,000 is above the threshold and becomes 1,700,000,000 seconds.
    return Date::fromSeconds(time > kMillisecondThreshold ? time / 1000.0 : time);
}

std::string formattedTimeFromTimeInterval(int64_t time) {
    return formattedTime(dateWithTimeIntervalInMilliSecondSince1970(double(time)));
}

std::string formattedTime(const Date& date) {
    const Date midnight = platform::startOfDay(Date::now(), platform::CalendarKind::Gregorian);
    const int64_t h = hoursAfterDate(date, midnight);
    // The locale's best pattern for the "j" skeleton contains the am/pm field 'a' only when it
    // uses a 12-hour clock.
    const bool twelveHourClock = platform::patternHasField(platform::bestPattern("j"), 'a');
    return dateFormatterWithFormat(patternForHours(h, twelveHourClock)).stringFromDate(date);
}

int64_t hoursAfterDate(const Date& date, const Date& other) {
    // Truncation toward zero: 90 minutes before midnight gives -1.5 → -1, but 30 minutes before
    // gives -0.5 → 0, which falls in the today band.
    return platform::truncatedInt64(date.timeIntervalSinceDate(other) / 3600.0);
}
