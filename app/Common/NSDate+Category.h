#pragma once
// Message times as the chat screen and the conversation list show them: short texts relative to
// today.
#include <cstdint>
#include <string>

#include "platform/foundation/Date.h"

// The date of a time since 1970-01-01 00:00 UTC: a value above 140,000,000,000 is taken as
// milliseconds, any other as seconds.
platform::Date dateWithTimeIntervalInMilliSecondSince1970(double time);

// formattedTime of the date of the time (milliseconds or seconds, as above).
std::string formattedTimeFromTimeInterval(int64_t time);

// The display text of the date, chosen by the whole hours h from today's local midnight to it:
// -24..-1 a yesterday pattern, 0..24 the clock time (in a 12-hour locale with a pattern for the
// part of the day), anything else "yyyy-MM-dd". Patterns of the 12-hour rows and of yesterday
// come from the localisation table.
std::string formattedTime(const platform::Date& date);

// Whole hours from `other` to `date`, truncated toward zero (negative when `date` is earlier).
int64_t hoursAfterDate(const platform::Date& date, const platform::Date& other);
