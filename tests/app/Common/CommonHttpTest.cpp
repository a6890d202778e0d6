// The transport's reply check and error records, and the life of requests: exactly one result per
// request on the main thread, none after cancel or once the screen is gone, five at a time, and
// retries after time-outs.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ApiClientTestSupport.h"
#include "app/Common/DaoUtils.h"

using apiserver::Reply;
using apitest::ApiClientTest;
using apitest::RecordingScreen;
using apitest::runMainFor;
using apitest::runMainUntil;

namespace {

// Every test here drives this one action, and failures must carry its type.
constexpr const char* kAction = "ask/asklist";
constexpr ApiAction kType = ApiAction::QuestionList;
// The content type given to raw replies.
constexpr const char* kJson = "application/json; charset=utf-8";

class CommonHttpTest : public ApiClientTest {
protected:
    // Empty speciality and pagination, lType "1"; a GET that always goes to kAction.
    void askList() { bll->questionorAnswer_getAskList("", "", "1"); }

    // Sends the action once, answered with `reply`, and returns its result.
    RecordingScreen::Result resultFor(Reply reply) {
        // Sets the reply, sends once and waits. If no result arrives, it returns an empty Result
        // (null response, default error), so the later checks fail rather than read past the end
        // of `results`.
        server.setReply(kAction, std::move(reply));
        size_t before = screen->results.size();
        askList();
        EXPECT_TRUE(waitForResults(before + 1));
        if (screen->results.size() <= before) return {};
        return screen->results.back();
    }
};

// A row of reply-check cases. errorNo is empty for a success; otherwise it and message are the
// expected error record.
struct ReplyCase {
    std::string name;
    std::string body;
    int httpStatus;
    std::optional<int64_t> errorNo;  // none: a success
    std::string message;
};

TEST_F(CommonHttpTest, RepliesBecomeAReplyRecordOrAnErrorRecord) {
    // The fallback text used when status.message is missing, null, empty or not a text.
    const std::string noMessage = "服务器异常,请稍后重试";
    // Rules traced by the rows. Code 1, as number, text or 1.0, is a success whatever the HTTP
    // status. A text code yields its leading digits ("2abc" gives 2); no digits, no code, or 0
    // give -1. -1005 becomes kTryLater. A body that does not parse, or is not an object with an
    // object status, gives "数据错误". An empty body or JSON null gives "数据异常或服务器不可用".
    const std::vector<ReplyCase> cases = {
        {"code 1", R"({"status":{"code":1,"message":"ok"},"timestamp":1433145600,"info":{"a":1}})", 200, {}, ""},
        {"code text 1", R"({"status":{"code":"1"},"info":{}})", 200, {}, ""},
        {"code 1.0", R"({"status":{"code":1.0},"info":{}})", 200, {}, ""},
        {"success whatever the HTTP status", R"({"status":{"code":1}})", 500, {}, ""},
        {"server code", R"({"status":{"code":-1004,"message":"session失效，请重新登录"}})", 200, -1004,
         "session失效，请重新登录"},
        {"code text with letters", R"({"status":{"code":"2abc","message":"m"}})", 200, 2, "m"},
        {"a limit's code", R"({"status":{"code":-1005,"message":"登录过于频繁，请15分钟后再试"}})", 200,
         KVError::kTryLater, "登录过于频繁，请15分钟后再试"},
        {"message missing", R"({"status":{"code":3}})", 200, 3, noMessage},
        {"message null", R"({"status":{"code":3,"message":null}})", 200, 3, noMessage},
        {"message empty", R"({"status":{"code":3,"message":""}})", 200, 3, noMessage},
        {"message not a text", R"({"status":{"code":3,"message":[1]}})", 200, 3, noMessage},
        {"no code", R"({"status":{"message":"参数错误"}})", 200, -1, "参数错误"},
        {"code null", R"({"status":{"code":null,"message":"参数错误"}})", 200, -1, "参数错误"},
        {"code is an object", R"({"status":{"code":{"v":1},"message":"x"}})", 200, -1, "x"},
        {"no status", R"({"info":{}})", 200, -1, noMessage},
        // A code of 0 is a failure all the same, and must read as one.
        {"code 0", R"({"status":{"code":0,"message":"操作失败"}})", 200, -1, "操作失败"},
        {"code text without digits", R"({"status":{"code":"abc"}})", 200, -1, noMessage},
        {"not JSON", "Internal error", 200, -1, "数据错误"},
        {"HTML error page", "<html><body><h1>502 Bad Gateway</h1></body></html>", 502, -1, "数据错误"},
        {"truncated JSON", R"({"status":{"code":1,"message":"获取成)", 200, -1, "数据错误"},
        {"invalid UTF-8", "{\"status\":{\"code\":1,\"message\":\"\xff\xfe\"}}", 200, -1, "数据错误"},
        {"empty body", "", 200, -1, "数据异常或服务器不可用"},
        {"JSON null", "null", 200, -1, "数据异常或服务器不可用"},
        {"a list", R"([{"status":{"code":1}}])", 200, -1, "数据错误"},
        {"status not an object", R"({"status":"ok"})", 200, -1, "数据错误"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reply::raw sends the body as given, with the content type and HTTP status of the row.
        auto result = resultFor(Reply::raw(c.body, kJson, c.httpStatus));
        EXPECT_TRUE(result.onMainThread);
        if (!c.errorNo) {
            ASSERT_TRUE(result.response);
            // The response holds the whole parsed body, status included, not only info.
            EXPECT_EQ(result.response->data(), platform::Value::parse(c.body));
            EXPECT_EQ(result.response->dataType(), kType);
            EXPECT_FALSE(result.error.foundError());
            EXPECT_EQ(result.error.dataType(), ApiAction{-1});
            continue;
        }
        EXPECT_FALSE(result.response);
        EXPECT_TRUE(result.error.foundError());
        EXPECT_EQ(result.error.no(), *c.errorNo);
        // tryLater is set only for the kTryLater code.
        EXPECT_EQ(result.error.tryLater(), *c.errorNo == KVError::kTryLater);
        EXPECT_EQ(result.error.message(), c.message);
        EXPECT_EQ(result.error.dataType(), kType);
        EXPECT_EQ(result.error.tag(), "");
    }
}

// A numeric timestamp is handed over as its decimal text.
TEST_F(CommonHttpTest, TimestampIsKeptAsText) {
    auto result = resultFor(Reply::raw(R"({"status":{"code":1},"timestamp":1433145600})", kJson));
    ASSERT_TRUE(result.response);
    EXPECT_EQ(result.response->timestamp(), "1433145600");
}

// A raw tab inside a JSON string becomes two spaces before parsing, so the reply still parses. An
// escaped \t decodes to a real tab.
TEST_F(CommonHttpTest, RawTabsBecomeTwoSpacesAndEscapedOnesStay) {
    auto result =
        resultFor(Reply::raw("{\"status\":{\"code\":1},\"info\":{\"raw\":\"a\tb\",\"escaped\":\"c\\td\"}}", kJson));
    ASSERT_TRUE(result.response);
    EXPECT_EQ(result.response->data()["info"]["raw"], "a  b");
    EXPECT_EQ(result.response->data()["info"]["escaped"], "c\td");
}

// Two failures and a success go out. Both failures hand over the same KVError object,
// bll->failureError(), refilled each time. The success hands over bll->kvError(). A screen keeping
// the pointer sees its content overwritten; RecordingScreen copies the content at delivery for
// that reason.
TEST_F(CommonHttpTest, ServerMessageOfAFailureComesThroughTheSameRefilledRecord) {
    server.setReply(kAction, Reply::status(-3, "问题不存在"));
    askList();
    // Only kAction's reply is changed, so askinfo still answers with its fixture.
    bll->questionorAnswer_getDetails("9001");  // its fixture: a success
    askList();
    ASSERT_TRUE(waitForResults(3));
    std::shared_ptr<KVError> firstFailure;
    for (const auto& result : screen->results) {
        if (result.response) {
            EXPECT_EQ(result.errorObject, bll->kvError());
            continue;
        }
        EXPECT_EQ(result.error.no(), -3);
        EXPECT_EQ(result.error.message(), "问题不存在");
        if (!firstFailure) firstFailure = result.errorObject;
        EXPECT_EQ(result.errorObject, firstFailure);
        EXPECT_EQ(result.errorObject, bll->failureError());
    }
}

TEST_F(CommonHttpTest, RefusedConnectionIsANetworkFailure) {
    // Nothing listens on this port, so the connection is refused. That becomes error 2, "网络好像有问题",
    // tagged with the action's type.
    CommonHttp::setServerBaseURL("http://127.0.0.1:" + std::to_string(apitest::closedPort()));
    bll->user_login("13800138000", "secret");
    ASSERT_TRUE(waitForResults(1));
    const auto& result = screen->results[0];
    EXPECT_FALSE(result.response);
    EXPECT_EQ(result.error.no(), 2);
    EXPECT_EQ(result.error.message(), "网络好像有问题");
    EXPECT_EQ(result.error.dataType(), ApiAction::Login);
    EXPECT_TRUE(result.onMainThread);
}

TEST_F(CommonHttpTest, EveryRequestGetsExactlyOneResultOnTheMainThread) {
    // Replies are delayed by 0.05 s so that requests overlap, and askinfo fails with -2. 6 lists,
    // 6 details and 1 province give 13 requests.
    server.setReply(kAction, Reply::fixture().after(0.05));
    server.setReply("ask/askinfo", Reply::status(-2, "已删除"));
    for (int i = 0; i < 6; ++i) {
        askList();
        bll->questionorAnswer_getDetails(std::to_string(i));
    }
    bll->searchSeniors_senior_getProvinceListInfo();
    ASSERT_TRUE(waitForResults(13));
    // Runs the main queue on after the 13th result to show that no extra result follows.
    runMainFor(0.3);
    ASSERT_EQ(screen->results.size(), 13u);
    std::map<ApiAction, int> byType;
    for (const auto& result : screen->results) {
        EXPECT_TRUE(result.onMainThread);
        ++byType[result.response ? result.response->dataType() : result.error.dataType()];
    }
    EXPECT_EQ(byType,
              (std::map<ApiAction, int>{
                  {ApiAction::ProvinceList, 1}, {ApiAction::QuestionList, 6}, {ApiAction::QuestionDetails, 6}}));
}

TEST_F(CommonHttpTest, AtMostFiveRequestsOfOneClientAreInFlight) {
    // held() keeps every reply back until release(), so the first five requests stay in flight.
    server.setReply(kAction, Reply::fixture().held());
    for (int i = 0; i < 12; ++i) askList();
    // Five reach the server; the sixth waits for one of them to finish.
    ASSERT_TRUE(server.waitForRequests(5, 60));
    // 0.15 s more shows the sixth is waiting, not merely slow.
    runMainFor(0.15);
    EXPECT_EQ(server.requests().size(), 5u);
    server.release(kAction);
    ASSERT_TRUE(waitForResults(12));
    // The peak shows the limit held throughout as finished requests made room for the waiting
    // ones.
    EXPECT_EQ(server.peakConcurrent(), 5);
    EXPECT_EQ(server.requests().size(), 12u);
}

TEST_F(CommonHttpTest, CancelEndsRunningAndWaitingRequestsWithoutResults) {
    server.setReply(kAction, Reply::fixture().held());
    for (int i = 0; i < 8; ++i) askList();
    ASSERT_TRUE(server.waitForRequests(5, 60));
    // Cancelled with five in flight and three waiting. The released replies must not reach the
    // screen.
    bll->cancel();
    server.release(kAction);
    runMainFor(0.8);
    EXPECT_TRUE(screen->results.empty());
    EXPECT_EQ(server.requests().size(), 5u);  // the waiting three never went out

    // The client serves again afterwards.
    server.resetReplies();
    askList();
    ASSERT_TRUE(waitForResults(1));
    runMainFor(0.2);
    EXPECT_EQ(screen->results.size(), 1u);
}

TEST_F(CommonHttpTest, NoResultReachesAScreenThatIsGone) {
    server.setReply(kAction, Reply::fixture().after(0.2));
    int delivered = 0;

    // The screen goes and its client with it.
    {
        // A screen that owns its client. Leaving the block destroys both while five requests are
        // in flight and two are waiting.
        struct Screen : RecordingScreen {
            CommonBll client;
        };
        auto owner = std::make_shared<Screen>();
        owner->client.setBllDelegate(owner);
        owner->onResult = [&](const auto&) { ++delivered; };
        for (int i = 0; i < 7; ++i) owner->client.questionorAnswer_getAskList("", "", "1");
        ASSERT_TRUE(server.waitForRequests(5, 60));
    }
    // The screen goes while something else still holds its client.
    askList();
    screen->onResult = [&](const auto&) { ++delivered; };
    screen.reset();
    runMainFor(0.8);
    EXPECT_EQ(delivered, 0);
}

TEST_F(CommonHttpTest, AScreenMayDropItsClientFromInsideAResult) {
    server.setReply(kAction, Reply::fixture().after(0.05));
    // The client is destroyed inside the first delivery. The other three requests must then
    // deliver nothing, and nothing may touch the freed client.
    screen->onResult = [&](const auto&) { bll.reset(); };
    for (int i = 0; i < 4; ++i) askList();
    ASSERT_TRUE(waitForResults(1));
    runMainFor(0.5);
    EXPECT_EQ(screen->results.size(), 1u);
    EXPECT_FALSE(bll);
}

TEST_F(CommonHttpTest, BadRepliesGiveErrorRecordsOrDefaults) {
    // A success whose payload has the wrong type in every field a screen reads.
    auto result = resultFor(Reply::raw(
        R"({"status":{"code":1},"info":{"PaginationID":[1],"ID":{"a":1},"sName":12,"lPrize":null,"bAnswered":"yes","arrAsk":"none"}})",
        kJson));
    ASSERT_TRUE(result.response);
    const auto& info = result.response->data()["info"];
    // Gives the field, or a null Value when absent, wrapped in the optional that DaoUtils takes.
    auto field = [&](const char* key) { return std::optional<platform::Value>(info.value(key, platform::Value())); };
    // Each DaoUtils reader returns its default when the type does not fit: an array, object or
    // number for a text, null for an int, "yes" for a bool.
    EXPECT_EQ(DaoUtils::stringValueFromObj(field("PaginationID"), ""), "");
    EXPECT_EQ(DaoUtils::stringValueFromObj(field("ID"), "-"), "-");
    EXPECT_EQ(DaoUtils::stringValueFromObj(field("sName"), ""), "");
    EXPECT_EQ(DaoUtils::intValueFromNumberObj(field("lPrize"), 7), 7);
    EXPECT_EQ(DaoUtils::boolValueFromNumberObj(field("bAnswered"), false), false);
    EXPECT_EQ(DaoUtils::intValueFromNumberObj(field("arrAsk"), 0), 0);

    // 50 MB bodies: not JSON, and a valid reply carrying a 50 MB text.
    const size_t size = 50u << 20;
    auto garbage = resultFor(Reply::raw(std::string(size, 'x'), kJson));
    EXPECT_EQ(garbage.error.no(), -1);
    EXPECT_EQ(garbage.error.message(), "数据错误");
    std::string big = R"({"status":{"code":1},"info":{"sContent":")" + std::string(size, 'y') + R"("}})";
    auto large = resultFor(Reply::raw(std::move(big), kJson));
    ASSERT_TRUE(large.response);
    EXPECT_EQ(large.response->data()["info"]["sContent"].get_ref<const std::string&>().size(), size);

    // Deep nesting, cut short.
    auto nested = resultFor(Reply::raw(std::string(200000, '['), kJson));
    EXPECT_EQ(nested.error.message(), "数据错误");
}

// On the real clock, so that a busy machine cannot stretch the reply past the time-out.
TEST_F(CommonHttpTest, AReplyWithinThirtySecondsIsNotRetried) {
    // The 0.5 s delay stays far below the 30 s time-out, so exactly one request goes out.
    server.setReply(kAction, Reply::fixture().after(0.5));
    askList();
    ASSERT_TRUE(waitForResults(1, 20));
    EXPECT_TRUE(screen->results[0].response);
    EXPECT_EQ(server.requests().size(), 1u);
}

// Time-outs run on the scaled clock: 30 s pass in 0.6 s.
class CommonHttpTimeoutTest : public CommonHttpTest {
protected:
    void SetUp() override {
        // The scaled clock is set before the client exists and restored only after it is gone, so
        // every time-out runs at 50 times speed.
        platform::Clock::useScaled(50);
        CommonHttpTest::SetUp();
    }
    void TearDown() override {
        CommonHttpTest::TearDown();
        platform::Clock::useReal();
    }
};

TEST_F(CommonHttpTimeoutTest, ATimedOutRequestIsSentThreeMoreTimesThenFails) {
    // silent() never answers. The first send and three retries each time out, 4 requests in all,
    // and then error 2 reaches the screen.
    server.setReply(kAction, Reply::silent());
    askList();
    ASSERT_TRUE(waitForResults(1, 20));
    EXPECT_EQ(server.requests().size(), 4u);
    const auto& result = screen->results[0];
    EXPECT_EQ(result.error.no(), 2);
    EXPECT_EQ(result.error.message(), "网络好像有问题");
    EXPECT_EQ(result.error.dataType(), kType);
}

}  // namespace
