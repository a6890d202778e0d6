// The API server with a store: each action that changes things is read back through the list that
// shows it, in the fixtures' shapes, and a server restarted on the same store file keeps it all;
// what the store keeps secret stays so (SMS codes, sessions, passwords, private pictures).
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "BuildPaths.h"
#include "platform/media/Picture.h"
#include "tests/tools/apiserver/RawHttp.h"
#include "tools/apiserver/ApiServer.h"
#include "tools/apiserver/Secrets.h"
#include "tools/apiserver/Store.h"

using apiserver::ApiServer;
using apiserver::Store;
using platform::Value;
namespace fs = std::filesystem;

namespace {

std::set<std::string> keysOf(const Value& object) {
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.insert(key);
    return keys;
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        storeFile = (fs::path(std::getenv("BREVANO_HOME")) / "store" / "apiserver.sqlite").string();
        fs::create_directories(fs::path(storeFile).parent_path());
        restart();
    }

    // The store file changed as `change` says while no server has it open, then a server on it.
    void restartWith(const std::function<void(SQLite::Database&)>& change) {
        client.reset();
        server.reset();
        {
            SQLite::Database db(storeFile, SQLite::OPEN_READWRITE);
            change(db);
        }
        restart();
    }
    // A new server on the same store file, as a restarted process would be.
    void restart() {
        client.reset();
        server.reset();
        server = std::make_unique<ApiServer>();
        server->setClock([this] { return clock.load(); });
        server->setSmsSender([this](const std::string& phone, const std::string& code) {
            std::lock_guard lock(codesMutex);
            codes[phone] = code;
        });
        server->openStore(storeFile);
        ASSERT_TRUE(server->start());
        client = std::make_unique<httplib::Client>("127.0.0.1", server->port());
        // A password is hashed slowly on purpose: on a loaded machine a login or registration takes
        // longer than the client's default five seconds to answer.
        client->set_read_timeout(60, 0);
    }

