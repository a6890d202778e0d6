// The conversation list on the launched application: the member logged in to the local messaging
// service, peers in child processes; every row comes from real traffic unless a case needs a
// message that no peer can send.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include "BuildPaths.h"
#include "OwnTestService.h"
#include "SdkClient.h"
#include "SdkServiceSupport.h"
#include "TestService.h"
#include "app/Chat/ChatConventions.h"
#include "app/Chat/ChatListCell.h"
#include "app/Chat/ChatListViewController.h"
#include "app/Chat/ChatViewController.h"
#include "app/Chat/NBSearchDisplayController.h"
#include "app/Common/CommonHttp.h"
#include "app/Common/DataModel.h"
#include "app/Common/DbChatInfoMap.h"
#include "app/Contacts/NBSearchBar.h"
#include "app/QA/QuestionDetailViewController.h"
#include "app/Seniors/SeniorScreens.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/Utf16.h"
#include "platform/net/Reachability.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/RefreshHeader.h"
#include "platform/ui/scenario/Scenario.h"
#include "platform/xmpp/Stream.h"
#include "sdk/ChatManager/NBChatManager.h"
#include "sdk/Group/NBGroup.h"
#include "sdk/Group/NBGroupStyleSetting.h"
#include "sdk/Model/NBConversation.h"
#include "sdk/Model/NBMessage.h"
#include "sdk/Model/NBMessageBodies.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPChatdata.h"
#include "sdk/Utility/database/DXDBManager.h"
#include "tests/app/Class/NavController/ShellTestSupport.h"
#include "tests/tools/testservice/ServiceClient.h"

namespace {

using apiserver::Reply;
using platform::Value;
using testsupport::SdkClient;
namespace t = ui::testing;
namespace cc = chatconventions;

const std::string kChatListSmiley = "\U0001F603";

// A peer of the member: an account and its SDK in a child process.
struct ChatListPeer {
    testservice::User user;
    std::unique_ptr<TestService::AccountLock> lock;  // a fixed account's, outliving its client
    std::unique_ptr<SdkClient> client;
    // Sends a message to `to`; true when the service acknowledged it.
    bool send(const std::string& to, Value message) {
        message["to"] = to;
        auto reply = client->request("send", message);
        return !reply.is_null() && reply["error"].is_null();
    }
};

class ChatListScreenTest : public shelltest::ShellTest {
protected:
    void SetUp() override {
        shelltest::ShellTest::SetUp();
        if (!useTestService(service)) return;
        me = testservice::registerUser(service, "app");
    }
    void pointSdkAtService() override { testsupport::pointSdkAtService(service); }

    // The application launched with a stored session: it logs in again to the API server, then to
    // the messaging service as this test's member.
    void launchChatting() {
        storeChatSession(me.name, me.password);
        launch();
        ASSERT_TRUE(waitFor([] { return chat()->isLoggedIn() && chat()->isAutoLoginEnabled(); }, 30));
    }
    // A peer logged in on its own SDK; `name` fixes the account's name (made when missing).
    ChatListPeer peer(const std::string& prefix, const std::string& name = "") {
        ChatListPeer peer;
        if (name.empty()) {
            peer.user = testservice::registerUser(service, prefix);
        } else {
            peer.lock = service.lockAccount(name);
            peer.user = {name, "pw-" + name, service.appKey + "_" + name + "@" + service.chatDomain};
            testservice::rest(platform::net::Method::Post, service.restBaseUrl + "/users",
                              {{"username", name}, {"password", peer.user.password}});
        }
        peer.client = SdkClient::start(std::string(std::getenv("BREVANO_HOME")) + "/" + peer.user.name);
        EXPECT_TRUE(peer.client->useService(service)["error"].is_null());
        EXPECT_TRUE(peer.client->request("login " + peer.user.name + " " + peer.user.password)["error"].is_null());
        return peer;
    }
    static std::shared_ptr<NBChatManager> chat() { return NBChatManager::sharedInstance(); }
    static std::shared_ptr<ChatListViewController> list() { return tab().chatListVC(); }
    static void showList() {
        tab().setSelectedIndex(2);
        t::runUntilIdle();
    }
    // The row of the chatter as the list's table would draw it now; null when it has none.
    static std::shared_ptr<ChatListCell> cellOf(const std::string& chatter) {
        auto table = list()->tableView();
        const auto& rows = list()->dataSource();
        for (size_t i = 0; i < rows.size() && int64_t(i) < table->numberOfRows(0); ++i)
            if (rows[i]->chatter() == chatter)
                return std::dynamic_pointer_cast<ChatListCell>(list()->cellForRow(*table, {0, int64_t(i)}));
        return nullptr;
    }
    static int64_t rowOf(const std::string& chatter) {
        const auto& rows = list()->dataSource();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i]->chatter() == chatter) return int64_t(i);
        return -1;
    }
    // Waits until the chatter's row shows the line.
    bool waitForLine(const std::string& chatter, const std::string& line) {
        return waitFor(
            [&] {
                auto cell = cellOf(chatter);
                return cell && cell->detailLabel()->text() == line;
            },
            30);
    }
    // The SDK's conversations with their newest message's time, for a failure's message.
    static std::string conversationsSeen() {
        std::string seen = "conversations:";
        for (const auto& conversation : chat()->conversations()) {
            auto latest = conversation->latestMessage();
            seen += " " + conversation->chatter() + "@" + (latest ? std::to_string(latest->timestamp()) : "none");
        }
        return seen;
    }
    static int64_t latestBodyType(const std::string& chatter) {
        auto latest = chat()->conversationForChatter(chatter, false)->latestMessage();
        return latest && !latest->messageBodies().empty() ? int64_t(latest->messageBodies().back()->messageBodyType())
                                                          : -1;
    }
    static std::string defaultPicture(const ChatListCell& cell) {
        auto image = cell.headImageView()->defaultImage();
        return image ? image->name() : "";
    }
    // The id is percent-encoded into one path segment.
    static std::string avatarOf(const std::string& id) {
        return CommonHttp::serverBaseURL() + "avatar/" + platform::percentEncoded(id) + "/180x180.jpg";
    }
    // A message of the member's own, stored (not sent) in the chatter's conversation.
    static void storeOwnMessage(const std::string& chatter, NBMessage::Bodies bodies, bool isGroup = false) {
        auto message = NBMessage::initWithReceiver(chatter, bodies);
        message->setIsGroup(isGroup);
        ASSERT_TRUE(chat()->insertMessageToDB(message, true));
    }
    static NBMessage::Bodies text(const std::string& line) {
        return {NBTextMessageBody::initWithChatObject(NBChatText::initWithText(line))};
    }
    // Types the text into the emptied search bar; the chatters found, once the search queue and
    // the main queue have delivered them.
    static std::vector<std::string> searchFor(const std::string& text) {
        auto field = list()->searchBar()->searchField();
        const bool typed = t::type(field, std::string(platform::utf16Length(field->text()), '\b') + text);
        EXPECT_TRUE(typed);
        RealtimeSearchUtil::currentUtil().searchQueue()->sync([] {});
        t::runUntilIdle();
        std::vector<std::string> found;
        for (const auto& record : list()->searchController()->resultsSource())
            found.push_back(std::any_cast<std::shared_ptr<NBConversation>>(record)->chatter());
        return found;
    }

    TestService service;
    testservice::User me;
};

