/*
 * Sends server actions selected by plain numbers: each method packs its arguments into named
 * parameters in a fixed order and calls send with its number, which looks up the action through
 * apiAction and hands its path and the number to the CommonHttp member. Results come back through
 * requestFinished, requestFailed and requestUploadProgress and go to dalDelegate_, with success
 * and failure on separate callbacks. One KVError record serves every failure and is reset on every
 * success. The constructor registers this object with the HTTP member, and the destructor
 * unregisters it before cancelling.
 */
#include "app/Common/CommonDal.h"

#include "app/Common/ApiActions.h"

// The record is created and reset once here, so dalDelegate_ receives the same object for every
// failure.
CommonDal::CommonDal() : kvError_(std::make_shared<KVError>()) {
    kvError_->reset();
    // Results of commonHttpObj_ reach the callbacks below through this registration.
    commonHttpObj_.set_httpDelegate(this);
}

CommonDal::~CommonDal() {
    // Unregistering before cancel keeps anything cancelling might set off from reaching an object
    // that is going away.
    commonHttpObj_.set_httpDelegate(nullptr);
    commonHttpObj_.cancel();
}

// Stops only the HTTP work; dalDelegate_ and kvError_ are left as they are.
void CommonDal::cancel() { commonHttpObj_.cancel(); }

void CommonDal::send(int32_t actionType, ParamList params) {
    // The number picks the action record, whose path is where the parameters go, and the number
    // itself is passed along too; user_login, for example, passes 1 and so goes wherever
    // apiAction(1) points.
    const ApiAction* action = apiAction(actionType);
    commonHttpObj_.discuzHttpAction(params, std::string(action->path), actionType);
}

void CommonDal::requestFinished(std::shared_ptr<ResponseData> response) {
    // A success clears the failure record, so code reading it afterwards does not see the previous
    // failure; the response is forwarded alone, without the record.
    kvError_->reset();
    if (dalDelegate_) dalDelegate_->responseDataFromServer(std::move(response));
}

void CommonDal::requestFailed(std::shared_ptr<KVError> error) {
    // The incoming error's five fields are copied into this object's own record after a reset, so
    // nothing from an earlier failure survives and dalDelegate_ gets kvError_ rather than the HTTP
    // layer's error.
    kvError_->reset();
    kvError_->setNo(error->no());
    kvError_->setMessage(error->message());
    kvError_->setDataType(error->dataType());
    kvError_->setTag(error->tag());
    kvError_->setServerRefused(error->serverRefused());
    // The same pointer goes out on every failure, so a delegate that keeps it will see it refilled
    // by the next failure and cleared by the next success.
    if (dalDelegate_) dalDelegate_->responseDataFailed(kvError_);
}

void CommonDal::requestUploadProgress(float progress) {
    // Progress is forwarded unchanged and only when a delegate is set.
    if (dalDelegate_) dalDelegate_->requestUploadProgress(progress);
}

// The action methods differ only in their number and the keys they send; changing a number sends
// the same parameters to another action's path.
void CommonDal::user_login(const std::string& loginName, const std::string& password) {
    send(1, {paramsDictionary("sMobile", loginName), paramsDictionary("sPass", password)});
}

void CommonDal::user_register_getCaptcha(const std::string& phone) { send(2, {paramsDictionary("sMobile", phone)}); }

void CommonDal::user_registerAndLogin(const std::string& phone, const std::string& captcha, const std::string& Password,
                                      const std::string& studentType) {
    // Sent as sMobile, sPass, sCode, sStudentType: the captcha argument comes second but goes out
    // third.
    send(3, {paramsDictionary("sMobile", phone), paramsDictionary("sPass", Password),
             paramsDictionary("sCode", captcha), paramsDictionary("sStudentType", studentType)});
}

void CommonDal::user_forgetpwd_resetPassword(const std::string& phone, const std::string& captcha,
                                             const std::string& Password) {
    // The password precedes the captcha on the wire even though it is the last argument.
    send(4,
         {paramsDictionary("sMobile", phone), paramsDictionary("sPass", Password), paramsDictionary("sCode", captcha)});
}

void CommonDal::user_forgetpwd_getCaptcha(const std::string& phone) { send(5, {paramsDictionary("sMobile", phone)}); }

void CommonDal::mainIndex_senior_getSeniorsData(const std::string& paginationId) {
    send(6, {paramsDictionary("PaginationID", paginationId)});
}

// The province list needs no input and goes out with an empty parameter list;
// searchSeniors_senior_getBegoodat and questionorAnswer_remark do the same.
void CommonDal::searchSeniors_senior_getProvinceListInfo() { send(7, {}); }

// The lookups chain downward, each taking the id from the level above: province to universities,
// university to colleges, college to specialities.
void CommonDal::searchSeniors_senior_getUniversityListInfo(const std::string& provinceId) {
    send(8, {paramsDictionary("ProvinceID", provinceId)});
}

