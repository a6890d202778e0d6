#pragma once
// The API client a screen owns for its lifetime: one operation per server action, each result
// delivered exactly once to the screen (bllDelegate) on the main thread. Destroying the client, or
// cancel(), drops its outstanding requests without a callback.
#include <memory>
#include <string>

#include "app/Common/CommonBLLNetDataDelegate.h"
#include "app/Common/CommonDal.h"

class CommonBll : public CommonDALNetDataDelegate {
public:
    CommonBll();
    ~CommonBll() override;
    CommonBll(const CommonBll&) = delete;
    CommonBll& operator=(const CommonBll&) = delete;

    void cancel();

    // The screen; held weakly, so a screen that is gone receives nothing.
    std::shared_ptr<CommonBLLNetDataDelegate> bllDelegate() const { return bllDelegate_.lock(); }
    void setBllDelegate(std::weak_ptr<CommonBLLNetDataDelegate> delegate) { bllDelegate_ = std::move(delegate); }
    // The record handed over with every success, reset each time.
    const std::shared_ptr<KVError>& kvError() const { return kvError_; }
    void setKvError(std::shared_ptr<KVError> error) { kvError_ = std::move(error); }
    CommonDal& commonDalObj() { return commonDalObj_; }

    // CommonDALNetDataDelegate
    void responseDataFromServer(std::shared_ptr<ResponseData> response) override;
    void responseDataFailed(std::shared_ptr<KVError> error) override;
    void requestUploadProgress(float progress) override;

