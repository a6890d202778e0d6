#pragma once
// Date formatters of the application's screens.
#include <string>

#include "platform/foundation/Date.h"

// A new formatter with the pattern and the device's current locale and time zone.
platform::DateFormatter dateFormatterWithFormat(const std::string& format);
