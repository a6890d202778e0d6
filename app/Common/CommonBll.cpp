#include "app/Common/CommonBll.h"

CommonBll::CommonBll() : kvError_(std::make_shared<KVError>()) { commonDalObj_.setDalDelegate(this); }

CommonBll::~CommonBll() {
    commonDalObj_.setDalDelegate(nullptr);
    commonDalObj_.cancel();
}

void CommonBll::cancel() { commonDalObj_.cancel(); }

void CommonBll::responseDataFromServer(std::shared_ptr<ResponseData> response) {
    kvError_->reset();
    // The screen may let go of this client from inside the call: nothing of it is touched after.
    if (auto delegate = bllDelegate_.lock()) delegate->responseUpdateData(std::move(response), kvError_);
}

void CommonBll::responseDataFailed(std::shared_ptr<KVError> error) {
    if (auto delegate = bllDelegate_.lock()) delegate->responseUpdateData(nullptr, std::move(error));
}

void CommonBll::requestUploadProgress(float progress) {
    if (auto delegate = bllDelegate_.lock()) delegate->requestUploadProgress(progress);
}

void CommonBll::user_login(const std::string& loginName, const std::string& password) {
    commonDalObj_.user_login(loginName, password);
}

void CommonBll::user_register_getCaptcha(const std::string& phone) { commonDalObj_.user_register_getCaptcha(phone); }

void CommonBll::user_registerAndLogin(const std::string& phone, const std::string& captcha, const std::string& Password,
                                      const std::string& studentType) {
    commonDalObj_.user_registerAndLogin(phone, captcha, Password, studentType);
}

void CommonBll::user_forgetpwd_resetPassword(const std::string& phone, const std::string& captcha,
                                             const std::string& Password) {
    commonDalObj_.user_forgetpwd_resetPassword(phone, captcha, Password);
}

void CommonBll::user_forgetpwd_getCaptcha(const std::string& phone) { commonDalObj_.user_forgetpwd_getCaptcha(phone); }

void CommonBll::mainIndex_senior_getSeniorsData(const std::string& paginationId) {
    commonDalObj_.mainIndex_senior_getSeniorsData(paginationId);
}

void CommonBll::searchSeniors_senior_getProvinceListInfo() { commonDalObj_.searchSeniors_senior_getProvinceListInfo(); }

void CommonBll::searchSeniors_senior_getUniversityListInfo(const std::string& provinceId) {
    commonDalObj_.searchSeniors_senior_getUniversityListInfo(provinceId);
}

void CommonBll::searchSeniors_senior_getCollegeListInfo(const std::string& universityId) {
    commonDalObj_.searchSeniors_senior_getCollegeListInfo(universityId);
}

void CommonBll::searchSeniors_senior_getSpecialityListInfo(const std::string& collegeId) {
    commonDalObj_.searchSeniors_senior_getSpecialityListInfo(collegeId);
}

void CommonBll::searchSeniors_senior_getSeniorListInfo(const std::string& paginationId, const std::string& sProvinceId,
                                                       const std::string& sUniveristyId, const std::string& sCollegeId,
                                                       const std::string& sSpecialityId) {
    commonDalObj_.searchSeniors_senior_getSeniorListInfo(paginationId, sProvinceId, sUniveristyId, sCollegeId,
                                                         sSpecialityId);
}

void CommonBll::searchSenior_seniorSubmitDemand(const std::string& provinceId, const std::string& sUniveristyId,
                                                const std::string& sCollegeId, const std::string& sSpecialityId) {
    commonDalObj_.searchSenior_seniorSubmitDemand(provinceId, sUniveristyId, sCollegeId, sSpecialityId);
}

void CommonBll::mainIndex_senior_getSeniorPersonPage(const std::string& memberId) {
    commonDalObj_.mainIndex_senior_getSeniorPersonPage(memberId);
}

void CommonBll::mainIndex_personalPage_attent(const std::string& attentionMemberId) {
    commonDalObj_.mainIndex_personalPage_attent(attentionMemberId);
}

void CommonBll::mainIndex_personPage_MyTrends(const std::string& memberId, const std::string& paginaltionId) {
    commonDalObj_.mainIndex_personPage_MyTrends(memberId, paginaltionId);
}

void CommonBll::personalCenter_modifyPersonalInfo(const std::string& avatar, const std::string& sName,
                                                  const std::string& sSexId, const std::string& sPhone,
                                                  const std::string& sNowUniversityId, const std::string& universityId,
                                                  const std::string& specialityId, const std::string& beGoodAtId,
                                                  const std::string& studentTypeID, const std::string& signature) {
    commonDalObj_.personalCenter_modifyPersonalInfo(avatar, sName, sSexId, sPhone, sNowUniversityId, universityId,
                                                    specialityId, beGoodAtId, studentTypeID, signature);
}

void CommonBll::searchSeniors_senior_getBegoodat() { commonDalObj_.searchSeniors_senior_getBegoodat(); }

void CommonBll::mainIndex_personPage_publishTrendsInfo(const std::string& content, const std::string& sAttach) {
    commonDalObj_.mainIndex_personPage_publishTrendsInfo(content, sAttach);
}