    // A request from another loopback address (127.x.y.z for `host` x.y.z), as another machine's
    // would come. Written on a bare socket of the test's own, bound to that address (the library's
    // client keeps its sockets to itself).
    Value callFrom(uint32_t host, const std::string& action, httplib::Params params, const std::string& session = "") {
        if (!session.empty()) params.emplace("SID", session);
        const std::string body = httplib::detail::params_to_query_str(params);
        const std::string request = "POST /" + action +
                                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                    "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n" + body;
        const std::string reply = rawhttp::send(server->port(), request, 0, 0x7f000000u | host).text;
        const size_t head = reply.find("\r\n\r\n");
        return head == std::string::npos ? Value() : Value::parse(reply.substr(head + 4), nullptr, false);
    }
    Value call(const std::string& action, httplib::Params params, const std::string& session = "") {
        if (!session.empty()) params.emplace("SID", session);
        auto reply = client->Post("/" + action, params);
        if (!reply) return Value();
        return Value::parse(reply->body, nullptr, false);
    }
    static std::string message(const Value& reply) {
        return reply["status"]["message"].is_string() ? reply["status"]["message"].get<std::string>() : "";
    }
    // The reply's status as "<code> <message>", and that of a limit's refusal.
    static std::string status(const Value& reply) { return reply["status"]["code"].dump() + " " + message(reply); }
    static std::string later(const std::string& message) {
        return std::to_string(Store::kTryLaterCode) + " " + message;
    }
    // The reply's info, after checking it succeeded.
    Value ok(const std::string& action, httplib::Params params, const std::string& session = "") {
        Value reply = call(action, std::move(params), session);
        EXPECT_EQ(reply["status"]["code"], 1) << action << ": " << reply.dump();
        return reply["info"];
    }
    std::string refusal(const std::string& action, httplib::Params params, const std::string& session = "") {
        Value reply = call(action, std::move(params), session);
        EXPECT_EQ(reply["status"]["code"], -1) << action << ": " << reply.dump();
        return message(reply);
    }
    std::string login(const std::string& phone, const std::string& password = Store::kFixturePassword) {
        return ok("member/login", {{"sMobile", phone}, {"sPass", password}})["SID"].get<std::string>();
    }
    // The last SMS code sent to the phone.
    std::string codeFor(const std::string& phone) {
        std::lock_guard lock(codesMutex);
        return codes[phone];
    }
    // A new member of that phone and password, through the registration code; its session key.
    std::string registerMember(const std::string& phone, const std::string& password) {
        ok("member/sendregsms", {{"sMobile", phone}});
        return ok(
            "member/register",
            {{"sMobile", phone}, {"sPass", password}, {"sCode", codeFor(phone)}, {"sStudentType", "examinee"}})["SID"];
    }
    // Whether the session key opens an action that needs one.
    bool opens(const std::string& session) { return refusal("ask/ask", {{"sDescription", ""}}, session) != "请先登录"; }
    // How long a member's profile request takes to be answered (printed, never compared).
    double profileMilliseconds(const std::string& session) {
        const auto start = std::chrono::steady_clock::now();
        ok("member/profile", {}, session);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    static double median(std::vector<double> values) {
        if (values.empty()) return 0;
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values[values.size() / 2];
    }
    static Value find(const Value& list, const std::string& id) {
        for (const auto& row : list)
            if (row["ID"] == id) return row;
        return Value();
    }
    static std::string pictureBytes() {
        std::ifstream in(std::string(BREVANO_SOURCE_DIR) + "/resources/images/StartPage_1@2x.jpg", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // As the application sends a picture: Base64 of its bytes.
    static std::string picture() { return base64(pictureBytes()); }
    static std::string base64(const std::string& bytes) {
        std::string encoded(4 * ((bytes.size() + 2) / 3) + 1, '\0');
        int length =
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
        encoded.resize(length);
        return encoded;
    }

    std::string storeFile;
    std::atomic<int64_t> clock = 1'700'000'000;
    std::mutex codesMutex;
    std::map<std::string, std::string> codes;
    std::unique_ptr<ApiServer> server;
    std::unique_ptr<httplib::Client> client;
};

TEST_F(StoreTest, ListsKeepTheFixturesShapes) {
    std::string me = login("13800138000");
    struct List {
        const char* action;
        httplib::Params params;
        const char* rows;
        // The fixtures show question 9001 with two pictures in the list and one in "my questions";
        // the store keeps one question, as the list shows it.
        bool sameAsFixture = true;
    };
    const List lists[] = {
        {"ask/asklist", {{"lType", "1"}}, "arrAsk"},
        {"ask/myask", {{"MemberID", "10086"}}, "arrAsk", false},
        {"ask/myanswer", {{"MemberID", "20047"}}, "arrAnswer"},
        {"ask/answerlist", {{"AskID", "9001"}}, "arrAnswer"},
        {"mydynamic/dynamic", {{"MemberID", "20031"}}, "arrDynamic"},
        {"mydynamic/universitycircle", {}, "arrDynamic"},
        {"mydynamic/nowuniversitycircle", {{"NowUniversityID", "1032"}}, "arrDynamic"},
        {"mydynamic/replylist", {{"MyDynamicID", "7001"}}, "arrMyDynamicReply"},
    };
    for (const auto& list : lists) {
        SCOPED_TRACE(list.action);
        Value info = ok(list.action, list.params, me);
        const Value& fixture = (*server->fixture(list.action))["info"];
        EXPECT_EQ(keysOf(info), keysOf(fixture));
        // Seeded from the fixture: the same rows, in the same order and shape.
        ASSERT_EQ(info[list.rows].size(), fixture[list.rows].size());
        if (list.sameAsFixture) {
            EXPECT_EQ(info.dump(), server->withOwnAddress(fixture.dump()));
        }
    }
    for (const char* single : {"member/profile", "member/attent", "ask/askinfo"}) {
        Value info = ok(single, {{"MemberID", "20031"}, {"AskID", "9001"}}, me);
        EXPECT_EQ(keysOf(info), keysOf((*server->fixture(single))["info"])) << single;
    }
    EXPECT_EQ(keysOf(ok("member/login", {{"sMobile", "13800138000"}, {"sPass", Store::kFixturePassword}})),
              keysOf((*server->fixture("member/login"))["info"]));
}

TEST_F(StoreTest, QuestionsAnswersAdoptionAndBountyReadBackAndSurviveARestart) {
    std::string asker = login("13800138000"), senior = login("13912345678");
    std::string picture = ok("attach/uploadpic", {{"sAttach", this->picture()}, {"sType", "ask"}}, asker)["ID"];
    std::string question = ok("ask/ask",
                              {{"sDescription", "复试英语口语怎么准备？"},
                               {"sAttach", picture},
                               {"SpecialityID", "english"},
                               {"lPrize", "0"}},
                              asker)["ID"];
    EXPECT_EQ(question, "9003");
    std::string answer =
        ok("ask/answer", {{"AskID", question}, {"sAttach", ""}, {"sDescription", "多练自我介绍。"}}, senior)["ID"];

    restart();
    Value row = find(ok("ask/asklist", {{"lType", "1"}, {"PaginationID", ""}}, asker)["arrAsk"], question);
    ASSERT_TRUE(row.is_object());
    EXPECT_EQ(row["sName"], "林晓雨");
    EXPECT_EQ(row["sSpeciality"], "英语");
    EXPECT_EQ(row["lAnswer"], "1");
    EXPECT_EQ(row["bAnswered"], "1");
    // The uploaded picture is served at the address the question names.
    std::string orig = row["arrPic"][0]["sOrigPic"];
    EXPECT_EQ(orig.rfind(server->baseURL(), 0), 0u) << orig;
    auto served = client->Get(orig.substr(server->baseURL().size() - 1));
    ASSERT_TRUE(served);
    EXPECT_EQ(served->body, pictureBytes());
    EXPECT_TRUE(find(ok("ask/myask", {{"MemberID", "10086"}}, asker)["arrAsk"], question).is_object());
    // Without a prize it stays out of the bounty list until the bounty is raised.
    EXPECT_FALSE(find(ok("ask/asklist", {{"lType", "2"}}, asker)["arrAsk"], question).is_object());
    EXPECT_EQ(refusal("ask/setprize", {{"AskID", question}, {"lPrize", ""}}, senior), "只有提问者才能提高悬赏");
    EXPECT_EQ(ok("ask/setprize", {{"AskID", question}, {"lPrize", ""}}, asker)["lPrize"], "10");
    EXPECT_EQ(ok("ask/askinfo", {{"AskID", question}}, asker)["lPrize"], "10");
    EXPECT_TRUE(find(ok("ask/asklist", {{"lType", "2"}}, asker)["arrAsk"], question).is_object());

    Value answers = ok("ask/answerlist", {{"AskID", question}}, asker)["arrAnswer"];
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0]["sName"], "陈思远");
    EXPECT_EQ(answers[0]["sAskDescription"], "复试英语口语怎么准备？");
    Value mine = ok("ask/myanswer", {{"MemberID", "20031"}}, senior);
    EXPECT_EQ(mine["lTotal"], "2");
    EXPECT_EQ(mine["lAdopt"], "0");

    EXPECT_EQ(refusal("ask/adopt", {{"AskID", question}, {"AnswerID", answer}}, senior), "只有提问者才能采纳回答");
    EXPECT_EQ(refusal("ask/adopt", {{"AskID", question}, {"AnswerID", "9501"}}, asker), "回答不存在");
    ok("ask/adopt", {{"AskID", question}, {"AnswerID", answer}}, asker);
    ok("ask/thanks", {{"AskID", question}, {"AnswerID", answer}}, asker);
    EXPECT_EQ(refusal("ask/adopt", {{"AskID", question}, {"AnswerID", answer}}, asker), "该问题已采纳过回答");
    restart();
    answers = ok("ask/answerlist", {{"AskID", question}}, asker)["arrAnswer"];
    EXPECT_EQ(answers[0]["bAdopt"], "1");
    EXPECT_EQ(answers[0]["bThanks"], "1");
    EXPECT_EQ(ok("ask/myanswer", {{"MemberID", "20031"}}, senior)["lAdopt"], "1");
}

TEST_F(StoreTest, MembersRegistrationPasswordPhoneProfileAndFollowsSurviveARestart) {
    EXPECT_EQ(refusal("member/login", {{"sMobile", "13600001111"}, {"sPass", "demo1234"}}), "该手机号尚未注册");
    ok("member/sendregsms", {{"sMobile", "13600001111"}});
    Value registered = ok("member/register", {{"sMobile", "13600001111"},
                                              {"sPass", "demo1234"},
                                              {"sCode", codeFor("13600001111")},
                                              {"sStudentType", "examinee"}});
    EXPECT_EQ(registered["sName"], "考研新人");
    std::string session = registered["SID"], id = registered["ID"];
    EXPECT_EQ(refusal("member/register", {{"sMobile", "13600001111"}, {"sPass", "other1"}}), "该手机号已注册");

    ok("member/editprofile",
       {{"sAvatar", picture()},
        {"sName", "考研新人2"},
        {"SexID", "male"},
        {"sPhone", "13600001111"},
        {"NowUniversityID", "1002"},
        {"UniversityID", "1001"},
        {"BeGoodAtID", "english;math"},
        {"SpecialityID", "50105"},
        {"StudentTypeID", "examinee"},
        {"sSignature", "稳住"}},
       session);
    EXPECT_EQ(refusal("member/editprofile", {{"sAvatar", "not a picture"}}, session), "头像图片无法读取");
    EXPECT_EQ(refusal("member/editpass", {{"sOldPass", "wrong"}, {"sPass", "new-pass"}}, session), "原密码错误");
    ok("member/editpass", {{"sOldPass", "demo1234"}, {"sPass", "new-pass"}}, session);
    EXPECT_EQ(refusal("member/editphone", {{"sMobile", "13800138000"}, {"sCode", "1"}}, session), "该手机号已被使用");
    ok("member/sendeditphonesms", {{"sMobile", "13700007777"}}, session);
    EXPECT_EQ(refusal("member/editphone", {{"sMobile", "13700007777"}, {"sCode", "1"}}, session), "验证码错误或已失效");
    clock += 60;  // the wrong guess spent the code: a new one
    ok("member/sendeditphonesms", {{"sMobile", "13700007777"}}, session);
    ok("member/editphone", {{"sMobile", "13700007777"}, {"sCode", codeFor("13700007777")}}, session);
    EXPECT_EQ(ok("myattention/attent", {{"AttentionMemberID", "20031"}}, session)["lFans"], "513");
    EXPECT_EQ(refusal("myattention/attent", {{"AttentionMemberID", id}}, session), "不能关注自己");

    restart();
    // The login name followed the phone.
    EXPECT_EQ(refusal("member/login", {{"sMobile", "13600001111"}, {"sPass", "new-pass"}}), "该手机号尚未注册");
    Value again = ok("member/login", {{"sMobile", "13700007777"}, {"sPass", "new-pass"}});
    EXPECT_EQ(again["ID"], id);
    EXPECT_EQ(again["sBeGoodAt"], "english;math");
    Value profile = ok("member/profile", {{"MemberID", id}, {"sLoginName", "13600001111"}}, session);
    EXPECT_EQ(profile["sName"], "考研新人2");
    EXPECT_EQ(profile["sPhone"], "13700007777");
    EXPECT_EQ(profile["sNowUniversity"], "东南大学");
    EXPECT_EQ(profile["sUniversity"], "南京大学");
    EXPECT_EQ(profile["sSpeciality"], "中国古代文学");
    EXPECT_EQ(profile["sBeGoodAt"], "英语、数学");
    EXPECT_EQ(profile["BeGoodAtID"], "english;math");
    EXPECT_EQ(profile["sSignature"], "稳住");
    std::string avatar = profile["sAvatar"];
    auto served = client->Get(avatar.substr(server->baseURL().size() - 1));
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
    EXPECT_EQ(served->body, pictureBytes());

    Value page = ok("member/attent", {{"MemberID", "20031"}}, session);
    EXPECT_EQ(page["bAttention"], "1");
    EXPECT_EQ(page["lFans"], "513");
    // Following again unfollows.
    Value reply = call("myattention/attent", {{"AttentionMemberID", "20031"}, {"SID", session}});
    EXPECT_EQ(reply["status"]["message"], "已取消关注");
    EXPECT_EQ(ok("member/profile", {{"MemberID", "20031"}}, session)["bAttention"], "0");
    EXPECT_EQ(ok("member/profile", {{"MemberID", "20031"}}, session)["lFans"], "512");

    // A password reset opens the account with the new password, with the code sent for it once.
    ok("member/sendforgotsms", {{"sMobile", "13700007777"}});
    const std::string code = codeFor("13700007777");
    ok("member/forgotpass", {{"sMobile", "13700007777"}, {"sPass", "reset-pass"}, {"sCode", code}});
    login("13700007777", "reset-pass");
    EXPECT_EQ(refusal("member/forgotpass", {{"sMobile", "13700007777"}, {"sPass", "again"}, {"sCode", code}}),
              "验证码错误或已失效");
}

TEST_F(StoreTest, TrendsRepliesAndPraisesReadBackAndSurviveARestart) {
    std::string me = login("13800138000"), senior = login("13912345678");
    std::string trend = ok("mydynamic/post", {{"sContent", "今天背了五十个单词。"}, {"sAttach", ""}}, me)["ID"];
    EXPECT_EQ(trend, "7003");
    std::string reply =
        ok("mydynamic/reply", {{"MyDynamicID", trend}, {"MemberID", "10086"}, {"sContent", "坚持！"}}, senior)["ID"];
    ok("mydynamic/reply", {{"MyDynamicID", trend}, {"MemberID", "20031"}, {"sContent", "谢谢学长"}}, me);
    EXPECT_EQ(ok("mydynamic/zan", {{"MyDynamicID", trend}}, senior)["lZan"], "1");
    EXPECT_EQ(refusal("mydynamic/zan", {{"MyDynamicID", trend}}, senior), "你已经赞过了");

    restart();
    Value row = find(ok("mydynamic/dynamic", {{"MemberID", "10086"}, {"PaginationID", "0"}}, me)["arrDynamic"], trend);
    ASSERT_TRUE(row.is_object());
    EXPECT_EQ(row["sUniversity"], "南京师范大学");
    EXPECT_EQ(row["lReply"], "2");
    EXPECT_EQ(row["lZan"], "1");
    EXPECT_TRUE(find(ok("mydynamic/universitycircle", {{"SpecialityID", ""}}, me)["arrDynamic"], trend).is_object());
    EXPECT_TRUE(
        find(ok("mydynamic/nowuniversitycircle", {{"NowUniversityID", "1032"}}, me)["arrDynamic"], trend).is_object());
    Value replies = ok("mydynamic/replylist", {{"MyDynamicID", trend}}, me)["arrMyDynamicReply"];
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0]["from"], "陈思远");
    EXPECT_EQ(replies[0]["to"], "林晓雨");
    EXPECT_EQ(replies[1]["sContent"], "谢谢学长");

    // The trend's author may take any reply away; the senior may not take the trend.
    ok("mydynamic/delreply", {{"MyDynamicReplyID", reply}}, me);
    EXPECT_EQ(ok("mydynamic/replylist", {{"MyDynamicID", trend}}, me)["arrMyDynamicReply"].size(), 1u);
    EXPECT_EQ(refusal("mydynamic/del", {{"MyDynamicID", trend}}, senior), "只能删除自己的动态");
    ok("mydynamic/del", {{"MyDynamicID", trend}}, me);
    restart();
    EXPECT_FALSE(find(ok("mydynamic/dynamic", {{"MemberID", "10086"}}, me)["arrDynamic"], trend).is_object());
    EXPECT_EQ(ok("mydynamic/replylist", {{"MyDynamicID", trend}}, me)["arrMyDynamicReply"].size(), 0u);
}

