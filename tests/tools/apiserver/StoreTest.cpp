// The API server with a store: each action that changes things is read back through the list that
// shows it, in the fixtures' shapes, and a server restarted on the same store file keeps it all.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "BuildPaths.h"
#include "tools/apiserver/ApiServer.h"

using apiserver::ApiServer;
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
        server->openStore(storeFile);
        ASSERT_TRUE(server->start());
        client = std::make_unique<httplib::Client>("127.0.0.1", server->port());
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
    Value registered =
        ok("member/register",
           {{"sMobile", "13600001111"}, {"sPass", "demo1234"}, {"sCode", "2468"}, {"sStudentType", "examinee"}});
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
    ok("member/editphone", {{"sMobile", "13700007777"}, {"sCode", "1357"}}, session);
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

    // A password reset opens the account with the new password.
    ok("member/forgotpass", {{"sMobile", "13700007777"}, {"sPass", "reset-pass"}, {"sCode", "1"}});
    login("13700007777", "reset-pass");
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
    const httplib::Params certification = {
        {"sName", "林晓雨"},       {"SexID", "female"},       {"dBirthday", "1994-03-02"}, {"UniversityID", "1001"},
        {"SpecialityID", "50103"}, {"dSenior", "2015-09-01"}, {"sIDPic", "up1.jpg"},       {"sCertPic", "up2.jpg"}};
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
                               "member/editpass", "attach/uploadpic"})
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

}  // namespace
