#pragma once
// The API server's actions. ApiAction names each one; its value is the type number that tags the
// request and its result, as the server knows it. kApiActions holds one row per action: its path
// ("controller/action"), its method, and whether the session ("SID" and "DeviceID") goes with it.
// CommonBll builds each action's path from here and CommonHttp its method and session.
#include <cstdint>
#include <iterator>
#include <string_view>

enum class ApiAction : int32_t {
    Login = 1,
    SendRegisterCode = 2,
    Register = 3,
    ResetPassword = 4,
    SendResetPasswordCode = 5,
    HomeSeniors = 6,
    ProvinceList = 7,
    UniversityList = 8,
    CollegeList = 9,
    SpecialityList = 10,
    SeniorList = 11,
    SubmitSeniorWish = 12,
    MemberPage = 13,
    FollowMember = 14,
    MemberTrends = 15,
    EditProfile = 16,
    BeGoodAtList = 17,
    PostTrend = 18,
    ReplyToTrend = 19,
    PraiseTrend = 20,
    TrendReplies = 21,
    DeleteTrendReply = 22,
    DeleteTrend = 23,
    UploadPicture = 24,
    Profile = 25,
    NowUniversityCircle = 26,
    SpecialityCircle = 27,
    Ask = 28,
    QuestionList = 29,
    MyQuestions = 30,
    MyAnswers = 31,
    AnswerList = 32,
    Answer = 33,
    AdoptAnswer = 34,
    SetPrize = 35,
    ReportQuestion = 36,
    ThankAnswer = 37,
    ApplySenior = 38,
    SendPhoneChangeCode = 39,
    ChangePhone = 40,
    ChangePassword = 41,
    // No action has the number 42.
    VersionCheck = 43,
    QuestionDetails = 44,
    BaseData = 45,
    SystemMessages = 46,
};

enum class ApiMethod { Get, Post };

struct ApiActionInfo {
    ApiAction action;
    std::string_view path;
    ApiMethod method;
    bool needsSession;
};

// clang-format off
inline constexpr ApiActionInfo kApiActions[] = {
    {ApiAction::Login, "member/login", ApiMethod::Post, false},
    {ApiAction::SendRegisterCode, "member/sendregsms", ApiMethod::Post, false},
    {ApiAction::Register, "member/register", ApiMethod::Post, true},
    {ApiAction::ResetPassword, "member/forgotpass", ApiMethod::Post, false},
    {ApiAction::SendResetPasswordCode, "member/sendforgotsms", ApiMethod::Post, false},
    {ApiAction::HomeSeniors, "app/page", ApiMethod::Get, true},
    {ApiAction::ProvinceList, "fieldenum/province", ApiMethod::Get, true},
    {ApiAction::UniversityList, "university/university", ApiMethod::Get, true},
    {ApiAction::CollegeList, "college/college", ApiMethod::Get, true},
    {ApiAction::SpecialityList, "speciality/specialitybycollege", ApiMethod::Get, true},
    {ApiAction::SeniorList, "member/senior", ApiMethod::Get, true},
    {ApiAction::SubmitSeniorWish, "member/uploadrequirement", ApiMethod::Post, true},
    {ApiAction::MemberPage, "member/attent", ApiMethod::Get, true},
    {ApiAction::FollowMember, "myattention/attent", ApiMethod::Post, true},
    {ApiAction::MemberTrends, "mydynamic/dynamic", ApiMethod::Get, true},
    {ApiAction::EditProfile, "member/editprofile", ApiMethod::Post, true},
    {ApiAction::BeGoodAtList, "speciality/begoodat", ApiMethod::Post, true},
    {ApiAction::PostTrend, "mydynamic/post", ApiMethod::Post, true},
    {ApiAction::ReplyToTrend, "mydynamic/reply", ApiMethod::Post, true},
    {ApiAction::PraiseTrend, "mydynamic/zan", ApiMethod::Post, true},
    {ApiAction::TrendReplies, "mydynamic/replylist", ApiMethod::Get, true},
    {ApiAction::DeleteTrendReply, "mydynamic/delreply", ApiMethod::Post, true},
    {ApiAction::DeleteTrend, "mydynamic/del", ApiMethod::Post, true},
    {ApiAction::UploadPicture, "attach/uploadpic", ApiMethod::Post, true},
    {ApiAction::Profile, "member/profile", ApiMethod::Get, true},
    {ApiAction::NowUniversityCircle, "mydynamic/nowuniversitycircle", ApiMethod::Post, true},
    {ApiAction::SpecialityCircle, "mydynamic/universitycircle", ApiMethod::Post, true},
    {ApiAction::Ask, "ask/ask", ApiMethod::Post, true},
    {ApiAction::QuestionList, "ask/asklist", ApiMethod::Get, true},
    {ApiAction::MyQuestions, "ask/myask", ApiMethod::Get, true},
    {ApiAction::MyAnswers, "ask/myanswer", ApiMethod::Get, true},
    {ApiAction::AnswerList, "ask/answerlist", ApiMethod::Get, true},
    {ApiAction::Answer, "ask/answer", ApiMethod::Post, true},
    {ApiAction::AdoptAnswer, "ask/adopt", ApiMethod::Post, true},
    {ApiAction::SetPrize, "ask/setprize", ApiMethod::Post, true},
    {ApiAction::ReportQuestion, "ask/report", ApiMethod::Post, true},
    {ApiAction::ThankAnswer, "ask/thanks", ApiMethod::Post, true},
    {ApiAction::ApplySenior, "member/applysenior", ApiMethod::Post, true},
    {ApiAction::SendPhoneChangeCode, "member/sendeditphonesms", ApiMethod::Post, true},
    {ApiAction::ChangePhone, "member/editphone", ApiMethod::Post, true},
    {ApiAction::ChangePassword, "member/editpass", ApiMethod::Post, true},
    {ApiAction::VersionCheck, "version/check", ApiMethod::Get, true},
    {ApiAction::QuestionDetails, "ask/askinfo", ApiMethod::Get, true},
    {ApiAction::BaseData, "app/basedata", ApiMethod::Get, true},
    {ApiAction::SystemMessages, "systemmessage/message", ApiMethod::Get, true},
};
// clang-format on

// The row of an action; null for a value that names no action (a number read from elsewhere).
constexpr const ApiActionInfo* apiActionInfo(ApiAction action) {
    for (const auto& info : kApiActions)
        if (info.action == action) return &info;
    return nullptr;
}

// Every number from 1 to 46 but 42 has its row. (Counted without comparing addresses, which a
// build with the undefined-behaviour checks cannot do at compile time.)
static_assert([] {
    for (int32_t number = 1; number <= 46; ++number) {
        int32_t rows = 0;
        for (const auto& info : kApiActions) rows += info.action == ApiAction{number};
        if (rows != (number == 42 ? 0 : 1)) return false;
    }
    return std::size(kApiActions) == 45;
}());
