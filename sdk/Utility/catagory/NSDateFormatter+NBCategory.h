#pragma once
// The SDK's date formatters: new formatters with the device's locale and time zone.
#include <string>

#include "platform/foundation/Date.h"

platform::DateFormatter nb_dateFormatter();
platform::DateFormatter nb_dateFormatterWithFormat(const std::string& format);
// Pattern "yyyy-MM-dd HH:mm:ss".
platform::DateFormatter nb_defaultDateFormatter();
