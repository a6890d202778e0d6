#pragma once
// State the screens share during one run: the fixed code tables (sexes, student types, subjects,
// system-message kinds), the province list, the current user's login information, the sample
// questions and the phone-to-name list of chat peers. Main thread only.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

// The assistant account's chat user name and the name it is shown with.
inline constexpr const char* kAssistantPhone = "0067";
inline constexpr const char* kAssistantName = "Varlie";
// The user-defaults entry that mirrors the phone-to-name list.
inline constexpr const char* kUserNameAndPhoneMappingKey = "userNameAndPhoneMapping";

class CommonData {
public:
    // The shared instance; the first call creates it and starts the phone-to-name list afresh.
    static CommonData& getCommonData();

    // When there is no phone-to-name list yet: a new one holding the assistant alone, which also
    // replaces the list in the user defaults.
    void initUserPhoneMappingData();

    // Code tables, built afresh on each call: lists of {"sName": shown text, "ID": code}.
    platform::Value getUserInfoSexData() const;
    platform::Value getstudentTypeData() const;
    platform::Value getSeniorGoodatInfo() const;

    // "女" for "female", "男" for "male", "" for anything else (case-sensitive).
    std::string getUserSexForKey(const std::string& sexId) const;
    // Of a system-message kind (a service message's "sMessageType"): the icon image name for
    // type 0, the title for type 1; none for an unknown kind or another type.
    std::optional<std::string> getSysMessageIcon(const std::string& kind, int64_t type) const;
    // True for every known system-message kind; selecting such a message opens its question.
    bool sysMessageTypeIsQuestion(const std::string& kind) const;

    // Adds {"phone", "name", "userId"} to the phone-to-name list unless its phone is listed, and
    // stores the whole list in the user defaults.
    void addUserPhoneMapping(const platform::Value& dictionary);

    // The province list ("info"."arrProvince" of the province action), kept for the run.
    const std::optional<platform::Value>& arrayProvince() const { return arrayProvince_; }
    void setArrayProvince(std::optional<platform::Value> value) { arrayProvince_ = std::move(value); }
    // The login reply's "info" with "passWord" (and "DeviceID") added.
    const std::optional<platform::Value>& dicCurUserInfo() const { return dicCurUserInfo_; }
    void setDicCurUserInfo(std::optional<platform::Value> value) { dicCurUserInfo_ = std::move(value); }
    // The sample questions ("info"."arrAskRandAd").
    const std::optional<platform::Value>& arrayQuestionBaseData() const { return arrayQuestionBaseData_; }
    void setArrayQuestionBaseData(std::optional<platform::Value> value) { arrayQuestionBaseData_ = std::move(value); }
    // The phone-to-name list: dictionaries {"phone", "name", "userId"}, the assistant first.
    const std::optional<platform::Value>& mbtArrayUserPhone() const { return mbtArrayUserPhone_; }
    void setMbtArrayUserPhone(std::optional<platform::Value> value) { mbtArrayUserPhone_ = std::move(value); }

private:
    CommonData() = default;

    std::optional<platform::Value> arrayProvince_;
    std::optional<platform::Value> dicCurUserInfo_;
    std::optional<platform::Value> arrayQuestionBaseData_;
    std::optional<platform::Value> mbtArrayUserPhone_;
};
