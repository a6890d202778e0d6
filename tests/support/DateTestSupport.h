#pragma once
// A fixture for date helpers: the device in Shanghai with a Chinese locale during each test, local
// dates built from their parts, a settable "now", and tables of dates with the text expected.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

#include "platform/foundation/Date.h"

namespace testsupport {

class ShanghaiDateTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::DeviceSettings::setTimeZone("Asia/Shanghai");
        platform::DeviceSettings::setLocale("zh_CN");
    }
    void TearDown() override { platform::DeviceSettings::reset(); }

    static platform::Date local(int64_t y, int64_t mo, int64_t d, int64_t h = 0, int64_t mi = 0, int64_t s = 0) {
        platform::DateComponents c;
        c.year = y, c.month = mo, c.day = d, c.hour = h, c.minute = mi, c.second = s;
        return platform::dateFromComponents(c);
    }
    static void setNow(const platform::Date& now) { platform::DeviceSettings::setNow(now.secondsSince1970); }

    struct Row {
        platform::Date date;
        const char* expected;
    };
    template <typename F>
    static void expectRows(F describe, std::initializer_list<Row> rows) {
        for (const Row& row : rows)
            EXPECT_EQ(describe(row.date), row.expected) << platform::formatDate(row.date, "yyyy-MM-dd HH:mm:ss")
                                                        << " in " << platform::DeviceSettings::locale();
    }
};

}  // namespace testsupport
