/*
 * Supplies the shared CommonData instance, fixed code tables, lookups in a table of system-message
 * kinds, and the phone-to-name list that is written to the user defaults each time it changes.
 * getCommonData creates the instance and calls initUserPhoneMappingData before any caller sees it,
 * so the list starts with the assistant entry alone. The system-message table is built once and
 * kept in a function-local static, so pointers into it stay valid for the whole process.
 */
#include "app/Common/CommonData.h"

#include <tuple>

#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/ValueHelpers.h"

using platform::Value;

namespace {

// Builds the {"sName", "ID"} record that every code table below is made of.
Value codeEntry(const char* id, const char* name) { return Value{{"sName", name}, {"ID", id}}; }

// The kinds of system messages: {"key": the kind, "sName": its title, "pic": its icon}.
const Value& sysMessageKinds() {
    // Built on the first call; the local static's initialisation runs once even if several threads
    // reach it together.
    static const Value kinds = [] {
        Value list = Value::array();
        for (auto [key, name, pic] :
             {std::tuple{"answer", "回答", "SysMessage_Answer"}, std::tuple{"adopt", "采纳", "SysMessage_adopt"},
              std::tuple{"thanks", "感谢", "SysMessage_Thanks"}, std::tuple{"zask", "追问", "SysMessage_addQuestion"},
              std::tuple{"uplevel", "升级", "SysMessage_Level"}, std::tuple{"task", "任务完成", "SysMessage_task"},
              std::tuple{"wealth", "财富值提升", "SysMessage_Wealth"}})
            list.push_back(Value{{"key", key}, {"sName", name}, {"pic", pic}});
        return list;
    }();
    return kinds;
}

// Linear search for the first entry whose "key" equals `kind`; the returned pointer refers into
// the static table, so callers never own it.
const Value* sysMessageKind(const std::string& kind) {
    for (const Value& entry : sysMessageKinds())
        if (platform::stringOr(entry, "key") == kind) return &entry;
    return nullptr;
}

void storeUserPhoneMapping(const Value& list) {
    platform::UserDefaults::standardUserDefaults().setObject(list, kUserNameAndPhoneMappingKey);
}

}  // namespace

CommonData& CommonData::getCommonData() {
    static CommonData* data = [] {
        auto* created = new CommonData();  // kept for the life of the process
        created->initUserPhoneMappingData();
        return created;
    }();
    return *data;
}

void CommonData::initUserPhoneMappingData() {
    // Only the first call does anything: once a list exists, even one set through
    // setMbtArrayUserPhone, the defaults are left untouched.
    if (mbtArrayUserPhone_) return;
    // Each run starts the list afresh: names learnt in earlier runs are dropped.
    mbtArrayUserPhone_ = Value::array({Value{{"phone", kAssistantPhone}, {"name", kAssistantName}}});
    // Overwrites whatever the defaults held with this one-entry list.
    storeUserPhoneMapping(*mbtArrayUserPhone_);
}

Value CommonData::getUserInfoSexData() const {
    return Value::array({codeEntry("female", "女"), codeEntry("male", "男")});
}

Value CommonData::getstudentTypeData() const {
    return Value::array({codeEntry("examinee", "考生"), codeEntry("senior", "研究生")});
}

Value CommonData::getSeniorGoodatInfo() const {
    return Value::array({codeEntry("english", "英语"), codeEntry("math", "数学"), codeEntry("politics", "政治"),
                         codeEntry("knowledge", "考研常识")});
}

std::string CommonData::getUserSexForKey(const std::string& sexId) const {
    // The table is rebuilt on every call; an empty or unknown `sexId` falls through to "".
    for (const Value& entry : getUserInfoSexData())
        if (platform::stringOr(entry, "ID") == sexId) return platform::stringOr(entry, "sName");
    return "";
}

std::optional<std::string> CommonData::getSysMessageIcon(const std::string& kind, int64_t type) const {
    const Value* entry = sysMessageKind(kind);
    if (!entry) return std::nullopt;
    // A kind without "pic" gives an empty name rather than none; type 1 falls back to a fixed
    // default title instead.
    if (type == 0) return platform::stringOr(*entry, "pic", "");
    if (type == 1) return platform::stringOr(*entry, "sName", "系统消息");
    return std::nullopt;
}

// No kind has a separate question flag: being in the table is the whole test.
bool CommonData::sysMessageTypeIsQuestion(const std::string& kind) const { return sysMessageKind(kind) != nullptr; }

void CommonData::addUserPhoneMapping(const Value& dictionary) {
    if (!dictionary.is_object()) return;
    // When no list exists yet, the new one is empty and lacks the assistant entry that
    // initUserPhoneMappingData would add.
    if (!mbtArrayUserPhone_ || !mbtArrayUserPhone_->is_array()) mbtArrayUserPhone_ = Value::array();
    // A dictionary without "phone" is keyed by "", so only the first phone-less entry is ever
    // kept.
    std::string phone = platform::stringOr(dictionary, "phone", "");
    // The first entry for a phone wins: a later name for the same phone is dropped, not merged.
    for (const Value& entry : *mbtArrayUserPhone_)
        if (platform::stringOr(entry, "phone", "") == phone) return;
    mbtArrayUserPhone_->push_back(dictionary);
    // The whole list is rewritten on every addition, not just the new entry.
    storeUserPhoneMapping(*mbtArrayUserPhone_);
}