TEST_F(StoreTest, WishesAndCertificationAreKept) {
    std::string me = login("13800138000");
    ok("member/uploadrequirement",
       {{"ProvinceID", "3"}, {"UniversityID", "1001"}, {"CollegeID", "301"}, {"SpecialityID", "50103"}}, me);
    const std::string card = ok("attach/uploadpic", {{"sAttach", picture()}, {"sType", "Member"}}, me)["ID"],
                      diploma = ok("attach/uploadpic", {{"sAttach", picture()}, {"sType", "Member"}}, me)["ID"];
    const httplib::Params certification = {
        {"sName", "林晓雨"},      {"SexID", "female"},       {"dBirthday", "1994-03-02"},
        {"UniversityID", "1001"}, {"SpecialityID", "50103"}, {"dSenior", "2015-09-01"},
        {"sIDPic", card},         {"sCertPic", diploma}};
    ok("member/applysenior", certification, me);
    EXPECT_EQ(refusal("member/applysenior", certification, me), "认证申请正在审核中");

    restart();
    EXPECT_EQ(
        ok("member/login", {{"sMobile", "13800138000"}, {"sPass", Store::kFixturePassword}})["SeniorRequestStatusID"],
        "wait");
    server.reset();
    SQLite::Database db(storeFile);
    SQLite::Statement wishes(db, "SELECT member_id, json_extract(record, '$.UniversityID') FROM wishes");
    ASSERT_TRUE(wishes.executeStep());
    EXPECT_EQ(wishes.getColumn(0).getInt64(), 10086);
    EXPECT_EQ(wishes.getColumn(1).getString(), "1001");
}

TEST_F(StoreTest, ChangesNeedASessionAndPagesFollowTheCursor) {
    for (const char* action : {"ask/ask", "ask/answer", "member/editprofile", "myattention/attent", "mydynamic/post",
                               "member/editpass", "attach/uploadpic", "member/sendeditphonesms"})
        EXPECT_EQ(refusal(action, {{"sDescription", "x"}, {"sContent", "x"}}, "no-such-session"), "请先登录") << action;
    std::string me = login("13800138000");
    EXPECT_EQ(refusal("attach/uploadpic", {{"sAttach", "aGVsbG8="}}, me), "图片无法读取");
    for (int i = 0; i < 25; ++i)
        ok("ask/ask", {{"sDescription", "问题 " + std::to_string(i)}, {"SpecialityID", "math"}}, me);
    Value first = ok("ask/asklist", {{"SpecialityID", "math"}, {"PaginationID", ""}, {"lType", "1"}}, me);
    ASSERT_EQ(first["arrAsk"].size(), 20u);
    EXPECT_EQ(first["arrAsk"][0]["sDescription"], "问题 24");
    Value second = ok("ask/asklist", {{"SpecialityID", "math"}, {"PaginationID", first["PaginationID"]}}, me);
    // The rest of the new ones, then the fixtures' mathematics question.
    ASSERT_EQ(second["arrAsk"].size(), 6u);
    EXPECT_EQ(second["arrAsk"][4]["sDescription"], "问题 0");
    EXPECT_EQ(second["arrAsk"][5]["ID"], "9002");
}

