// The messaging login after the API-server login and the chat events of the root tab controller
// and the application delegate: the application logged in to the local messaging service, a second
// client in a child process.
#include <gtest/gtest.h>

#include <cstdlib>

#include "SdkClient.h"
#include "SdkServiceSupport.h"
#include "TestService.h"
#include "app/Chat/ChatListViewController.h"
#include "app/Common/DataModel.h"
#include "app/Common/Utility.h"
#include "app/Views/UIViewController+HUD.h"
#include "app/Contacts/ApplyViewController.h"
#include "app/Shell/LoginViewController.h"
#include "app/Shell/RegisterViewController.h"
#include "platform/xmpp/Stream.h"
#include "sdk/ChatManager/NBChatManager.h"
#include "sdk/ChatManager/NBPushManager.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Group/NBGroup.h"
#include "sdk/Model/NBMessage.h"
#include "sdk/Model/NBConversation.h"
#include "sdk/Model/NBMessageBodies.h"
#include "sdk/Utility/database/DXDBManager.h"
#include "tests/app/Class/NavController/ShellTestSupport.h"
#include "tests/tools/testservice/ServiceClient.h"

namespace {

using apiserver::Reply;
using platform::Value;
using testsupport::SdkClient;
namespace t = ui::testing;

// Each test gets the shell fixture over its own test service. SetUp registers a messaging user
// with the prefix "app" into `me`; when useTestService reports false it returns first, so `me`
// keeps its default.
class MessagingTest : public shelltest::ShellTest {
protected:
    void SetUp() override {
        shelltest::ShellTest::SetUp();
        if (!useTestService(service)) return;
        me = testservice::registerUser(service, "app");
    }
    void pointSdkAtService() override { testsupport::pointSdkAtService(service); }

    // The login reply of the API server for this test's messaging user.
    Reply loginReply(const std::function<void(Value& info)>& change) {
        // The fixture's stored member/login reply gets the registered name and password written
        // into its info, and only then is `change` applied. A case can therefore drop or alter the
        // messaging password after the defaults have been set.
        Value reply = *server.fixture("member/login");
        reply["info"]["sLoginName"] = me.name;
        reply["info"]["sNimbrelPass"] = me.password;
        change(reply["info"]);
        return Reply::raw(reply.dump(), "application/json");
    }
    // A stored session: the launch logs in again, then to the messaging service.
    void launchLoggedIn(
        const std::string& storedPassword, const std::function<void(Value&)>& change = [](Value&) {}) {
        // The reply is installed before launch because the launch's own re-login is what asks for
        // member/login.
        server.setReply("member/login", loginReply(change));
        auto& model = DataModel::getModel();
        // The non-empty key "old", together with the name and the given password, makes the launch
        // treat the model as a stored session and log in again.
        model.setSessionKey("old");
        model.setLoginName(Value(me.name));
        model.setPassWord(Value(storedPassword));
        launch();
    }
    static std::shared_ptr<NBChatManager> chat() { return NBChatManager::sharedInstance(); }
    // The messaging login's completion ran: logged in, automatic login switched on.
    bool sdkLoggedIn() {
        // Both conditions must hold within 30 seconds. Being logged in without automatic login
        // switched on does not count as the completion having run.
        return waitFor([] { return chat()->isLoggedIn() && chat()->isAutoLoginEnabled(); }, 30);
    }
    // Waits while the virtual clock moves on, for the SDK's own waits (the logoff's) to end.
    static bool waitAdvancing(const std::function<bool()>& condition) {
        // Between checks the virtual clock moves on one second, so SDK timers such as the logoff's
        // can expire while the test waits.
        return testsupport::advanceUntil(condition, [] { t::advance(1.0); });
    }
    static bool HUDShown() {
        // A missing HUD and a hidden one both count as not shown.
        auto hud = HUD(tab());
        return hud && hud->isShown();
    }
    std::unique_ptr<SdkClient> peerClient(testservice::User* user) {
        *user = testservice::registerUser(service, "peer");
        auto client = SdkClient::start(std::string(std::getenv("BREVANO_HOME")) + "/" + user->name);
        if (!client || !client->useService(service)["error"].is_null()) return nullptr;
        if (!client->request("login " + user->name + " " + user->password)["error"].is_null()) return nullptr;
        return client;
    }
    // Counts friend requests on the main queue. Registered after the app's own listeners, its turn
    // of an event comes after theirs: the chat manager posts one block per listener, so that one
    // listener's turn has run says nothing of whether the next one's has even been posted.
    struct BuddyRequestCounter : IChatManagerDelegate {
        // The count is only raised when this delegate's own turn of the event runs.
        void didReceiveBuddyRequest(const std::string&, const std::optional<std::string>&) override { ++count; }
        size_t count = 0;
    };
    std::shared_ptr<BuddyRequestCounter> countBuddyRequests() {
        auto counter = std::make_shared<BuddyRequestCounter>();
        chat()->addDelegate(counter, nullptr);
        return counter;
    }
    static std::vector<std::string> notificationBodies() {
        std::vector<std::string> bodies;
        // The bodies of every delivered local notification, in delivery order. Callers compare the
        // count before and after an event.
        for (const auto& n : ui::Application::shared().deliveredLocalNotifications()) bodies.push_back(n.alertBody);
        return bodies;
    }

