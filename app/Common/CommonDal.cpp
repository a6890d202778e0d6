#include "app/Common/CommonDal.h"

CommonDal::CommonDal() : kvError_(std::make_shared<KVError>()) {
    kvError_->reset();
    commonHttpObj_.set_httpDelegate(this);
}

CommonDal::~CommonDal() {
    commonHttpObj_.set_httpDelegate(nullptr);
    commonHttpObj_.cancel();
}

void CommonDal::cancel() { commonHttpObj_.cancel(); }

void CommonDal::send(int32_t actionType, const std::string& methodAndApi, ParamList params) {
    commonHttpObj_.discuzHttpAction(params, methodAndApi, actionType);
}

void CommonDal::requestFinished(std::shared_ptr<ResponseData> response) {
    kvError_->reset();
    if (dalDelegate_) dalDelegate_->responseDataFromServer(std::move(response));
}

void CommonDal::requestFailed(std::shared_ptr<KVError> error) {
    kvError_->reset();
    kvError_->setNo(error->no());
    kvError_->setMessage(error->message());
    kvError_->setDataType(error->dataType());
    kvError_->setTag(error->tag());
    if (dalDelegate_) dalDelegate_->responseDataFailed(kvError_);
}

void CommonDal::requestUploadProgress(float progress) {
    if (dalDelegate_) dalDelegate_->requestUploadProgress(progress);
}

void CommonDal::user_login(const std::string& loginName, const std::string& password) {
    send(1, "member/login", {paramsDictionary("sMobile", loginName), paramsDictionary("sPass", password)});
}

void CommonDal::user_register_getCaptcha(const std::string& phone) {
    send(2, "member/sendregsms", {paramsDictionary("sMobile", phone)});
}

void CommonDal::user_registerAndLogin(const std::string& phone, const std::string& captcha, const std::string& Password,
                                      const std::string& studentType) {
    send(3, "member/register",
         {paramsDictionary("sMobile", phone), paramsDictionary("sPass", Password), paramsDictionary("sCode", captcha),
          paramsDictionary("sStudentType", studentType)});
}

void CommonDal::user_forgetpwd_resetPassword(const std::string& phone, const std::string& captcha,
                                             const std::string& Password) {
    send(4, "member/forgotpass",
         {paramsDictionary("sMobile", phone), paramsDictionary("sPass", Password), paramsDictionary("sCode", captcha)});
}

void CommonDal::user_forgetpwd_getCaptcha(const std::string& phone) {
    send(5, "member/sendforgotsms", {paramsDictionary("sMobile", phone)});
}

void CommonDal::mainIndex_senior_getSeniorsData(const std::string& paginationId) {
    send(6, "app/page", {paramsDictionary("PaginationID", paginationId)});
}

void CommonDal::searchSeniors_senior_getProvinceListInfo() { send(7, "fieldenum/province", {}); }

void CommonDal::searchSeniors_senior_getUniversityListInfo(const std::string& provinceId) {
    send(8, "university/university", {paramsDictionary("ProvinceID", provinceId)});
}

void CommonDal::searchSeniors_senior_getCollegeListInfo(const std::string& universityId) {
    send(9, "college/college", {paramsDictionary("UniversityID", universityId)});
}

void CommonDal::searchSeniors_senior_getSpecialityListInfo(const std::string& collegeId) {
    send(10, "speciality/specialitybycollege", {paramsDictionary("CollegeID", collegeId)});
}

void CommonDal::searchSeniors_senior_getSeniorListInfo(const std::string& paginationId, const std::string& sProvinceId,
                                                       const std::string& sUniveristyId, const std::string& sCollegeId,
                                                       const std::string& sSpecialityId) {
    send(11, "member/senior",
         {paramsDictionary("PaginationID", paginationId), paramsDictionary("ProvinceID", sProvinceId),
          paramsDictionary("UniversityID", sUniveristyId), paramsDictionary("CollegeID", sCollegeId),
          paramsDictionary("SpecialityID", sSpecialityId)});
}

void CommonDal::searchSenior_seniorSubmitDemand(const std::string& provinceId, const std::string& sUniveristyId,
                                                const std::string& sCollegeId, const std::string& sSpecialityId) {
    send(12, "member/uploadrequirement",
         {paramsDictionary("ProvinceID", provinceId), paramsDictionary("UniversityID", sUniveristyId),
          paramsDictionary("CollegeID", sCollegeId), paramsDictionary("SpecialityID", sSpecialityId)});
}