TEST_F(ChatListScreenTest, MemberAndMediaRowsShowNameAvatarLineTimeAndBadge) {
    launchChatting();
    showList();
    EXPECT_EQ(list()->navigationItem().title(), "会话");
    auto senior = peer("senior");
    ASSERT_TRUE(senior.send(me.name, {{"text", "明天见 [:D]"}, {"ext", {{"nickname", "陈思远"}, {"head_id", "101"}}}}));
    ASSERT_TRUE(waitForLine(senior.user.name, "明天见 " + kChatListSmiley));
    auto cell = cellOf(senior.user.name);
    EXPECT_EQ(cell->userNameLabel()->text(), "陈思远");
    EXPECT_EQ(cell->headImageView()->imageURL(), avatarOf("101"));
    EXPECT_EQ(defaultPicture(*cell), "common_defaultHeadPic");
    EXPECT_FALSE(cell->timeLabel()->text().empty());
    EXPECT_FALSE(cell->unreadLabel()->isHidden());
    EXPECT_EQ(cell->unreadLabel()->text(), "1");
    EXPECT_EQ(cell->memberId(), "101");
    EXPECT_EQ(cell->memberName(), "陈思远");
    EXPECT_EQ(cell->memberPhone(), senior.user.name);
    EXPECT_FALSE(cell->bIsSysQuestion());

    // Each kind of message as the last line; the newest message decides.
    auto media = peer("media");
    struct Kind {
        Value message;
        NBMessageBodyType type;
        std::string line;
    } kinds[] = {
        {{{"image", {40, 30}}}, NBMessageBodyTypeImage, platform::localizedString("message.image1")},
        {{{"video", 3}}, NBMessageBodyTypeVideo, platform::localizedString("message.vidio1")},
        {{{"location", {{"lat", 32.05}, {"lng", 118.78}, {"address", "南京"}}}},
         NBMessageBodyTypeLocation,
         platform::localizedString("message.location1")},
        {{{"voice", 2}}, NBMessageBodyTypeVoice, platform::localizedString("message.voice1")},
        {{{"file", "notes"}}, NBMessageBodyTypeFile, ""},
    };
    for (const auto& kind : kinds) {
        ASSERT_TRUE(media.send(me.name, kind.message)) << kind.message.dump();
        ASSERT_TRUE(waitFor([&] { return latestBodyType(media.user.name) == kind.type; }, 30)) << kind.message.dump();
        t::runUntilIdle();
        ASSERT_TRUE(cellOf(media.user.name));
        EXPECT_EQ(cellOf(media.user.name)->detailLabel()->text(), kind.line) << kind.message.dump();
    }
    EXPECT_EQ(cellOf(media.user.name)->unreadLabel()->text(), "5");
    // Newest first: the media peer wrote last.
    EXPECT_EQ(list()->dataSource().front()->chatter(), media.user.name);
    // Rows are 60 high, odd ones grey.
    auto table = list()->tableView();
    EXPECT_EQ(table->rectForRow({0, 1}).height(), 60);
    EXPECT_EQ(list()->cellForRow(*table, {0, 1})->backgroundColor(), ui::Color::rgb255(246, 246, 246));
    EXPECT_EQ(list()->cellForRow(*table, {0, 0})->backgroundColor(), ui::Color::whiteColor());
}

