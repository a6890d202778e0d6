#include "app/Common/DataModel.h"

#include "app/Common/Utility.h"
#include "platform/foundation/HomeFolder.h"
#include "platform/foundation/Logging.h"
#include "platform/foundation/PropertyList.h"

using platform::Value;

namespace {

constexpr const char* kProfileFileName = "data.sav";
constexpr const char* kSessionKeyKey = "SID";
// A profile file is a few kilobytes; anything far larger is not one.
// The file is the property list enciphered (padded to 8 bytes) and in Base64: its limit is that of
// the largest property list the reader takes, so whatever was saved loads again.
constexpr std::size_t kMaxProfileFileBytes = (platform::kMaxPropertyListBytes + 8 + 2) / 3 * 4;

}  // namespace

struct DataModel::KeyBinding {
    const char* key;
    Field DataModel::*field;
    bool restored;  // read back from the file at start
};

// Every field but the session key and bIsFirstLogin, in declaration order.
const DataModel::KeyBinding DataModel::kReplyKeys[] = {
    {"sName", &DataModel::userName_, true},
    {"passWord", &DataModel::passWord_, true},
    {"sPhone", &DataModel::userPhone_, true},
    {"sAvatar", &DataModel::headPic_, true},
    {"ID", &DataModel::UserId_, true},
    {"sNowUniversity", &DataModel::university_, true},
    {"NowUniversityID", &DataModel::universityId_, false},
    {"sUniversity", &DataModel::seniorUniversity_, true},
    {"UniversityID", &DataModel::seniorUniversityId_, false},
    {"sSpeciality", &DataModel::speciality_, false},
    {"SpecialityID", &DataModel::specialityId_, false},
    {"sBeGoodAt", &DataModel::beGoodAt_, true},
    {"SexID", &DataModel::userSexId_, true},
    {"sSignature", &DataModel::signature_, true},
    {"lWealth", &DataModel::wealthVal_, true},
    {"SeniorRequestStatusID", &DataModel::seniorRequestStatusID_, true},
    {"StudentTypeID", &DataModel::studentTypeID_, true},
    {"lLevel", &DataModel::level_, true},
    {"bSeniorAuthentication", &DataModel::seniorAuthentication_, true},
    {"sLoginName", &DataModel::loginName_, true},
    {"DeviceID", &DataModel::deviceToken_, false},
};

// The file's entries after "SID", in file order. Four are written but not restored: the silent
// re-login at launch fills them again.
const DataModel::KeyBinding DataModel::kFileKeys[] = {
    {"sName", &DataModel::userName_, true},
    {"passWord", &DataModel::passWord_, true},
    {"sPhone", &DataModel::userPhone_, true},
    {"sAvatar", &DataModel::headPic_, true},
    {"ID", &DataModel::UserId_, true},
    {"SexID", &DataModel::userSexId_, true},
    {"sBeGoodAt", &DataModel::beGoodAt_, true},
    {"sNowUniversity", &DataModel::university_, true},
    {"NowUniversityID", &DataModel::universityId_, false},
    {"sUniversity", &DataModel::seniorUniversity_, true},
    {"UniversityID", &DataModel::seniorUniversityId_, false},
    {"sSpeciality", &DataModel::speciality_, false},
    {"SpecialityID", &DataModel::specialityId_, false},
    {"sSignature", &DataModel::signature_, true},
    {"lWealth", &DataModel::wealthVal_, true},
    {"SeniorRequestStatusID", &DataModel::seniorRequestStatusID_, true},
    {"StudentTypeID", &DataModel::studentTypeID_, true},
    {"lLevel", &DataModel::level_, true},
    {"bSeniorAuthentication", &DataModel::seniorAuthentication_, true},
    {"sLoginName", &DataModel::loginName_, true},
};

DataModel::DataModel() = default;

DataModel& DataModel::getModel() {
    static DataModel* model = [] {
        auto* created = new DataModel();  // kept for the life of the process
        created->restore(loadDataFromFile());
        return created;
    }();
    return *model;
}

