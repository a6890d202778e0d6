#pragma once
// Dates (seconds since 1970 UTC), the settable "now", time zone and locale of the device, and
// formatting and calendar fields through ICU.
#include <cstdint>
#include <optional>
#include <string>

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
class DeviceSettings {
public:
    static void setNow(std::optional<double> secondsSince1970);  // nullopt: the system clock
    static void setTimeZone(const std::string& olsonId);         // e.g. "Asia/Shanghai"
    static void setLocale(const std::string& localeId);          // e.g. "zh_CN", "en_US"
    static std::string timeZone();
    static std::string locale();
    static void reset();                                          // system values again
};

struct DateComponents {
    int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int64_t week = 0, weekday = 0, weekdayOrdinal = 0;  // weekday: 1 Sunday ... 7 Saturday
};

enum class CalendarKind { Current, Gregorian };

// Formats a date with an ICU/LDML pattern in the device's locale and time zone.
std::string formatDate(const Date& date, const std::string& pattern);
// Parses a text with a pattern; nullopt when it does not match.
std::optional<Date> parseDate(const std::string& text, const std::string& pattern);
// The locale's preferred hour pattern for a skeleton such as "j" (for example "HH" or "h a").
std::string bestPattern(const std::string& skeleton);
DateComponents components(const Date& date, CalendarKind calendar = CalendarKind::Current);
Date dateFromComponents(const DateComponents& c, CalendarKind calendar = CalendarKind::Current);
// Components of the difference from `from` to `to` (year, month, day, hour, minute, second).
DateComponents componentsBetween(const Date& from, const Date& to, CalendarKind calendar = CalendarKind::Current);
// Local midnight of the date's day.
Date startOfDay(const Date& date, CalendarKind calendar = CalendarKind::Current);

}  // namespace platform
