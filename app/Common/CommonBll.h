/*
 * Declares CommonBll, which sits between a screen and one CommonHttp: it implements
 * CommonHttpRequestDelegate so that its own HTTP member reports into it, and it reports onward to
 * a CommonBLLNetDataDelegate that it holds only weakly. Two KVError records are shared with
 * callers through shared_ptr getters and are reused across requests rather than created per
 * result. A screen should call setBllDelegate before any result can arrive, since a result that
 * finds no screen is dropped.
 */
#pragma once
// The API client a screen owns for its lifetime: one operation per server action, each building the
// action's parameters in wire order and sending it with its ApiAction through its own CommonHttp;
// each result is delivered exactly once to the screen (bllDelegate) on the main thread. Destroying
// the client, or cancel(), drops its outstanding requests without a callback.
#include <memory>
#include <string>

#include "app/Common/ApiActions.h"
#include "app/Common/CommonBLLNetDataDelegate.h"
#include "app/Common/CommonHttp.h"

class CommonBll : public CommonHttpRequestDelegate {
public:
    CommonBll();
    // Overrides the delegate interface's destructor; its body unregisters and cancels before the
    // members are destroyed.
    ~CommonBll() override;
    // Copying is deleted because the constructor registers this very object with its HTTP member,
    // and callbacks and cancellation are tied to that one pairing.
    CommonBll(const CommonBll&) = delete;
    CommonBll& operator=(const CommonBll&) = delete;

    void cancel();
    // Builds one named parameter; a std::string argument always becomes an engaged optional, so
    // only an explicit std::nullopt gives a parameter with no value.
    static ParamRecord paramsDictionary(std::string name, std::optional<std::string> value) {
        return CommonHttp::paramsDictionary(std::move(name), std::move(value));
    }

    // The screen; held weakly, so a screen that is gone receives nothing.
    std::shared_ptr<CommonBLLNetDataDelegate> bllDelegate() const { return bllDelegate_.lock(); }
    // Only a weak reference is kept: the caller must hold the screen in a shared_ptr for as long
    // as it wants results, and an empty weak_ptr means every result is dropped.
    void setBllDelegate(std::weak_ptr<CommonBLLNetDataDelegate> delegate) { bllDelegate_ = std::move(delegate); }
    // The record handed over with every success, reset each time.
    const std::shared_ptr<KVError>& kvError() const { return kvError_; }
    // A replacement record is used for later successes but is still reset before each hand-over,
    // so values set in it do not reach the screen.
    void setKvError(std::shared_ptr<KVError> error) { kvError_ = std::move(error); }
    // The record handed over with every failure, refilled each time.
    const std::shared_ptr<KVError>& failureError() const { return failureError_; }
    // Direct access to the HTTP member; calling set_httpDelegate on it could route results away
    // from this client.
    CommonHttp& commonHttpObj() { return commonHttpObj_; }

    // CommonHttpRequestDelegate
    void requestFinished(std::shared_ptr<ResponseData> response) override;
    // Called by commonHttpObj_ with its own error, which is copied into failureError_ rather than
    // passed on.
    void requestFailed(std::shared_ptr<KVError> error) override;
    void requestUploadProgress(float progress) override;