    TestService service;
    testservice::User me;
};

// ---- The messaging password

struct PasswordCase {
    // The name serves twice: it becomes the test name's suffix, and the test compares it with
    // "Given" to pick which password is stored.
    const char* name;
    std::function<void(Value&)> change;
};

class MessagingPasswordTest : public MessagingTest, public ::testing::WithParamInterface<PasswordCase> {};

// In the Given case the stored password "api-only-password" cannot log the SDK in, so success
// proves the reply's password was used. Every other case stores the real password, so success
// proves the fallback to the stored one.
TEST_P(MessagingPasswordTest, TheReplysMessagingPasswordOrElseTheStoredOneLogsTheSdkIn) {
    // The stored password is the messaging one unless the reply gives a usable "sNimbrelPass".
    const bool fromReply = std::string(GetParam().name) == "Given";
    launchLoggedIn(fromReply ? "api-only-password" : me.password, GetParam().change);
    ASSERT_TRUE(sdkLoggedIn());
    // value_or(Value::object()) turns missing login info into "" rather than a throw, so the check
    // fails cleanly.
    EXPECT_EQ(chat()->loginInfo().value_or(Value::object()).value("username", ""), me.name);
    EXPECT_TRUE(chat()->isAutoLoginEnabled());
}

// gtest prints the case by its name instead of dumping the struct's bytes.
void PrintTo(const PasswordCase& c, std::ostream* os) { *os << c.name; }

// Given leaves the password that loginReply wrote, Missing erases the key, Empty sets "", and
// Number sets the non-string 12345. Each of the last three must fall back to the stored password.
INSTANTIATE_TEST_SUITE_P(Rule, MessagingPasswordTest,
                         ::testing::Values(PasswordCase{"Given", [](Value&) {}},
                                           PasswordCase{"Missing", [](Value& info) { info.erase("sNimbrelPass"); }},
                                           PasswordCase{"Empty", [](Value& info) { info["sNimbrelPass"] = ""; }},
                                           PasswordCase{"Number", [](Value& info) { info["sNimbrelPass"] = 12345; }}),
                         [](const ::testing::TestParamInfo<PasswordCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(MessagingTest, TheLoginScreenLogsTheSdkInWithTheReplysMessagingPassword) {
    server.setReply("member/login", loginReply([](Value&) {}));
    launch();
    tab().showLogin();
    // The virtual clock moves just over 0.3 s before the stack's top is read as the login screen.
    t::advance(0.31);
    auto screen = std::dynamic_pointer_cast<LoginViewController>(t::navStack().back());
    ASSERT_TRUE(screen);
    t::type(screen->textFieldUserName(), "13800138000");
    t::type(screen->textFieldPassword(), "api-password");
    ASSERT_TRUE(t::tap(screen->btLogin()));
    ASSERT_TRUE(sdkLoggedIn());
    EXPECT_EQ(chat()->loginInfo().value_or(Value::object()).value("username", ""), me.name);
    // The model keeps the typed API password, not the messaging password that the reply carried.
    EXPECT_EQ(Utility::convertToString(DataModel::getModel().passWord()), "api-password");
}

// The registration reply carries a messaging password that would fail, so a successful SDK login
// shows the password typed into the form was used.
TEST_F(MessagingTest, ARegistrationLogsTheSdkInWithTheTypedPassword) {
    // The reply's messaging password is not looked at after a registration.
    Value reply = *server.fixture("member/register");
    reply["info"]["sLoginName"] = me.name;
    reply["info"]["sNimbrelPass"] = "not-the-password";
    server.setReply("member/register", Reply::raw(reply.dump(), "application/json"));
    launch();
    tab().showLogin();
    t::advance(0.31);
    auto login = std::dynamic_pointer_cast<LoginViewController>(t::navStack().back());
    ASSERT_TRUE(login);
    ASSERT_TRUE(t::tap(login->btRegister()));
    t::advance(0.5);
    auto screen = std::dynamic_pointer_cast<RegisterViewController>(t::navStack().back());
    ASSERT_TRUE(screen);
    auto form = screen->basicInfoCellView();
    form->textFieldPhone()->setText("13600001111");
    form->textFieldCaptcha()->setText("1234");
    form->textFieldPassword()->setText(me.password);
    form->textFieldRepeatPassword()->setText(me.password);
    ASSERT_TRUE(t::tap(screen->otherInfoCellView()->imageViewExaminee()));
    ASSERT_TRUE(t::tap(screen->otherInfoCellView()->btRegister()));
    // A non-empty session key shows the registration reply has been handled.
    ASSERT_TRUE(waitFor([] { return DataModel::getModel().sessionKey().value_or("") != ""; }));
    // Right after registration the SDK is not logged in yet. Only after the virtual clock moves
    // 1.05 s does the messaging login succeed.
    EXPECT_FALSE(chat()->isLoggedIn());
    t::advance(1.05);
    ASSERT_TRUE(sdkLoggedIn());
    EXPECT_EQ(chat()->loginInfo().value_or(Value::object()).value("username", ""), me.name);
}

// The API login succeeds (the session key becomes the fixture's), while the messaging login with
// "wrong" fails with no alert. The HUD goes away and the session key is kept.
TEST_F(MessagingTest, AWrongMessagingPasswordIsSilent) {
    launchLoggedIn("wrong", [](Value& info) { info["sNimbrelPass"] = "wrong"; });
    ASSERT_TRUE(waitFor([] { return DataModel::getModel().sessionKey() == "5f2b7c9e1a4d4e8b9c3f6a2d7e1b0c48"; }));
    ASSERT_TRUE(waitFor([] { return !HUDShown(); }, 30));
    EXPECT_FALSE(chat()->isLoggedIn());
    EXPECT_TRUE(t::alerts().empty());
    EXPECT_EQ(DataModel::getModel().sessionKey(), "5f2b7c9e1a4d4e8b9c3f6a2d7e1b0c48");
}

// ---- Notifications of arriving messages

TEST_F(MessagingTest, NotificationBodiesAsOneTable) {
    launchLoggedIn(me.password);
    ASSERT_TRUE(sdkLoggedIn());
    testservice::User peer;
    auto client = peerClient(&peer);
    ASSERT_TRUE(client);
    // One of my groups, as the store holds it.
    auto group = NBGroup::groupWithId("g-known");
    group->internal()->setGroupSubject("考研群");
    ASSERT_TRUE(DXDBManager::sharedInstance().insertGroup(group));
    ASSERT_TRUE(chat()->loadAllMyGroupsFromDatabaseWithAppend2Chat(false));
    // The service's user record silences one group.
    NBPushManager::sharedInstance()->updateIgnoredGroupIds(
        Value{{std::string(NBPushNotificationOptions::kIgnoreKeyPrefix).append("g-ignored"), true}});

    // A group message as the session would hand it over (group rooms are not joined here).
    auto groupMessage = [&](const std::string& groupId, std::optional<std::string> text) {
        // The message is built now but only delivered when the returned closure runs. That closure
        // hands it straight to every chat-manager delegate, as the session would.
        NBMessage::Bodies bodies;
        // A missing text leaves the message with no body, which the "no body" row expects to
        // notify as "<peer>:".
        if (text) bodies.push_back(NBTextMessageBody::initWithChatObject(NBChatText::initWithText(*text)));
        auto message = NBMessage::initWithReceiver(groupId, bodies);
        message->setFrom(peer.name);
        message->setConversationChatter(groupId);
        message->setIsGroup(true);
        message->setGroupSenderName("小王");
        return [message] {
            chat()->delegates().invoke([message](IChatManagerDelegate& d) { d.didReceiveMessage(message); });
        };
    };
    // The closure is mutable because it writes "to" into its own copy of the message. It holds
    // `client` by reference, so the client must outlive the rows.
    auto peerSends = [&](Value message) {
        return [this, &client, message]() mutable {
            message["to"] = me.name;
            ASSERT_TRUE(client->request("send", message)["error"].is_null());
        };
    };
    // A row sets the display style and the application state, delivers one message, and names the
    // one notification body expected, or none. Examples: style 0 gives the generic "你有一条新消息";
    // Active gives none; a known group shows the sender's group name and the subject; an unknown
    // group falls back to the peer's name.
    struct Row {
        const char* what;
        int64_t style;
        bool background;
        std::function<void()> arrive;
        std::optional<std::string> body;  // none: no notification
    } rows[] = {
        {"text", 1, true, peerSends({{"text", "你好"}}), peer.name + ":你好"},
        {"picture", 1, true, peerSends({{"image", {8, 8}}}), peer.name + ":[图片]"},
        {"known group", 1, true, groupMessage("g-known", "开会"), "小王(考研群):开会"},
        {"unknown group", 1, true, groupMessage("g-other", "开会"), peer.name + ":开会"},
        {"ignored group", 1, true, groupMessage("g-ignored", "开会"), std::nullopt},
        {"ignored group in front", 1, false, groupMessage("g-ignored", "开会"), std::nullopt},
        {"no body", 1, true, groupMessage("g-other", std::nullopt), peer.name + ":"},
        {"file first", 1, true, peerSends({{"file", "notes"}}), peer.name + ":"},
        {"style 0", 0, true, peerSends({{"text", "在吗"}}), "你有一条新消息"},
        {"in front", 1, false, peerSends({{"text", "在吗"}}), std::nullopt},
    };
    auto& app = ui::Application::shared();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The options and the state are set before each arrival, so every row is judged under its
        // own style and state.
        NBPushManager::sharedInstance()->setPushNotificationOptionsWithDict(
            {{"notification_display_style", row.style}});
        app.setApplicationState(row.background ? ui::ApplicationState::Background : ui::ApplicationState::Active);
        const size_t before = notificationBodies().size();
        // A command message after each row marks when the row's message has been handled.
        const size_t hints = t::hints().size();
        row.arrive();
        ASSERT_TRUE(client->request("send", Value{{"to", me.name}, {"cmd", "mark"}})["error"].is_null());
        ASSERT_TRUE(waitFor([&] { return t::hints().size() > hints; }, 20));
        EXPECT_EQ(t::hints().back(), "收到一条命令消息");
        // Timed work gets 2.1 virtual seconds to run before the notifications are counted.
        t::advance(2.1);
        const auto bodies = notificationBodies();
        if (row.body) {
            // Each row that expects a body adds exactly one notification, with the action "打开" and
            // a sound.
            ASSERT_EQ(bodies.size(), before + 1);
            EXPECT_EQ(bodies.back(), *row.body);
            const auto& last = app.deliveredLocalNotifications().back();
            EXPECT_EQ(last.alertAction, "打开");
            EXPECT_FALSE(last.soundName.empty());
        } else {
            EXPECT_EQ(bodies.size(), before);
        }
    }
}

// ---- Friend requests, removals, forced sign-outs

TEST_F(MessagingTest, AFriendRequestBecomesAnApplicationAndInTheBackgroundANotification) {
    launchLoggedIn(me.password);
    ASSERT_TRUE(sdkLoggedIn());
    testservice::User peer;
    auto client = peerClient(&peer);
    ASSERT_TRUE(client);
    // Active, so the first request must produce no notification (checked below).
    ui::Application::shared().setApplicationState(ui::ApplicationState::Active);
    // The counter reaching 1 means the app's own listeners have already had their turn.
    auto requests = countBuddyRequests();
    ASSERT_EQ(client->request("addBuddy " + me.name + " 一起复习")["ok"], true);
    // The list is held by reference, so later reads see the entries added later.
    auto& list = ApplyViewController::shareController()->dataSource();
    // Every listener's turn of the request has run, the tab controller's included.
    ASSERT_TRUE(waitFor([&] { return requests->count == 1; }, 20));
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0].applicantUsername, peer.name);
    EXPECT_EQ(list[0].reason, "一起复习");
    // A friend request is stored with style 0; a group join application (below) uses 2.
    EXPECT_EQ(list[0].style, 0);
    EXPECT_EQ(list[0].receiverUsername, me.name);
    EXPECT_TRUE(notificationBodies().empty());
    // Stored for this user.
    EXPECT_EQ(InvitationManager::sharedInstance().applyEmtitiesWithloginUser(me.name).size(), 1u);