void CommonDal::searchSeniors_senior_getCollegeListInfo(const std::string& universityId) {
    send(9, {paramsDictionary("UniversityID", universityId)});
}

void CommonDal::searchSeniors_senior_getSpecialityListInfo(const std::string& collegeId) {
    send(10, {paramsDictionary("CollegeID", collegeId)});
}

void CommonDal::searchSeniors_senior_getSeniorListInfo(const std::string& paginationId, const std::string& sProvinceId,
                                                       const std::string& sUniveristyId, const std::string& sCollegeId,
                                                       const std::string& sSpecialityId) {
    // All five filters are always sent, even when empty, since each std::string becomes an engaged
    // optional value.
    send(11, {paramsDictionary("PaginationID", paginationId), paramsDictionary("ProvinceID", sProvinceId),
              paramsDictionary("UniversityID", sUniveristyId), paramsDictionary("CollegeID", sCollegeId),
              paramsDictionary("SpecialityID", sSpecialityId)});
}

void CommonDal::searchSenior_seniorSubmitDemand(const std::string& provinceId, const std::string& sUniveristyId,
                                                const std::string& sCollegeId, const std::string& sSpecialityId) {
    send(12, {paramsDictionary("ProvinceID", provinceId), paramsDictionary("UniversityID", sUniveristyId),
              paramsDictionary("CollegeID", sCollegeId), paramsDictionary("SpecialityID", sSpecialityId)});
}

void CommonDal::mainIndex_senior_getSeniorPersonPage(const std::string& memberId) {
    send(13, {paramsDictionary("MemberID", memberId)});
}

void CommonDal::mainIndex_personalPage_attent(const std::string& attentionMemberId) {
    send(14, {paramsDictionary("AttentionMemberID", attentionMemberId)});
}

void CommonDal::mainIndex_personPage_MyTrends(const std::string& memberId, const std::string& paginaltionId) {
    send(15, {paramsDictionary("MemberID", memberId), paramsDictionary("PaginationID", paginaltionId)});
}

void CommonDal::personalCenter_modifyPersonalInfo(const std::string& avatar, const std::string& sName,
                                                  const std::string& sSexId, const std::string& sPhone,
                                                  const std::string& sNowUniversityId, const std::string& universityId,
                                                  const std::string& specialityId, const std::string& beGoodAtId,
                                                  const std::string& studentTypeID, const std::string& signature) {
    // BeGoodAtID goes out before SpecialityID although specialityId is the earlier argument.
    send(16, {paramsDictionary("sAvatar", avatar), paramsDictionary("sName", sName), paramsDictionary("SexID", sSexId),
              paramsDictionary("sPhone", sPhone), paramsDictionary("NowUniversityID", sNowUniversityId),
              paramsDictionary("UniversityID", universityId), paramsDictionary("BeGoodAtID", beGoodAtId),
              paramsDictionary("SpecialityID", specialityId), paramsDictionary("StudentTypeID", studentTypeID),
              paramsDictionary("sSignature", signature)});
}

void CommonDal::searchSeniors_senior_getBegoodat() { send(17, {}); }

void CommonDal::mainIndex_personPage_publishTrendsInfo(const std::string& content, const std::string& sAttach) {
    send(18, {paramsDictionary("sContent", content), paramsDictionary("sAttach", sAttach)});
}

void CommonDal::mainIndex_personPage_reply(const std::string& myDynamicId, const std::string& memberId,
                                           const std::string& content) {
    send(19, {paramsDictionary("MyDynamicID", myDynamicId), paramsDictionary("MemberID", memberId),
              paramsDictionary("sContent", content)});
}

void CommonDal::mainIndex_personPage_Zan(const std::string& myDynamicId) {
    send(20, {paramsDictionary("MyDynamicID", myDynamicId)});
}

void CommonDal::mainIndex_personPage_replyList(const std::string& myDynamicId, const std::string& paginaltionId) {
    send(21, {paramsDictionary("MyDynamicID", myDynamicId), paramsDictionary("PaginationID", paginaltionId)});
}

void CommonDal::mainIndex_personPage_delReply(const std::string& myDynamicReplyId) {
    send(22, {paramsDictionary("MyDynamicReplyID", myDynamicReplyId)});
}

void CommonDal::mainIndex_personPage_delTrend(const std::string& myDynamicId) {
    send(23, {paramsDictionary("MyDynamicID", myDynamicId)});
}

void CommonDal::mainIndex_personPage_upLoadPic(const std::string& picture, const std::string& picType) {
    // The picture text is sent as sAttach, with its kind under sType.
    send(24, {paramsDictionary("sAttach", picture), paramsDictionary("sType", picType)});
}

void CommonDal::personalCenter_getPersonalInfo(const std::string& memberId, const std::string& loginName) {
    send(25, {paramsDictionary("MemberID", memberId), paramsDictionary("sLoginName", loginName)});
}

