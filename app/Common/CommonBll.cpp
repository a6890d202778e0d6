/*
 * Outgoing, each action method packs its arguments into named parameters and hands them with its
 * ApiAction to send, which looks up the action's path and passes both to the CommonHttp member.
 * Incoming, that member calls back requestFinished, requestFailed or requestUploadProgress, which
 * prepare one of two shared KVError records and forward to the screen if it still exists. The
 * constructor must register this object with the HTTP member before any request goes out, and the
 * destructor unregisters it before cancelling. The order of a method's arguments often differs
 * from the order its parameters are sent in.
 */
#include "app/Common/CommonBll.h"

// Both records are allocated up front so the getters and the callbacks always have an object to
// fill; only the failure record is reset here, while the success record is reset on each success
// before it is handed over.
CommonBll::CommonBll() : kvError_(std::make_shared<KVError>()), failureError_(std::make_shared<KVError>()) {
    failureError_->reset();
    // The results of commonHttpObj_ reach the request callbacks below through this registration;
    // without it the screen would hear nothing.
    commonHttpObj_.set_httpDelegate(this);
}

CommonBll::~CommonBll() {
    // Unregistering comes before cancel so that whatever cancelling might set off is not reported
    // back into an object that is being destroyed.
    commonHttpObj_.set_httpDelegate(nullptr);
    commonHttpObj_.cancel();
}

// Only the HTTP work is cancelled; the screen reference and both error records are left as they
// are.
void CommonBll::cancel() { commonHttpObj_.cancel(); }

void CommonBll::send(ApiAction action, ParamList params) {
    // apiActionInfo supplies the path for the action, and the action itself travels with the
    // request; for example, a Login call goes to Login's path carrying sMobile then sPass, in the
    // order the caller built them.
    commonHttpObj_.discuzHttpAction(params, std::string(apiActionInfo(action)->path), action);
}

void CommonBll::requestFinished(std::shared_ptr<ResponseData> response) {
    // Both records are reset on success: the success record so the screen gets no leftover fields,
    // and the failure record so it no longer describes the last failure once a request has worked.
    failureError_->reset();
    kvError_->reset();
    // The screen may let go of this client from inside the call: nothing of it is touched after.
    if (auto delegate = bllDelegate_.lock()) delegate->responseUpdateData(std::move(response), kvError_);
}

void CommonBll::requestFailed(std::shared_ptr<KVError> error) {
    // The failure record is reset and then refilled field by field from the incoming error, so the
    // screen always receives the same failureError_ object rather than the HTTP layer's own error;
    // a screen that keeps that pointer will see it overwritten by the next failure and reset by
    // the next success.
    failureError_->reset();
    failureError_->setNo(error->no());
    failureError_->setMessage(error->message());
    failureError_->setDataType(error->dataType());
    failureError_->setTag(error->tag());
    failureError_->setServerRefused(error->serverRefused());
    // A failure goes through the same screen method as a success, but with null data, so the null
    // response is what separates the two cases at the screen.
    if (auto delegate = bllDelegate_.lock()) delegate->responseUpdateData(nullptr, failureError_);
}

void CommonBll::requestUploadProgress(float progress) {
    // Progress is passed through unchanged and only while the screen still exists; nothing is
    // stored here.
    if (auto delegate = bllDelegate_.lock()) delegate->requestUploadProgress(progress);
}

void CommonBll::user_login(const std::string& loginName, const std::string& password) {
    // The login name is sent under sMobile, the same key the phone-number actions use, followed by
    // sPass.
    send(ApiAction::Login, {paramsDictionary("sMobile", loginName), paramsDictionary("sPass", password)});
}

void CommonBll::user_register_getCaptcha(const std::string& phone) {
    send(ApiAction::SendRegisterCode, {paramsDictionary("sMobile", phone)});
}

void CommonBll::user_registerAndLogin(const std::string& phone, const std::string& captcha, const std::string& Password,
                                      const std::string& studentType) {
    // The wire order is sMobile, sPass, sCode, sStudentType, which differs from the argument
    // order: captcha is the second argument but goes out third.
    send(ApiAction::Register, {paramsDictionary("sMobile", phone), paramsDictionary("sPass", Password),
                               paramsDictionary("sCode", captcha), paramsDictionary("sStudentType", studentType)});
}

