// The replies of the root tab controller's own requests: the version check with its update offer,
// and the silent re-login at launch.
#include "app/Class/NavController/CustomerUITab.h"
#include "app/Common/CommonData.h"
#include "app/Common/DaoUtils.h"
#include "app/Common/DataModel.h"
#include "app/Common/Utility.h"
#include "platform/foundation/DeviceIdentifier.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"

namespace {

constexpr const char* kVersionKey = "version_md5";
constexpr const char* kFirstLoginKey = "firstLogin";
constexpr const char* kDefaultUpdateMessage = "发现最新版本，是否更新？";

platform::UserDefaults& defaults() { return platform::UserDefaults::standardUserDefaults(); }

std::optional<platform::Value> member(const platform::Value& object, const char* key) {
    if (!object.is_object() || !object.contains(key)) return std::nullopt;
    return object[key];
}

platform::Value infoOf(const ResponseData& response) {
    return member(response.data(), "info").value_or(platform::Value());
}

// The address the update is fetched from; none when the version record gives none.
std::optional<std::string> downloadAddress(const ClientVersion& version) {
    std::string address = version.remoteUrl().value_or("");
    if (address.empty()) address = version.localUrl().value_or("");
    if (address.empty()) return std::nullopt;
    return address;
}

void openDownloadAddress(const ClientVersion& version) {
    if (auto address = downloadAddress(version)) ui::Application::shared().openURL(*address);
}

}  // namespace

void CustomerUITab::responseUpdateData(std::shared_ptr<ResponseData> response, std::shared_ptr<KVError> error) {
    hiddenLoading();
    if (error && error->foundError()) {
        // Only the server's refusal of the stored login ends the session; a failure to reach the
        // server or to read its reply keeps it, and so does a refusal for one of the server's
        // limits (its wait is shown).
        if (error->dataType() == ApiAction::Login && error->serverRefused() && !error->tryLater()) {
            DataModel::setDefaultData();
            DataModel::saveData();
            DelayShowLogin();
        } else {
            showError(error->no(), error->message());
        }
        return;
    }
    if (!response) return;
    switch (response->dataType()) {
        case ApiAction::Login:
            return reloginReply(infoOf(*response));
        case ApiAction::VersionCheck:
            return versionReply(infoOf(*response));
        case ApiAction::BaseData:
            CommonData::getCommonData().setArrayQuestionBaseData(member(infoOf(*response), "arrAskRandAd"));
            return;
        case ApiAction::UploadPicture:
            return uploadPictureReply(infoOf(*response));
        default:
            return;
    }
}

void CustomerUITab::reloginReply(platform::Value info) {
    // A success without a profile record changes nothing.
    if (!info.is_object()) return;
    auto& model = DataModel::getModel();
    info["passWord"] = model.passWord().value_or(platform::Value(""));
    info["DeviceID"] = platform::deviceIdentifier();
    DataModel::setDictionary(info);
    DataModel::saveData();
    CommonData::getCommonData().setDicCurUserInfo(info);
    if (defaults().stringForKey(kFirstLoginKey).value_or("").empty()) model.setBIsFirstLogin(true);
    std::string nimbrelPassword = DaoUtils::stringValueFromObj(member(info, "sNimbrelPass"), "");
    if (nimbrelPassword.empty()) nimbrelPassword = Utility::convertToString(model.passWord());
    if (auto tab = sharedTabControl()) tab->NimbrelLogin(nimbrelPassword);
    defaults().setString(kFirstLoginKey, kFirstLoginKey);
    showSysStatusTip(false);
    CommonData::getCommonData().setArrayQuestionBaseData(member(info, "arrAskRandAd"));
}

void CustomerUITab::versionReply(const platform::Value& info) {
    clientVersion_ = std::make_shared<ClientVersion>(info.is_object() ? info : platform::Value::object());
    const std::string offered = clientVersion_->version().value_or("");
    const std::string stored = defaults().stringForKey(kVersionKey).value_or("");
    // The first check on this device only notes the current version.
    if (stored.empty()) return defaults().setString(offered, kVersionKey);
    if (stored == offered) return;
    if (clientVersion_->updateType() != 0) {
        defaults().setString(offered, kVersionKey);
        openDownloadAddress(*clientVersion_);
        return;
    }
    std::string message = clientVersion_->message().value_or("");
    if (message.empty()) message = kDefaultUpdateMessage;
    auto alert = std::make_shared<ui::AlertView>("", message, selfTab(), "取消", std::vector<std::string>{"确定"});
    alert->setTag(kAlertUpdate);
    alert->show();
}

void CustomerUITab::acceptOfferedVersion() {
    if (!clientVersion_) return;
    defaults().setString(clientVersion_->version().value_or(""), kVersionKey);
    openDownloadAddress(*clientVersion_);
}