    // The actions; the comment of each gives its type number, path and method.
    // 1 member/login POST
    void user_login(const std::string& loginName, const std::string& password);
    // 2 member/sendregsms POST
    void user_register_getCaptcha(const std::string& phone);
    // 3 member/register POST
    void user_registerAndLogin(const std::string& phone, const std::string& captcha, const std::string& Password,
                               const std::string& studentType);
    // 4 member/forgotpass POST
    void user_forgetpwd_resetPassword(const std::string& phone, const std::string& captcha,
                                      const std::string& Password);
    // 5 member/sendforgotsms POST
    void user_forgetpwd_getCaptcha(const std::string& phone);
    // 6 app/page GET
    void mainIndex_senior_getSeniorsData(const std::string& paginationId);
    // 7 fieldenum/province GET
    void searchSeniors_senior_getProvinceListInfo();
    // 8 university/university GET
    void searchSeniors_senior_getUniversityListInfo(const std::string& provinceId);
    // 9 college/college GET
    void searchSeniors_senior_getCollegeListInfo(const std::string& universityId);
    // 10 speciality/specialitybycollege GET
    void searchSeniors_senior_getSpecialityListInfo(const std::string& collegeId);
    // 11 member/senior GET
    void searchSeniors_senior_getSeniorListInfo(const std::string& paginationId, const std::string& sProvinceId,
                                                const std::string& sUniveristyId, const std::string& sCollegeId,
                                                const std::string& sSpecialityId);
    // 12 member/uploadrequirement POST
    void searchSenior_seniorSubmitDemand(const std::string& provinceId, const std::string& sUniveristyId,
                                         const std::string& sCollegeId, const std::string& sSpecialityId);
    // 13 member/attent GET
    void mainIndex_senior_getSeniorPersonPage(const std::string& memberId);
    // 14 myattention/attent POST
    void mainIndex_personalPage_attent(const std::string& attentionMemberId);
    // 15 mydynamic/dynamic GET
    void mainIndex_personPage_MyTrends(const std::string& memberId, const std::string& paginaltionId);
    // 16 member/editprofile POST
    void personalCenter_modifyPersonalInfo(const std::string& avatar, const std::string& sName,
                                           const std::string& sSexId, const std::string& sPhone,
                                           const std::string& sNowUniversityId, const std::string& universityId,
                                           const std::string& specialityId, const std::string& beGoodAtId,
                                           const std::string& studentTypeID, const std::string& signature);
    // 17 speciality/begoodat POST
    void searchSeniors_senior_getBegoodat();
    // 18 mydynamic/post POST
    void mainIndex_personPage_publishTrendsInfo(const std::string& content, const std::string& sAttach);
    // 19 mydynamic/reply POST
    void mainIndex_personPage_reply(const std::string& myDynamicId, const std::string& memberId,
                                    const std::string& content);
    // 20 mydynamic/zan POST
    void mainIndex_personPage_Zan(const std::string& myDynamicId);
    // 21 mydynamic/replylist GET
    void mainIndex_personPage_replyList(const std::string& myDynamicId, const std::string& paginaltionId);
    // 22 mydynamic/delreply POST
    void mainIndex_personPage_delReply(const std::string& myDynamicReplyId);
    // 23 mydynamic/del POST
    void mainIndex_personPage_delTrend(const std::string& myDynamicId);
    // 24 attach/uploadpic POST
    void mainIndex_personPage_upLoadPic(const std::string& picture, const std::string& picType);
    // 25 member/profile GET
    void personalCenter_getPersonalInfo(const std::string& memberId, const std::string& loginName);
    // 26 mydynamic/nowuniversitycircle POST
    void seniorFriendGroup_university_getInfoList(const std::string& nowUniversityId, const std::string& paginationId);
    // 27 mydynamic/universitycircle POST
    void seniorFriendGroup_senior_getInfoList(const std::string& specialityId, const std::string& paginationId);
    // 28 ask/ask POST
    void questionorAnswer_publishAsk(const std::string& description, const std::string& sAttachId,
                                     const std::string& specialityId, const std::string& prize);
    // 29 ask/asklist GET
    void questionorAnswer_getAskList(const std::string& specialityId, const std::string& paginationId,
                                     const std::string& type);
    // 30 ask/myask GET
    void questionorAnswer_getMyaskList(const std::string& memberId, const std::string& paginationId);
    // 31 ask/myanswer GET
    void questionorAnswer_getMyanswerList(const std::string& memberId, const std::string& paginationId);
    // 32 ask/answerlist GET
    void questionorAnswer_getanswerList(const std::string& askId, const std::string& paginationId);
    // 33 ask/answer POST
    void questionorAnswer_answer(const std::string& askId, const std::string& sAttachId,
                                 const std::string& sDescription);
    // 34 ask/adopt POST
    void questionorAnswer_adopt(const std::string& askId, const std::string& sAnswerId);
    // 35 ask/setprize POST
    void questionorAnswer_modifyPrize(const std::string& askId, const std::string& prize);
    // 36 ask/report POST
    void questionorAnswer_report(const std::string& askId);
    // 37 ask/thanks POST
    void questionorAnswer_thanks(const std::string& askId, const std::string& sAnswerId);
    // 38 member/applysenior POST
    void personalCenter_applySenior(const std::string& idPic, const std::string& certPic, const std::string& name,
                                    const std::string& sexId, const std::string& birthDay,
                                    const std::string& universityId, const std::string& specialityId,
                                    const std::string& seniorerDate);
    // 39 member/sendeditphonesms POST
    void user_modifyPhone_getCaptcha(const std::string& phone);
    // 40 member/editphone POST
    void user_modifyPhone_editPhone(const std::string& phone, const std::string& code);
    // 41 member/editpass POST
    void user_modifyPassword_editPwd(const std::string& oldPassword, const std::string& newPassword);
    // 43 version/check GET
    void version_CheckVersion();
    // 44 ask/askinfo GET
    void questionorAnswer_getDetails(const std::string& askId);
    // 45 app/basedata GET
    void questionorAnswer_remark();
    // 46 systemmessage/message GET
    void systemMessage_getChatSysMsg(const std::string& paginationId);

private:
    std::shared_ptr<KVError> kvError_;
    std::weak_ptr<CommonBLLNetDataDelegate> bllDelegate_;
    // Last, so that it goes first: no result arrives while the rest is being torn down.
    CommonDal commonDalObj_;
};