void CommonDal::seniorFriendGroup_university_getInfoList(const std::string& nowUniversityId,
                                                         const std::string& paginationId) {
    send(26, {paramsDictionary("NowUniversityID", nowUniversityId), paramsDictionary("PaginationID", paginationId)});
}

void CommonDal::seniorFriendGroup_senior_getInfoList(const std::string& specialityId,
                                                     const std::string& /*paginationId*/) {
    send(27, {paramsDictionary("SpecialityID", specialityId)});
}

void CommonDal::questionorAnswer_publishAsk(const std::string& description, const std::string& sAttachId,
                                            const std::string& specialityId, const std::string& prize) {
    // lPrize is also the key that questionorAnswer_modifyPrize sends.
    send(28, {paramsDictionary("sDescription", description), paramsDictionary("sAttach", sAttachId),
              paramsDictionary("SpecialityID", specialityId), paramsDictionary("lPrize", prize)});
}

void CommonDal::questionorAnswer_getAskList(const std::string& specialityId, const std::string& paginationId,
                                            const std::string& type) {
    send(29, {paramsDictionary("SpecialityID", specialityId), paramsDictionary("PaginationID", paginationId),
              paramsDictionary("lType", type)});
}

void CommonDal::questionorAnswer_getMyaskList(const std::string& memberId, const std::string& paginationId) {
    send(30, {paramsDictionary("MemberID", memberId), paramsDictionary("PaginationID", paginationId)});
}

void CommonDal::questionorAnswer_getMyanswerList(const std::string& memberId, const std::string& paginationId) {
    send(31, {paramsDictionary("MemberID", memberId), paramsDictionary("PaginationID", paginationId)});
}

void CommonDal::questionorAnswer_getanswerList(const std::string& askId, const std::string& paginationId) {
    send(32, {paramsDictionary("AskID", askId), paramsDictionary("PaginationID", paginationId)});
}

void CommonDal::questionorAnswer_answer(const std::string& askId, const std::string& sAttachId,
                                        const std::string& sDescription) {
    send(33, {paramsDictionary("AskID", askId), paramsDictionary("sAttach", sAttachId),
              paramsDictionary("sDescription", sDescription)});
}

void CommonDal::questionorAnswer_adopt(const std::string& askId, const std::string& sAnswerId) {
    send(34, {paramsDictionary("AskID", askId), paramsDictionary("AnswerID", sAnswerId)});
}

void CommonDal::questionorAnswer_modifyPrize(const std::string& askId, const std::string& prize) {
    send(35, {paramsDictionary("AskID", askId), paramsDictionary("lPrize", prize)});
}

void CommonDal::questionorAnswer_report(const std::string& askId) { send(36, {paramsDictionary("AskID", askId)}); }

void CommonDal::questionorAnswer_thanks(const std::string& askId, const std::string& sAnswerId) {
    send(37, {paramsDictionary("AskID", askId), paramsDictionary("AnswerID", sAnswerId)});
}

void CommonDal::personalCenter_applySenior(const std::string& idPic, const std::string& certPic,
                                           const std::string& name, const std::string& sexId,
                                           const std::string& birthDay, const std::string& universityId,
                                           const std::string& specialityId, const std::string& seniorerDate) {
    // The picture fields sIDPic and sCertPic go out last even though idPic and certPic are the
    // first arguments.
    send(38, {paramsDictionary("sName", name), paramsDictionary("SexID", sexId),
              paramsDictionary("dBirthday", birthDay), paramsDictionary("UniversityID", universityId),
              paramsDictionary("SpecialityID", specialityId), paramsDictionary("dSenior", seniorerDate),
              paramsDictionary("sIDPic", idPic), paramsDictionary("sCertPic", certPic)});
}

void CommonDal::user_modifyPhone_getCaptcha(const std::string& phone) {
    send(39, {paramsDictionary("sMobile", phone)});
}

void CommonDal::user_modifyPhone_editPhone(const std::string& phone, const std::string& code) {
    send(40, {paramsDictionary("sMobile", phone), paramsDictionary("sCode", code)});
}

void CommonDal::user_modifyPassword_editPwd(const std::string& oldPassword, const std::string& newPassword) {
    // The old password goes under sOldPass and the new one under sPass.
    send(41, {paramsDictionary("sOldPass", oldPassword), paramsDictionary("sPass", newPassword)});
}

// No arguments: the platform value is always the fixed text ios.
void CommonDal::version_CheckVersion() { send(43, {paramsDictionary("PlatformID", "ios")}); }

void CommonDal::questionorAnswer_getDetails(const std::string& askId) { send(44, {paramsDictionary("AskID", askId)}); }

void CommonDal::questionorAnswer_remark() { send(45, {}); }

void CommonDal::systemMessage_getChatSysMsg(const std::string& paginationId) {
    send(46, {paramsDictionary("PaginationID", paginationId)});
}
