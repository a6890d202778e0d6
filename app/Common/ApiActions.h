#pragma once
// The API server's actions, one row each: the type number that tags the request and its result, the
// path ("controller/action"), the method, and whether the session ("SID" and "DeviceID") goes with
// it. CommonDal builds each action's path from here and CommonHttp its method and session.
#include <cstdint>
#include <string_view>

enum class ApiMethod { Get, Post };

struct ApiAction {
    int32_t type;
    std::string_view path;
    ApiMethod method;
    bool needsSession;
};

// clang-format off
inline constexpr ApiAction kApiActions[] = {
    {1, "member/login", ApiMethod::Post, false},
    {2, "member/sendregsms", ApiMethod::Post, false},
    {3, "member/register", ApiMethod::Post, true},
    {4, "member/forgotpass", ApiMethod::Post, false},
    {5, "member/sendforgotsms", ApiMethod::Post, false},
    {6, "app/page", ApiMethod::Get, true},
    {7, "fieldenum/province", ApiMethod::Get, true},
    {8, "university/university", ApiMethod::Get, true},
    {9, "college/college", ApiMethod::Get, true},
    {10, "speciality/specialitybycollege", ApiMethod::Get, true},
    {11, "member/senior", ApiMethod::Get, true},
    {12, "member/uploadrequirement", ApiMethod::Post, true},
    {13, "member/attent", ApiMethod::Get, true},
    {14, "myattention/attent", ApiMethod::Post, true},
    {15, "mydynamic/dynamic", ApiMethod::Get, true},
    {16, "member/editprofile", ApiMethod::Post, true},
    {17, "speciality/begoodat", ApiMethod::Post, true},
    {18, "mydynamic/post", ApiMethod::Post, true},
    {19, "mydynamic/reply", ApiMethod::Post, true},
    {20, "mydynamic/zan", ApiMethod::Post, true},
    {21, "mydynamic/replylist", ApiMethod::Get, true},
    {22, "mydynamic/delreply", ApiMethod::Post, true},
    {23, "mydynamic/del", ApiMethod::Post, true},
    {24, "attach/uploadpic", ApiMethod::Post, true},
    {25, "member/profile", ApiMethod::Get, true},
    {26, "mydynamic/nowuniversitycircle", ApiMethod::Post, true},
    {27, "mydynamic/universitycircle", ApiMethod::Post, true},
    {28, "ask/ask", ApiMethod::Post, true},
    {29, "ask/asklist", ApiMethod::Get, true},
    {30, "ask/myask", ApiMethod::Get, true},
    {31, "ask/myanswer", ApiMethod::Get, true},
    {32, "ask/answerlist", ApiMethod::Get, true},
    {33, "ask/answer", ApiMethod::Post, true},
    {34, "ask/adopt", ApiMethod::Post, true},
    {35, "ask/setprize", ApiMethod::Post, true},
    {36, "ask/report", ApiMethod::Post, true},
    {37, "ask/thanks", ApiMethod::Post, true},
    {38, "member/applysenior", ApiMethod::Post, true},
    {39, "member/sendeditphonesms", ApiMethod::Post, true},
    {40, "member/editphone", ApiMethod::Post, true},
    {41, "member/editpass", ApiMethod::Post, true},
    {43, "version/check", ApiMethod::Get, true},
    {44, "ask/askinfo", ApiMethod::Get, true},
    {45, "app/basedata", ApiMethod::Get, true},
    {46, "systemmessage/message", ApiMethod::Get, true},
};
// clang-format on

// The action with this type number; null for a number no action has.
constexpr const ApiAction* apiAction(int32_t type) {
    for (const auto& action : kApiActions)
        if (action.type == type) return &action;
    return nullptr;
}