TEST_F(StoreTest, RegistrationTakesOnlyTheCodeSentToItsPhoneOnceAndInTime) {
    struct Case {
        const char* name;
        // Sends what the case needs; answers the code the registration then carries.
        std::function<std::string(const std::string& phone)> code;
        const char* message;
    };
    const char* registers = "注册成功";
    const char* wrongCode = "验证码错误或已失效";
    auto send = [&](const std::string& phone) { ok("member/sendregsms", {{"sMobile", phone}}); };
    const Case cases[] = {
        {"the code sent",
         [&](const std::string& phone) {
             send(phone);
             return codeFor(phone);
         },
         registers},
        {"none sent", [&](const std::string&) { return std::string("246810"); }, wrongCode},
        {"a wrong one",
         [&](const std::string& phone) {
             send(phone);
             return std::string(codeFor(phone) == "000000" ? "111111" : "000000");
         },
         wrongCode},
        {"another phone's",
         [&](const std::string& phone) {
             send(phone);
             send("13699990000");
             return codeFor("13699990000");
         },
         wrongCode},
        {"a phone change's",
         [&](const std::string& phone) {
             ok("member/sendeditphonesms", {{"sMobile", phone}}, login("13800138000"));
             return codeFor(phone);
         },
         wrongCode},
        {"expired",
         [&](const std::string& phone) {
             send(phone);
             clock += Store::kSmsCodeSeconds;
             return codeFor(phone);
         },
         wrongCode},
        {"after a wrong guess",
         [&](const std::string& phone) {
             send(phone);
             refusal("member/register", {{"sMobile", phone}, {"sPass", "pass-1"}, {"sCode", "x"}});
             return codeFor(phone);
         },
         wrongCode},
        {"the one another address asked for",
         [&](const std::string& phone) {
             callFrom(2, "member/sendregsms", {{"sMobile", phone}});
             return codeFor(phone);
         },
         wrongCode},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string phone = "1360000000" + std::to_string(n++);
        Value reply = call("member/register", {{"sMobile", phone}, {"sPass", "pass-1"}, {"sCode", c.code(phone)}});
        EXPECT_EQ(reply["status"]["message"], c.message) << reply.dump();
    }
    // Codes go only to phone numbers, which are all the log line holds.
    EXPECT_EQ(refusal("member/sendregsms", {{"sMobile", "136\nforged line"}}), "请输入正确的手机号");
    EXPECT_EQ(refusal("member/sendforgotsms", {{"sMobile", "13699998888"}}), "该手机号尚未注册");
}

TEST_F(StoreTest, SessionsEndAfterTheirLifetimeAndOnAPasswordChangeOrReset) {
    // The session key the fixtures show is nobody's session.
    EXPECT_FALSE(opens((*server->fixture("member/login"))["info"]["SID"]));
    struct Case {
        const char* name;
        std::function<void(const std::string& phone, const std::string& current)> act;
        bool currentOpens, otherOpens;
    };
    const Case cases[] = {
        {"a day short of the lifetime",
         [&](const std::string&, const std::string&) { clock += Store::kSessionSeconds - 24 * 3600; }, true, true},
        {"the lifetime", [&](const std::string&, const std::string&) { clock += Store::kSessionSeconds; }, false,
         false},
        {"a password change",
         [&](const std::string&, const std::string& current) {
             ok("member/editpass", {{"sOldPass", "pass-1"}, {"sPass", "pass-2"}}, current);
         },
         true, false},
        {"a password reset",
         [&](const std::string& phone, const std::string&) {
             clock += 60;  // a phone gets one code a minute, its registration's included
             ok("member/sendforgotsms", {{"sMobile", phone}});
             ok("member/forgotpass", {{"sMobile", phone}, {"sPass", "pass-2"}, {"sCode", codeFor(phone)}});
         },
         false, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string phone = "1370000000" + std::to_string(n++);
        const std::string current = registerMember(phone, "pass-1"), other = login(phone, "pass-1");
        ASSERT_TRUE(opens(current) && opens(other));
        c.act(phone, current);
        EXPECT_EQ(opens(current), c.currentOpens);
        EXPECT_EQ(opens(other), c.otherOpens);
    }
}

TEST_F(StoreTest, PasswordsAreKeptHashedAndThoseOfAnOlderStoreAreHashedOnOpening) {
    const std::string session = registerMember("13500001111", "typed-secret-1");
    ok("member/editpass", {{"sOldPass", "typed-secret-1"}, {"sPass", "typed-secret-2"}}, session);
    server.reset();
    for (const auto& entry : fs::directory_iterator(fs::path(storeFile).parent_path())) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(bytes.find("typed-secret"), std::string::npos) << entry.path();
        EXPECT_EQ(fs::status(entry.path()).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write)
            << entry.path();
    }
    {
        // As an earlier version kept them.
        SQLite::Database db(storeFile, SQLite::OPEN_READWRITE);
        db.exec("UPDATE members SET password = 'as-typed' WHERE id = 10086");
    }
    restart();
    EXPECT_EQ(refusal("member/login", {{"sMobile", "13800138000"}, {"sPass", "as-type"}}), "密码错误");
    login("13800138000", "as-typed");
    login("13500001111", "typed-secret-2");
    server.reset();
    SQLite::Database db(storeFile);
    SQLite::Statement hashes(db, "SELECT password FROM members");
    int count = 0;
    for (; hashes.executeStep(); ++count) EXPECT_TRUE(apiserver::isPasswordHash(hashes.getColumn(0).getString()));
    EXPECT_GT(count, 2);
}

// A fixture member has a messaging password of its own; a member registered now has none (its
// password opens its messaging account), which its replies say with an empty one.
TEST_F(StoreTest, FixtureMembersHaveAMessagingPasswordOfTheirOwnAndNewMembersNone) {
    const std::string shared = (*server->fixture("member/login"))["info"]["sNimbrelPass"];
    auto passwordOf = [&](const std::string& phone) {
        return ok("member/login", {{"sMobile", phone}, {"sPass", Store::kFixturePassword}})["sNimbrelPass"]
            .get<std::string>();
    };
    ok("member/sendregsms", {{"sMobile", "13500002222"}});
    EXPECT_EQ(ok("member/register", {{"sMobile", "13500002222"},
                                     {"sPass", Store::kFixturePassword},
                                     {"sCode", codeFor("13500002222")},
                                     {"sStudentType", "examinee"}})["sNimbrelPass"],
              "");
    const std::string member = passwordOf("13800138000"), senior = passwordOf("13912345678");
    EXPECT_EQ(std::set<std::string>({shared, member, senior, ""}).size(), 4u);
    restart();
    EXPECT_EQ(passwordOf("13800138000"), member);
    EXPECT_EQ(passwordOf("13500002222"), "");
}

TEST_F(StoreTest, UploadsHaveUnguessableNamesAndCertificationPicturesStayWithTheirMember) {
    const std::string me = login("13800138000"), other = login("18800001111");
    auto upload = [&](const char* kind, const std::string& session) {
        return ok("attach/uploadpic", {{"sAttach", picture()}, {"sType", kind}}, session)["ID"].get<std::string>();
    };
    auto served = [&](const std::string& name, const std::string& session) {
        auto reply = client->Get("/upload/orig/" + name + (session.empty() ? "" : "?SID=" + session));
        return reply && reply->status == 200 && reply->body == pictureBytes();
    };
    const std::string first = upload("Ask", me), second = upload("Ask", me);
    for (const auto& name : {first, second})
        EXPECT_TRUE(std::regex_match(name, std::regex("[0-9a-f]{32}\\.jpg"))) << name;
    EXPECT_NE(first, second);
    EXPECT_TRUE(served(first, ""));
    for (const char* guess : {"up1.jpg", "up2.jpg", "1.jpg"}) EXPECT_FALSE(served(guess, "")) << guess;

    const std::string card = upload("Member", me), diploma = upload("Member", me);
    struct Viewer {
        const char* name;
        std::string session;
        bool served;
    };
    for (const auto& viewer : {Viewer{"its member", me, true}, Viewer{"another member", other, false},
                               Viewer{"nobody logged in", "", false}}) {
        EXPECT_EQ(served(card, viewer.session), viewer.served) << viewer.name;
        EXPECT_EQ(served(diploma, viewer.session), viewer.served) << viewer.name;
    }
    // Another member's pictures make no certification request.
    const httplib::Params request = {{"sName", "陈思远"}, {"SexID", "male"}, {"sIDPic", card}, {"sCertPic", diploma}};
    EXPECT_EQ(refusal("member/applysenior", request, other), "请先上传证件照片");
}