    // Another one in the background: its application on top, and a notification.
    testservice::User second;
    auto other = peerClient(&second);
    ASSERT_TRUE(other);
    // In the background the next request must also post a notification.
    ui::Application::shared().setApplicationState(ui::ApplicationState::Background);
    ASSERT_EQ(other->request("addBuddy " + me.name)["ok"], true);
    ASSERT_TRUE(waitFor([&] { return requests->count == 2; }, 20));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(notificationBodies(), std::vector<std::string>{second.name + " 请求添加你为好友"});
    // The newest application goes to index 0. A request sent without a reason gets the same text
    // as its notification body.
    EXPECT_EQ(list[0].applicantUsername, second.name);
    EXPECT_EQ(list[0].reason, second.name + " 请求添加你为好友");

    // Leaving the applications screen shows their count on the messages tab.
    platform::NotificationCenter::defaultCenter().post("setupUntreatedApplyCount");
    ASSERT_TRUE(tab().bubbleLab_Chat());
    EXPECT_EQ(tab().bubbleLab_Chat()->text(), "2");
}

TEST_F(MessagingTest, ARemovedFriendsConversationAndMessagesAreDeleted) {
    launchLoggedIn(me.password);
    ASSERT_TRUE(sdkLoggedIn());
    testservice::User peer;
    auto client = peerClient(&peer);
    ASSERT_TRUE(client);
    ASSERT_EQ(client->request("addBuddy " + me.name + " hi")["ok"], true);
    // The request has to arrive before it can be accepted.
    ASSERT_TRUE(waitFor([&] { return !ApplyViewController::shareController()->dataSource().empty(); }, 20));
    std::optional<NBError> error;
    ASSERT_TRUE(chat()->acceptBuddyRequest(peer.name, &error)) << (error ? error->description() : "");
    ASSERT_TRUE(client->request("send", Value{{"to", me.name}, {"text", "hello"}})["error"].is_null());
    // The conversation must hold the one message before the removal, so that the deletion can be
    // seen.
    ASSERT_TRUE(waitFor(
        [&] {
            return chat()
                       ->conversationForChatter(peer.name, false)
                       ->loadAllMessages()
                       .value_or(NBConversation::Messages{})
                       .size() == 1;
        },
        20));
    // Whether the chat list screen currently shows a conversation with the peer.
    auto listed = [&] {
        for (const auto& shown : tab().chatListVC()->dataSource())
            if (shown->chatter() == peer.name) return true;
        return false;
    };
    ASSERT_TRUE(waitFor(listed, 20));
    // An addition deletes nothing.
    chat()->delegates().invoke([](IChatManagerDelegate& d) { d.didUpdateBuddyList({}, {}, true); });
    t::runUntilIdle();
    ASSERT_EQ(
        chat()->conversationForChatter(peer.name, false)->loadAllMessages().value_or(NBConversation::Messages{}).size(),
        1u);

    ASSERT_EQ(client->request("removeBuddy " + me.name + " true")["ok"], true);
    // Whether the chat manager still holds a conversation with the peer.
    auto held = [&] {
        for (const auto& c : chat()->conversations())
            if (c->chatter() == peer.name) return true;
        return false;
    };
    // The conversation leaves the manager first, then the list screen. Asking for it again
    // afterwards yields no messages.
    ASSERT_TRUE(waitFor([&] { return !held(); }, 20));
    EXPECT_TRUE(waitFor([&] { return !listed(); }));
    auto again = chat()->conversationForChatter(peer.name, false);
    EXPECT_TRUE(again->loadAllMessages().value_or(NBConversation::Messages{}).empty());
}