TEST_F(ChatListScreenTest, PersonaServiceAndServiceAccountRowsFollowTheConventions) {
    launchChatting();
    showList();
    const Value service = {
        {"msg_type", "system_message"}, {"nickname", "财富小助手"}, {"sMessageType", "wealth"}, {"ObjectID", "77"}};
    // The persona's message is also a service message: the persona wins.
    auto persona = peer("", cc::kPersonaAccount);
    ASSERT_TRUE(persona.send(me.name, {{"text", "欢迎"}, {"ext", service}}));
    auto helper = peer("helper");
    ASSERT_TRUE(helper.send(me.name, {{"text", "财富值 +5"}, {"ext", service}}));
    auto brevano = peer("brevano");
    ASSERT_TRUE(brevano.send(
        me.name, {{"text", "你好"}, {"ext", {{"head_id", cc::kServiceAvatarId}, {"nickname", "Brevano"}}}}));
    ASSERT_TRUE(waitForLine(brevano.user.name, "你好"));
    ASSERT_TRUE(waitForLine(helper.user.name, "财富值 +5"));
    ASSERT_TRUE(waitForLine(cc::kPersonaAccount, "欢迎"));

    auto row = cellOf(cc::kPersonaAccount);
    EXPECT_EQ(row->userNameLabel()->text(), "Varlie");
    EXPECT_EQ(defaultPicture(*row), "SysMessage_Service");
    EXPECT_EQ(row->headImageView()->imageURL(), std::nullopt);
    EXPECT_EQ(row->memberId(), "");
    EXPECT_EQ(row->memberPhone(), "");
    EXPECT_FALSE(row->bIsSysQuestion());

    row = cellOf(helper.user.name);
    EXPECT_EQ(row->userNameLabel()->text(), "财富小助手");
    EXPECT_EQ(defaultPicture(*row), "SysMessage_Wealth");
    EXPECT_EQ(row->headImageView()->imageURL(), std::nullopt);
    EXPECT_TRUE(row->bIsSysQuestion());
    EXPECT_EQ(row->memberId(), "77");
    // An unknown kind names no picture: the avatar view's own default shows.
    Value unknown = service;
    unknown["sMessageType"] = "bogus";
    ASSERT_TRUE(helper.send(me.name, {{"text", "?"}, {"ext", unknown}}));
    ASSERT_TRUE(waitForLine(helper.user.name, "?"));
    row = cellOf(helper.user.name);
    EXPECT_EQ(row->headImageView()->defaultImage()->name(), KVLazyImageView().defaultImage()->name());

    // The service account's avatar id: its icon in the list, the member avatar in the search.
    row = cellOf(brevano.user.name);
    EXPECT_EQ(row->userNameLabel()->text(), "Brevano");
    EXPECT_EQ(defaultPicture(*row), "SysMessage_Service");
    EXPECT_EQ(row->headImageView()->imageURL(), "");
    EXPECT_EQ(searchFor(brevano.user.name), std::vector<std::string>{brevano.user.name});
    auto results = list()->searchController()->searchResultsTableView();
    auto found = std::dynamic_pointer_cast<ChatListCell>(results->cellForRow({0, 0}));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->headImageView()->imageURL(), avatarOf(cc::kServiceAvatarId));
    EXPECT_EQ(defaultPicture(*found), "common_defaultHeadPic");
    EXPECT_EQ(results->rectForRow({0, 0}).height(), 60);
}

