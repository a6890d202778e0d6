#pragma once
// The profile of the member logged in to the API server, kept for the whole application and in
// the enciphered profile file "data.sav" of the documents folder.
//
// An empty or absent session key means that nobody is logged in. Every field but bIsFirstLogin
// holds a value as the login reply gave it (a text or a number) or nothing. Main thread only.
//
// The file: the Base64 text of the 3DES cipher (Utility::TripleDES) of an XML property list that
// holds 21 of the fields under their login-reply keys; see getDataDic and the restore in getModel.
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

class DataModel {
public:
    using Field = std::optional<platform::Value>;

    // The profile; the first call creates it and fills it from the profile file.
    static DataModel& getModel();
    // Fills the profile from a login or registration reply's "info" object: every field but
    // bIsFirstLogin from its reply key, a missing key leaving the field absent; the session key
    // always as text.
    static void setDictionary(const platform::Value& dictionary);
    // Writes the profile file. The file is replaced as a whole: a save that fails keeps the
    // previous file.
    static void saveData();
    // Clears the profile for log-out, keeping the phone number and the login name. Does not save.
    static void setDefaultData();
    // The 21-entry dictionary that saveData writes, in file order. Fields that are absent (or hold
    // a value no property list can carry, such as a null) are first set to "" in the profile.
    static platform::Value getDataDic();
    static std::string getDataPath();
    // The deciphered dictionary of the profile file; none when it is missing or unreadable.
    static std::optional<platform::Value> loadDataFromFile();
    // A property-list text parsed into a dictionary; none for anything else.
    static std::optional<platform::Value> string2Dic(const std::string& text);
    // The XML property-list text of a dictionary; none when it cannot be written as one.
    static std::optional<std::string> dic2String(const platform::Value& dictionary);

    // Session key sent with requests as "SID".
    const std::optional<std::string>& sessionKey() const { return sessionKey_; }
    void setSessionKey(std::optional<std::string> value) { sessionKey_ = std::move(value); }

    const Field& userName() const { return userName_; }
    void setUserName(Field value) { userName_ = std::move(value); }
    const Field& passWord() const { return passWord_; }
    void setPassWord(Field value) { passWord_ = std::move(value); }
    const Field& userPhone() const { return userPhone_; }
    void setUserPhone(Field value) { userPhone_ = std::move(value); }
    const Field& headPic() const { return headPic_; }
    void setHeadPic(Field value) { headPic_ = std::move(value); }
    const Field& UserId() const { return UserId_; }
    void setUserId(Field value) { UserId_ = std::move(value); }
    const Field& university() const { return university_; }
    void setUniversity(Field value) { university_ = std::move(value); }
    const Field& universityId() const { return universityId_; }
    void setUniversityId(Field value) { universityId_ = std::move(value); }
    const Field& seniorUniversity() const { return seniorUniversity_; }
    void setSeniorUniversity(Field value) { seniorUniversity_ = std::move(value); }
    const Field& seniorUniversityId() const { return seniorUniversityId_; }
    void setSeniorUniversityId(Field value) { seniorUniversityId_ = std::move(value); }
    const Field& speciality() const { return speciality_; }
    void setSpeciality(Field value) { speciality_ = std::move(value); }
    const Field& specialityId() const { return specialityId_; }
    void setSpecialityId(Field value) { specialityId_ = std::move(value); }
    // A subject id of CommonData::getSeniorGoodatInfo.
    const Field& beGoodAt() const { return beGoodAt_; }
    void setBeGoodAt(Field value) { beGoodAt_ = std::move(value); }
    // "female" or "male".
    const Field& userSexId() const { return userSexId_; }
    void setUserSexId(Field value) { userSexId_ = std::move(value); }
    // Memory only, never saved.
    bool bIsFirstLogin() const { return bIsFirstLogin_; }
    void setBIsFirstLogin(bool value) { bIsFirstLogin_ = value; }
    const Field& signature() const { return signature_; }
    void setSignature(Field value) { signature_ = std::move(value); }
    const Field& wealthVal() const { return wealthVal_; }
    void setWealthVal(Field value) { wealthVal_ = std::move(value); }
    const Field& seniorRequestStatusID() const { return seniorRequestStatusID_; }
    void setSeniorRequestStatusID(Field value) { seniorRequestStatusID_ = std::move(value); }
    // "examinee" or "senior".
    const Field& studentTypeID() const { return studentTypeID_; }
    void setStudentTypeID(Field value) { studentTypeID_ = std::move(value); }
    const Field& level() const { return level_; }
    void setLevel(Field value) { level_ = std::move(value); }
    const Field& seniorAuthentication() const { return seniorAuthentication_; }
    void setSeniorAuthentication(Field value) { seniorAuthentication_ = std::move(value); }
    // The name used to log in to the API server and to the chat service.
    const Field& loginName() const { return loginName_; }
    void setLoginName(Field value) { loginName_ = std::move(value); }
    // The persistent device identifier, sent with requests as "DeviceID"; not in the file.
    const Field& deviceToken() const { return deviceToken_; }
    void setDeviceToken(Field value) { deviceToken_ = std::move(value); }

private:
    struct KeyBinding;
    static const KeyBinding kReplyKeys[];
    static const KeyBinding kFileKeys[];

    DataModel();
    void restore(const std::optional<platform::Value>& saved);

    std::optional<std::string> sessionKey_;
    Field userName_;
    Field passWord_;
    Field userPhone_;
    Field headPic_;
    Field UserId_;
    Field university_;
    Field universityId_;
    Field seniorUniversity_;
    Field seniorUniversityId_;
    Field speciality_;
    Field specialityId_;
    Field beGoodAt_;
    Field userSexId_;
    bool bIsFirstLogin_ = false;
    Field signature_;
    Field wealthVal_;
    Field seniorRequestStatusID_;
    Field studentTypeID_;
    Field level_;
    Field seniorAuthentication_;
    Field loginName_;
    Field deviceToken_;
};
