// The push manager and the chat manager's push category against a scripted REST server that
// answers exactly what a test gives it (the refusals the local service never makes among them),
// with alice logged in to the scripted XMPP server: registering the token, binding and unbinding,
// the options and the silenced groups.
#include <gtest/gtest.h>

#include <deque>
#include <future>

#include "ChatPipelineSupport.h"
#include "sdk/ChatManager/NBPushManager.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Group/NBGroup.h"
#include "platform/foundation/UserDefaults.h"

using namespace pipelinetest;
using platform::dispatch::Queue;

namespace {

// Tests NBPushManager and the chat manager's push calls against PushRestServer, a loopback HTTP
// server. Its push endpoints replay the replies a test scripts for each method, answer a 200 user
// record when nothing is scripted, and record every request. PushTest builds on PipelineTest: it
// points the REST address at that server, registers one PushEvents recorder with both managers,
// and switches to real time after each login. A test typically scripts a reply, makes one call,
// and then checks the request body the server saw, the returned value or error, and the state the
// managers keep.
const platform::Bytes kToken = {0xab, 0x01, 0xff};
constexpr const char* kTokenText = "ab01ff";
// The fixed text that every failed ignore reports, whatever code it carries.
constexpr const char* kNotIgnoredText = "can't disable/enable push notification.";

// The REST calls of pushes: POST devices and PUT users/<name>, and the token. Each push call answers the next scripted
// reply of its call, else 200 with a user record; every request and its body are recorded.
class PushRestServer {
public:
    struct Reply {
        int status;
        // A null body sends no content at all.
        Value body;
    };
    struct Request {
        std::string method, path, authorization;
        Value body;
    };

    PushRestServer() {
        // Both push routes share this handler, and next() picks the scripted queue by the
        // request's method, so POST and PUT replies never mix.
        auto handler = [this](const httplib::Request& request, httplib::Response& response) {
            Reply reply = next(request);
            response.status = reply.status;
            if (!reply.body.is_null()) response.set_content(reply.body.dump(), "application/json");
        };
        server_.set_keep_alive_max_count(1);  // no idle connection holds up the server's stop
        server_.Post(R"(/org/app/devices)", handler);
        // Any user name after users/ matches, so binds, unbinds, options and ignores all land
        // here.
        server_.Put(R"(/org/app/users/.*)", handler);
        // A login after a logoff asks for a new token.
        server_.Post(R"(/org/app/token)", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(R"({"access_token":"fresh-token"})", "application/json");
        });
        // The server runs on thread_, and its port is taken from the helper. The destructor stops
        // the server before joining that thread, since the join would otherwise wait on a server
        // still listening.
        port_ = testsupport::serveOnLoopback(server_, thread_);
    }
    ~PushRestServer() {
        server_.stop();
        thread_.join();
    }

    int port() const { return port_; }
    // Replies for the next calls of "POST" or "PUT", in order.
    void script(const std::string& method, std::vector<Reply> replies) {
        std::lock_guard lock(mutex_);
        // Replies are appended, so scripts from several calls queue up in order.
        for (auto& reply : replies) script_[method].push_back(std::move(reply));
    }
    // An empty method selects every recorded request.
    std::vector<Request> requests(const std::string& method = "") {
        std::lock_guard lock(mutex_);
        std::vector<Request> found;
        for (const auto& r : requests_)
            if (method.empty() || r.method == method) found.push_back(r);
        return found;
    }
    bool waitForRequests(const std::string& method, size_t count) {
        // Polls through sessiontest::eventually, so it gives up after that helper's own bound.
        return sessiontest::eventually([&] { return requests(method).size() >= count; });
    }

private:
    Reply next(const httplib::Request& request) {
        std::lock_guard lock(mutex_);
        // Each request is logged, under the same lock, before its reply is picked, so a test sees
        // defaulted calls too.
        requests_.push_back({request.method, request.path, request.get_header_value("Authorization"),
                             Value::parse(request.body, nullptr, false)});
        auto& queued = script_[request.method];
        // With nothing scripted for the method, the reply is a 200 with one user record for alice.
        if (queued.empty()) return {200, {{"entities", Value::array({{{"username", "alice"}}})}}};
        Reply reply = queued.front();
        queued.pop_front();
        return reply;
    }

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::map<std::string, std::deque<Reply>> script_;
    std::vector<Request> requests_;
};