TEST_F(ChatListScreenTest, OwnMessagesTakeNameAndAvatarFromThePeerTableAndGroupsCacheTheirSubject) {
    launchChatting();
    showList();
    // The chat screen's record of a peer: the member's own table, (peer member id, chatter, name).
    const auto known = testservice::registerUser(service, "known");
    const auto stranger = testservice::registerUser(service, "stranger");
    {
        SQLite::Database db(DBOperate::dbPath(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("CREATE TABLE IF NOT EXISTS \"KvChat_10086\" (userId text, userPhone text, userName text)");
        SQLite::Statement insert(db, "INSERT INTO \"KvChat_10086\" VALUES (?, ?, ?)");
        insert.bind(1, "2002");
        insert.bind(2, known.name);
        insert.bind(3, "王同学");
        insert.exec();
    }
    for (const auto& to : {known.name, stranger.name}) {
        std::optional<NBError> error;
        chat()->sendMessage(NBMessage::initWithReceiver(to, text("在吗")), nullptr, &error);
        ASSERT_FALSE(error) << error->description();
    }
    ASSERT_TRUE(waitForLine(stranger.name, "在吗"));
    auto row = cellOf(known.name);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->userNameLabel()->text(), "王同学");
    EXPECT_EQ(row->headImageView()->imageURL(), avatarOf("2002"));
    EXPECT_EQ(row->memberId(), "2002");
    EXPECT_FALSE(row->timeLabel()->text().empty());
    EXPECT_TRUE(row->unreadLabel()->isHidden());
    row = cellOf(stranger.name);
    EXPECT_EQ(row->userNameLabel()->text(), stranger.name);
    EXPECT_EQ(row->headImageView()->imageURL(), avatarOf(stranger.name));

    // A group of the member's: its picture, and the subject cached once in the conversation.
    NBGroupStyleSetting style;
    style.setGroupStyle(3);
    std::optional<NBError> error;
    auto group = chat()->createGroupWithSubject("考研群", "一起加油", {}, "", style, &error);
    ASSERT_FALSE(error) << error->description();
    auto message = NBMessage::initWithReceiver(group->groupId(), text("大家好"));
    message->setIsGroup(true);
    chat()->sendMessage(message, nullptr, &error);
    ASSERT_FALSE(error) << error->description();
    ASSERT_TRUE(waitForLine(group->groupId(), "大家好"));
    row = cellOf(group->groupId());
    EXPECT_EQ(defaultPicture(*row), "groupPublicHeader");
    auto conversation = chat()->conversationForChatter(group->groupId(), true);
    auto ext = conversation->ext();
    ASSERT_TRUE(ext);
    EXPECT_EQ((*ext)[cc::kGroupSubjectKey], "考研群");
    EXPECT_EQ((*ext)[cc::kGroupIsPublicKey], true);
    // The name follows the display-name rule, not the cache.
    EXPECT_EQ(row->userNameLabel()->text(), group->groupId());
    // Its chat is titled by the subject.
    ASSERT_TRUE(t::selectRow(list()->tableView(), {0, rowOf(group->groupId())}));
    t::runUntilIdle();
    auto groupChat = std::dynamic_pointer_cast<ChatViewController>(t::navStack(list()->navigationController()).back());
    ASSERT_TRUE(groupChat);
    EXPECT_TRUE(groupChat->isChatGroup());
    EXPECT_EQ(groupChat->navigationItem().title(), "考研群");
    list()->navigationController()->popViewController(false);
    t::runUntilIdle();
    // Written once: a later build keeps what is there.
    conversation->setExt(Value{{cc::kGroupSubjectKey, "旧名"}, {cc::kGroupIsPublicKey, false}, {"mine", 1}});
    cellOf(group->groupId());
    EXPECT_EQ((*conversation->ext())[cc::kGroupSubjectKey], "旧名");

    // A group that is not among the member's groups keeps its extension as it is.
    storeOwnMessage("900000001", text("旧群"), true);
    list()->refreshDataSource();
    row = cellOf("900000001");
    ASSERT_TRUE(row);
    EXPECT_EQ(defaultPicture(*row), "groupPublicHeader");
    auto other = chat()->conversationForChatter("900000001", true)->ext();
    EXPECT_TRUE(!other || !other->contains(cc::kGroupSubjectKey));
}

TEST_F(ChatListScreenTest, BadExtensionsAndLongLinesFallBackToDefaults) {
    launchChatting();
    showList();
    auto bad = peer("bad");
    struct Case {
        Value ext;
        std::string name;
        std::optional<std::string> avatar;
        bool service;
    } cases[] = {
        {{{"nickname", 12}, {"head_id", 101}}, bad.user.name, avatarOf("101"), false},
        {{{"nickname", ""}, {"head_id", {{"id", 1}}}}, bad.user.name, std::nullopt, false},
        {{{"msg_type", 5}, {"nickname", "小王"}}, "小王", std::nullopt, false},
        {{{"msg_type", "system_message"}, {"nickname", 3}, {"sMessageType", 4}, {"ObjectID", 77}},
         "",
         std::nullopt,
         true},
    };
    // An extension that is no dictionary, as a peer of another make could write it: the message
    // comes without one.
    for (const Value& ext : {Value::array({1, 2}), Value("head_id")}) {
        const std::string line = "odd " + ext.dump();
        const Value payload = {
            {"from", bad.user.name}, {"to", me.name}, {"bodies", {{{"type", "txt"}, {"msg", line}}}}, {"ext", ext}};
        auto sent = bad.client->request("raw", {{"to", me.name}, {"payload", payload}});
        ASSERT_EQ(sent["sent"], true) << sent.dump();
        ASSERT_TRUE(waitForLine(bad.user.name, line)) << ext.dump();
        auto row = cellOf(bad.user.name);
        EXPECT_EQ(row->userNameLabel()->text(), bad.user.name) << ext.dump();
        EXPECT_EQ(row->headImageView()->imageURL(), std::nullopt) << ext.dump();
        EXPECT_FALSE(row->bIsSysQuestion()) << ext.dump();
    }
    int n = 0;
    for (const auto& c : cases) {
        const std::string line = "case " + std::to_string(++n);
        ASSERT_TRUE(bad.send(me.name, {{"text", line}, {"ext", c.ext}})) << c.ext.dump();
        ASSERT_TRUE(waitForLine(bad.user.name, line)) << c.ext.dump();
        auto row = cellOf(bad.user.name);
        EXPECT_EQ(row->userNameLabel()->text(), c.name) << c.ext.dump();
        EXPECT_EQ(row->headImageView()->imageURL(), c.avatar) << c.ext.dump();
        EXPECT_EQ(row->bIsSysQuestion(), c.service) << c.ext.dump();
        if (c.service) {
            EXPECT_EQ(row->memberId(), "") << c.ext.dump();
        }
    }
    const std::string longLine(10000, 'x');
    ASSERT_TRUE(bad.send(me.name, {{"text", longLine}}));
    ASSERT_TRUE(waitForLine(bad.user.name, longLine));
    // A command message as the latest shows an empty line.
    auto command = NBChatCommand::init();
    command->setCmd("refresh");
    storeOwnMessage(bad.user.name, {NBCommandMessageBody::initWithChatObject(command)});
    list()->refreshDataSource();
    EXPECT_EQ(cellOf(bad.user.name)->detailLabel()->text(), "");
}

TEST_F(ChatListScreenTest, NewestFirstEqualTimesByChatterHiddenWhileLoggedOut) {
    launchChatting();
    showList();
    const int64_t now = 1700000000000;
    for (const auto& [chatter, time] : std::vector<std::pair<std::string, int64_t>>{
             {"c-peer", now}, {"a-peer", now}, {"d-peer", now + 5}, {"b-peer", now}}) {
        auto message = NBMessage::initWithReceiver(chatter, text(chatter));
        message->setTimestamp(time);
        ASSERT_TRUE(chat()->insertMessageToDB(message, true));
    }
    list()->refreshDataSource();
    std::vector<std::string> order;
    for (const auto& conversation : list()->dataSource()) order.push_back(conversation->chatter());
    EXPECT_EQ(order, (std::vector<std::string>{"d-peer", "a-peer", "b-peer", "c-peer"}));
    EXPECT_EQ(list()->tableView()->numberOfRows(0), 4);
    EXPECT_EQ(searchFor("peer").size(), 4u);

    // Signed out: no rows, and the search finds nothing.
    DataModel::getModel().setSessionKey("");
    list()->refreshDataSource();
    EXPECT_EQ(list()->tableView()->numberOfRows(0), 0);
    EXPECT_EQ(list()->dataSource().size(), 4u);
    EXPECT_TRUE(searchFor("peer").empty());
    EXPECT_EQ(list()->searchController()->searchResultsTableView()->numberOfRows(0), 0);
}

TEST_F(ChatListScreenTest, EventsChangeTheRowsOnlyWhileOnScreenAndAPullReloads) {
    launchChatting();
    showList();
    auto first = peer("first");
    auto second = peer("second");
    ASSERT_TRUE(first.send(me.name, {{"text", "one"}}));
    ASSERT_TRUE(waitForLine(first.user.name, "one"));
    ASSERT_TRUE(second.send(me.name, {{"text", "two"}}));
    ASSERT_TRUE(waitForLine(second.user.name, "two"));
    // A new conversation's row may show its line before the reload that sorts it comes.
    ASSERT_TRUE(waitFor([&] { return rowOf(second.user.name) == 0; }, 30));

    // Off screen the list is not told: its order stays.
    tab().setSelectedIndex(0);
    t::runUntilIdle();
    ASSERT_TRUE(first.send(me.name, {{"text", "three"}}));
    ASSERT_TRUE(waitFor(
        [&] { return chat()->conversationForChatter(first.user.name, false)->unreadMessagesCount() == 2; }, 30));
    waitFor([] { return false; }, 0.5);
    EXPECT_EQ(rowOf(second.user.name), 0);
    // Back on screen it reloads, and listens again.
    showList();
    EXPECT_EQ(rowOf(first.user.name), 0);
    ASSERT_TRUE(second.send(me.name, {{"text", "four"}}));
    ASSERT_TRUE(waitFor([&] { return rowOf(second.user.name) == 0; }, 30));

    // A pull reloads at once and closes: a newer time given to a message in memory tells nobody.
    auto latest = chat()->conversationForChatter(first.user.name, false)->latestMessage();
    latest->setTimestamp(latest->timestamp() + 60000);
    t::runUntilIdle();
    EXPECT_EQ(rowOf(second.user.name), 0);
    auto table = list()->tableView();
    ASSERT_TRUE(t::pull(table, 100));
    t::runUntilIdle();
    EXPECT_EQ(rowOf(first.user.name), 0);
    EXPECT_FALSE(list()->refreshControl()->isRefreshing());
}

TEST_F(ChatListScreenTest, RowAndAvatarTapsOpenTheChatTheQuestionOrTheMembersPage) {
    launchChatting();
    showList();
    auto senior = peer("senior");
    ASSERT_TRUE(senior.send(me.name, {{"text", "hi"}, {"ext", {{"nickname", "陈思远"}, {"head_id", "101"}}}}));
    auto helper = peer("helper");
    ASSERT_TRUE(helper.send(
        me.name,
        {{"text", "采纳"},
         {"ext",
          {{"msg_type", "system_message"}, {"nickname", "小助手"}, {"sMessageType", "adopt"}, {"ObjectID", "77"}}}}));
    auto persona = peer("", cc::kPersonaAccount);
    ASSERT_TRUE(persona.send(me.name, {{"text", "欢迎"}, {"ext", {{"nickname", "助手"}}}}));
    storeOwnMessage(cc::kSystemQuestionChatter, text("问题"));
    ASSERT_TRUE(waitForLine(senior.user.name, "hi"));
    ASSERT_TRUE(waitForLine(helper.user.name, "采纳"));
    ASSERT_TRUE(waitForLine(cc::kPersonaAccount, "欢迎"));
    list()->refreshDataSource();
    auto table = list()->tableView();
    auto nav = list()->navigationController();

    // A row opens its chat with the row's fields.
    ASSERT_TRUE(t::selectRow(table, {0, rowOf(senior.user.name)}));
    t::runUntilIdle();
    auto opened = std::dynamic_pointer_cast<ChatViewController>(t::navStack(nav).back());
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->chatter(), senior.user.name);
    EXPECT_FALSE(opened->isChatGroup());
    EXPECT_EQ(opened->navigationItem().title(), "陈思远");
    EXPECT_TRUE(opened->hidesBottomBarWhenPushed());
    EXPECT_EQ(opened->memberId(), "101");
    EXPECT_EQ(opened->memberName(), "陈思远");
    EXPECT_EQ(opened->memberPhone(), senior.user.name);
    EXPECT_FALSE(opened->bIsSysQuestion());
    EXPECT_FALSE(table->indexPathForSelectedRow());
    nav->popViewController(false);
    t::runUntilIdle();

    ASSERT_TRUE(t::selectRow(table, {0, rowOf(helper.user.name)}));
    t::runUntilIdle();
    opened = std::dynamic_pointer_cast<ChatViewController>(t::navStack(nav).back());
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->memberId(), "77");
    EXPECT_EQ(opened->navigationItem().title(), "小助手");
    nav->popViewController(false);
    t::runUntilIdle();

    ASSERT_TRUE(t::selectRow(table, {0, rowOf(cc::kSystemQuestionChatter)}));
    t::runUntilIdle();
    opened = std::dynamic_pointer_cast<ChatViewController>(t::navStack(nav).back());
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->bIsSysQuestion());
    nav->popViewController(false);
    t::runUntilIdle();

    // The avatar: the member's page, the service message's question, nothing for the persona.
    auto avatar = [&](const std::string& chatter) {
        table->scrollToRow({0, rowOf(chatter)}, ui::TableViewScrollPosition::Top, false);
        t::runUntilIdle();
        auto cell = std::dynamic_pointer_cast<ChatListCell>(table->cellForRow({0, rowOf(chatter)}));
        return cell ? cell->headImageView() : nullptr;
    };
    ASSERT_TRUE(t::tap(avatar(senior.user.name)));
    t::runUntilIdle();
    auto page = std::dynamic_pointer_cast<SeniorPersonPageInfoViewController>(t::navStack(nav).back());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->memberId(), "101");
    EXPECT_EQ(page->memberName(), "陈思远");
    EXPECT_EQ(page->memberPhone(), senior.user.name);
    EXPECT_TRUE(page->hidesBottomBarWhenPushed());
    nav->popViewController(false);
    t::runUntilIdle();

    ASSERT_TRUE(t::tap(avatar(helper.user.name)));
    t::runUntilIdle();
    auto question = std::dynamic_pointer_cast<QuestionDetailViewController>(t::navStack(nav).back());
    ASSERT_TRUE(question);
    EXPECT_TRUE(question->bSystemMsgFlag());
    EXPECT_EQ(question->objectId(), "77");
    EXPECT_TRUE(question->hidesBottomBarWhenPushed());
    nav->popViewController(false);
    t::runUntilIdle();

    const size_t depth = t::navStack(nav).size();
    ASSERT_TRUE(t::tap(avatar(cc::kPersonaAccount)));
    t::runUntilIdle();
    EXPECT_EQ(t::navStack(nav).size(), depth);
    // A picture of another kind than 0 is not an avatar.
    auto memberAvatar = avatar(senior.user.name);
    memberAvatar->setNKvIamgeType(1);
    ASSERT_TRUE(t::tap(memberAvatar));
    t::runUntilIdle();
    EXPECT_EQ(t::navStack(nav).size(), depth);
    memberAvatar->setNKvIamgeType(0);

    // A search result opens the chat titled by its chatter, the tab bar kept.
    EXPECT_EQ(searchFor(senior.user.name), std::vector<std::string>{senior.user.name});
    ASSERT_TRUE(t::selectRow(list()->searchController()->searchResultsTableView(), {0, 0}));
    t::runUntilIdle();
    opened = std::dynamic_pointer_cast<ChatViewController>(t::navStack(nav).back());
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->navigationItem().title(), senior.user.name);
    EXPECT_FALSE(opened->hidesBottomBarWhenPushed());
    EXPECT_EQ(opened->memberId(), "");
    EXPECT_FALSE(list()->searchBar()->isEditing());
}