void CommonBll::user_forgetpwd_resetPassword(const std::string& phone, const std::string& captcha,
                                             const std::string& Password) {
    // As with registration, the password goes out before the captcha although it is the last
    // argument.
    send(ApiAction::ResetPassword,
         {paramsDictionary("sMobile", phone), paramsDictionary("sPass", Password), paramsDictionary("sCode", captcha)});
}

void CommonBll::user_forgetpwd_getCaptcha(const std::string& phone) {
    send(ApiAction::SendResetPasswordCode, {paramsDictionary("sMobile", phone)});
}

void CommonBll::mainIndex_senior_getSeniorsData(const std::string& paginationId) {
    send(ApiAction::HomeSeniors, {paramsDictionary("PaginationID", paginationId)});
}

// Takes no input: the province list is requested with an empty parameter list.
void CommonBll::searchSeniors_senior_getProvinceListInfo() { send(ApiAction::ProvinceList, {}); }

// The lookups chain downward, each taking the id from the level above: a province id yields
// universities, a university id colleges, a college id specialities.
void CommonBll::searchSeniors_senior_getUniversityListInfo(const std::string& provinceId) {
    send(ApiAction::UniversityList, {paramsDictionary("ProvinceID", provinceId)});
}

void CommonBll::searchSeniors_senior_getCollegeListInfo(const std::string& universityId) {
    send(ApiAction::CollegeList, {paramsDictionary("UniversityID", universityId)});
}

void CommonBll::searchSeniors_senior_getSpecialityListInfo(const std::string& collegeId) {
    send(ApiAction::SpecialityList, {paramsDictionary("CollegeID", collegeId)});
}

void CommonBll::searchSeniors_senior_getSeniorListInfo(const std::string& paginationId, const std::string& sProvinceId,
                                                       const std::string& sUniveristyId, const std::string& sCollegeId,
                                                       const std::string& sSpecialityId) {
    // All five filters are always sent, in the order PaginationID, ProvinceID, UniversityID,
    // CollegeID, SpecialityID; an empty argument still goes out as a present, empty value because
    // a std::string always becomes an engaged optional.
    send(ApiAction::SeniorList,
         {paramsDictionary("PaginationID", paginationId), paramsDictionary("ProvinceID", sProvinceId),
          paramsDictionary("UniversityID", sUniveristyId), paramsDictionary("CollegeID", sCollegeId),
          paramsDictionary("SpecialityID", sSpecialityId)});
}

void CommonBll::searchSenior_seniorSubmitDemand(const std::string& provinceId, const std::string& sUniveristyId,
                                                const std::string& sCollegeId, const std::string& sSpecialityId) {
    // Uses the same filter keys as the senior list but without PaginationID, sent in province,
    // university, college, speciality order.
    send(ApiAction::SubmitSeniorWish,
         {paramsDictionary("ProvinceID", provinceId), paramsDictionary("UniversityID", sUniveristyId),
          paramsDictionary("CollegeID", sCollegeId), paramsDictionary("SpecialityID", sSpecialityId)});
}

void CommonBll::mainIndex_senior_getSeniorPersonPage(const std::string& memberId) {
    send(ApiAction::MemberPage, {paramsDictionary("MemberID", memberId)});
}

void CommonBll::mainIndex_personalPage_attent(const std::string& attentionMemberId) {
    send(ApiAction::FollowMember, {paramsDictionary("AttentionMemberID", attentionMemberId)});
}

void CommonBll::mainIndex_personPage_MyTrends(const std::string& memberId, const std::string& paginaltionId) {
    send(ApiAction::MemberTrends,
         {paramsDictionary("MemberID", memberId), paramsDictionary("PaginationID", paginaltionId)});
}