void CommonDal::mainIndex_senior_getSeniorPersonPage(const std::string& memberId) {
    send(13, "member/attent", {paramsDictionary("MemberID", memberId)});
}

void CommonDal::mainIndex_personalPage_attent(const std::string& attentionMemberId) {
    send(14, "myattention/attent", {paramsDictionary("AttentionMemberID", attentionMemberId)});
}

void CommonDal::mainIndex_personPage_MyTrends(const std::string& memberId, const std::string& paginaltionId) {
    send(15, "mydynamic/dynamic",
         {paramsDictionary("MemberID", memberId), paramsDictionary("PaginationID", paginaltionId)});
}

void CommonDal::personalCenter_modifyPersonalInfo(const std::string& avatar, const std::string& sName,
                                                  const std::string& sSexId, const std::string& sPhone,
                                                  const std::string& sNowUniversityId, const std::string& universityId,
                                                  const std::string& specialityId, const std::string& beGoodAtId,
                                                  const std::string& studentTypeID, const std::string& signature) {
    send(16, "member/editprofile",
         {paramsDictionary("sAvatar", avatar), paramsDictionary("sName", sName), paramsDictionary("SexID", sSexId),
          paramsDictionary("sPhone", sPhone), paramsDictionary("NowUniversityID", sNowUniversityId),
          paramsDictionary("UniversityID", universityId), paramsDictionary("BeGoodAtID", beGoodAtId),
          paramsDictionary("SpecialityID", specialityId), paramsDictionary("StudentTypeID", studentTypeID),
          paramsDictionary("sSignature", signature)});
}

void CommonDal::searchSeniors_senior_getBegoodat() { send(17, "speciality/begoodat", {}); }

void CommonDal::mainIndex_personPage_publishTrendsInfo(const std::string& content, const std::string& sAttach) {
    send(18, "mydynamic/post", {paramsDictionary("sContent", content), paramsDictionary("sAttach", sAttach)});
}

void CommonDal::mainIndex_personPage_reply(const std::string& myDynamicId, const std::string& memberId,
                                           const std::string& content) {
    send(19, "mydynamic/reply",
         {paramsDictionary("MyDynamicID", myDynamicId), paramsDictionary("MemberID", memberId),
          paramsDictionary("sContent", content)});
}

void CommonDal::mainIndex_personPage_Zan(const std::string& myDynamicId) {
    send(20, "mydynamic/zan", {paramsDictionary("MyDynamicID", myDynamicId)});
}

void CommonDal::mainIndex_personPage_replyList(const std::string& myDynamicId, const std::string& paginaltionId) {
    send(21, "mydynamic/replylist",
         {paramsDictionary("MyDynamicID", myDynamicId), paramsDictionary("PaginationID", paginaltionId)});
}

void CommonDal::mainIndex_personPage_delReply(const std::string& myDynamicReplyId) {
    send(22, "mydynamic/delreply", {paramsDictionary("MyDynamicReplyID", myDynamicReplyId)});
}

void CommonDal::mainIndex_personPage_delTrend(const std::string& myDynamicId) {
    send(23, "mydynamic/del", {paramsDictionary("MyDynamicID", myDynamicId)});
}

void CommonDal::mainIndex_personPage_upLoadPic(const std::string& picture, const std::string& picType) {
    send(24, "attach/uploadpic", {paramsDictionary("sAttach", picture), paramsDictionary("sType", picType)});
}

void CommonDal::personalCenter_getPersonalInfo(const std::string& memberId, const std::string& loginName) {
    send(25, "member/profile", {paramsDictionary("MemberID", memberId), paramsDictionary("sLoginName", loginName)});
}

void CommonDal::seniorFriendGroup_university_getInfoList(const std::string& nowUniversityId,
                                                         const std::string& paginationId) {
    send(26, "mydynamic/nowuniversitycircle",
         {paramsDictionary("NowUniversityID", nowUniversityId), paramsDictionary("PaginationID", paginationId)});
}

void CommonDal::seniorFriendGroup_senior_getInfoList(const std::string& specialityId,
                                                     const std::string& /*paginationId*/) {
    send(27, "mydynamic/universitycircle", {paramsDictionary("SpecialityID", specialityId)});
}