TEST_F(ChatListScreenTest, ASwipeDeletesTheConversationAtOnceEvenWhenTheStoreRefuses) {
    launchChatting();
    showList();
    // Registered after the list, its turn of an event comes after the list's.
    struct UnreadCounter : IChatManagerDelegate {
        void didUnreadMessagesCountChanged() override { ++count; }
        size_t count = 0;
    };
    auto unread = std::make_shared<UnreadCounter>();
    chat()->addDelegate(unread, nullptr);
    auto chatty = peer("chatty");
    ASSERT_TRUE(chatty.send(me.name, {{"text", "1"}}));
    ASSERT_TRUE(chatty.send(me.name, {{"text", "2"}}));
    auto quiet = peer("quiet");
    ASSERT_TRUE(quiet.send(me.name, {{"text", "3"}}));
    ASSERT_TRUE(waitForLine(chatty.user.name, "2"));
    ASSERT_TRUE(waitForLine(quiet.user.name, "3"));
    ASSERT_TRUE(waitFor([] { return tab().bubbleLab_Chat() && tab().bubbleLab_Chat()->text() == "3"; }, 10))
        << (tab().bubbleLab_Chat() ? tab().bubbleLab_Chat()->text() : "no badge");

    auto table = list()->tableView();
    // A reload under the finger ends a swipe: the list's own events of the three messages first.
    ASSERT_TRUE(waitFor([&] { return unread->count >= 3; }, 10));
    waitFor([] { return false; }, 0.5);
    ASSERT_TRUE(t::commitDelete(table, {0, rowOf(chatty.user.name)}));
    // Gone from the table at once, from the store with its messages, and from the badge.
    EXPECT_EQ(rowOf(chatty.user.name), -1);
    EXPECT_EQ(table->numberOfRows(0), 1);
    for (const auto& conversation : chat()->conversations()) EXPECT_NE(conversation->chatter(), chatty.user.name);
    EXPECT_EQ(DXDBManager::sharedInstance().allMessagesCountForChatter(chatty.user.name), 0u);
    ASSERT_TRUE(waitFor([] { return tab().bubbleLab_Chat()->text() == "1"; }, 10));

    // The store refuses the deletion: the row goes all the same.
    {
        SQLite::Database store(*DXDBManager::sharedInstance().dbPath(), SQLite::OPEN_READWRITE);
        store.exec("CREATE TRIGGER keep BEFORE DELETE ON Conversation BEGIN SELECT RAISE(ABORT, 'kept'); END");
    }
    ASSERT_FALSE(chat()->removeConversationByChatter(quiet.user.name, true, false));
    ASSERT_TRUE(t::commitDelete(table, {0, rowOf(quiet.user.name)}));
    EXPECT_EQ(rowOf(quiet.user.name), -1);
    EXPECT_EQ(table->numberOfRows(0), 0);
}