void CommonBll::personalCenter_modifyPersonalInfo(const std::string& avatar, const std::string& sName,
                                                  const std::string& sSexId, const std::string& sPhone,
                                                  const std::string& sNowUniversityId, const std::string& universityId,
                                                  const std::string& specialityId, const std::string& beGoodAtId,
                                                  const std::string& studentTypeID, const std::string& signature) {
    // The wire order is not the argument order: BeGoodAtID is sent before SpecialityID although
    // specialityId is the earlier argument.
    send(ApiAction::EditProfile,
         {paramsDictionary("sAvatar", avatar), paramsDictionary("sName", sName), paramsDictionary("SexID", sSexId),
          paramsDictionary("sPhone", sPhone), paramsDictionary("NowUniversityID", sNowUniversityId),
          paramsDictionary("UniversityID", universityId), paramsDictionary("BeGoodAtID", beGoodAtId),
          paramsDictionary("SpecialityID", specialityId), paramsDictionary("StudentTypeID", studentTypeID),
          paramsDictionary("sSignature", signature)});
}

void CommonBll::searchSeniors_senior_getBegoodat() { send(ApiAction::BeGoodAtList, {}); }

void CommonBll::mainIndex_personPage_publishTrendsInfo(const std::string& content, const std::string& sAttach) {
    // The attachment text goes under sAttach, the key also used by upLoadPic, publishAsk and
    // answer.
    send(ApiAction::PostTrend, {paramsDictionary("sContent", content), paramsDictionary("sAttach", sAttach)});
}

void CommonBll::mainIndex_personPage_reply(const std::string& myDynamicId, const std::string& memberId,
                                           const std::string& content) {
    send(ApiAction::ReplyToTrend, {paramsDictionary("MyDynamicID", myDynamicId), paramsDictionary("MemberID", memberId),
                                   paramsDictionary("sContent", content)});
}

void CommonBll::mainIndex_personPage_Zan(const std::string& myDynamicId) {
    send(ApiAction::PraiseTrend, {paramsDictionary("MyDynamicID", myDynamicId)});
}

void CommonBll::mainIndex_personPage_replyList(const std::string& myDynamicId, const std::string& paginaltionId) {
    send(ApiAction::TrendReplies,
         {paramsDictionary("MyDynamicID", myDynamicId), paramsDictionary("PaginationID", paginaltionId)});
}

void CommonBll::mainIndex_personPage_delReply(const std::string& myDynamicReplyId) {
    send(ApiAction::DeleteTrendReply, {paramsDictionary("MyDynamicReplyID", myDynamicReplyId)});
}

void CommonBll::mainIndex_personPage_delTrend(const std::string& myDynamicId) {
    send(ApiAction::DeleteTrend, {paramsDictionary("MyDynamicID", myDynamicId)});
}

void CommonBll::mainIndex_personPage_upLoadPic(const std::string& picture, const std::string& picType) {
    // The picture text itself is sent as sAttach, with its kind under sType.
    send(ApiAction::UploadPicture, {paramsDictionary("sAttach", picture), paramsDictionary("sType", picType)});
}

void CommonBll::personalCenter_getPersonalInfo(const std::string& memberId, const std::string& loginName) {
    send(ApiAction::Profile, {paramsDictionary("MemberID", memberId), paramsDictionary("sLoginName", loginName)});
}

void CommonBll::seniorFriendGroup_university_getInfoList(const std::string& nowUniversityId,
                                                         const std::string& paginationId) {
    send(ApiAction::NowUniversityCircle,
         {paramsDictionary("NowUniversityID", nowUniversityId), paramsDictionary("PaginationID", paginationId)});
}

void CommonBll::seniorFriendGroup_senior_getInfoList(const std::string& specialityId,
                                                     const std::string& /*paginationId*/) {
    send(ApiAction::SpecialityCircle, {paramsDictionary("SpecialityID", specialityId)});
}

void CommonBll::questionorAnswer_publishAsk(const std::string& description, const std::string& sAttachId,
                                            const std::string& specialityId, const std::string& prize) {
    // The prize text is sent under lPrize, the same key questionorAnswer_modifyPrize sends.
    send(ApiAction::Ask, {paramsDictionary("sDescription", description), paramsDictionary("sAttach", sAttachId),
                          paramsDictionary("SpecialityID", specialityId), paramsDictionary("lPrize", prize)});
}

void CommonBll::questionorAnswer_getAskList(const std::string& specialityId, const std::string& paginationId,
                                            const std::string& type) {
    send(ApiAction::QuestionList, {paramsDictionary("SpecialityID", specialityId),
                                   paramsDictionary("PaginationID", paginationId), paramsDictionary("lType", type)});
}