// A 400 whose error field carries the identifier, which is what the push manager tells refusals
// apart by.
PushRestServer::Reply refusal(const std::string& identifier) { return {400, {{"error", identifier}}}; }

PushRestServer::Reply userRecords(const std::vector<Value>& records) {
    // The records go under entities; several tests put a decoy first to show that only the last
    // one is read.
    return {200, {{"action", "put"}, {"entities", records}}};
}

// Records the push manager's and the chat manager's push events by name.
class PushEvents : public NBPushManagerDelegate, public NBChatManagerDelegate {
public:
    struct Entry {
        std::string name;
        Value value;
        std::optional<NBError> error;
    };
    void didReceiveRemoteNotification(const Value& payload) override { add({"notification", payload, std::nullopt}); }
    void didRegisterDeviceWithToken(const std::optional<platform::Bytes>& token,
                                    const std::optional<NBError>& error) override {
        // Each callback stores its name, a reduced value and the error: the token is stored as its
        // text, and options only as their display style.
        add({"registered", token ? Value(NBPushManager::tokenText(*token)) : Value(), error});
    }
    void didBindDeviceWithError(const std::optional<NBError>& error) override { add({"bound", {}, error}); }
    void didUpdatePushOptions(const std::shared_ptr<NBPushNotificationOptions>& options,
                              const std::optional<NBError>& error) override {
        add({"options", options ? Value(options->displayStyle()) : Value(), error});
    }
    void didIgnoreGroupPushNotification(const std::optional<std::vector<std::string>>& groupIds,
                                        const std::optional<NBError>& error) override {
        add({"ignored", groupIds ? Value(*groupIds) : Value(), error});
    }

