#pragma once
// Dates (seconds since 1970 UTC), the settable "now", time zone and locale of the device, and
// formatting and calendar fields through ICU.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace platform {

struct Date {
    double secondsSince1970 = 0;

    static Date now();
    static Date fromSeconds(double s) { return Date{s}; }
    double timeIntervalSinceDate(const Date& other) const { return secondsSince1970 - other.secondsSince1970; }
    double timeIntervalSinceNow() const { return secondsSince1970 - now().secondsSince1970; }
    Date addingSeconds(double s) const { return Date{secondsSince1970 + s}; }
    auto operator<=>(const Date&) const = default;
};

// The device's settings that dates depend on; tests set them.
// Defaults: the system clock; the zone of TZ, else the system's zone; the locale of LC_ALL,
// LC_TIME or LANG without its encoding ("zh_CN.UTF-8" gives "zh_CN"), "en_US_POSIX" for "C",
// "POSIX" or none. An unknown zone id behaves as GMT.
class DeviceSettings {
public:
    static void setNow(std::optional<double> secondsSince1970);  // nullopt: the system clock
    static void setTimeZone(const std::string& olsonId);         // e.g. "Asia/Shanghai"
    static void setLocale(const std::string& localeId);          // e.g. "zh_CN", "en_US"
    static std::string timeZone();
    static std::string locale();
    static void reset();  // system values again
};

struct DateComponents {
    int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int64_t week = 0, weekday = 0, weekdayOrdinal = 0;  // weekday: 1 Sunday ... 7 Saturday
};

// "Current" is the calendar of the device's locale (Gregorian for most, Buddhist for "th_TH").
// Both kinds take the locale's first day of the week and the device's time zone.
enum class CalendarKind { Current, Gregorian };

// Formats dates with an ICU/LDML pattern, a locale and a time zone; made with the device's
// locale and time zone at the time it is made.
class DateFormatter {
public:
    DateFormatter();
    explicit DateFormatter(std::string pattern);

    const std::string& dateFormat() const { return pattern_; }
    void setDateFormat(std::string pattern) { pattern_ = std::move(pattern); }
    const std::string& locale() const { return locale_; }
    void setLocale(std::string localeId) { locale_ = std::move(localeId); }
    const std::string& timeZone() const { return timeZone_; }
    void setTimeZone(std::string olsonId) { timeZone_ = std::move(olsonId); }

    std::string stringFromDate(const Date& date) const;
    // nullopt unless the whole text matches the pattern.
    std::optional<Date> dateFromString(const std::string& text) const;

private:
    std::string pattern_, locale_, timeZone_;
};

// Formats a date with an ICU/LDML pattern in the device's locale and time zone.
std::string formatDate(const Date& date, const std::string& pattern);
// Parses a text with a pattern; nullopt when it does not match.
std::optional<Date> parseDate(const std::string& text, const std::string& pattern);
// The locale's preferred hour pattern for a skeleton such as "j" (for example "HH" or "h a").
std::string bestPattern(const std::string& skeleton);
// Whether the pattern uses the field letter outside its quoted literals ('a': an AM/PM marker).
bool patternHasField(const std::string& pattern, char field);

// Calendar fields of the date in the device's time zone; the fraction of a second is dropped.
DateComponents components(const Date& date, CalendarKind calendar = CalendarKind::Current);
// The date of year, month, day, hour, minute and second (the other fields are not used). A local
// time that a daylight-saving change skips is read with the offset before the change (02:30 of a
// spring-forward night gives 03:30); values beyond a field's range carry over (month 13 is January
// of the next year).
Date dateFromComponents(const DateComponents& c, CalendarKind calendar = CalendarKind::Current);

// Units of a difference between dates, combined with |.
enum CalendarUnit : unsigned {
    kYearUnit = 1u << 0,
    kMonthUnit = 1u << 1,
    kWeekUnit = 1u << 2,
    kDayUnit = 1u << 3,
    kHourUnit = 1u << 4,
    kMinuteUnit = 1u << 5,
    kSecondUnit = 1u << 6,
};
// Components of the difference from `from` to `to` (year, month, day, hour, minute, second).
DateComponents componentsBetween(const Date& from, const Date& to, CalendarKind calendar = CalendarKind::Current);
// The same in the given units only, larger units first (days only: the whole days between them).
// Negative when `to` is earlier.
DateComponents componentsBetween(const Date& from, const Date& to, unsigned units,
                                 CalendarKind calendar = CalendarKind::Current);
// Local midnight of the date's day (01:00 when the day's midnight is skipped).
Date startOfDay(const Date& date, CalendarKind calendar = CalendarKind::Current);

// A whole count of date units: truncated toward zero, clamped to the int64 range, 0 for NaN.
int64_t truncatedInt64(double value);

}  // namespace platform
