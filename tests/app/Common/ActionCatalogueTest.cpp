// Every server action through the whole chain (CommonBll, CommonHttp) to the local API
// server over loopback: its path, method, parameters in wire order, session parameters, header and
// URL form, and the reply coming back to the screen with the action's type.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ApiClientTestSupport.h"
#include "app/Common/DataModel.h"

using apiserver::Pairs;
using apitest::ApiClientTest;

namespace {

// One row per server action. It holds the enum value, the path without its leading slash, the HTTP
// method the server expects, whether the session pair is appended, a call into CommonBll, and the
// pairs expected on the wire. The test checks the received request against each field.
struct ActionCase {
    ApiAction action;
    std::string path;
    std::string method;
    bool session;  // "SID" and "DeviceID" follow the action's own parameters
    std::function<void(CommonBll&)> call;
    Pairs params;  // the action's own parameters, in wire order
};

// Each argument is a distinct text ("a1" for the first, ...), so that the wire shows which argument
// went where.
std::vector<ActionCase> catalogue() {
    // clang-format off
    return {
        {ApiAction::Login, "member/login", "POST", false, [](CommonBll& b) { b.user_login("a1", "a2"); },
         {{"sMobile", "a1"}, {"sPass", "a2"}}},
        {ApiAction::SendRegisterCode, "member/sendregsms", "POST", false, [](CommonBll& b) { b.user_register_getCaptcha("a1"); },
         {{"sMobile", "a1"}}},
        {ApiAction::Register, "member/register", "POST", true, [](CommonBll& b) { b.user_registerAndLogin("a1", "a2", "a3", "a4"); },
         {{"sMobile", "a1"}, {"sPass", "a3"}, {"sCode", "a2"}, {"sStudentType", "a4"}}},
        {ApiAction::ResetPassword, "member/forgotpass", "POST", false, [](CommonBll& b) { b.user_forgetpwd_resetPassword("a1", "a2", "a3"); },
         {{"sMobile", "a1"}, {"sPass", "a3"}, {"sCode", "a2"}}},
        {ApiAction::SendResetPasswordCode, "member/sendforgotsms", "POST", false, [](CommonBll& b) { b.user_forgetpwd_getCaptcha("a1"); },
         {{"sMobile", "a1"}}},
        {ApiAction::HomeSeniors, "app/page", "GET", true, [](CommonBll& b) { b.mainIndex_senior_getSeniorsData("a1"); },
         {{"PaginationID", "a1"}}},
        {ApiAction::ProvinceList, "fieldenum/province", "GET", true, [](CommonBll& b) { b.searchSeniors_senior_getProvinceListInfo(); }, {}},
        {ApiAction::UniversityList, "university/university", "GET", true,
         [](CommonBll& b) { b.searchSeniors_senior_getUniversityListInfo("a1"); }, {{"ProvinceID", "a1"}}},
        {ApiAction::CollegeList, "college/college", "GET", true, [](CommonBll& b) { b.searchSeniors_senior_getCollegeListInfo("a1"); },
         {{"UniversityID", "a1"}}},
        {ApiAction::SpecialityList, "speciality/specialitybycollege", "GET", true,
         [](CommonBll& b) { b.searchSeniors_senior_getSpecialityListInfo("a1"); }, {{"CollegeID", "a1"}}},
        {ApiAction::SeniorList, "member/senior", "GET", true,
         [](CommonBll& b) { b.searchSeniors_senior_getSeniorListInfo("a1", "a2", "a3", "a4", "a5"); },
         {{"PaginationID", "a1"}, {"ProvinceID", "a2"}, {"UniversityID", "a3"}, {"CollegeID", "a4"},
          {"SpecialityID", "a5"}}},
        {ApiAction::SubmitSeniorWish, "member/uploadrequirement", "POST", true,
         [](CommonBll& b) { b.searchSenior_seniorSubmitDemand("a1", "a2", "a3", "a4"); },
         {{"ProvinceID", "a1"}, {"UniversityID", "a2"}, {"CollegeID", "a3"}, {"SpecialityID", "a4"}}},
        {ApiAction::MemberPage, "member/attent", "GET", true, [](CommonBll& b) { b.mainIndex_senior_getSeniorPersonPage("a1"); },
         {{"MemberID", "a1"}}},
        {ApiAction::FollowMember, "myattention/attent", "POST", true, [](CommonBll& b) { b.mainIndex_personalPage_attent("a1"); },
         {{"AttentionMemberID", "a1"}}},
        {ApiAction::MemberTrends, "mydynamic/dynamic", "GET", true, [](CommonBll& b) { b.mainIndex_personPage_MyTrends("a1", "a2"); },
         {{"MemberID", "a1"}, {"PaginationID", "a2"}}},
        {ApiAction::EditProfile, "member/editprofile", "POST", true,
         [](CommonBll& b) {
             // The wire order differs from the argument order here: the eighth argument goes out
             // as BeGoodAtID before the seventh as SpecialityID. The distinct texts pin both the
             // name each argument lands under and its position.
             b.personalCenter_modifyPersonalInfo("a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9", "a10");
         },
         {{"sAvatar", "a1"}, {"sName", "a2"}, {"SexID", "a3"}, {"sPhone", "a4"}, {"NowUniversityID", "a5"},
          {"UniversityID", "a6"}, {"BeGoodAtID", "a8"}, {"SpecialityID", "a7"}, {"StudentTypeID", "a9"},
          {"sSignature", "a10"}}},
        {ApiAction::BeGoodAtList, "speciality/begoodat", "POST", true, [](CommonBll& b) { b.searchSeniors_senior_getBegoodat(); }, {}},
        {ApiAction::PostTrend, "mydynamic/post", "POST", true,
         [](CommonBll& b) { b.mainIndex_personPage_publishTrendsInfo("a1", "a2"); },
         {{"sContent", "a1"}, {"sAttach", "a2"}}},
        {ApiAction::ReplyToTrend, "mydynamic/reply", "POST", true, [](CommonBll& b) { b.mainIndex_personPage_reply("a1", "a2", "a3"); },
         {{"MyDynamicID", "a1"}, {"MemberID", "a2"}, {"sContent", "a3"}}},
        {ApiAction::PraiseTrend, "mydynamic/zan", "POST", true, [](CommonBll& b) { b.mainIndex_personPage_Zan("a1"); },
         {{"MyDynamicID", "a1"}}},
        {ApiAction::TrendReplies, "mydynamic/replylist", "GET", true, [](CommonBll& b) { b.mainIndex_personPage_replyList("a1", "a2"); },
         {{"MyDynamicID", "a1"}, {"PaginationID", "a2"}}},
        {ApiAction::DeleteTrendReply, "mydynamic/delreply", "POST", true, [](CommonBll& b) { b.mainIndex_personPage_delReply("a1"); },
         {{"MyDynamicReplyID", "a1"}}},
        {ApiAction::DeleteTrend, "mydynamic/del", "POST", true, [](CommonBll& b) { b.mainIndex_personPage_delTrend("a1"); },
         {{"MyDynamicID", "a1"}}},
        {ApiAction::UploadPicture, "attach/uploadpic", "POST", true, [](CommonBll& b) { b.mainIndex_personPage_upLoadPic("a1", "a2"); },
         {{"sAttach", "a1"}, {"sType", "a2"}}},
        {ApiAction::Profile, "member/profile", "GET", true, [](CommonBll& b) { b.personalCenter_getPersonalInfo("a1", "a2"); },
         {{"MemberID", "a1"}, {"sLoginName", "a2"}}},
        {ApiAction::NowUniversityCircle, "mydynamic/nowuniversitycircle", "POST", true,
         [](CommonBll& b) { b.seniorFriendGroup_university_getInfoList("a1", "a2"); },
         {{"NowUniversityID", "a1"}, {"PaginationID", "a2"}}},
        {ApiAction::SpecialityCircle, "mydynamic/universitycircle", "POST", true,
         [](CommonBll& b) { b.seniorFriendGroup_senior_getInfoList("a1", "a2"); }, {{"SpecialityID", "a1"}}},
        {ApiAction::Ask, "ask/ask", "POST", true, [](CommonBll& b) { b.questionorAnswer_publishAsk("a1", "a2", "a3", "a4"); },
         {{"sDescription", "a1"}, {"sAttach", "a2"}, {"SpecialityID", "a3"}, {"lPrize", "a4"}}},
        {ApiAction::QuestionList, "ask/asklist", "GET", true, [](CommonBll& b) { b.questionorAnswer_getAskList("a1", "a2", "a3"); },
         {{"SpecialityID", "a1"}, {"PaginationID", "a2"}, {"lType", "a3"}}},
        {ApiAction::MyQuestions, "ask/myask", "GET", true, [](CommonBll& b) { b.questionorAnswer_getMyaskList("a1", "a2"); },
         {{"MemberID", "a1"}, {"PaginationID", "a2"}}},
        {ApiAction::MyAnswers, "ask/myanswer", "GET", true, [](CommonBll& b) { b.questionorAnswer_getMyanswerList("a1", "a2"); },
         {{"MemberID", "a1"}, {"PaginationID", "a2"}}},
        {ApiAction::AnswerList, "ask/answerlist", "GET", true, [](CommonBll& b) { b.questionorAnswer_getanswerList("a1", "a2"); },
         {{"AskID", "a1"}, {"PaginationID", "a2"}}},
        {ApiAction::Answer, "ask/answer", "POST", true, [](CommonBll& b) { b.questionorAnswer_answer("a1", "a2", "a3"); },
         {{"AskID", "a1"}, {"sAttach", "a2"}, {"sDescription", "a3"}}},
        {ApiAction::AdoptAnswer, "ask/adopt", "POST", true, [](CommonBll& b) { b.questionorAnswer_adopt("a1", "a2"); },
         {{"AskID", "a1"}, {"AnswerID", "a2"}}},
        {ApiAction::SetPrize, "ask/setprize", "POST", true, [](CommonBll& b) { b.questionorAnswer_modifyPrize("a1", "a2"); },
         {{"AskID", "a1"}, {"lPrize", "a2"}}},
        {ApiAction::ReportQuestion, "ask/report", "POST", true, [](CommonBll& b) { b.questionorAnswer_report("a1"); }, {{"AskID", "a1"}}},
        {ApiAction::ThankAnswer, "ask/thanks", "POST", true, [](CommonBll& b) { b.questionorAnswer_thanks("a1", "a2"); },
         {{"AskID", "a1"}, {"AnswerID", "a2"}}},
        {ApiAction::ApplySenior, "member/applysenior", "POST", true,
         [](CommonBll& b) { b.personalCenter_applySenior("a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8"); },
         {{"sName", "a3"}, {"SexID", "a4"}, {"dBirthday", "a5"}, {"UniversityID", "a6"}, {"SpecialityID", "a7"},
          {"dSenior", "a8"}, {"sIDPic", "a1"}, {"sCertPic", "a2"}}},
        {ApiAction::SendPhoneChangeCode, "member/sendeditphonesms", "POST", true, [](CommonBll& b) { b.user_modifyPhone_getCaptcha("a1"); },
         {{"sMobile", "a1"}}},
        {ApiAction::ChangePhone, "member/editphone", "POST", true, [](CommonBll& b) { b.user_modifyPhone_editPhone("a1", "a2"); },
         {{"sMobile", "a1"}, {"sCode", "a2"}}},
        {ApiAction::ChangePassword, "member/editpass", "POST", true, [](CommonBll& b) { b.user_modifyPassword_editPwd("a1", "a2"); },
         {{"sOldPass", "a1"}, {"sPass", "a2"}}},
        {ApiAction::VersionCheck, "version/check", "GET", true, [](CommonBll& b) { b.version_CheckVersion(); }, {{"PlatformID", "ios"}}},
        {ApiAction::QuestionDetails, "ask/askinfo", "GET", true, [](CommonBll& b) { b.questionorAnswer_getDetails("a1"); },
         {{"AskID", "a1"}}},
        {ApiAction::BaseData, "app/basedata", "GET", true, [](CommonBll& b) { b.questionorAnswer_remark(); }, {}},
        {ApiAction::SystemMessages, "systemmessage/message", "GET", true, [](CommonBll& b) { b.systemMessage_getChatSysMsg("a1"); },
         {{"PaginationID", "a1"}}},
    };
    // clang-format on
}

// Joins the pairs as name=value with "&" between them and no encoding; the catalogue texts need
// none. Example: {{"AskID","a1"},{"SID","sid42"}} gives "AskID=a1&SID=sid42", and an empty list
// gives "".
std::string formOf(const Pairs& params) {
    std::string form;
    for (const auto& [name, value] : params) form += (form.empty() ? "" : "&") + name + "=" + value;
    return form;
}

// Inherits the started server, the client pointed at it, and the recording screen set as the
// client's delegate.
class ActionCatalogueTest : public ApiClientTest {};

// Runs each catalogue row in turn and checks both ends of the chain: the request the server
// received and the result the screen got back.
TEST_F(ActionCatalogueTest, EveryActionGoesOutAsTheServerExpectsAndItsReplyComesBack) {
    // Set before any call, so each session action ends with SID=sid42&DeviceID=dev7. The device
    // token is a platform::Value and goes out as its text.
    DataModel::getModel().setSessionKey("sid42");
    DataModel::getModel().setDeviceToken(platform::Value("dev7"));

    auto cases = catalogue();
    // Both counts must be 45. A server action with no row here, or a row the server lacks, fails
    // the test.
    ASSERT_EQ(cases.size(), 45u);
    EXPECT_EQ(server.actions().size(), 45u);
    int getCount = 0;
    for (const auto& action : cases) {
        SCOPED_TRACE(action.path);
        // Results are counted before the call and the server's log is cleared. That way the wait
        // sees only this action's result and `received` holds only its request.
        size_t before = screen->results.size();
        server.clearRequests();
        action.call(*bll);
        // Results are delivered on the main queue, so the test must run that queue until one more
        // result arrives.
        ASSERT_TRUE(waitForResults(before + 1));

        // The request as the server received it.
        auto received = server.requests();
        // Exactly one request per call: no retry or duplicate went out.
        ASSERT_EQ(received.size(), 1u);
        const auto& request = received.front();
        EXPECT_EQ(request.path, "/" + action.path);
        EXPECT_EQ(request.method, action.method);
        // The client derives the method from the action alone, so this checks its table against
        // the server's.
        EXPECT_EQ(CommonHttp::methodTypeName(action.action), action.method);
        Pairs expected = action.params;
        // The session pair always follows the action's own parameters, SID first, then DeviceID.
        if (action.session) {
            expected.emplace_back("SID", "sid42");
            expected.emplace_back("DeviceID", "dev7");
        }
        // GET puts every pair in the query after "debug=true&", with no body and no Content-Type.
        // Example: MemberPage gives "debug=true&MemberID=a1&SID=sid42&DeviceID=dev7".
        if (action.method == "GET") {
            ++getCount;
            EXPECT_EQ(request.query, "debug=true&" + formOf(expected));
            EXPECT_EQ(request.body, "");
            EXPECT_FALSE(request.hasHeader("Content-Type"));
        } else {
            // POST keeps the query at "debug=true&", trailing ampersand included, and sends the
            // pairs as a form body. formParams are the pairs as the server decoded them, in order.
            EXPECT_EQ(request.query, "debug=true&");
            EXPECT_EQ(request.body, formOf(expected));
            EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
            EXPECT_EQ(request.formParams, expected);
        }
        // Every request, whatever its method, carries the tag header "0" and some Accept-Encoding.
        EXPECT_EQ(request.header("HTTPRequestDataTypeTag"), "0");
        EXPECT_NE(request.header("Accept-Encoding"), "");

        // The fixture's reply, whole, to the screen.
        const auto& result = screen->results.back();
        ASSERT_TRUE(result.response);
        EXPECT_EQ(result.response->dataType(), action.action);
        // The expected payload is the server's fixture for this path, passed through
        // withOwnAddress, dumped and parsed again. The screen must receive the whole reply
        // unchanged.
        EXPECT_EQ(result.response->data(),
                  platform::Value::parse(server.withOwnAddress(server.fixture(action.path)->dump())));
        EXPECT_EQ(result.response->tag(), "");
        EXPECT_FALSE(result.error.foundError());
        // Even on success an error record is handed over. It is empty and has type -1.
        EXPECT_EQ(result.error.dataType(), ApiAction{-1});
        EXPECT_TRUE(result.onMainThread);
    }
    // 18 of the 45 rows are GET, the same count ActionMethodTest expects across its number range.
    EXPECT_EQ(getCount, 18);
}

// With no session key and no device token, a session action still sends SID= and DeviceID= with
// empty values. Login, a sessionless row, sends neither pair.
TEST_F(ActionCatalogueTest, LoggedOutUserSendsEmptySessionParametersExceptWithTheSessionlessActions) {
    DataModel::getModel().setSessionKey(std::nullopt);
    DataModel::getModel().setDeviceToken(std::nullopt);
    bll->user_registerAndLogin("13600001111", "2468", "secret", "examinee");
    bll->user_login("13600001111", "secret");
    ASSERT_TRUE(waitForResults(2));

    auto registration = server.requestsFor("member/register");
    ASSERT_EQ(registration.size(), 1u);
    // The code, the second argument, goes out after the password, the third.
    EXPECT_EQ(registration[0].body, "sMobile=13600001111&sPass=secret&sCode=2468&sStudentType=examinee&SID=&DeviceID=");
    auto login = server.requestsFor("member/login");
    ASSERT_EQ(login.size(), 1u);
    EXPECT_EQ(login[0].body, "sMobile=13600001111&sPass=secret");
}

// Checks percent-encoding of session values, a numeric device token and UTF-8 text, in both a GET
// query and a POST body.
TEST_F(ActionCatalogueTest, ValuesAreFormEncodedInUtf8) {
    // "/" and "+" must be encoded, not passed through; the numeric token goes out as the text
    // "12345".
    DataModel::getModel().setSessionKey("s/1+2");
    DataModel::getModel().setDeviceToken(platform::Value(12345));
    bll->searchSeniors_senior_getProvinceListInfo();
    bll->mainIndex_personPage_publishTrendsInfo("考研 a&b=c.d", "");
    ASSERT_TRUE(waitForResults(2));

    auto province = server.requestsFor("fieldenum/province");
    ASSERT_EQ(province.size(), 1u);
    // "s/1+2" becomes "s%2F1%2B2".
    EXPECT_EQ(province[0].query, "debug=true&SID=s%2F1%2B2&DeviceID=12345");
    auto post = server.requestsFor("mydynamic/post");
    ASSERT_EQ(post.size(), 1u);
    // Each UTF-8 byte of the Chinese text is percent-encoded. A space becomes %20, not "+". "&",
    // "=" and "." are all encoded. The empty attachment still sends "sAttach=".
    EXPECT_EQ(post[0].body, "sContent=%E8%80%83%E7%A0%94%20a%26b%3Dc%2Ed&sAttach=&SID=s%2F1%2B2&DeviceID=12345");
    // The server decodes the pair back to the exact original text.
    EXPECT_EQ(post[0].formParams[0].second, "考研 a&b=c.d");
}

// A number read from elsewhere may name no action.
TEST(ActionMethodTest, OnlyTheReadOnlyActionsAreGet) {
    int gets = 0;
    // Numbers from -2 to 50 include ones that name no action. The test expects exactly 18 of them
    // to map to GET.
    for (int32_t number = -2; number <= 50; ++number) gets += CommonHttp::methodTypeName(ApiAction{number}) == "GET";
    EXPECT_EQ(gets, 18);
    // 0 and 42 both map to POST.
    EXPECT_EQ(CommonHttp::methodTypeName(ApiAction{0}), "POST");
    EXPECT_EQ(CommonHttp::methodTypeName(ApiAction{42}), "POST");
    // An empty parameter list encodes to an empty text; the second argument names the charset.
    EXPECT_EQ(CommonHttp::URLEncodeParameters({}, "UTF-8"), "");
}

}  // namespace