    std::vector<Entry> named(const std::string& name) {
        std::lock_guard lock(mutex_);
        std::vector<Entry> found;
        for (const auto& e : entries_)
            if (e.name == name) found.push_back(e);
        return found;
    }
    std::optional<Entry> waitFor(const std::string& name, size_t count = 1) {
        if (!sessiontest::eventually([&] { return named(name).size() >= count; })) return std::nullopt;
        // Indexing with count - 1 needs a count of at least 1.
        return named(name)[count - 1];
    }

private:
    void add(Entry entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

class PushTest : public PipelineTest {
protected:
    void SetUp() override {
        PipelineTest::SetUp();
        // The certificate name is set before any bind, so the bind body carries it as
        // notifier_name.
        NBConfigManager::shareManager()->setApnsCertName("brevano-dev");
        // One recorder listens to both managers, each on its own serial queue.
        push->addDelegate(events, Queue::serial("test.push"));
        chat->addDelegate(events, Queue::serial("test.chatpush"));
    }

    // Adds the REST address to the pipeline's configuration, aimed at this fixture's server.
    Value configExtras() override { return {{"NIMBREL_API_ADDRESS", "127.0.0.1:" + std::to_string(rest.port())}}; }

    // Then on real time: a hundred times faster, the REST client's 60 s time-out is 0.6 s, which a busy
    // machine overruns, and the retry takes the next scripted reply.
    void login() {
        PipelineTest::login();
        platform::Clock::useReal();
    }

    std::optional<NBError> registerToken(const platform::Bytes& token) {
        std::optional<NBError> error;
        // The bool result goes to lastResult and the error is returned, so a test can check both.
        lastResult = push->registerDeviceToken(token, &error);
        return error;
    }
    static std::string savedToken() {
        return platform::UserDefaults::standardUserDefaults().stringForKey(NBPushManager::kDeviceTokenKey).value_or("");
    }

    // rest is declared before push and events, so it is built first and destroyed last of the
    // three.
    PushRestServer rest;
    std::shared_ptr<NBPushManager> push = NBPushManager::sharedInstance();
    std::shared_ptr<PushEvents> events = std::make_shared<PushEvents>();
    bool lastResult = false;
};

TEST_F(PushTest, ATokenIsRegisteredOnceAndOnlyARefusalOtherThanADuplicateFails) {
    // Before the first login there is no REST token: 1002, nothing sent, the token kept for a bind.
    EXPECT_EQ(registerToken(kToken), NBError(1002, "Not logged"));
    EXPECT_FALSE(lastResult);
    EXPECT_EQ(push->deviceToken(), kTokenText);
    EXPECT_FALSE(push->hasRegisteredDevice());
    login();

    // The service already knows the device: saved as registered.
    rest.script("POST", {refusal("duplicate_unique_property_exists")});
    EXPECT_EQ(registerToken(kToken), std::nullopt);
    EXPECT_TRUE(lastResult);
    EXPECT_EQ(savedToken(), kTokenText);
    // The same token again sends nothing.
    EXPECT_EQ(registerToken(kToken), std::nullopt);
    EXPECT_TRUE(lastResult);
    // Only one POST went out for both registrations; it carries the pipeline login's REST token
    // and the token text as both name and token.
    auto posts = rest.requests("POST");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].path, "/org/app/devices");
    EXPECT_EQ(posts[0].authorization, "Bearer stored-token");
    EXPECT_EQ(posts[0].body["model"], "ios");
    EXPECT_EQ(posts[0].body["name"], kTokenText);
    EXPECT_EQ(posts[0].body["token"], kTokenText);
    EXPECT_TRUE(posts[0].body["sdk_version"].is_string() && posts[0].body["os_version"].is_string());

    // Any other refusal: the client's code with a fixed text; the saved token stays.
    rest.script("POST", {refusal("illegal_argument")});
    // A new token refused with illegal_argument gets code 1040 with a fixed text, not the
    // service's identifier.
    EXPECT_EQ(registerToken({0x02}), NBError(1040, "unable to register device"));
    EXPECT_FALSE(lastResult);
    EXPECT_EQ(savedToken(), kTokenText);
    // The push service never granted a token in this run: no bind was tried.
    EXPECT_TRUE(rest.requests("PUT").empty());
}

