/*
 * Implements dates, device settings, formatting and calendar arithmetic on top of ICU. One
 * process-wide Settings record, guarded by its mutex, holds an optional fixed "now", explicit zone
 * and locale overrides, and system values detected lazily on first use. Every calendar and
 * formatter is built fresh per call from the current settings, so a change to DeviceSettings
 * affects later calls at once. The only exception is DateFormatter, which copies locale and zone
 * when constructed. Dates pass to ICU as clamped milliseconds through toUDate and come back
 * through fromUDate.
 */
#include "platform/foundation/Date.h"

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

namespace platform {

namespace {

// Every field is read and written only with `mutex` held.
struct Settings {
    std::mutex mutex;
    std::optional<double> now;
    std::optional<std::string> timeZone, locale;
    std::optional<std::string> systemTimeZone, systemLocale;  // detected once, until reset()
};

// A function-local static, so it is built on first use, and that initialization is thread-safe.
Settings& settings() {
    static Settings s;
    return s;
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

icu::UnicodeString fromUtf8(const std::string& text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
}

// The zone that TZ names, else the one the system is set to (ICU reads both).
std::string detectTimeZone() {
    std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString id;
    if (host) host->getID(id);
    // A host zone that cannot be read, or ICU's unknown zone, falls back to "GMT".
    if (id.isEmpty() || id == icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID)) return "GMT";
    return toUtf8(id);
}

std::string detectLocale() {
    for (const char* var : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(var);
        if (!value || !*value) continue;
        std::string id = value;
        // For example "de_DE@euro" gives "de_DE", and "en_US.UTF-8" gives "en_US".
        id = id.substr(0, id.find_first_of(".@"));  // drop the encoding and modifier
        // A "C" or "POSIX" value ends the search rather than falling through to a later variable.
        // So LC_ALL=C gives "en_US_POSIX" even when LANG is set.
        if (id.empty() || id == "C" || id == "POSIX") break;
        return id;
    }
    return "en_US_POSIX";
}

// ICU's calendars hold times within about ±5.8 million years; NaN becomes the epoch.
UDate toUDate(const Date& date) {
    constexpr double kLimit = 1.8e17;
    double ms = date.secondsSince1970 * 1000.0;
    // NaN is tested before the clamp, since std::clamp cannot order NaN and would pass it through.
    if (std::isnan(ms)) return 0;
    return std::clamp(ms, -kLimit, kLimit);
}

Date fromUDate(UDate ms) { return Date{ms / 1000.0}; }

icu::TimeZone* newZone(const std::string& id) { return icu::TimeZone::createTimeZone(fromUtf8(id)); }

// The result is always a calendar, because a failed locale or zone falls back to a root-locale
// Gregorian calendar in GMT. Callers therefore use it without a null check.
std::unique_ptr<icu::Calendar> makeCalendar(CalendarKind kind) {
    icu::Locale locale(DeviceSettings::locale().c_str());
    icu::TimeZone* zone = newZone(DeviceSettings::timeZone());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar;
    if (kind == CalendarKind::Gregorian)
        calendar.reset(new icu::GregorianCalendar(zone, locale, status));
    else
        calendar.reset(icu::Calendar::createInstance(zone, locale, status));
    if (!calendar || U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        calendar.reset(new icu::GregorianCalendar(icu::TimeZone::getGMT()->clone(), icu::Locale::getRoot(), status));
    }
    return calendar;
}

// A calendar field value small enough that ICU's arithmetic on it cannot overflow; far beyond any
// date a calendar holds.
int32_t clampField(int64_t v) {
    // 2^28 is 268,435,456, so sums of a few clamped fields stay within int32_t.
    constexpr int64_t kLimit = int64_t(1) << 28;
    return int32_t(std::clamp<int64_t>(v, -kLimit, kLimit));
}

}  // namespace

// ---- now and the device's settings ----

Date Date::now() {
    {
        Settings& s = settings();
        std::lock_guard lock(s.mutex);
        // The lock is released before the system clock is read, because the inner scope ends
        // there.
        if (s.now) return Date{*s.now};
    }
    auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return Date{std::chrono::duration<double>(sinceEpoch).count()};
}

void DeviceSettings::setNow(std::optional<double> secondsSince1970) {
    Settings& s = settings();
    std::lock_guard lock(s.mutex);
    s.now = secondsSince1970;
}

void DeviceSettings::setTimeZone(const std::string& olsonId) {
    Settings& s = settings();
    std::lock_guard lock(s.mutex);
    s.timeZone = olsonId;
}

void DeviceSettings::setLocale(const std::string& localeId) {
    Settings& s = settings();
    std::lock_guard lock(s.mutex);
    s.locale = localeId;
}

std::string DeviceSettings::timeZone() {
    Settings& s = settings();
    std::lock_guard lock(s.mutex);
    if (s.timeZone) return *s.timeZone;
    // Detected only once and then reused until reset(); an explicit override set with setTimeZone
    // takes precedence.
    if (!s.systemTimeZone) s.systemTimeZone = detectTimeZone();
    return *s.systemTimeZone;
}

std::string DeviceSettings::locale() {
    Settings& s = settings();
    std::lock_guard lock(s.mutex);
    if (s.locale) return *s.locale;
    if (!s.systemLocale) s.systemLocale = detectLocale();
    return *s.systemLocale;
}

void DeviceSettings::reset() {
    Settings& s = settings();
    std::lock_guard lock(s.mutex);
    s.now.reset();
    s.timeZone.reset();
    s.locale.reset();
    s.systemTimeZone.reset();
    s.systemLocale.reset();
}

// ---- formatting ----

DateFormatter::DateFormatter() : DateFormatter(std::string()) {}

// Locale and zone are copied now, so later DeviceSettings changes do not reach this formatter.
// Only its own setters change them.
DateFormatter::DateFormatter(std::string pattern)
    : pattern_(std::move(pattern)), locale_(DeviceSettings::locale()), timeZone_(DeviceSettings::timeZone()) {}

namespace {

// A new ICU formatter for the settings; null when the pattern is not valid.
std::unique_ptr<icu::SimpleDateFormat> makeFormat(const std::string& pattern, const std::string& locale,
                                                  const std::string& timeZone) {
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(fromUtf8(pattern), icu::Locale(locale.c_str()), status);
    if (U_FAILURE(status)) return nullptr;
    format->adoptTimeZone(newZone(timeZone));
    return format;
}

}  // namespace

std::string DateFormatter::stringFromDate(const Date& date) const {
    // A new ICU formatter is made on every call, so the setters take effect at once and no ICU
    // state is shared between calls.
    auto format = makeFormat(pattern_, locale_, timeZone_);
    if (!format) return {};
    icu::UnicodeString out;
    format->format(toUDate(date), out);
    return toUtf8(out);
}

std::optional<Date> DateFormatter::dateFromString(const std::string& text) const {
    auto format = makeFormat(pattern_, locale_, timeZone_);
    if (!format) return std::nullopt;
    // The text must match the pattern strictly; the calendar stays lenient so that a local time
    // skipped by a daylight-saving change (a midnight in some zones) still gives a date.
    format->setLenient(false);
    format->setCalendarLenient(true);
    icu::UnicodeString input = fromUtf8(text);
    icu::ParsePosition position(0);
    UDate ms = format->parse(input, position);
    // The whole input must be consumed. For example, "2024-01-01x" with "yyyy-MM-dd" stops at
    // index 10 of 11, so the result is nullopt.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
    return fromUDate(ms);
}

std::string formatDate(const Date& date, const std::string& pattern) {
    return DateFormatter(pattern).stringFromDate(date);
}

std::optional<Date> parseDate(const std::string& text, const std::string& pattern) {
    return DateFormatter(pattern).dateFromString(text);
}

std::string bestPattern(const std::string& skeleton) {
    // Making a pattern generator loads much locale data: keep each answer for the run.
    static std::mutex mutex;
    // Keyed by locale and skeleton, so a locale change gets its own entry instead of a stale
    // answer.
    static std::map<std::pair<std::string, std::string>, std::string> cache;
    const std::string locale = DeviceSettings::locale();
    std::lock_guard lock(mutex);
    auto key = std::make_pair(locale, skeleton);
    if (auto it = cache.find(key); it != cache.end()) return it->second;

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icu::Locale(locale.c_str()), status));
    // Failures return the skeleton itself and are not cached, so the next call tries again.
    if (!generator || U_FAILURE(status)) return skeleton;
    icu::UnicodeString pattern = generator->getBestPattern(fromUtf8(skeleton), status);
    if (U_FAILURE(status)) return skeleton;
    return cache[key] = toUtf8(pattern);
}