void DataModel::restore(const std::optional<Value>& saved) {
    if (!saved) {
        // Logged out: the fields the screens read as texts start empty; the others stay absent.
        for (Field DataModel::*field :
             {&DataModel::userName_, &DataModel::passWord_, &DataModel::userPhone_, &DataModel::headPic_,
              &DataModel::UserId_, &DataModel::beGoodAt_, &DataModel::university_, &DataModel::seniorUniversity_,
              &DataModel::signature_, &DataModel::wealthVal_, &DataModel::seniorRequestStatusID_,
              &DataModel::studentTypeID_, &DataModel::level_, &DataModel::seniorAuthentication_,
              &DataModel::deviceToken_, &DataModel::loginName_})
            this->*field = Value("");
        sessionKey_ = "";
        return;
    }
    if (auto found = saved->find(kSessionKeyKey); found != saved->end()) sessionKey_ = Utility::convertToString(*found);
    for (const KeyBinding& binding : kFileKeys) {
        if (!binding.restored) continue;
        if (auto found = saved->find(binding.key); found != saved->end()) this->*binding.field = *found;
    }
}

void DataModel::setDictionary(const Value& dictionary) {
    DataModel& model = getModel();
    auto member = [&](const char* key) -> Field {
        if (!dictionary.is_object()) return std::nullopt;
        auto found = dictionary.find(key);
        return found == dictionary.end() ? Field() : Field(*found);
    };
    model.sessionKey_ = Utility::convertToString(member(kSessionKeyKey));
    for (const KeyBinding& binding : kReplyKeys) model.*binding.field = member(binding.key);
}

void DataModel::saveData() {
    // Written aside and renamed into place: a save that fails part-way leaves the previous file.
    std::optional<std::string> xml = dic2String(getDataDic());
    if (xml && xml->size() > platform::kMaxPropertyListBytes) xml.reset();  // it could not be read back
    std::optional<std::string> cipher = xml ? Utility::TripleDES(*xml, Utility::kEncrypt) : std::nullopt;
    if (!cipher || !platform::writeFileAtomically(getDataPath(), *cipher))
        platform::logError("The profile could not be saved to %s", getDataPath().c_str());
}

void DataModel::setDefaultData() {
    DataModel& model = getModel();
    model.sessionKey_ = "";
    // The login screen pre-fills its user-name field with the login name kept here.
    for (const KeyBinding& binding : kReplyKeys) {
        if (binding.field == &DataModel::userPhone_ || binding.field == &DataModel::loginName_) continue;
        model.*binding.field = Value("");
    }
}

Value DataModel::getDataDic() {
    DataModel& model = getModel();
    if (!model.sessionKey_) model.sessionKey_ = "";
    Value dictionary = Value::object();
    dictionary[kSessionKeyKey] = *model.sessionKey_;
    for (const KeyBinding& binding : kFileKeys) {
        Field& field = model.*binding.field;
        // A null (or anything else a property list cannot hold) counts as absent, so that the
        // file always holds the whole profile.
        if (!field || !platform::isPropertyListValue(*field)) field = Value("");
        dictionary[binding.key] = *field;
    }
    return dictionary;
}

std::string DataModel::getDataPath() { return platform::documentsPath() + "/" + kProfileFileName; }

std::optional<Value> DataModel::loadDataFromFile() {
    std::optional<platform::Bytes> content = platform::readFileBytes(getDataPath(), kMaxProfileFileBytes);
    if (!content) return std::nullopt;
    std::string cipher(content->begin(), content->end());
    std::optional<std::string> xml = Utility::TripleDES(cipher, Utility::kDecrypt);
    return xml ? string2Dic(*xml) : std::nullopt;
}

std::optional<Value> DataModel::string2Dic(const std::string& text) {
    std::optional<Value> parsed = platform::propertyListFromXml(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return parsed;
}

std::optional<std::string> DataModel::dic2String(const Value& dictionary) {
    return platform::propertyListToXml(dictionary);
}