TEST_F(PushTest, ATokenArrivingWhileLoggedInBindsAndEveryLoginAfterALogoffBindsAgain) {
    login();
    // notification_ignore_42 set to true in the last record is what silences group 42 below.
    rest.script("PUT", {userRecords({{{"nickname", "old"}},
                                     {{"nickname", "Lin"},
                                      {"notification_display_style", 1},
                                      {"notification_no_disturbing", true},
                                      {"notification_no_disturbing_start", 22},
                                      {"notification_no_disturbing_end", 7},
                                      {"notification_ignore_42", true}}})});
    // A token that arrives from the system while logged in is registered and then bound, with no
    // further call.
    push->applicationDidRegisterForRemoteNotificationsWithDeviceToken(platform::SystemApplication::shared(), kToken);
    auto registered = events->waitFor("registered");
    ASSERT_TRUE(registered);
    EXPECT_EQ(registered->value, kTokenText);
    EXPECT_FALSE(registered->error);
    // The bind follows the registered event, so the test waits for its PUT.
    ASSERT_TRUE(rest.waitForRequests("PUT", 1));
    auto bind = rest.requests("PUT")[0];
    EXPECT_EQ(bind.path, "/org/app/users/alice");
    // No nickname is set, so none is sent.
    EXPECT_EQ(bind.body, (Value{{"device_token", kTokenText}, {"notifier_name", "brevano-dev"}}));
    // The fetched flag is set once the reply has been applied, and the options are read only after
    // it.
    ASSERT_TRUE(sessiontest::eventually([&] { return push->hasFetchedPushConfigFromServer(); }));
    EXPECT_TRUE(push->isBindDevice());
    // The last user record of the reply gives the options and the silenced groups.
    auto options = push->pushNotificationOptions();
    EXPECT_EQ(options->nickname(), "Lin");
    EXPECT_EQ(options->displayStyle(), 1);
    // No-disturbing on, from 22 to 7, reads back as status 1, the window case.
    EXPECT_EQ(options->noDisturbStatus(), 1);
    EXPECT_EQ(chat->ignoredGroupIds(), std::vector<std::string>{"42"});
    // The silenced list is also stored for the account.
    EXPECT_EQ(DXDBManager::sharedInstance().fetchIgnoredGroupIdsForAccount("alice"), std::vector<std::string>{"42"});
    // The chat manager's group records ask the push manager.
    const auto& silenced = chat->context().ignoredGroupIds();
    EXPECT_FALSE(NBGroup::groupWithId("42", silenced)->isPushNotificationEnabled());
    EXPECT_TRUE(NBGroup::groupWithId("43", silenced)->isPushNotificationEnabled());

    // An unbind the service finds nothing to remove counts as done; the logoff clears everything.
    rest.script("PUT", {refusal("required_property_not_found")});
    std::optional<NBError> error;
    chat->logoffWithUnbindDeviceToken(true, &error);
    EXPECT_EQ(error, std::nullopt);
    // The unbind sends an empty device token and notifier name.
    EXPECT_EQ(rest.requests("PUT")[1].body, (Value{{"device_token", ""}, {"notifier_name", ""}}));
    EXPECT_FALSE(push->isBindDevice());
    EXPECT_FALSE(push->hasFetchedPushConfigFromServer());
    EXPECT_TRUE(push->ignoredGroupIds().empty());
    // Logoff replaces the options object with a fresh one whose display style is -1.
    EXPECT_NE(push->pushNotificationOptions(), options);
    EXPECT_EQ(push->pushNotificationOptions()->displayStyle(), -1);

    // The next login binds again, now with the nickname set while logged out.
    chat->setApnsNickname("Ann");
    login();
    ASSERT_TRUE(rest.waitForRequests("PUT", 3));
    EXPECT_EQ(rest.requests("PUT")[2].body,
              (Value{{"device_token", kTokenText}, {"notifier_name", "brevano-dev"}, {"nickname", "Ann"}}));
    // The token endpoint has its own handler and is not recorded, so this counts device
    // registrations only, still the one.
    EXPECT_EQ(rest.requests("POST").size(), 1u);
}

TEST_F(PushTest, ABindThatFailsLeavesTheDeviceUnboundSoThatALaterOneIsTried) {
    login();
    std::optional<NBError> error;
    // No token is registered yet, so the bind fails with 1006.
    EXPECT_FALSE(push->bindDeviceWithError(&error));
    EXPECT_EQ(error, NBError(1006, "can't get device token."));
    EXPECT_FALSE(push->isBindDevice());

    registerToken(kToken);
    NBConfigManager::shareManager()->setApnsCertName("");
    // An empty certificate name fails with the same code and a text of its own.
    EXPECT_FALSE(push->bindDeviceWithError(&error));
    EXPECT_EQ(error, NBError(1006, "APNS certificate name is empty"));
    EXPECT_FALSE(push->isBindDevice());

    NBConfigManager::shareManager()->setApnsCertName("brevano-dev");
    rest.script("PUT", {refusal("illegal_argument")});
    EXPECT_FALSE(push->bindDeviceWithError(&error));
    // A refused bind passes the service's identifier through as the text under 1040, unlike a
    // refused registration.
    EXPECT_EQ(error, NBError(1040, "illegal_argument"));
    EXPECT_FALSE(push->isBindDevice());
    EXPECT_FALSE(push->hasFetchedPushConfigFromServer());

    // With nothing scripted the server answers 200, and the same call now binds.
    EXPECT_TRUE(push->bindDeviceWithError(&error));
    EXPECT_EQ(error, std::nullopt);
    EXPECT_TRUE(push->isBindDevice());
}