void CommonBll::questionorAnswer_getMyaskList(const std::string& memberId, const std::string& paginationId) {
    send(ApiAction::MyQuestions,
         {paramsDictionary("MemberID", memberId), paramsDictionary("PaginationID", paginationId)});
}

void CommonBll::questionorAnswer_getMyanswerList(const std::string& memberId, const std::string& paginationId) {
    send(ApiAction::MyAnswers,
         {paramsDictionary("MemberID", memberId), paramsDictionary("PaginationID", paginationId)});
}

void CommonBll::questionorAnswer_getanswerList(const std::string& askId, const std::string& paginationId) {
    send(ApiAction::AnswerList, {paramsDictionary("AskID", askId), paramsDictionary("PaginationID", paginationId)});
}

void CommonBll::questionorAnswer_answer(const std::string& askId, const std::string& sAttachId,
                                        const std::string& sDescription) {
    send(ApiAction::Answer, {paramsDictionary("AskID", askId), paramsDictionary("sAttach", sAttachId),
                             paramsDictionary("sDescription", sDescription)});
}

void CommonBll::questionorAnswer_adopt(const std::string& askId, const std::string& sAnswerId) {
    send(ApiAction::AdoptAnswer, {paramsDictionary("AskID", askId), paramsDictionary("AnswerID", sAnswerId)});
}

void CommonBll::questionorAnswer_modifyPrize(const std::string& askId, const std::string& prize) {
    send(ApiAction::SetPrize, {paramsDictionary("AskID", askId), paramsDictionary("lPrize", prize)});
}

void CommonBll::questionorAnswer_report(const std::string& askId) {
    send(ApiAction::ReportQuestion, {paramsDictionary("AskID", askId)});
}

void CommonBll::questionorAnswer_thanks(const std::string& askId, const std::string& sAnswerId) {
    send(ApiAction::ThankAnswer, {paramsDictionary("AskID", askId), paramsDictionary("AnswerID", sAnswerId)});
}

void CommonBll::personalCenter_applySenior(const std::string& idPic, const std::string& certPic,
                                           const std::string& name, const std::string& sexId,
                                           const std::string& birthDay, const std::string& universityId,
                                           const std::string& specialityId, const std::string& seniorerDate) {
    // Every text field goes out before the two picture fields, so sIDPic and sCertPic come last
    // even though idPic and certPic are the first arguments.
    send(ApiAction::ApplySenior,
         {paramsDictionary("sName", name), paramsDictionary("SexID", sexId), paramsDictionary("dBirthday", birthDay),
          paramsDictionary("UniversityID", universityId), paramsDictionary("SpecialityID", specialityId),
          paramsDictionary("dSenior", seniorerDate), paramsDictionary("sIDPic", idPic),
          paramsDictionary("sCertPic", certPic)});
}

void CommonBll::user_modifyPhone_getCaptcha(const std::string& phone) {
    send(ApiAction::SendPhoneChangeCode, {paramsDictionary("sMobile", phone)});
}

void CommonBll::user_modifyPhone_editPhone(const std::string& phone, const std::string& code) {
    send(ApiAction::ChangePhone, {paramsDictionary("sMobile", phone), paramsDictionary("sCode", code)});
}

void CommonBll::user_modifyPassword_editPwd(const std::string& oldPassword, const std::string& newPassword) {
    // The old password is sent under sOldPass and the new one under sPass, the key login and
    // registration also use.
    send(ApiAction::ChangePassword,
         {paramsDictionary("sOldPass", oldPassword), paramsDictionary("sPass", newPassword)});
}

// Takes no arguments: the platform value is the fixed text ios on every call.
void CommonBll::version_CheckVersion() { send(ApiAction::VersionCheck, {paramsDictionary("PlatformID", "ios")}); }

void CommonBll::questionorAnswer_getDetails(const std::string& askId) {
    send(ApiAction::QuestionDetails, {paramsDictionary("AskID", askId)});
}

// Takes no input and sends the BaseData action with an empty parameter list.
void CommonBll::questionorAnswer_remark() { send(ApiAction::BaseData, {}); }

void CommonBll::systemMessage_getChatSysMsg(const std::string& paginationId) {
    // Paged by PaginationID alone, like mainIndex_senior_getSeniorsData.
    send(ApiAction::SystemMessages, {paramsDictionary("PaginationID", paginationId)});
}