TEST_F(MessagingTest, LoginElsewhereLogsOffAndTheAlertsButtonClearsTheProfile) {
    launchLoggedIn(me.password);
    ASSERT_TRUE(sdkLoggedIn());
    // The same resource as the application's session.
    const std::string resource = NBConfigManager::shareManager()->sdkConfig()->loginResource();
    ASSERT_FALSE(resource.empty());
    auto other = testservice::Client::login(service, me, resource);
    ASSERT_TRUE(other && other->loggedIn());
    // waitAdvancing is used because the forced logoff waits on the virtual clock before the alert
    // appears.
    ASSERT_TRUE(waitAdvancing([&] { return alertWithTag(CustomerUITab::kAlertOtherDevice) != nullptr; }));
    EXPECT_FALSE(chat()->isLoggedIn());
    EXPECT_EQ(alertWithTag(CustomerUITab::kAlertOtherDevice)->message(), "你的账号已在其他设备登录");
    // The profile stays until the button.
    EXPECT_EQ(DataModel::getModel().sessionKey(), "5f2b7c9e1a4d4e8b9c3f6a2d7e1b0c48");
    // Answering the alert's first button, then letting 0.5 s pass, is what clears the saved
    // profile.
    ASSERT_TRUE(t::answerAlert(0));
    t::advance(0.5);
    auto saved = DataModel::loadDataFromFile();
    ASSERT_TRUE(saved);
    // Only the session key is cleared; the login name and the phone from the fixture stay in the
    // saved file.
    EXPECT_EQ((*saved)["SID"], "");
    EXPECT_EQ((*saved)["sLoginName"], me.name);
    EXPECT_EQ((*saved)["sPhone"], "13800138000");
}

