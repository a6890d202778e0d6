/*
 * Hands out new platform date formatters: one unconfigured, one with a given pattern, and one with
 * the SDK's default pattern.
 */
#include "sdk/Utility/catagory/NSDateFormatter+NBCategory.h"

platform::DateFormatter nb_dateFormatter() { return platform::DateFormatter(); }

platform::DateFormatter nb_dateFormatterWithFormat(const std::string& format) {
    return platform::DateFormatter(format);
}

platform::DateFormatter nb_defaultDateFormatter() { return nb_dateFormatterWithFormat("yyyy-MM-dd HH:mm:ss"); }