TEST_F(ChatListScreenTest, TheFirstLoadRemovesEmptyConversationsInOneQuietCall) {
    // Conversations without a message, left by an earlier run of the member's.
    launchChatting();
    for (const auto& chatter : {"empty-a", "empty-b"}) chat()->conversationForChatter(chatter, false);
    storeOwnMessage("kept", text("留着"));
    struct ConversationListCounter : IChatManagerDelegate {
        void didUpdateConversationList(const std::vector<std::shared_ptr<NBConversation>>&) override { ++count; }
        size_t count = 0;
    };
    auto counter = std::make_shared<ConversationListCounter>();
    chat()->addDelegate(counter, nullptr);
    t::runUntilIdle();
    counter->count = 0;
    showList();  // loads the list's view
    t::runUntilIdle();
    std::vector<std::string> left;
    for (const auto& conversation : chat()->conversations()) left.push_back(conversation->chatter());
    EXPECT_EQ(left, std::vector<std::string>{"kept"});
    EXPECT_EQ(counter->count, 0u);
    EXPECT_EQ(list()->dataSource().size(), 1u);
}

TEST_F(ChatListScreenTest, TheFirstLoadKeepsAConversationWhoseFirstMessageIsBeingStored) {
    launchChatting();
    // A peer's first message, received on the chat queue, which is then held: the conversation is
    // listed and the row committed, but the message has not reached the conversation yet.
    auto record = std::make_shared<XMPPChatdata>();
    record->setFromJid(service.appKey + "_newcomer@" + service.chatDomain);
    record->setToJid(me.jid);
    record->setChatId("first-of-newcomer");
    record->setRawMessage(
        Value{{"from", "newcomer"}, {"to", me.name}, {"bodies", Value::array({{{"type", "txt"}, {"msg", "在吗"}}})}}
            .dump());
    {
        std::promise<void> release;
        struct Releaser {
            std::promise<void>& promise;
            ~Releaser() { promise.set_value(); }
        } releaser{release};
        chat()->chatQueue()->async([record, held = release.get_future().share()] {
            chat()->xmppDidReceiveMessage(chat()->context().session(), record);
            held.wait();
        });
        ASSERT_TRUE(waitFor(
            [] { return DXDBManager::sharedInstance().fetchMessageForID("first-of-newcomer") != nullptr; }, 30));
        ASSERT_TRUE(chat()->conversationForChatter("newcomer"));
        showList();  // loads the list's view, which removes the empty conversations
    }
    EXPECT_TRUE(waitForLine("newcomer", "在吗")) << conversationsSeen();
    EXPECT_TRUE(DXDBManager::sharedInstance().fetchMessageForID("first-of-newcomer"));
}