TEST_F(PushTest, AFailingUnbindEndsTheLogoffAndTheSessionStays) {
    login();
    // unauthorized_device is not a refusal the unbind treats as done.
    rest.script("PUT", {refusal("unauthorized_device")});
    std::optional<NBError> error;
    // The logoff stops at the failed unbind: the error has code 1040 and a fixed text, info is
    // still returned, and alice stays logged in.
    auto info = chat->logoffWithUnbindDeviceToken(true, &error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "解除device token失败");
    EXPECT_EQ(error->errorCode(), 1040);
    EXPECT_TRUE(info);
    EXPECT_TRUE(chat->isLoggedIn());
    EXPECT_EQ(session->loginState(), XMPPLoginStateLoggedIn);
}

TEST_F(PushTest, OptionsGoOutAsSetAndComeBackFromTheLastUserRecord) {
    struct Case {
        const char* name;
        std::function<void(NBPushNotificationOptions&)> set;
        Value sent;
        Value record;
        int64_t style, status;
        uint64_t startH, endH;
    };
    // kNoHour marks an hour the held record does not have.
    constexpr uint64_t kNoHour = NBPushNotificationOptions::kNoHour;
    // Each case sets some fields on fresh options, scripts a reply whose last record is `record`,
    // and expects `sent` as the exact PUT body. The held record's style, status and hours must
    // then match `record`: fields missing from it read as style 0, status 2 and no hours, as in
    // the first and third cases.
    const std::vector<Case> cases = {
        {"a new record sends only its nickname",
         [](auto& o) { o.setNickname("Lin"); },
         {{"nickname", "Lin"}},
         {{"nickname", "Lin"}},
         0,
         2,
         kNoHour,
         kNoHour},
        {"all day",
         [](auto& o) { o.setNoDisturbStatus(0); },
         {{"notification_no_disturbing", true},
          {"notification_no_disturbing_start", 0},
          {"notification_no_disturbing_end", 24}},
         {{"notification_no_disturbing", true},
          {"notification_no_disturbing_start", 0},
          {"notification_no_disturbing_end", 24},
          {"notification_display_style", 1}},
         1,
         0,
         0,
         24},
        {"off sends no hours",
         [](auto& o) {
             // Status 2 is off, so the start hour set with it is not sent, while the display style
             // is.
             o.setNoDisturbStatus(2);
             o.setNoDisturbingStartH(22);
             o.setDisplayStyle(0);
         },
         {{"notification_no_disturbing", false}, {"notification_display_style", 0}},
         {{"notification_no_disturbing", false}},
         0,
         2,
         kNoHour,
         kNoHour},
        {"22 to 7 is a window",
         [](auto& o) {
             o.setNoDisturbStatus(1);
             o.setNoDisturbingStartH(22);
             o.setNoDisturbingEndH(7);
         },
         {{"notification_no_disturbing", true},
          {"notification_no_disturbing_start", 22},
          {"notification_no_disturbing_end", 7}},
         {{"notification_no_disturbing", true},
          {"notification_no_disturbing_start", 22},
          {"notification_no_disturbing_end", 7}},
         0,
         1,
         22,
         7},
    };
    // Neither a REST token nor an account: refused before any request, the held record answered.
    std::optional<NBError> error;
    EXPECT_EQ(chat->updatePushOptions(std::make_shared<NBPushNotificationOptions>(), &error),
              chat->pushNotificationOptions());
    EXPECT_EQ(error, NBError(1002, "没有登录，没有权限设置"));
    EXPECT_TRUE(rest.requests().empty());
    login();
    for (const auto& c : cases) {
        auto options = std::make_shared<NBPushNotificationOptions>();
        c.set(*options);
        // The first record is a decoy; only c.record should shape the held options.
        rest.script("PUT", {userRecords({{{"nickname", "earlier"}}, c.record})});
        auto held = chat->updatePushOptions(options, &error);
        ASSERT_TRUE(held) << c.name;
        EXPECT_EQ(error, std::nullopt) << c.name;
        // The returned record is the one the chat manager now holds.
        EXPECT_EQ(held, chat->pushNotificationOptions()) << c.name;
        EXPECT_EQ(rest.requests("PUT").back().body, c.sent) << c.name;
        EXPECT_EQ(held->displayStyle(), c.style) << c.name;
        EXPECT_EQ(held->noDisturbStatus(), c.status) << c.name;
        EXPECT_EQ(held->noDisturbingStartH(), c.startH) << c.name;
        EXPECT_EQ(held->noDisturbingEndH(), c.endH) << c.name;
    }

    // Failures: no record, and a refusal that leaves the held record as it was.
    const size_t sent = rest.requests("PUT").size();
    // Null options fail with 1031 and answer with the held record.
    EXPECT_EQ(chat->updatePushOptions(nullptr, &error), chat->pushNotificationOptions());
    EXPECT_EQ(error, NBError(1031, "Invalid apns options"));
    rest.script("PUT", {refusal("illegal_argument")});
    // A refused update returns null, and the held record keeps status 1 from the last case.
    EXPECT_EQ(chat->updatePushOptions(std::make_shared<NBPushNotificationOptions>(), &error), nullptr);
    EXPECT_EQ(error, NBError(1040, "illegal_argument"));
    EXPECT_EQ(chat->pushNotificationOptions()->noDisturbStatus(), 1);
    EXPECT_EQ(rest.requests("PUT").size(), sent + 1);
}

