/*
 * Builds each formatter anew; no formatter is cached between calls.
 */
#include "app/Common/NSDateFormatter+Category.h"

platform::DateFormatter dateFormatterWithFormat(const std::string& format) { return platform::DateFormatter(format); }