bool patternHasField(const std::string& pattern, char field) {
    // For example, "'at' h" with field 'a' gives false, because the 'a' lies inside quotes; "h
    // 'at' a" gives true from its last letter.
    bool quoted = false;
    for (char c : pattern) {
        if (c == '\'')
            quoted = !quoted;  // '' (a quote mark) toggles twice
        else if (!quoted && c == field)
            return true;
    }
    return false;
}

// ---- calendar fields ----

DateComponents components(const Date& date, CalendarKind kind) {
    auto calendar = makeCalendar(kind);
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(toUDate(date), status);
    auto get = [&](UCalendarDateFields field) { return int64_t(calendar->get(field, status)); };
    DateComponents c;
    c.year = get(UCAL_YEAR);
    // ICU months start at 0, and DateComponents months start at 1.
    c.month = get(UCAL_MONTH) + 1;
    c.day = get(UCAL_DATE);
    c.hour = get(UCAL_HOUR_OF_DAY);
    c.minute = get(UCAL_MINUTE);
    c.second = get(UCAL_SECOND);
    c.week = get(UCAL_WEEK_OF_YEAR);
    c.weekday = get(UCAL_DAY_OF_WEEK);
    c.weekdayOrdinal = get(UCAL_DAY_OF_WEEK_IN_MONTH);
    return c;
}