void CommonDal::questionorAnswer_publishAsk(const std::string& description, const std::string& sAttachId,
                                            const std::string& specialityId, const std::string& prize) {
    send(28, "ask/ask",
         {paramsDictionary("sDescription", description), paramsDictionary("sAttach", sAttachId),
          paramsDictionary("SpecialityID", specialityId), paramsDictionary("lPrize", prize)});
}

void CommonDal::questionorAnswer_getAskList(const std::string& specialityId, const std::string& paginationId,
                                            const std::string& type) {
    send(29, "ask/asklist",
         {paramsDictionary("SpecialityID", specialityId), paramsDictionary("PaginationID", paginationId),
          paramsDictionary("lType", type)});
}

void CommonDal::questionorAnswer_getMyaskList(const std::string& memberId, const std::string& paginationId) {
    send(30, "ask/myask", {paramsDictionary("MemberID", memberId), paramsDictionary("PaginationID", paginationId)});
}

void CommonDal::questionorAnswer_getMyanswerList(const std::string& memberId, const std::string& paginationId) {
    send(31, "ask/myanswer", {paramsDictionary("MemberID", memberId), paramsDictionary("PaginationID", paginationId)});
}

void CommonDal::questionorAnswer_getanswerList(const std::string& askId, const std::string& paginationId) {
    send(32, "ask/answerlist", {paramsDictionary("AskID", askId), paramsDictionary("PaginationID", paginationId)});
}

void CommonDal::questionorAnswer_answer(const std::string& askId, const std::string& sAttachId,
                                        const std::string& sDescription) {
    send(33, "ask/answer",
         {paramsDictionary("AskID", askId), paramsDictionary("sAttach", sAttachId),
          paramsDictionary("sDescription", sDescription)});
}

void CommonDal::questionorAnswer_adopt(const std::string& askId, const std::string& sAnswerId) {
    send(34, "ask/adopt", {paramsDictionary("AskID", askId), paramsDictionary("AnswerID", sAnswerId)});
}

void CommonDal::questionorAnswer_modifyPrize(const std::string& askId, const std::string& prize) {
    send(35, "ask/setprize", {paramsDictionary("AskID", askId), paramsDictionary("lPrize", prize)});
}

void CommonDal::questionorAnswer_report(const std::string& askId) {
    send(36, "ask/report", {paramsDictionary("AskID", askId)});
}

void CommonDal::questionorAnswer_thanks(const std::string& askId, const std::string& sAnswerId) {
    send(37, "ask/thanks", {paramsDictionary("AskID", askId), paramsDictionary("AnswerID", sAnswerId)});
}

void CommonDal::personalCenter_applySenior(const std::string& idPic, const std::string& certPic,
                                           const std::string& name, const std::string& sexId,
                                           const std::string& birthDay, const std::string& universityId,
                                           const std::string& specialityId, const std::string& seniorerDate) {
    send(38, "member/applysenior",
         {paramsDictionary("sName", name), paramsDictionary("SexID", sexId), paramsDictionary("dBirthday", birthDay),
          paramsDictionary("UniversityID", universityId), paramsDictionary("SpecialityID", specialityId),
          paramsDictionary("dSenior", seniorerDate), paramsDictionary("sIDPic", idPic),
          paramsDictionary("sCertPic", certPic)});
}

void CommonDal::user_modifyPhone_getCaptcha(const std::string& phone) {
    send(39, "member/sendeditphonesms", {paramsDictionary("sMobile", phone)});
}

void CommonDal::user_modifyPhone_editPhone(const std::string& phone, const std::string& code) {
    send(40, "member/editphone", {paramsDictionary("sMobile", phone), paramsDictionary("sCode", code)});
}

void CommonDal::user_modifyPassword_editPwd(const std::string& oldPassword, const std::string& newPassword) {
    send(41, "member/editpass", {paramsDictionary("sOldPass", oldPassword), paramsDictionary("sPass", newPassword)});
}

void CommonDal::version_CheckVersion() { send(43, "version/check", {paramsDictionary("PlatformID", "ios")}); }

void CommonDal::questionorAnswer_getDetails(const std::string& askId) {
    send(44, "ask/askinfo", {paramsDictionary("AskID", askId)});
}

void CommonDal::questionorAnswer_remark() { send(45, "app/basedata", {}); }

void CommonDal::systemMessage_getChatSysMsg(const std::string& paginationId) {
    send(46, "systemmessage/message", {paramsDictionary("PaginationID", paginationId)});
}