TEST_F(StoreTest, TheProfileEditorChangesNoPhoneAndTheIdentityOnlyUnderTheRuleOfItsAction) {
    struct Case {
        const char* name;
        const char* phone;
        httplib::Params fields;
        const char* refusal;  // "" when saved
    };
    const char* phoneNeedsItsCode = "修改手机号需验证码，请在“修改联系号码”中修改";
    const Case cases[] = {
        {"another member's phone", "13800138000", {{"sPhone", "13912345678"}}, phoneNeedsItsCode},
        {"a free phone", "13800138000", {{"sPhone", "13711112222"}}, phoneNeedsItsCode},
        {"its own phone, as the editor sends it", "13800138000", {{"sPhone", "13800138000"}, {"sName", "晓雨"}}, ""},
        {"the senior identity, not certified",
         "13800138000",
         {{"StudentTypeID", "senior"}},
         "研究生身份需先通过学长学姐认证"},
        {"an identity of no kind", "13800138000", {{"StudentTypeID", "teacher"}}, "身份不正确"},
        {"the senior identity kept, not certified", "13611223344", {{"StudentTypeID", "senior"}}, ""},
        {"a certified senior's identity", "13912345678", {{"StudentTypeID", "senior"}}, ""},
        {"back to an examinee", "13798765432", {{"StudentTypeID", "examinee"}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string session = login(c.phone);
        const Value before = ok("member/profile", {}, session);
        if (*c.refusal) {
            EXPECT_EQ(refusal("member/editprofile", c.fields, session), c.refusal);
            EXPECT_EQ(ok("member/profile", {}, session).dump(), before.dump());
        } else {
            ok("member/editprofile", c.fields, session);
            Value after = ok("member/profile", {}, session);
            for (const auto& [key, value] : c.fields) EXPECT_EQ(after[key], value) << key;
        }
    }
    // The free number is still nobody's: its owner may register it.
    EXPECT_EQ(refusal("member/login", {{"sMobile", "13711112222"}, {"sPass", Store::kFixturePassword}}),
              "该手机号尚未注册");
    ok("member/sendregsms", {{"sMobile", "13711112222"}});
}

TEST_F(StoreTest, CodeRequestsAreLimitedPerPhoneAcrossUsesAndPerClientAddress) {
    const std::string member = login("13800138000");
    // A registration code for the phone, asked from 127.0.0.<address>: the reply's status.
    auto ask = [&](const std::string& phone, uint32_t address = 1) {
        return status(callFrom(address, "member/sendregsms", {{"sMobile", phone}}));
    };
    const std::string sent = "1 验证码已发送，请注意查收短信";
    struct Case {
        const char* name;
        // Asks for codes for phones starting with `prefix`; answers the last reply's status.
        std::function<std::string(const std::string& prefix)> asks;
        std::string status;
    };
    const Case cases[] = {
        {"a second code within the minute",
         [&](const std::string& phone) {
             ask(phone);
             clock += 59;
             return ask(phone);
         },
         later("该手机号获取验证码过于频繁，请1分钟后再试")},
        {"a second code a minute later",
         [&](const std::string& phone) {
             ask(phone);
             clock += 60;
             return ask(phone);
         },
         sent},
        {"the sixth code within the hour",
         [&](const std::string& phone) {
             for (size_t i = 0; i < Store::kCodesPerPhoneHour; ++i, clock += 61) ask(phone);
             return ask(phone);
         },
         later("该手机号获取验证码过于频繁，请55分钟后再试")},
        {"the sixth code an hour after the first",
         [&](const std::string& phone) {
             for (size_t i = 0; i < Store::kCodesPerPhoneHour; ++i, clock += 61) ask(phone);
             clock += 3600 - 61 * Store::kCodesPerPhoneHour;
             return ask(phone);
         },
         sent},
        {"a phone change's code right after a reset code, to the same phone",
         [&](const std::string&) {
             ok("member/sendforgotsms", {{"sMobile", "13800138000"}});
             clock += 10;
             return status(call("member/sendeditphonesms", {{"sMobile", "13800138000"}}, member));
         },
         later("该手机号获取验证码过于频繁，请1分钟后再试")},
        {"the eleventh code from one address, then one from another",
         [&](const std::string& prefix) {
             for (size_t i = 0; i < Store::kCodesPerAddressHour; ++i) ask(prefix + std::to_string(i), 7);
             EXPECT_EQ(ask(prefix + "98", 7), later("获取验证码过于频繁，请60分钟后再试"));
             return ask(prefix + "99", 8);
         },
         sent},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clock += 2 * 3600;  // every limit starts afresh
        EXPECT_EQ(c.asks("13500" + std::to_string(10 + n++) + "00"), c.status);
    }
}

// A code is tried once, and only from the address that asked for it: a stranger's wrong guesses
// spend the stranger's codes, never the owner's next one; and a guesser, however many addresses it
// has, tries no more codes of a phone in an hour than the phone is sent.
TEST_F(StoreTest, AWrongCodeGuessSpendsOnlyItsCodeAndACodeAnswersOnlyItsAddress) {
    const std::string phone = "13912345678", strangersPassword = "taken-over";
    const uint32_t strangerAddress = 9, ownerAddress = 2;
    auto askReset = [&](uint32_t address) {
        return status(callFrom(address, "member/sendforgotsms", {{"sMobile", phone}}));
    };
    auto reset = [&](uint32_t address, const std::string& code, const std::string& password) {
        return status(
            callFrom(address, "member/forgotpass", {{"sMobile", phone}, {"sPass", password}, {"sCode", code}}));
    };
    auto wrong = [&] { return codeFor(phone) == "000000" ? "111111" : "000000"; };
    const std::string wrongCode = "-1 验证码错误或已失效", resets = "1 密码重置成功，请使用新密码登录";
    struct Case {
        const char* name;
        // Acts as the case says; answers the status of the owner's last request.
        std::function<std::string(const std::string& password)> act;
        std::string status;
    };
    const Case cases[] = {
        {"a wrong guess, then the right code",
         [&](const std::string& password) {
             askReset(ownerAddress);
             EXPECT_EQ(reset(ownerAddress, wrong(), password), wrongCode);
             return reset(ownerAddress, codeFor(phone), password);
         },
         wrongCode},
        {"five wrong guesses from a stranger's address, then the owner's new code from another",
         [&](const std::string& password) {
             askReset(strangerAddress);
             for (int i = 0; i < 5; ++i) EXPECT_EQ(reset(strangerAddress, wrong(), strangersPassword), wrongCode);
             clock += 60;
             askReset(ownerAddress);
             return reset(ownerAddress, codeFor(phone), password);
         },
         resets},
        {"a stranger's guesses at the owner's code, the right one among them",
         [&](const std::string& password) {
             askReset(ownerAddress);
             for (int i = 0; i < 5; ++i) EXPECT_EQ(reset(strangerAddress, wrong(), strangersPassword), wrongCode);
             EXPECT_EQ(reset(strangerAddress, codeFor(phone), strangersPassword), wrongCode);
             return reset(ownerAddress, codeFor(phone), password);
         },
         resets},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clock += 2 * 3600;  // every limit starts afresh
        const std::string password = "pass-" + std::to_string(++n);
        EXPECT_EQ(c.act(password), c.status);
        if (c.status == resets) login(phone, password);
    }

    // A guesser that guesses every code right, from a new address each minute: the phone's codes
    // of an hour.
    clock += 2 * 3600;
    int taken = 0;
    for (uint32_t address = 100; address < 120; ++address, clock += 61) {
        const std::string asked = askReset(address);
        if (asked.rfind(later("该手机号获取验证码过于频繁"), 0) == 0) continue;
        EXPECT_EQ(asked, "1 验证码已发送，请注意查收短信");
        if (reset(address, codeFor(phone), strangersPassword) == resets) ++taken;
    }
    EXPECT_EQ(taken, static_cast<int>(Store::kCodesPerPhoneHour));
}

// Nobody else's code request cancels the owner's waiting code, nor refuses the owner's next one
// from an address the owner has proven: strangers, together, still get five codes of the phone an
// hour, and the owner's proven addresses five more.
TEST_F(StoreTest, AStrangersCodeRequestsNeitherCancelNorRefuseTheOwnersCode) {
    const std::string phone = "13912345678";
    std::string password = Store::kFixturePassword;
    uint32_t owner = 0, stranger = 0;
    auto askReset = [&](uint32_t address) {
        return status(callFrom(address, "member/sendforgotsms", {{"sMobile", phone}}));
    };
    const std::string sent = "1 验证码已发送，请注意查收短信", resets = "1 密码重置成功，请使用新密码登录",
                      tooMany = later("该手机号获取验证码过于频繁");
    // The owner's reset with the code.
    auto reset = [&](const std::string& code) {
        const std::string chosen = "pass-" + std::to_string(clock.load());
        const std::string reply =
            status(callFrom(owner, "member/forgotpass", {{"sMobile", phone}, {"sPass", chosen}, {"sCode", code}}));
        if (reply == resets) password = chosen;
        return reply;
    };
    // Requests from `count` strangers' addresses, a minute and a second apart.
    auto strangersAsk = [&](size_t count) {
        for (size_t i = 0; i < count; ++i, clock += 61) EXPECT_EQ(askReset(stranger + uint32_t(i)), sent);
    };
    struct Case {
        const char* name;
        // Acts as the case says; answers the status of the owner's last request.
        std::function<std::string()> act;
        std::string status;
    };
    const Case cases[] = {
        {"a stranger's request a minute after the owner's, then the owner's code",
         [&] {
             askReset(owner);
             const std::string mine = codeFor(phone);
             clock += 60;
             strangersAsk(1);
             return reset(mine);
         },
         resets},
        {"five strangers' requests in the hour, then the owner's from its proven address",
         [&] {
             strangersAsk(Store::kCodesPerPhoneHour);
             EXPECT_EQ(askReset(stranger + 100), tooMany + "，请55分钟后再试");
             EXPECT_EQ(askReset(owner), sent);
             return reset(codeFor(phone));
         },
         resets},
        {"five strangers' requests in the hour, then the owner's from an address never proven",
         [&] {
             strangersAsk(Store::kCodesPerPhoneHour);
             return askReset(owner + 100);
         },
         tooMany + "，请55分钟后再试"},
        {"the owner's sixth request in the hour from its proven address",
         [&] {
             for (size_t i = 0; i < Store::kCodesPerPhoneHour; ++i, clock += 61) EXPECT_EQ(askReset(owner), sent);
             return askReset(owner);
         },
         tooMany + "，请55分钟后再试"},
        {"the owner's request within the minute of its last",
         [&] {
             askReset(owner);
             clock += 59;
             return askReset(owner);
         },
         tooMany + "，请1分钟后再试"},
    };
    uint32_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clock += 2 * 3600;  // every limit starts afresh
        ++n, owner = 0x400 + n, stranger = 0x1000 * n;
        // The login proves the owner's address (and the previous case's new password).
        EXPECT_EQ(status(callFrom(owner, "member/login", {{"sMobile", phone}, {"sPass", password}})), "1 登录成功");
        EXPECT_EQ(c.act(), c.status);
    }

    // Strangers asking from a new address each minute, while the owner asks too: the strangers get
    // the phone's five codes of an hour, so that their guesses are as bounded as before (each code
    // is tried once), and the owner's own five.
    clock += 2 * 3600;
    int strangersCodes = 0, ownersCodes = 0;
    for (uint32_t address = 0x9000; address < 0x9000 + 20; ++address, clock += 61) {
        ownersCodes += askReset(owner) == sent;
        strangersCodes += askReset(address) == sent;
    }
    EXPECT_EQ(strangersCodes, static_cast<int>(Store::kCodesPerPhoneHour));
    EXPECT_EQ(ownersCodes, static_cast<int>(Store::kCodesPerPhoneHour));
}

TEST_F(StoreTest, AFloodOfCodeRequestsForMadeUpNumbersKeepsNoMemberNorWaitingAddressFromItsCode) {
    // A code waits for a made-up number; then the table's worth of made-up numbers, from as many
    // addresses as their own limit asks for.
    const std::string waiting = "13600001111";
    EXPECT_EQ(status(callFrom(3, "member/sendregsms", {{"sMobile", waiting}})), "1 验证码已发送，请注意查收短信");
    const size_t addresses = Store::kSmsCodesAtOnce / Store::kCodesPerAddressHour;
    std::atomic<size_t> next = 0, sent = 0;
    std::vector<std::thread> flooders;
    for (int t = 0; t < 8; ++t)
        flooders.emplace_back([&] {
            for (size_t a; (a = next++) < addresses;) {
                const uint32_t from = 0x10000 + uint32_t(a);
                for (size_t i = 0; i < Store::kCodesPerAddressHour; ++i) {
                    const std::string phone = std::to_string(15000000000 + a * Store::kCodesPerAddressHour + i);
                    if (callFrom(from, "member/sendregsms", {{"sMobile", phone}})["status"]["code"] == 1) ++sent;
                }
            }
        });
    for (auto& flooder : flooders) flooder.join();
    ASSERT_EQ(sent, Store::kSmsCodesAtOnce - 1);

    // The table is full: one more made-up number waits until the first code expires, a member's
    // reset does not wait.
    EXPECT_EQ(status(callFrom(2, "member/sendregsms", {{"sMobile", "13600009999"}})),
              later("验证码发送过于频繁，请10分钟后再试"));
    ok("member/sendforgotsms", {{"sMobile", "13912345678"}});
    ok("member/forgotpass", {{"sMobile", "13912345678"}, {"sPass", "new-pass"}, {"sCode", codeFor("13912345678")}});
    login("13912345678", "new-pass");
    // Nor does an address whose code waits, even spent by a wrong guess: its next code replaces it,
    // and serves it. Another address's code for that phone would add to the table: it waits.
    clock += 60;
    EXPECT_EQ(status(callFrom(2, "member/sendregsms", {{"sMobile", "13600009999"}})),
              later("验证码发送过于频繁，请9分钟后再试"));
    EXPECT_EQ(status(callFrom(4, "member/sendregsms", {{"sMobile", waiting}})),
              later("验证码发送过于频繁，请9分钟后再试"));
    EXPECT_EQ(status(callFrom(3, "member/register", {{"sMobile", waiting}, {"sPass", "p"}, {"sCode", "x"}})),
              "-1 验证码错误或已失效");
    EXPECT_EQ(status(callFrom(3, "member/sendregsms", {{"sMobile", waiting}})), "1 验证码已发送，请注意查收短信");
    EXPECT_EQ(
        status(callFrom(3, "member/register", {{"sMobile", waiting}, {"sPass", "p"}, {"sCode", codeFor(waiting)}})),
        "1 注册成功");
    // Expired codes make room again.
    clock += Store::kSmsCodeSeconds;
    EXPECT_EQ(callFrom(2, "member/sendregsms", {{"sMobile", "13600009999"}})["status"]["code"], 1);
}

// A stranger's wrong passwords lock out the stranger's address, and, once they reach the member's
// bound, every address that has not proven itself the member's; never the owner's proven address.
// The bound holds however many addresses guess, and a reset by SMS lifts it.
TEST_F(StoreTest, WrongPasswordsLockOutTheirAddressAndUnprovenOnesButNeverTheOwner) {
    const std::string phone = "13912345678";
    std::string right = Store::kFixturePassword;
    auto loginFrom = [&](uint32_t address, const std::string& password) {
        return status(callFrom(address, "member/login", {{"sMobile", phone}, {"sPass", password}}));
    };
    // Each case's addresses: the owner's (proven by a login before the case), the stranger's, and
    // one that never logged in.
    uint32_t owner = 0, strangerAt = 0, fresh = 0;
    auto wrongLogins = [&](size_t count, std::function<uint32_t(size_t)> from) {
        for (size_t i = 0; i < count; ++i) EXPECT_EQ(loginFrom(from(i), "wrong-" + std::to_string(i)), "-1 密码错误");
    };
    auto fromStranger = [&](size_t) { return strangerAt; };
    const std::string opens = "1 登录成功", locked = later("密码错误次数过多，请15分钟后再试");
    struct Case {
        const char* name;
        // Acts as the case says; answers the status of the last login.
        std::function<std::string()> act;
        std::string status;
    };
    const Case cases[] = {
        {"four wrong passwords, then the right one from their address",
         [&] {
             wrongLogins(Store::kWrongPasswordsPerMemberAndAddress - 1, fromStranger);
             return loginFrom(strangerAt, right);
         },
         opens},
        {"five wrong passwords, then the right one from their address",
         [&] {
             wrongLogins(Store::kWrongPasswordsPerMemberAndAddress, fromStranger);
             return loginFrom(strangerAt, right);
         },
         locked},
        {"five wrong passwords, then the right one from the owner's address",
         [&] {
             wrongLogins(Store::kWrongPasswordsPerMemberAndAddress, fromStranger);
             return loginFrom(owner, right);
         },
         opens},
        {"five wrong passwords, each from another address, then the right one from a sixth",
         [&] {
             wrongLogins(Store::kWrongPasswordsPerMember, [&](size_t i) { return strangerAt + 1000 * uint32_t(i); });
             EXPECT_EQ(loginFrom(strangerAt + 5000, "wrong"), locked);
             return loginFrom(fresh, right);
         },
         locked},
        {"five wrong passwords, then the right one from a new address once their window has passed",
         [&] {
             wrongLogins(Store::kWrongPasswordsPerMember, fromStranger);
             clock += Store::kPasswordWindowSeconds;
             return loginFrom(fresh, right);
         },
         opens},
        {"five wrong old passwords of a password change, then the login from that address",
         [&] {
             const std::string session = login(phone, right);  // from 127.0.0.1
             for (size_t i = 0; i < Store::kWrongPasswordsPerMemberAndAddress; ++i)
                 EXPECT_EQ(refusal("member/editpass", {{"sOldPass", "wrong"}, {"sPass", "taken-over"}}, session),
                           "原密码错误");
             EXPECT_EQ(status(call("member/editpass", {{"sOldPass", right}, {"sPass", "taken-over"}}, session)),
                       locked);
             return loginFrom(1, right);
         },
         locked},
        {"one address's checks over their limit, right ones too, then another address's",
         [&] {
             std::vector<std::thread> logins;
             for (int t = 0; t < 4; ++t)
                 logins.emplace_back([&] {
                     for (size_t i = 0; i < Store::kPasswordChecksPerAddress / 4; ++i) loginFrom(owner, right);
                 });
             for (auto& thread : logins) thread.join();
             EXPECT_EQ(loginFrom(owner, right), later("登录过于频繁，请15分钟后再试"));
             return loginFrom(fresh, right);
         },
         opens},
        {"five wrong passwords, then a reset by SMS from a new address and the logins after it",
         [&] {
             wrongLogins(Store::kWrongPasswordsPerMember, fromStranger);
             EXPECT_EQ(loginFrom(fresh, right), locked);
             right = "after-reset";
             EXPECT_EQ(status(callFrom(fresh, "member/sendforgotsms", {{"sMobile", phone}})),
                       "1 验证码已发送，请注意查收短信");
             EXPECT_EQ(status(callFrom(fresh, "member/forgotpass",
                                       {{"sMobile", phone}, {"sPass", right}, {"sCode", codeFor(phone)}})),
                       "1 密码重置成功，请使用新密码登录");
             EXPECT_EQ(loginFrom(fresh, right), opens);
             return loginFrom(fresh + 1, right);
         },
         opens},
    };
    uint32_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clock += Store::kPasswordWindowSeconds;  // every limit starts afresh
        ++n;
        owner = 0x100 + n, strangerAt = 0x200 + n, fresh = 0x300 + n;
        EXPECT_EQ(loginFrom(owner, right), opens);
        EXPECT_EQ(c.act(), c.status);
    }
}