Date dateFromComponents(const DateComponents& c, CalendarKind kind) {
    auto calendar = makeCalendar(kind);
    // clear() resets every field, so the millisecond and other unset fields are zero rather than
    // taken from the current time.
    calendar->clear();
    // The month goes back to ICU's 0-based form. Month 13 becomes 12, which the lenient calendar
    // carries into January of the next year.
    calendar->set(clampField(c.year), clampField(c.month) - 1, clampField(c.day), clampField(c.hour),
                  clampField(c.minute), clampField(c.second));
    UErrorCode status = U_ZERO_ERROR;
    UDate ms = calendar->getTime(status);
    // A failed computation gives the epoch, Date{}.
    return U_FAILURE(status) ? Date{} : fromUDate(ms);
}

DateComponents componentsBetween(const Date& from, const Date& to, CalendarKind calendar) {
    return componentsBetween(from, to, kYearUnit | kMonthUnit | kDayUnit | kHourUnit | kMinuteUnit | kSecondUnit,
                             calendar);
}

DateComponents componentsBetween(const Date& from, const Date& to, unsigned units, CalendarKind kind) {
    auto calendar = makeCalendar(kind);
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(toUDate(from), status);
    const UDate target = toUDate(to);
    DateComponents c;
    // Each difference moves the calendar on by the whole units counted, so the next, smaller unit
    // counts only the rest.
    struct Step {
        CalendarUnit unit;
        UCalendarDateFields field;
        int64_t DateComponents::*component;
    };
    // The units run largest first, and week comes before day. From 10:00 to 13:30 with hour and
    // minute, hour gives 3 and moves the calendar to 13:00, and minute then gives 30.
    static constexpr Step kSteps[] = {
        {kYearUnit, UCAL_YEAR, &DateComponents::year},         {kMonthUnit, UCAL_MONTH, &DateComponents::month},
        {kWeekUnit, UCAL_WEEK_OF_YEAR, &DateComponents::week}, {kDayUnit, UCAL_DATE, &DateComponents::day},
        {kHourUnit, UCAL_HOUR_OF_DAY, &DateComponents::hour},  {kMinuteUnit, UCAL_MINUTE, &DateComponents::minute},
        {kSecondUnit, UCAL_SECOND, &DateComponents::second},
    };
    for (const Step& step : kSteps) {
        if (!(units & step.unit)) continue;
        UErrorCode fieldStatus = U_ZERO_ERROR;
        // fieldDifference also advances the calendar by the count it returns, which is why the
        // order of kSteps matters.
        int32_t difference = calendar->fieldDifference(target, step.field, fieldStatus);
        // A unit whose difference fails counts as 0, and the loop goes on with the next unit.
        c.*step.component = U_FAILURE(fieldStatus) ? 0 : difference;
    }
    return c;
}

Date startOfDay(const Date& date, CalendarKind kind) {
    auto calendar = makeCalendar(kind);
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(toUDate(date), status);
    // The time fields are set to zero and getTime recomputes the moment. The lenient calendar
    // moves a skipped midnight forward.
    for (auto field : {UCAL_HOUR_OF_DAY, UCAL_MINUTE, UCAL_SECOND, UCAL_MILLISECOND}) calendar->set(field, 0);
    UDate ms = calendar->getTime(status);
    // When ICU fails, the input date comes back unchanged.
    return U_FAILURE(status) ? date : fromUDate(ms);
}

int64_t truncatedInt64(double value) {
    if (std::isnan(value)) return 0;
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr double kTwo63 = 9223372036854775808.0;
    // Converting an out-of-range double to int64_t is undefined behaviour, hence these range
    // checks. -2^63 itself fits, which is why the lower test uses < rather than <=.
    if (value >= kTwo63) return std::numeric_limits<int64_t>::max();
    if (value < -kTwo63) return std::numeric_limits<int64_t>::min();
    return int64_t(value);
}

}  // namespace platform
