/*
 * Checks the CommonData singleton. Its code tables and system-message kinds are fixed texts. Its
 * run state starts absent and, once set, lasts for the process. Its user-phone mapping is written
 * through to the standard UserDefaults under "userNameAndPhoneMapping". The last test needs a
 * fresh process: it flushes the stored mapping, runs a disabled child test in a new process, and
 * reads that child's output. The output shows the mapping persisted on disk and then reset to the
 * one-entry starting list as soon as the new process first touches CommonData.
 */
#include <gtest/gtest.h>

#include "FreshProcess.h"
#include "app/Common/CommonData.h"
#include "platform/foundation/UserDefaults.h"

using platform::Value;

namespace {

// Reads the key straight from UserDefaults rather than through CommonData, so the tests see what
// was persisted; nullopt when nothing is stored.
std::optional<Value> storedMapping() {
    return platform::UserDefaults::standardUserDefaults().objectForKey("userNameAndPhoneMapping");
}

// The one-entry list CommonData starts each run with, and the list every mapping check is compared
// against.
const Value kAssistantOnly = Value::parse(R"([{"phone": "0067", "name": "Varlie"}])");

}  // namespace

TEST(CommonDataTest, CodeTablesAreFixed) {
    const CommonData& data = CommonData::getCommonData();
    EXPECT_EQ(data.getUserInfoSexData().dump(), R"([{"sName":"女","ID":"female"},{"sName":"男","ID":"male"}])");
    EXPECT_EQ(data.getstudentTypeData().dump(),
              R"([{"sName":"考生","ID":"examinee"},{"sName":"研究生","ID":"senior"}])");
    EXPECT_EQ(data.getSeniorGoodatInfo().dump(),
              R"([{"sName":"英语","ID":"english"},{"sName":"数学","ID":"math"},{"sName":"政治","ID":"politics"},)"
              R"({"sName":"考研常识","ID":"knowledge"}])");

    EXPECT_EQ(data.getUserSexForKey("female"), "女");
    EXPECT_EQ(data.getUserSexForKey("male"), "男");
    // The lookup is exact: a case variant, an empty key or the display text itself all give an
    // empty text.
    for (const char* other : {"Female", "MALE", "", "女"}) EXPECT_EQ(data.getUserSexForKey(other), "") << other;
}

TEST(CommonDataTest, SystemMessageKinds) {
    const CommonData& data = CommonData::getCommonData();
    struct Kind {
        const char* key;
        const char* title;
        const char* icon;
    };
    const Kind kinds[] = {
        {"answer", "回答", "SysMessage_Answer"},       {"adopt", "采纳", "SysMessage_adopt"},
        {"thanks", "感谢", "SysMessage_Thanks"},       {"zask", "追问", "SysMessage_addQuestion"},
        {"uplevel", "升级", "SysMessage_Level"},       {"task", "任务完成", "SysMessage_task"},
        {"wealth", "财富值提升", "SysMessage_Wealth"},
    };
    for (const Kind& kind : kinds) {
        // The second argument picks the field: 0 gives the icon name and 1 the title. Any other
        // index, including -1, gives nullopt.
        EXPECT_EQ(data.getSysMessageIcon(kind.key, 0), kind.icon);
        EXPECT_EQ(data.getSysMessageIcon(kind.key, 1), kind.title);
        EXPECT_EQ(data.getSysMessageIcon(kind.key, 2), std::nullopt) << kind.key;
        EXPECT_EQ(data.getSysMessageIcon(kind.key, -1), std::nullopt) << kind.key;
        // All seven kinds count as question messages.
        EXPECT_TRUE(data.sysMessageTypeIsQuestion(kind.key)) << kind.key;
    }
    // Keys match exactly, so a capitalised name or a trailing space is unknown, and unknown keys
    // give nullopt for both fields.
    for (const char* unknown : {"system_message", "Answer", "", "zask "}) {
        EXPECT_EQ(data.getSysMessageIcon(unknown, 0), std::nullopt) << unknown;
        EXPECT_EQ(data.getSysMessageIcon(unknown, 1), std::nullopt) << unknown;
        EXPECT_FALSE(data.sysMessageTypeIsQuestion(unknown)) << unknown;
    }
}

// These checks hold only while the singleton is untouched in this process. Only the phone list
// starts filled, with the assistant-only entry.
TEST(CommonDataTest, RunStateStartsAbsent) {
    CommonData& data = CommonData::getCommonData();
    EXPECT_EQ(data.arrayProvince(), std::nullopt);
    EXPECT_EQ(data.dicCurUserInfo(), std::nullopt);
    EXPECT_EQ(data.arrayQuestionBaseData(), std::nullopt);
    EXPECT_EQ(data.mbtArrayUserPhone(), kAssistantOnly);
    // The province list serves the rest of the run.
    data.setArrayProvince(Value::parse(R"([{"ID": "11", "sName": "北京"}])"));
    EXPECT_EQ(CommonData::getCommonData().arrayProvince()->at(0)["sName"], "北京");
}

// The DISABLED_ prefix keeps this out of ordinary runs; fresh_process::run starts it by name in a
// new process. It records the stored mapping before and after the first getCommonData call and
// writes both as the child's output.
TEST(CommonDataChild, DISABLED_DumpUserPhoneMapping) {
    FRESH_PROCESS_CHILD();
    Value before = storedMapping().value_or(nullptr);
    CommonData::getCommonData();
    fresh_process::writeChildOutput(Value{{"before", before}, {"after", storedMapping().value_or(nullptr)}});
}

TEST(CommonDataTest, UserPhoneMappingHoldsThisRunsPeers) {
    CommonData& data = CommonData::getCommonData();
    EXPECT_EQ(storedMapping(), kAssistantOnly);

    // A phone already in the list is ignored, even with a different name and userId.
    data.addUserPhoneMapping(Value{{"phone", "0067"}, {"name", "别的名字"}, {"userId", "1"}});  // already listed
    EXPECT_EQ(storedMapping(), kAssistantOnly);
    Value first{{"phone", "zhangsan"}, {"name", "张三"}, {"userId", "301"}};
    Value second{{"phone", "lisi"}, {"name", "李四"}, {"userId", "302"}};
    data.addUserPhoneMapping(first);
    data.addUserPhoneMapping(second);
    // The second "lisi" entry is dropped and the first one kept: duplicates are found by phone
    // alone.
    data.addUserPhoneMapping(Value{{"phone", "lisi"}, {"name", "李四四"}, {"userId", "303"}});
    Value expected = kAssistantOnly;
    expected.push_back(first);
    expected.push_back(second);
    EXPECT_EQ(storedMapping(), expected);
    EXPECT_EQ(data.mbtArrayUserPhone(), expected);
    // Flushes the defaults to storage so the child process reads the list written here.
    ASSERT_TRUE(platform::UserDefaults::standardUserDefaults().synchronize());

    // The next run starts the list afresh.
    EXPECT_EQ(fresh_process::run("CommonDataChild.DISABLED_DumpUserPhoneMapping"),
              (Value{{"before", expected}, {"after", kAssistantOnly}}));
}