TEST_F(PushTest, IgnoringAGroupTakesTheListOfTheReplyAndItsFailuresHaveOneText) {
    struct Case {
        const char* name;
        bool ignore;
        PushRestServer::Reply reply;
        std::optional<std::vector<std::string>> list;
        int64_t code;
    };
    // A true key with an upper-case prefix also counts, and a false one is left out. A reply
    // without a usable user record gives no list and the fixed text with code 0, and a refusal
    // gives the same text with 1040.
    const std::vector<Case> cases = {
        {"a capitalised prefix", true,
         userRecords({{{"NOTIFICATION_IGNORE_42", true}, {"notification_ignore_7", false}}}),
         std::vector<std::string>{"42"}, 0},
        {"the last group un-ignored", false, userRecords({{{"username", "alice"}}}), std::vector<std::string>{}, 0},
        {"an empty reply", true, {200, Value::object()}, std::nullopt, 0},
        {"no user record", true, {200, {{"entities", Value::array()}}}, std::nullopt, 0},
        {"a user record of the wrong type", true, {200, {{"entities", Value::array({5})}}}, std::nullopt, 0},
        {"entities of the wrong type", true, {200, {{"entities", "x"}}}, std::nullopt, 0},
        {"a refusal", true, refusal("illegal_argument"), std::nullopt, 1040},
    };
    // Neither a REST token nor an account: refused before any request, the held record answered.
    std::optional<NBError> error;
    EXPECT_EQ(chat->updatePushOptions(std::make_shared<NBPushNotificationOptions>(), &error),
              chat->pushNotificationOptions());
    EXPECT_EQ(error, NBError(1002, "没有登录，没有权限设置"));
    EXPECT_TRUE(rest.requests().empty());
    login();
    for (const auto& c : cases) {
        rest.script("PUT", {c.reply});
        // A fresh error for each case, so one case's error cannot carry over into the next check.
        std::optional<NBError> error;
        auto list = chat->ignoreGroupPushNotification("42", c.ignore, &error);
        // Whatever the reply, each call sends only the one key for the group, with the wanted
        // value.
        EXPECT_EQ(rest.requests("PUT").back().body, (Value{{"notification_ignore_42", c.ignore}})) << c.name;
        EXPECT_EQ(list, c.list) << c.name;
        if (c.list) {
            EXPECT_EQ(error, std::nullopt) << c.name;
            // A list that came back also becomes the chat manager's silenced list.
            EXPECT_EQ(chat->ignoredGroupIds(), *c.list) << c.name;
        } else {
            EXPECT_EQ(error, NBError(c.code, kNotIgnoredText)) << c.name;
        }
    }
    // The successful ignores leave the push configuration marked as fetched.
    EXPECT_TRUE(push->hasFetchedPushConfigFromServer());
    // The empty list reached the store, so the next login does not silence the group again.
    EXPECT_EQ(DXDBManager::sharedInstance().fetchIgnoredGroupIdsForAccount("alice"), std::nullopt);
}