// The figures are printed: a member's profile request alone and while 16 connections send wrong
// logins, and the logins answered a second. What is checked is an order, not a time: the profile
// is answered while a login whose hash is known to run for long has not been.
TEST_F(StoreTest, AMembersRequestIsAnsweredWhileOtherConnectionsHashWrongLogins) {
    constexpr int kConnections = 16;
    auto phoneOf = [](int connection) { return std::to_string(15500000000 + connection); };
    restartWith([&](SQLite::Database& db) {
        // A member for each connection (its limits let every wrong login be hashed), with the
        // fixtures' hash; and one whose hash takes twenty times as long, which no password opens.
        for (int i = 0; i < kConnections; ++i)
            db.exec("INSERT INTO members (id, login_name, password, record) SELECT " + std::to_string(40000 + i) +
                    ", '" + phoneOf(i) + "', password, json_object('ID', '" + std::to_string(40000 + i) +
                    "', 'sLoginName', '" + phoneOf(i) + "') FROM members WHERE id = 10086");
        db.exec(
            "INSERT INTO members (id, login_name, password, record) VALUES (49999, '15599999999', "
            "'pbkdf2-sha256$4200000$00$' || hex(zeroblob(32)), json_object('ID', '49999', 'sLoginName', "
            "'15599999999'))");
    });
    const std::string me = login("13800138000");
    std::vector<double> alone, loaded;
    for (int i = 0; i < 20; ++i) alone.push_back(profileMilliseconds(me));

    std::atomic<int> running = kConnections, wrong = 0;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    std::vector<std::thread> connections;
    for (int i = 0; i < kConnections; ++i)
        connections.emplace_back([&, i] {
            const uint32_t from = 0x100 + uint32_t(i);
            for (size_t n = 0; n < Store::kWrongPasswordsPerMember; ++n)
                if (message(callFrom(from, "member/login", {{"sMobile", phoneOf(i)}, {"sPass", "wrong"}})) ==
                    "密码错误")
                    ++wrong;
            --running;
        });
    while (running > 0) loaded.push_back(profileMilliseconds(me));
    for (auto& connection : connections) connection.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(wrong, kConnections * static_cast<int>(Store::kWrongPasswordsPerMember));
    std::cout << "member/profile: median " << median(alone) << " ms alone, " << median(loaded) << " ms over "
              << loaded.size() << " requests while " << kConnections << " connections sent " << wrong
              << " wrong logins (" << wrong / seconds << " logins a second)" << std::endl;

    server->clearRequests();
    std::atomic<bool> slowAnswered = false;
    std::thread slow([&] {
        callFrom(0x200, "member/login", {{"sMobile", "15599999999"}, {"sPass", "wrong"}});
        slowAnswered = true;
    });
    ASSERT_TRUE(server->waitForRequests(1, 60));
    ok("member/profile", {}, me);
    EXPECT_FALSE(slowAnswered) << "the profile request waited for another login's hash";
    slow.join();
}