    // The actions, one per ApiAction; every argument is a text.
    void user_login(const std::string& loginName, const std::string& password);
    void user_register_getCaptcha(const std::string& phone);
    void user_registerAndLogin(const std::string& phone, const std::string& captcha, const std::string& Password,
                               const std::string& studentType);
    void user_forgetpwd_resetPassword(const std::string& phone, const std::string& captcha,
                                      const std::string& Password);
    void user_forgetpwd_getCaptcha(const std::string& phone);
    void mainIndex_senior_getSeniorsData(const std::string& paginationId);
    void searchSeniors_senior_getProvinceListInfo();
    void searchSeniors_senior_getUniversityListInfo(const std::string& provinceId);
    void searchSeniors_senior_getCollegeListInfo(const std::string& universityId);
    void searchSeniors_senior_getSpecialityListInfo(const std::string& collegeId);
    void searchSeniors_senior_getSeniorListInfo(const std::string& paginationId, const std::string& sProvinceId,
                                                const std::string& sUniveristyId, const std::string& sCollegeId,
                                                const std::string& sSpecialityId);
    void searchSenior_seniorSubmitDemand(const std::string& provinceId, const std::string& sUniveristyId,
                                         const std::string& sCollegeId, const std::string& sSpecialityId);
    void mainIndex_senior_getSeniorPersonPage(const std::string& memberId);
    void mainIndex_personalPage_attent(const std::string& attentionMemberId);
    void mainIndex_personPage_MyTrends(const std::string& memberId, const std::string& paginaltionId);
    void personalCenter_modifyPersonalInfo(const std::string& avatar, const std::string& sName,
                                           const std::string& sSexId, const std::string& sPhone,
                                           const std::string& sNowUniversityId, const std::string& universityId,
                                           const std::string& specialityId, const std::string& beGoodAtId,
                                           const std::string& studentTypeID, const std::string& signature);
    void searchSeniors_senior_getBegoodat();
    void mainIndex_personPage_publishTrendsInfo(const std::string& content, const std::string& sAttach);
    void mainIndex_personPage_reply(const std::string& myDynamicId, const std::string& memberId,
                                    const std::string& content);
    void mainIndex_personPage_Zan(const std::string& myDynamicId);
    void mainIndex_personPage_replyList(const std::string& myDynamicId, const std::string& paginaltionId);
    void mainIndex_personPage_delReply(const std::string& myDynamicReplyId);
    void mainIndex_personPage_delTrend(const std::string& myDynamicId);
    void mainIndex_personPage_upLoadPic(const std::string& picture, const std::string& picType);
    void personalCenter_getPersonalInfo(const std::string& memberId, const std::string& loginName);
    void seniorFriendGroup_university_getInfoList(const std::string& nowUniversityId, const std::string& paginationId);
    void seniorFriendGroup_senior_getInfoList(const std::string& specialityId, const std::string& paginationId);
    void questionorAnswer_publishAsk(const std::string& description, const std::string& sAttachId,
                                     const std::string& specialityId, const std::string& prize);
    void questionorAnswer_getAskList(const std::string& specialityId, const std::string& paginationId,
                                     const std::string& type);
    void questionorAnswer_getMyaskList(const std::string& memberId, const std::string& paginationId);
    void questionorAnswer_getMyanswerList(const std::string& memberId, const std::string& paginationId);
    void questionorAnswer_getanswerList(const std::string& askId, const std::string& paginationId);
    void questionorAnswer_answer(const std::string& askId, const std::string& sAttachId,
                                 const std::string& sDescription);
    void questionorAnswer_adopt(const std::string& askId, const std::string& sAnswerId);
    void questionorAnswer_modifyPrize(const std::string& askId, const std::string& prize);
    void questionorAnswer_report(const std::string& askId);
    void questionorAnswer_thanks(const std::string& askId, const std::string& sAnswerId);
    void personalCenter_applySenior(const std::string& idPic, const std::string& certPic, const std::string& name,
                                    const std::string& sexId, const std::string& birthDay,
                                    const std::string& universityId, const std::string& specialityId,
                                    const std::string& seniorerDate);
    void user_modifyPhone_getCaptcha(const std::string& phone);
    void user_modifyPhone_editPhone(const std::string& phone, const std::string& code);
    void user_modifyPassword_editPwd(const std::string& oldPassword, const std::string& newPassword);
    void version_CheckVersion();
    void questionorAnswer_getDetails(const std::string& askId);
    void questionorAnswer_remark();
    void systemMessage_getChatSysMsg(const std::string& paginationId);

private:
    // Every public action funnels through here, so the path lookup and the hand-off to CommonHttp
    // happen in one place.
    void send(ApiAction action, ParamList params);

    std::shared_ptr<KVError> kvError_;
    std::shared_ptr<KVError> failureError_;
    // Weak, so the client does not keep a screen alive; each callback locks it afresh.
    std::weak_ptr<CommonBLLNetDataDelegate> bllDelegate_;
    // Last, so that it goes first: no result arrives while the rest is being torn down.
    CommonHttp commonHttpObj_;
};