TEST_F(MessagingTest, AnAccountDeletedOnTheServiceLogsOffWithItsAlert) {
    launchLoggedIn(me.password);
    ASSERT_TRUE(sdkLoggedIn());
    // The account is deleted through the service's REST API with a bearer token fetched for `me`.
    const auto token = testservice::fetchToken(service, me);
    auto reply = testservice::rest(platform::net::Method::Delete, service.restBaseUrl + "/users/" + me.name, nullptr,
                                   testservice::bearer(token));
    ASSERT_EQ(reply.status, 200);
    ASSERT_TRUE(waitAdvancing([&] { return alertWithTag(CustomerUITab::kAlertRemovedFromServer) != nullptr; }));
    EXPECT_EQ(alertWithTag(CustomerUITab::kAlertRemovedFromServer)->message(), "你的账号已被服务器删除");
    ASSERT_TRUE(t::answerAlert(0));
    t::advance(0.5);
    // The button clears the session key but keeps the login name.
    EXPECT_EQ(DataModel::getModel().sessionKey().value_or(""), "");
    EXPECT_EQ(Utility::convertToString(DataModel::getModel().loginName()), me.name);
}

// ---- Group notices of the application delegate (their session side is not built yet)

TEST_F(MessagingTest, JoinRequestsAndGroupNoticesThroughTheDelegateList) {
    launchLoggedIn(me.password);
    ASSERT_TRUE(sdkLoggedIn());
    // Each event goes to every chat-manager delegate, and the main queue runs until idle, so the
    // app's handlers finish before the next check.
    auto send = [](std::function<void(IChatManagerDelegate&)> event) {
        chat()->delegates().invoke(std::move(event));
        t::runUntilIdle();
    };
    send([](IChatManagerDelegate& d) {
        d.didReceiveApplyToJoinGroupGroupnameApplyUsernameReasonError("g1", "考研群", "lee", "想加入", std::nullopt);
    });
    send([](IChatManagerDelegate& d) {
        d.didReceiveApplyToJoinGroupGroupnameApplyUsernameReasonError("g1", "考研群", "kim", "", std::nullopt);
    });
    send([](IChatManagerDelegate& d) {
        // An application with an empty group id is not stored, as the size check of 2 shows.
        d.didReceiveApplyToJoinGroupGroupnameApplyUsernameReasonError("", "考研群", "kim", "", std::nullopt);
    });
    auto& list = ApplyViewController::shareController()->dataSource();
    // The newer application is first: kim at 0, lee at 1. An empty reason leaves out the "："
    // suffix.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].reason, "kim 申请加入群组“考研群”");
    EXPECT_EQ(list[1].reason, "lee 申请加入群组“考研群”：想加入");
    EXPECT_EQ(list[0].style, 2);
    EXPECT_EQ(list[0].groupId, "g1");
    // A failed application of somebody else is an alert, nothing stored.
    send([](IChatManagerDelegate& d) {
        // An application carrying an error is not stored; it becomes the first alert below, with
        // the error's description in parentheses.
        d.didReceiveApplyToJoinGroupGroupnameApplyUsernameReasonError("g1", "考研群", "zoe", "",
                                                                      NBError(1004, "server timeout."));
    });
    EXPECT_EQ(list.size(), 2u);
    auto group = NBGroup::groupWithId("g2");
    // A group with no subject is named by its id, "g2", in the alert.
    send([group](IChatManagerDelegate& d) { d.didAcceptInvitationFromGroup(group, std::nullopt); });
    send([](IChatManagerDelegate& d) {
        d.didReceiveRejectApplyToJoinGroupFromGroupnameReasonError("owner", "考研群", "", std::nullopt);
    });
    // An accepted join application shows a hint, not an alert.
    send([](IChatManagerDelegate& d) { d.didReceiveAcceptApplyToJoinGroupGroupname("g3", "英语角"); });
    // The alerts appear in the order the events were sent.
    EXPECT_EQ(alertMessages(), (std::vector<std::string>{"发送申请失败：zoe 申请加入群组“考研群”（server timeout.）",
                                                         "已同意并加入群组“g2”", "加入群组“考研群”的申请被拒绝"}));
    EXPECT_EQ(t::hints().back(), "群组“英语角”同意了你的加入申请");
}

}  // namespace