TEST_F(ChatListScreenTest, TheHeaderShowsWhileTheServiceOrTheNetworkIsGoneOrTheChatLoginFailed) {
    // A service of this test's own: it is stopped under the list.
    testsupport::OwnTestService own("chat-list-");
    ASSERT_TRUE(own.started());
    service = own.service();
    me = testservice::registerUser(service, "app");
    auto reach = std::make_shared<platform::net::ManualReachabilitySource>();
    platform::net::Reachability::setSource(reach);
    launchChatting();
    showList();
    EXPECT_FALSE(list()->tableView()->tableHeaderView());
    // The service stopped: the session is lost and the header shows; restarted, the session comes
    // back on its next try and the header goes.
    ASSERT_TRUE(own.stop());
    ASSERT_TRUE(waitFor([] { return list()->tableView()->tableHeaderView() != nullptr; }, 30));
    EXPECT_EQ(list()->tableView()->tableHeaderView(), list()->networkStateView());
    ASSERT_TRUE(own.restart());
    ASSERT_TRUE(testsupport::advanceUntil([] { return list()->tableView()->tableHeaderView() == nullptr; },
                                          [] { t::advance(1); }, 0.5));
    EXPECT_TRUE(chat()->isConnected());
    // The connection state follows the network: gone, the header shows; back, it goes.
    reach->setState({platform::net::NotReachable, false});
    ASSERT_TRUE(waitFor([] { return list()->tableView()->tableHeaderView() != nullptr; }, 30));
    EXPECT_EQ(list()->tableView()->tableHeaderView(), list()->networkStateView());
    reach->setState({platform::net::ReachableViaWWAN, false});
    ASSERT_TRUE(waitFor([] { return list()->tableView()->tableHeaderView() == nullptr; }, 30));
    // What the tab controller says after a failed chat login.
    list()->isConnect(false);
    EXPECT_TRUE(list()->tableView()->tableHeaderView());
    list()->isConnect(true);
    EXPECT_FALSE(list()->tableView()->tableHeaderView());

    // The header's look.
    auto header = list()->networkStateView();
    EXPECT_EQ(header->frame(), (ui::Rect{0, 0, 320, 44}));
    EXPECT_EQ(header->backgroundColor(), ui::Color::rgba(1.0, 199 / 255.0, 199 / 255.0, 0.5));
    EXPECT_EQ(t::texts(header), std::vector<std::string>{platform::localizedString("network.disconnection")});
    auto mark = t::find<ui::ImageView>(header);
    ASSERT_EQ(mark.size(), 1u);
    EXPECT_EQ(mark[0]->frame(), (ui::Rect{10, 12, 20, 20}));
    EXPECT_EQ(mark[0]->image()->name(), "messageSendFail");
}