// What an upload is read through for before it is stored: a damaged picture is refused as what is
// no picture is.
TEST_F(StoreTest, AnUploadIsStoredOnlyWhenItsPictureReadsThrough) {
    const std::string me = login("13800138000"), bytes = pictureBytes();
    struct Case {
        const char* name;
        std::string attachment;
        bool stored;
    };
    const Case cases[] = {
        {"a picture", base64(bytes), true},
        {"a picture cut short", base64(bytes.substr(0, bytes.size() * 2 / 3)), false},
        {"bytes that are no picture", base64("not a picture at all"), false},
        {"text that is no Base64", "not Base64!", false},
        {"nothing", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Value reply = call("attach/uploadpic", {{"sAttach", c.attachment}, {"sType", "Ask"}}, me);
        EXPECT_EQ(reply["status"]["code"], c.stored ? 1 : -1) << reply.dump();
        if (!c.stored) {
            EXPECT_EQ(message(reply), "图片无法读取");
        }
    }
    EXPECT_EQ(refusal("attach/uploadpic", {{"sAttach", base64(bytes)}}), "请先登录");
}

// The figures are printed: another member's profile request beside 1, 4 and 16 connections each
// uploading a picture of 9.9 megapixels in a PNG of 46 KB, which is read through to its last row
// before it is stored (one at a time; under the thread checker that takes seconds each). What is
// checked is an order, not a time: beside the one upload, the profile is answered while the
// upload, whose picture is being read, has not been.
TEST_F(StoreTest, AMembersRequestIsAnsweredBesidePictureUploads) {
    const std::string uploader = login("13912345678"), me = login("13800138000");
    std::string attachment;
    {
        const auto large =
            platform::media::Picture::fromPixels(3150, 3150, std::vector<uint8_t>(3150u * 3150u * 4, 255));
        ASSERT_TRUE(large);
        const platform::Bytes png = large->pngData();
        attachment = base64(std::string(png.begin(), png.end()));
        std::cout << "the picture: " << large->width() * large->height() / 1e6 << " megapixels in " << png.size()
                  << " bytes" << std::endl;
    }
    std::vector<double> alone;
    for (int i = 0; i < 20; ++i) alone.push_back(profileMilliseconds(me));
    std::cout << "member/profile: median " << median(alone) << " ms alone" << std::endl;

    for (int uploaders : {1, 4, 16}) {
        server->clearRequests();
        std::atomic<int> running = uploaders, stored = 0;
        std::atomic<bool> answered = false;
        std::vector<std::thread> threads;
        for (int i = 0; i < uploaders; ++i)
            threads.emplace_back([&] {
                httplib::Client uploading("127.0.0.1", server->port());
                uploading.set_read_timeout(300, 0);  // only a hang reaches it: the pictures wait for each other
                auto reply = uploading.Post(
                    "/attach/uploadpic", httplib::Params{{"sAttach", attachment}, {"sType", "Ask"}, {"SID", uploader}});
                answered = true;
                if (reply && Value::parse(reply->body, nullptr, false)["status"]["code"] == 1) ++stored;
                --running;
            });
        std::vector<double> loaded;
        if (uploaders == 1) {
            ASSERT_TRUE(server->waitForRequests(1, 60));
            loaded.push_back(profileMilliseconds(me));
            EXPECT_FALSE(answered) << "the profile request waited for another member's picture to be read";
        }
        while (running > 0) {
            loaded.push_back(profileMilliseconds(me));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(stored, uploaders);
        std::cout << "member/profile beside " << uploaders << " uploading: median " << median(loaded) << " ms over "
                  << loaded.size() << " requests" << std::endl;
    }
}

// A store as the version before unguessable names wrote it: uploads named after their row
// ("up1.jpg") and served to anyone, and a member without a password, whom any password opened.
// Chat messages on devices hold the addresses of its public pictures, which keep answering.
TEST_F(StoreTest,
       AnOlderStoresUploadsGetUnguessableNamesItsPublicPicturesKeepTheirOldOnesTooAndItsIdentityPicturesBecomePrivate) {
    server.reset();
    storeFile = (fs::path(storeFile).parent_path() / "older.sqlite").string();
    {
        SQLite::Database db(storeFile, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec(
            "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT);"
            "CREATE TABLE members (id INTEGER PRIMARY KEY, login_name TEXT UNIQUE NOT NULL, password TEXT,"
            "  record TEXT NOT NULL);"
            "CREATE TABLE sessions (sid TEXT PRIMARY KEY, member_id INTEGER NOT NULL);"
            "CREATE TABLE certifications (id INTEGER PRIMARY KEY, member_id INTEGER, record TEXT NOT NULL);"
            "CREATE TABLE uploads (id INTEGER PRIMARY KEY, bytes BLOB NOT NULL);"
            "CREATE TABLE questions (id INTEGER PRIMARY KEY, member_id INTEGER, parent_id INTEGER, created TEXT,"
            "  record TEXT NOT NULL);"
            "INSERT INTO meta VALUES ('seeded', '1');"
            "INSERT INTO members VALUES (10086, '13800138000', NULL, '{\"ID\":\"10086\",\"sLoginName\":"
            "\"13800138000\",\"sName\":\"林晓雨\",\"sAvatar\":\"http://127.0.0.1:8680/upload/orig/up2.jpg\"}');"
            "INSERT INTO members VALUES (20031, '13912345678', 'typed-pass', '{\"ID\":\"20031\",\"sLoginName\":"
            "\"13912345678\",\"sName\":\"陈思远\"}');"
            "INSERT INTO questions VALUES (9001, 10086, 0, '2015-06-01 08:15:00', '{\"ID\":\"9001\",\"MemberID\":"
            "\"10086\",\"sDescription\":\"复试怎么准备？\",\"arrPic\":[{\"sThumb\":"
            "\"http://127.0.0.1:8680/upload/thumb/up1.jpg\",\"sOrigPic\":\"http://127.0.0.1:8680/upload/orig/"
            "up1.jpg\"}]}');"
            "INSERT INTO certifications VALUES (1, 10086, '{\"sName\":\"林晓雨\",\"sIDPic\":\"up3.jpg\","
            "\"sCertPic\":\"up4.jpg\"}');");
        SQLite::Statement upload(db, "INSERT INTO uploads (bytes) VALUES (?)");
        const std::string bytes = pictureBytes();
        for (int i = 0; i < 5; ++i, upload.reset()) {
            upload.bind(1, bytes.data(), static_cast<int>(bytes.size()));
            upload.exec();
        }
    }
    restart();
    auto served = [&](const std::string& path, const std::string& session) {
        auto reply = client->Get(path + (session.empty() ? "" : "?SID=" + session));
        return reply && reply->status == 200 && reply->body == pictureBytes();
    };
    const std::regex unguessable("/upload/(orig|thumb)/[0-9a-f]{32}\\.jpg");
    // Its member without a password opens with the fixtures' one only; a typed one was kept.
    EXPECT_EQ(refusal("member/login", {{"sMobile", "13800138000"}, {"sPass", "any"}}), "密码错误");
    const std::string me = login("13800138000"), other = login("13912345678", "typed-pass");

    // The question's picture (up1) and the avatar (up2) answer anyone at their old names; neither
    // the certification request's pictures (up3, up4), even to their member, nor one that nothing
    // names (up5).
    auto checkOldNames = [&] {
        for (const char* folder : {"/upload/orig/", "/upload/thumb/"})
            for (int i = 1; i <= 5; ++i) {
                const std::string old = folder + ("up" + std::to_string(i)) + ".jpg";
                EXPECT_EQ(served(old, ""), i <= 2) << old;
                if (i > 2) {
                    EXPECT_FALSE(served(old, me)) << old;
                }
            }
    };
    checkOldNames();
    // The records name the new names, which serve the same pictures to anyone.
    const Value question = ok("ask/askinfo", {{"AskID", "9001"}}, me)["arrPic"][0];
    const std::string addresses[] = {question["sThumb"], question["sOrigPic"], ok("member/profile", {}, me)["sAvatar"]};
    for (const auto& address : addresses) {
        const std::string path = address.substr(server->baseURL().size() - 1);
        EXPECT_TRUE(std::regex_match(path, unguessable)) << path;
        EXPECT_TRUE(served(path, "")) << path;
    }
    // The certification request's pictures are its member's alone.
    SQLite::Database db(storeFile);
    SQLite::Statement names(
        db, "SELECT json_extract(record, '$.sIDPic'), json_extract(record, '$.sCertPic') FROM certifications");
    ASSERT_TRUE(names.executeStep());
    for (const auto& name : {names.getColumn(0).getString(), names.getColumn(1).getString()}) {
        const std::string path = "/upload/orig/" + name;
        EXPECT_TRUE(std::regex_match(path, unguessable)) << path;
        EXPECT_TRUE(served(path, me)) << path;
        EXPECT_FALSE(served(path, other)) << path;
        EXPECT_FALSE(served(path, "")) << path;
    }

    // A store renamed before the old names were kept has them from its next opening on.
    restartWith([](SQLite::Database& store) {
        store.exec("UPDATE uploads SET old_name = NULL; DELETE FROM meta WHERE key = 'old upload names'");
    });
    checkOldNames();
}

TEST_F(StoreTest, EveryFixtureMemberOpensWithTheFixturesPasswordOnly) {
    std::vector<std::string> phones;
    {
        SQLite::Database db(storeFile);
        SQLite::Statement members(db, "SELECT login_name FROM members");
        while (members.executeStep()) phones.push_back(members.getColumn(0).getString());
    }
    ASSERT_FALSE(phones.empty());
    for (const auto& phone : phones) {
        SCOPED_TRACE(phone);
        clock += Store::kPasswordWindowSeconds;  // the address's checks start afresh
        for (const char* wrong : {"", "any", "demo123", "Demo1234"})
            EXPECT_EQ(refusal("member/login", {{"sMobile", phone}, {"sPass", wrong}}), "密码错误") << wrong;
        login(phone);
    }
}
}  // namespace