TEST_F(PushTest, TheCallFormsAnswerThroughTheirEventOrTheirBlock) {
    login();
    rest.script("PUT", {userRecords({{{"notification_ignore_9", true}}})});
    // Without a block, the answer comes as the ignored event, carrying the reply's list.
    chat->asyncIgnoreGroupPushNotification("9", true);
    auto ignored = events->waitFor("ignored");
    ASSERT_TRUE(ignored);
    EXPECT_EQ(ignored->value, Value::array({"9"}));

    rest.script("PUT", {refusal("illegal_argument")});
    std::promise<std::optional<NBError>> answered;
    // With a block, the answer goes to it on the given queue; the block passes the error on only
    // when no list came.
    chat->asyncIgnoreGroupPushNotification(
        "9", false, [&](const auto& list, const auto& error) { answered.set_value(list ? std::nullopt : error); },
        Queue::serial("test.block"));
    EXPECT_EQ(answered.get_future().get(), NBError(1040, kNotIgnoredText));

    rest.script("PUT", {userRecords({{{"notification_display_style", 1}}})});
    // Without a completion, the update answers through the options event, which carries the
    // display style.
    chat->asyncUpdatePushOptions(std::make_shared<NBPushNotificationOptions>());
    auto updated = events->waitFor("options");
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->value, 1);

    // The completion form has run its update when it returns.
    rest.script("PUT", {userRecords({{{"notification_display_style", 0}}})});
    chat->asyncUpdatePushOptions(std::make_shared<NBPushNotificationOptions>(), nullptr, nullptr);
    EXPECT_EQ(chat->pushNotificationOptions()->displayStyle(), 0);
    // Neither of the block forms raised a delegate event: each event was seen once, from the first
    // calls.
    EXPECT_EQ(events->named("ignored").size(), 1u);
    EXPECT_EQ(events->named("options").size(), 1u);
}

TEST_F(PushTest, ANicknameSetWhileLoggedInChangesOnlyOnceTheServiceTookIt) {
    login();
    rest.script("PUT", {refusal("illegal_argument")});
    // The nickname goes out alone, and the service refuses it.
    chat->setApnsNickname("Lin");
    ASSERT_TRUE(rest.waitForRequests("PUT", 1));
    EXPECT_EQ(rest.requests("PUT")[0].body, (Value{{"nickname", "Lin"}}));
    chat->chatQueue()->sync([] {});  // where the answer is taken
    // After the refusal the nickname is still unset.
    EXPECT_EQ(chat->apnsNickname(), std::nullopt);

    // The second try gets the default 200, and the nickname takes effect only after that answer,
    // so it is polled.
    chat->setApnsNickname("Lin");
    EXPECT_TRUE(sessiontest::eventually([&] { return chat->apnsNickname() == "Lin"; }));
}

}  // namespace