void CommonBll::mainIndex_personPage_reply(const std::string& myDynamicId, const std::string& memberId,
                                           const std::string& content) {
    commonDalObj_.mainIndex_personPage_reply(myDynamicId, memberId, content);
}

void CommonBll::mainIndex_personPage_Zan(const std::string& myDynamicId) {
    commonDalObj_.mainIndex_personPage_Zan(myDynamicId);
}

void CommonBll::mainIndex_personPage_replyList(const std::string& myDynamicId, const std::string& paginaltionId) {
    commonDalObj_.mainIndex_personPage_replyList(myDynamicId, paginaltionId);
}

void CommonBll::mainIndex_personPage_delReply(const std::string& myDynamicReplyId) {
    commonDalObj_.mainIndex_personPage_delReply(myDynamicReplyId);
}

void CommonBll::mainIndex_personPage_delTrend(const std::string& myDynamicId) {
    commonDalObj_.mainIndex_personPage_delTrend(myDynamicId);
}

void CommonBll::mainIndex_personPage_upLoadPic(const std::string& picture, const std::string& picType) {
    commonDalObj_.mainIndex_personPage_upLoadPic(picture, picType);
}

void CommonBll::personalCenter_getPersonalInfo(const std::string& memberId, const std::string& loginName) {
    commonDalObj_.personalCenter_getPersonalInfo(memberId, loginName);
}

void CommonBll::seniorFriendGroup_university_getInfoList(const std::string& nowUniversityId,
                                                         const std::string& paginationId) {
    commonDalObj_.seniorFriendGroup_university_getInfoList(nowUniversityId, paginationId);
}

void CommonBll::seniorFriendGroup_senior_getInfoList(const std::string& specialityId, const std::string& paginationId) {
    commonDalObj_.seniorFriendGroup_senior_getInfoList(specialityId, paginationId);
}

void CommonBll::questionorAnswer_publishAsk(const std::string& description, const std::string& sAttachId,
                                            const std::string& specialityId, const std::string& prize) {
    commonDalObj_.questionorAnswer_publishAsk(description, sAttachId, specialityId, prize);
}

void CommonBll::questionorAnswer_getAskList(const std::string& specialityId, const std::string& paginationId,
                                            const std::string& type) {
    commonDalObj_.questionorAnswer_getAskList(specialityId, paginationId, type);
}

void CommonBll::questionorAnswer_getMyaskList(const std::string& memberId, const std::string& paginationId) {
    commonDalObj_.questionorAnswer_getMyaskList(memberId, paginationId);
}

void CommonBll::questionorAnswer_getMyanswerList(const std::string& memberId, const std::string& paginationId) {
    commonDalObj_.questionorAnswer_getMyanswerList(memberId, paginationId);
}

void CommonBll::questionorAnswer_getanswerList(const std::string& askId, const std::string& paginationId) {
    commonDalObj_.questionorAnswer_getanswerList(askId, paginationId);
}

void CommonBll::questionorAnswer_answer(const std::string& askId, const std::string& sAttachId,
                                        const std::string& sDescription) {
    commonDalObj_.questionorAnswer_answer(askId, sAttachId, sDescription);
}

void CommonBll::questionorAnswer_adopt(const std::string& askId, const std::string& sAnswerId) {
    commonDalObj_.questionorAnswer_adopt(askId, sAnswerId);
}

void CommonBll::questionorAnswer_modifyPrize(const std::string& askId, const std::string& prize) {
    commonDalObj_.questionorAnswer_modifyPrize(askId, prize);
}

void CommonBll::questionorAnswer_report(const std::string& askId) { commonDalObj_.questionorAnswer_report(askId); }

void CommonBll::questionorAnswer_thanks(const std::string& askId, const std::string& sAnswerId) {
    commonDalObj_.questionorAnswer_thanks(askId, sAnswerId);
}

void CommonBll::personalCenter_applySenior(const std::string& idPic, const std::string& certPic,
                                           const std::string& name, const std::string& sexId,
                                           const std::string& birthDay, const std::string& universityId,
                                           const std::string& specialityId, const std::string& seniorerDate) {
    commonDalObj_.personalCenter_applySenior(idPic, certPic, name, sexId, birthDay, universityId, specialityId,
                                             seniorerDate);
}

void CommonBll::user_modifyPhone_getCaptcha(const std::string& phone) {
    commonDalObj_.user_modifyPhone_getCaptcha(phone);
}

void CommonBll::user_modifyPhone_editPhone(const std::string& phone, const std::string& code) {
    commonDalObj_.user_modifyPhone_editPhone(phone, code);
}

void CommonBll::user_modifyPassword_editPwd(const std::string& oldPassword, const std::string& newPassword) {
    commonDalObj_.user_modifyPassword_editPwd(oldPassword, newPassword);
}

void CommonBll::version_CheckVersion() { commonDalObj_.version_CheckVersion(); }

void CommonBll::questionorAnswer_getDetails(const std::string& askId) {
    commonDalObj_.questionorAnswer_getDetails(askId);
}

void CommonBll::questionorAnswer_remark() { commonDalObj_.questionorAnswer_remark(); }

void CommonBll::systemMessage_getChatSysMsg(const std::string& paginationId) {
    commonDalObj_.systemMessage_getChatSysMsg(paginationId);
}
