// The API server with a store: each action that changes things is read back through the list that
// shows it, in the fixtures' shapes, and a server restarted on the same store file keeps it all;
// what the store keeps secret stays so (SMS codes, sessions, passwords, private pictures).
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>

#include "BuildPaths.h"
#include "tools/apiserver/ApiServer.h"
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

    Value call(const std::string& action, httplib::Params params, const std::string& session = "") {
        if (!session.empty()) params.emplace("SID", session);
        auto reply = client->Post("/" + action, params);
        if (!reply) return Value();
        return Value::parse(reply->body, nullptr, false);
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
        return reply["status"]["message"].is_string() ? reply["status"]["message"].get<std::string>() : "";
    }
    std::string login(const std::string& phone, const std::string& password = "any") {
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
    static std::string picture() {
        std::string bytes = pictureBytes();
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
    EXPECT_EQ(keysOf(ok("member/login", {{"sMobile", "13800138000"}, {"sPass", "x"}})),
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
    ok("member/editphone", {{"sMobile", "13700007777"}, {"sCode", codeFor("13700007777")}}, session);
    EXPECT_EQ(ok("myattention/attent", {{"AttentionMemberID", "20031"}}, session)["lFans"], "513");
    EXPECT_EQ(refusal("myattention/attent", {{"AttentionMemberID", id}}, session), "不能关注自己");

    restart();
    EXPECT_EQ(refusal("member/login", {{"sMobile", "13600001111"}, {"sPass", "demo1234"}}), "密码错误");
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
    EXPECT_EQ(ok("member/login", {{"sMobile", "13800138000"}, {"sPass", "x"}})["SeniorRequestStatusID"], "wait");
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
        bool registers;
    };
    auto send = [&](const std::string& phone) { ok("member/sendregsms", {{"sMobile", phone}}); };
    const Case cases[] = {
        {"the code sent",
         [&](const std::string& phone) {
             send(phone);
             return codeFor(phone);
         },
         true},
        {"none sent", [&](const std::string&) { return std::string("246810"); }, false},
        {"a wrong one",
         [&](const std::string& phone) {
             send(phone);
             return std::string(codeFor(phone) == "000000" ? "111111" : "000000");
         },
         false},
        {"another phone's",
         [&](const std::string& phone) {
             send(phone);
             send("13699990000");
             return codeFor("13699990000");
         },
         false},
        {"a phone change's",
         [&](const std::string& phone) {
             ok("member/sendeditphonesms", {{"sMobile", phone}}, login("13800138000"));
             return codeFor(phone);
         },
         false},
        {"expired",
         [&](const std::string& phone) {
             send(phone);
             clock += Store::kSmsCodeSeconds;
             return codeFor(phone);
         },
         false},
        {"after too many wrong guesses",
         [&](const std::string& phone) {
             send(phone);
             for (int i = 0; i < Store::kSmsCodeAttempts; ++i)
                 refusal("member/register", {{"sMobile", phone}, {"sPass", "pass-1"}, {"sCode", "x"}});
             return codeFor(phone);
         },
         false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string phone = "1360000000" + std::to_string(n++);
        Value reply = call("member/register", {{"sMobile", phone}, {"sPass", "pass-1"}, {"sCode", c.code(phone)}});
        EXPECT_EQ(reply["status"]["message"], c.registers ? "注册成功" : "验证码错误或已失效") << reply.dump();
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
    SQLite::Statement hashes(db, "SELECT password FROM members WHERE password IS NOT NULL");
    int count = 0;
    for (; hashes.executeStep(); ++count) EXPECT_EQ(hashes.getColumn(0).getString().rfind("pbkdf2-sha256$", 0), 0u);
    EXPECT_EQ(count, 2);
}

TEST_F(StoreTest, EachMemberHasAMessagingPasswordOfItsOwn) {
    const std::string shared = (*server->fixture("member/login"))["info"]["sNimbrelPass"];
    auto passwordOf = [&](const std::string& phone) {
        return ok("member/login", {{"sMobile", phone}, {"sPass", "any"}})["sNimbrelPass"].get<std::string>();
    };
    ok("member/sendregsms", {{"sMobile", "13500002222"}});
    const std::string registered = ok("member/register", {{"sMobile", "13500002222"},
                                                          {"sPass", "any"},
                                                          {"sCode", codeFor("13500002222")},
                                                          {"sStudentType", "examinee"}})["sNimbrelPass"];
    const std::string member = passwordOf("13800138000"), senior = passwordOf("13912345678");
    EXPECT_EQ(std::set<std::string>({shared, registered, member, senior}).size(), 4u);
    restart();
    EXPECT_EQ(passwordOf("13800138000"), member);
    EXPECT_EQ(passwordOf("13500002222"), registered);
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
    EXPECT_EQ(refusal("member/login", {{"sMobile", "13711112222"}, {"sPass", "any"}}), "该手机号尚未注册");
    ok("member/sendregsms", {{"sMobile", "13711112222"}});
}

TEST(StoreCodesTest, CodesWaitingAtOnceAreBoundedAndExpiredOnesMakeRoom) {
    int64_t now = 1'700'000'000;
    Store store(":memory:", {}, {[&] { return now; }, "", [](const std::string&, const std::string&) {}});
    auto send = [&](size_t phone) {
        auto reply =
            store.answer("member/sendregsms", apiserver::Params({{"sMobile", std::to_string(13000000000 + phone)}}));
        return reply ? (*reply)["status"]["code"].get<int>() : 0;
    };
    for (size_t i = 0; i < Store::kSmsCodesAtOnce; ++i) ASSERT_EQ(send(i), 1);
    EXPECT_EQ(send(Store::kSmsCodesAtOnce), -1);
    EXPECT_EQ(send(0), 1);  // a phone already waiting gets its new code
    now += Store::kSmsCodeSeconds;
    EXPECT_EQ(send(Store::kSmsCodesAtOnce), 1);
}

}  // namespace