// The sections of scenarios/chat-list.txt, each starting at a "# ---- " line.
std::vector<std::string> chatListScenarioSections() {
    std::ifstream in(std::string(BREVANO_SOURCE_DIR) + "/scenarios/chat-list.txt");
    std::vector<std::string> sections;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("# ---- ", 0) == 0) sections.emplace_back();
        if (!sections.empty()) sections.back().append(line).append("\n");
    }
    return sections;
}

TEST_F(ChatListScreenTest, ScenarioTheMessagesTabWithEveryKindOfRowASearchAndTheHeader) {
    const auto sections = chatListScenarioSections();
    ASSERT_EQ(sections.size(), 5u) << "scenarios/chat-list.txt: its sections";
    auto reach = std::make_shared<platform::net::ManualReachabilitySource>();
    platform::net::Reachability::setSource(reach);
    // The member of the login reply, on the messaging service.
    const Value& info = (*server.fixture("member/login"))["info"];
    const std::string member = info["sLoginName"];
    testservice::rest(platform::net::Method::Post, service.restBaseUrl + "/users",
                      {{"username", member}, {"password", info["sNimbrelPass"]}});
    const auto shots = std::filesystem::path(BREVANO_BINARY_DIR) / "scenario-shots" / "chat-list";
    std::filesystem::remove_all(shots);
    std::filesystem::create_directories(shots);
    ui::scenario::ScenarioRunner runner(shots.string());
    auto run = [&](size_t i) {
        auto result = runner.run(sections[i]);
        EXPECT_TRUE(result.ok) << "section " << i << ": " << result.error;
        return result.ok;
    };

    launch(false);
    if (!run(0)) return;
    ASSERT_TRUE(waitFor([] { return chat()->isLoggedIn() && chat()->isAutoLoginEnabled(); }, 30));
    // The conversations, oldest first.
    NBGroupStyleSetting style;
    style.setGroupStyle(3);
    std::optional<NBError> error;
    auto group = chat()->createGroupWithSubject("考研互助群", "", {}, "", style, &error);
    ASSERT_FALSE(error) << error->description();
    auto greeting = NBMessage::initWithReceiver(group->groupId(), text("周末一起去图书馆 [(F)]"));
    greeting->setIsGroup(true);
    chat()->sendMessage(greeting, nullptr, &error);
    ASSERT_FALSE(error) << error->description();
    const Value service = {
        {"msg_type", "system_message"}, {"nickname", "财富小助手"}, {"sMessageType", "wealth"}, {"ObjectID", "77"}};
    auto helper = peer("service");
    ASSERT_TRUE(helper.send(member, {{"text", "你的回答被采纳，财富值 +5"}, {"ext", service}}));
    auto persona = peer("", cc::kPersonaAccount);
    ASSERT_TRUE(persona.send(member, {{"text", "欢迎来到 Brevano [:D]"}}));
    auto place = peer("place");
    ASSERT_TRUE(place.send(member, {{"location", {{"lat", 32.05}, {"lng", 118.78}, {"address", "南京大学"}}},
                                    {"ext", {{"nickname", "周同学"}, {"head_id", "103"}}}}));
    auto voice = peer("voice");
    ASSERT_TRUE(voice.send(member, {{"voice", 3}, {"ext", {{"nickname", "李学姐"}, {"head_id", "102"}}}}));
    auto picture = peer("picture");
    ASSERT_TRUE(picture.send(member, {{"image", {80, 60}}, {"ext", {{"nickname", "王学长"}, {"head_id", "104"}}}}));
    auto senior = peer("senior");
    ASSERT_TRUE(senior.send(
        member, {{"text", "明天下午答疑，不见不散 [:D]"}, {"ext", {{"nickname", "陈思远"}, {"head_id", "101"}}}}));
    // Off screen the list hears of new conversations only, before their first message is stored: it
    // sorts when it shows. Wait for the SDK's table, with the senior's message the newest.
    ASSERT_TRUE(waitFor(
        [&] {
            auto conversations = chat()->conversations();
            auto newest = chat()->conversationForChatter(senior.user.name, false)->latestMessage();
            if (conversations.size() != 7 || !newest) return false;
            for (const auto& conversation : conversations) {
                auto latest = conversation->latestMessage();
                if (!latest || latest->timestamp() > newest->timestamp()) return false;
            }
            return true;
        },
        30))
        << conversationsSeen();
    // The avatars load from the API server.
    t::advance(1);
    waitFor([] { return false; }, 1);

    if (!run(1)) return;
    EXPECT_EQ(list()->dataSource().size(), 7u);
    EXPECT_EQ(rowOf(senior.user.name), 0);
    EXPECT_EQ(cellOf(cc::kPersonaAccount)->userNameLabel()->text(), "Varlie");
    EXPECT_EQ(cellOf(helper.user.name)->userNameLabel()->text(), "财富小助手");
    if (!run(2)) return;
    // The search runs on a queue of its own, which the virtual clock does not wait for.
    RealtimeSearchUtil::currentUtil().searchQueue()->sync([] {});
    t::runUntilIdle();
    EXPECT_EQ(list()->searchController()->resultsSource().size(), 2u);  // the senior and the service
    if (!run(3)) return;
    reach->setState({platform::net::NotReachable, false});
    ASSERT_TRUE(waitFor([] { return list()->tableView()->tableHeaderView() != nullptr; }, 30));
    if (!run(4)) return;
}

}  // namespace
