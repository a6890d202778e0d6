// Typed reads of reply values, and the reply and error records.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "app/Common/DaoUtils.h"
#include "app/Common/KVError.h"

using platform::Value;
using Obj = std::optional<Value>;

namespace {

// stringValueFromObj returns a text as it is, even an empty one, and the default for every other
// kind, including absent, null and a number, so the number 12 does not become "12".
TEST(DaoUtilsTest, TextReadsOnlyTexts) {
    EXPECT_EQ(DaoUtils::stringValueFromObj(Value("12"), "d"), "12");
    EXPECT_EQ(DaoUtils::stringValueFromObj(Value(""), "d"), "");
    for (const Obj& other :
         {Obj(), Obj(Value()), Obj(Value(12)), Obj(Value(true)), Obj(Value::array()), Obj(Value::object())})
        EXPECT_EQ(DaoUtils::stringValueFromObj(other, "d"), "d");
}

TEST(DaoUtilsTest, IntegersReadNumbersAndLeadingDigitsOfTexts) {
    struct Case {
        Obj value;
        int64_t asInt;   // intValueFromNumberObj with default 99
        int64_t asLong;  // longLongValueFromNumberObj with default 99
    };
    // Texts are read by skipping leading whitespace and a sign and stopping at the first
    // non-digit, so " 42x" gives 42 and "\n-17.5" gives -17; a text without digits gives 0, not
    // the default. Doubles truncate toward zero, true reads as 1, and results clamp to the int32
    // or int64 range, so 5000000000 reads as INT32_MAX through the int reader. Only absent, null,
    // array and object give the default 99.
    const Case cases[] = {
        {Value(3.9), 3, 3},
        {Value(-3.9), -3, -3},
        {Value(true), 1, 1},
        {Value(" 42x"), 42, 42},
        {Value("\n-17.5"), -17, -17},
        {Value("+8"), 8, 8},
        {Value("letters"), 0, 0},
        {Value(""), 0, 0},
        {Value("99999999999"), INT32_MAX, 99999999999},
        {Value("-99999999999"), INT32_MIN, -99999999999},
        {Value("123456789012345678901234"), INT32_MAX, INT64_MAX},
        {Value(int64_t{5000000000}), INT32_MAX, 5000000000},
        {Value(uint64_t{18446744073709551615u}), INT32_MAX, INT64_MAX},
        {Value(1e300), INT32_MAX, INT64_MAX},
        {Value(-1e300), INT32_MIN, INT64_MIN},
        {std::nullopt, 99, 99},
        {Value(), 99, 99},
        {Value::array({1}), 99, 99},
        {Value::object({{"a", 1}}), 99, 99},
    };
    for (const auto& c : cases) {
        // Labels each failing expectation with the case's JSON, or "absent" for an empty optional.
        SCOPED_TRACE(c.value ? c.value->dump() : "absent");
        EXPECT_EQ(DaoUtils::intValueFromNumberObj(c.value, 99), c.asInt);
        EXPECT_EQ(DaoUtils::longLongValueFromNumberObj(c.value, 99), c.asLong);
        // longValueFromNumberObj must agree with the 64-bit reader on every case.
        EXPECT_EQ(DaoUtils::longValueFromNumberObj(c.value, 99), c.asLong);
    }
}

// A text is read up to the end of its leading decimal, so " -3.25kg" is -3.25 and ".5" is 0.5, and
// a text without one gives 0; null and arrays give the default; 1e300 overflows to infinity rather
// than clamping.
TEST(DaoUtilsTest, FloatsReadNumbersAndLeadingDecimalsOfTexts) {
    EXPECT_FLOAT_EQ(DaoUtils::floatValueFromNumberObj(Value(2.5), 9), 2.5f);
    EXPECT_FLOAT_EQ(DaoUtils::floatValueFromNumberObj(Value(" -3.25kg"), 9), -3.25f);
    EXPECT_FLOAT_EQ(DaoUtils::floatValueFromNumberObj(Value(".5"), 9), 0.5f);
    EXPECT_FLOAT_EQ(DaoUtils::floatValueFromNumberObj(Value("abc"), 9), 0.0f);
    EXPECT_FLOAT_EQ(DaoUtils::floatValueFromNumberObj(Value(), 9), 9.0f);
    EXPECT_FLOAT_EQ(DaoUtils::floatValueFromNumberObj(Value::array(), 9), 9.0f);
    EXPECT_TRUE(std::isinf(DaoUtils::floatValueFromNumberObj(Value(1e300), 9)));
}

// Any nonzero number, including 0.5 and true, reads as true and 0 as false; a text such as "1" is
// not read, so it, like null, array, object and absent, gives the default either way.
TEST(DaoUtilsTest, FlagsReadOnlyNumbers) {
    EXPECT_TRUE(DaoUtils::boolValueFromNumberObj(Value(2), false));
    EXPECT_FALSE(DaoUtils::boolValueFromNumberObj(Value(0), true));
    EXPECT_TRUE(DaoUtils::boolValueFromNumberObj(Value(true), false));
    EXPECT_TRUE(DaoUtils::boolValueFromNumberObj(Value(0.5), false));
    for (const Obj& other : {Obj(), Obj(Value()), Obj(Value("1")), Obj(Value::array()), Obj(Value::object())}) {
        EXPECT_TRUE(DaoUtils::boolValueFromNumberObj(other, true));
        EXPECT_FALSE(DaoUtils::boolValueFromNumberObj(other, false));
    }
}

TEST(KVErrorTest, ResetAndFoundError) {
    KVError plain;
    EXPECT_FALSE(plain.foundError());
    // A default-built error reports no error and data type 0.
    EXPECT_EQ(plain.dataType(), ApiAction{0});

    KVError error(-1004, "session失效");
    error.setSolution("重新登录");
    error.setDataType(ApiAction::QuestionList);
    error.setTag("t");
    EXPECT_TRUE(error.foundError());
    // reset clears the error state, message and tag and sets the data type to -1, unlike the 0 of
    // construction, while the solution survives.
    error.reset();
    EXPECT_FALSE(error.foundError());
    EXPECT_EQ(error.message(), "");
    EXPECT_EQ(error.tag(), "");
    EXPECT_EQ(error.dataType(), ApiAction{-1});
    EXPECT_EQ(error.solution(), "重新登录");

    // Code 0 counts as no error whatever the message says.
    EXPECT_FALSE(KVError(0, "x").foundError());
}

}  // namespace
