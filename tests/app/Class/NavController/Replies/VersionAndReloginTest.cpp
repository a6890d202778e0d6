// The root tab controller's replies: the version check and its update offer, and the silent
// re-login at launch, against the local API server.
#include <gtest/gtest.h>

#include "app/Common/CommonData.h"
#include "app/Common/DataModel.h"
#include "app/Common/Utility.h"
#include "app/Shell/LoginViewController.h"
#include "app/Shell/SysLoginStatusView.h"
#include "app/Views/UIViewController+HUD.h"
#include "platform/foundation/DeviceIdentifier.h"
#include "tests/app/Class/NavController/ShellTestSupport.h"
#include "tests/tools/apiserver/RawHttp.h"
#include "tools/apiserver/Store.h"

namespace {

using apiserver::Reply;
using platform::Value;
namespace t = ui::testing;

// Builds the version check's JSON reply: a status code of 1, and in its info the offered version,
// the force flag, the description and the download address.
Reply versionReply(const std::string& version, int force, const std::string& description, const std::string& url) {
    Value body{
        {"status", {{"code", 1}, {"message", "获取成功"}}},
        {"info",
         {{"bForceUpdate", force}, {"sVersionNum", version}, {"sDescription", description}, {"sDownloadurl", url}}}};
    return Reply::raw(body.dump(), "application/json");
}

// Fixture whose check() sends one version check through the tab controller's bLL() and blocks
// until the reply is handled.
class VersionCheckTest : public shelltest::ShellTest {
protected:
    // Sends the version check and waits for its reply to be handled.
    void check() {
        // The reply counts as handled once clientVersion differs from its value before the
        // request; otherwise the assertion fails after waitFor's default ten seconds.
        const auto before = tab().clientVersion();
        tab().bLL()->version_CheckVersion();
        ASSERT_TRUE(waitFor([&] { return tab().clientVersion() != before; }));
    }
};

TEST_F(VersionCheckTest, TheUpdateOfferAsOneTable) {
    // The download address given in most replies; any URL the case opens must equal it.
    const std::string url = "http://127.0.0.1:8680/download/brevano.ipa";
    launch();
    // The launch's own check (first on this device) only notes the fixture's version.
    ASSERT_TRUE(waitForRequests("version/check", 1));
    ASSERT_TRUE(waitFor([] { return defaults().stringForKey("version_md5").has_value(); }));
    EXPECT_EQ(defaults().stringForKey("version_md5"), "1.2.0");
    EXPECT_EQ(server.requestsFor("version/check")[0].queryParams,
              (apiserver::Pairs{{"debug", "true"}, {"PlatformID", "ios"}, {"SID", ""}, {"DeviceID", ""}}));

    // Each case gives the version_md5 held before the check, the reply's version, force flag,
    // description and address, then the alert text expected, the button answered, the version_md5
    // expected after and whether the address is opened.
    struct Case {
        std::string stored, offered;
        int force;
        std::string description, address;
        std::string alert;   // the offer's message; "" for none
        std::string answer;  // the button pressed on it
        std::string storedAfter;
        bool opened;
    } cases[] = {
        {"", "2.1", 1, "", url, "", "", "2.1", false},  // the first check is silent even when forced
        {"2.0", "2.0", 0, "", url, "", "", "2.0", false},
        {"2.0", "2.1", 1, "", url, "", "", "2.1", true},
        {"2.0", "2.1", 0, "", url, "发现最新版本，是否更新？", "取消", "2.0", false},
        {"2.0", "2.1", 0, "修复问题", url, "修复问题", "确定", "2.1", true},
        {"2.0", "2.1", 1, "", "", "", "", "2.1", false},  // an empty address opens nothing
    };
    // For example, with 2.0 stored and 2.1 offered unforced with no description, the default offer
    // shows, answering cancel leaves 2.0 and opens nothing; forced with the same versions, the
    // address opens without any alert and 2.1 is stored.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored + " -> " + c.offered + " force " + std::to_string(c.force) + " " + c.answer);
        // An empty stored version removes the key rather than storing an empty string, which is
        // what makes that case a first check.
        if (c.stored.empty())
            defaults().removeObjectForKey("version_md5");
        else
            defaults().setString(c.stored, "version_md5");
        // Replaces the server's reply before each check so the tab controller reads this case's
        // offer.
        server.setReply("version/check", versionReply(c.offered, c.force, c.description, c.address));
        // The list of opened URLs keeps every earlier case's entries, so only growth past this
        // count is judged.
        const size_t opened = ui::Application::shared().openedURLs().size();
        check();
        if (c.alert.empty()) {
            EXPECT_TRUE(t::alerts().empty());
        } else {
            ASSERT_EQ(t::alerts().size(), 1u);
            // The offer carries the tab controller's update tag and an empty title.
            EXPECT_EQ(t::alerts()[0]->tag(), CustomerUITab::kAlertUpdate);
            EXPECT_EQ(t::alerts()[0]->title(), "");
            EXPECT_EQ(t::alerts()[0]->message(), c.alert);
            ASSERT_TRUE(t::answerAlert(c.answer));
            // Moves the virtual clock on after the answer so its effect on version_md5 and the
            // opened URLs has run before they are read.
            t::advance(0.5);
        }
        // value_or("") lets an absent key match an empty expectation.
        EXPECT_EQ(defaults().stringForKey("version_md5").value_or(""), c.storedAfter);
        const auto& urls = ui::Application::shared().openedURLs();
        ASSERT_EQ(urls.size(), opened + (c.opened ? 1 : 0));
        if (c.opened) {
            EXPECT_EQ(urls.back(), c.address);
        }
    }
}

// A 503 HTML reply to the launch's check shows only the tab controller's toast: no alert, and
// version_md5 stays unset.
TEST_F(VersionCheckTest, AFailedCheckIsAToast) {
    server.setReply("version/check", Reply::raw("<html>busy</html>", "text/html", 503));
    launch();
    ASSERT_TRUE(waitFor([] { return !tabToast().empty(); }));
    EXPECT_TRUE(t::alerts().empty());
    EXPECT_FALSE(defaults().stringForKey("version_md5").has_value());
}

// ---- Silent re-login

class ReloginTest : public shelltest::ShellTest {
protected:
    // Writes a logged-in profile into the data model and saves it, so the next launch finds a
    // stored session; the password can be swapped for the store's fixture password.
    void storeSession(const std::string& password = "stored-pw") {
        auto& model = DataModel::getModel();
        model.setSessionKey("old-session");
        model.setLoginName(Value("13800138000"));
        model.setUserPhone(Value("13800138000"));
        model.setPassWord(Value(password));
        model.setUserName(Value("林晓雨"));
        DataModel::saveData();
    }
    // True when the top of the navigation stack is the login screen.
    bool loginScreenShown() { return std::dynamic_pointer_cast<LoginViewController>(t::navStack().back()) != nullptr; }
    // Launches and waits until a failed re-login shows: the login screen opens, or the tab
    // controller's toast, whose text it answers.
    std::string launchUntilTheFailureShows() {
        launch();
        // The version check's reply may hide the toast again (the tab controller's loading panel
        // goes first), possibly before a poll sees it shown, so the toast's text counts once set.
        std::string toast;
        EXPECT_TRUE(waitFor([&] {
            if (auto info = tab().infoView(); info && toast.empty()) toast = info->labelText();
            return loginScreenShown() || !toast.empty();
        }));
        // Running to idle after the failure shows lets the caller read the saved data and screens
        // once the reply's handling has settled.
        ui::testing::runUntilIdle();
        return toast;
    }
};

// With a stored session the launch posts member/login with only the phone and password, then takes
// the reply's session key, keeps the stored password and name, sets the device token from the
// device identifier, marks the first login and loads four question base entries.
TEST_F(ReloginTest, AStoredSessionLogsInAgainAndRefreshesTheProfile) {
    storeSession();
    launch();
    ASSERT_TRUE(waitForRequests("member/login", 1));
    // Without session parameters.
    EXPECT_EQ(server.requestsFor("member/login")[0].formParams,
              (apiserver::Pairs{{"sMobile", "13800138000"}, {"sPass", "stored-pw"}}));
    ASSERT_TRUE(waitFor([] { return DataModel::getModel().sessionKey() == "5f2b7c9e1a4d4e8b9c3f6a2d7e1b0c48"; }));
    auto saved = DataModel::loadDataFromFile();
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)["passWord"], "stored-pw");
    EXPECT_EQ((*saved)["sName"], "林晓雨");
    EXPECT_EQ(Utility::convertToString(DataModel::getModel().deviceToken()), platform::deviceIdentifier());
    EXPECT_TRUE(DataModel::getModel().bIsFirstLogin());
    EXPECT_EQ(defaults().stringForKey("firstLogin"), "firstLogin");
    EXPECT_EQ(CommonData::getCommonData().arrayQuestionBaseData()->size(), 4u);
    EXPECT_TRUE(tab().sysStatusView()->isHidden());
    // The messaging login started with the reply's messaging password.
    EXPECT_TRUE(HUD(tab()));
    EXPECT_FALSE(loginScreenShown());
}

// Without a stored session the launch still sends its version check, but no login request.
TEST_F(ReloginTest, NoStoredSessionSendsNoLogin) {
    launch();
    ASSERT_TRUE(waitForRequests("version/check", 1));
    EXPECT_TRUE(server.requestsFor("member/login").empty());
}

// A failed re-login: only the server's refusal ends the session.
struct Failure {
    // Names the case in the generated test names and in PrintTo.
    const char* name;
    // Sets up the server's login reply, or the base URL, before the launch's re-login.
    std::function<void(apiserver::ApiServer&)> arrange;
    // Whether the failure is a refusal, which must clear the profile.
    bool refused;
};

class ReloginFailureTest : public ReloginTest, public ::testing::WithParamInterface<Failure> {};

// A refusal blanks the SID, password and name in the saved data but keeps the login name and
// phone; any other failure shows a toast and keeps the old session and password in the model and
// on file.
TEST_P(ReloginFailureTest, OnlyARefusalClearsTheProfileAndOpensTheLoginAtOnce) {
    // Arranged before the session is stored and the application launched, so the launch's login
    // meets the failure.
    GetParam().arrange(server);
    defaults().setString("firstLogin", "firstLogin");
    storeSession();
    const std::string toast = launchUntilTheFailureShows();
    auto saved = DataModel::loadDataFromFile();
    ASSERT_TRUE(saved);
    if (GetParam().refused) {
        EXPECT_TRUE(loginScreenShown());  // at once, no 0.3 s delay
        EXPECT_EQ((*saved)["SID"], "");
        EXPECT_EQ((*saved)["passWord"], "");
        EXPECT_EQ((*saved)["sName"], "");
        EXPECT_EQ((*saved)["sLoginName"], "13800138000");
        EXPECT_EQ((*saved)["sPhone"], "13800138000");
    } else {
        EXPECT_FALSE(loginScreenShown());
        EXPECT_FALSE(toast.empty());
        EXPECT_EQ(DataModel::getModel().sessionKey(), "old-session");
        EXPECT_EQ((*saved)["SID"], "old-session");
        EXPECT_EQ((*saved)["passWord"], "stored-pw");
    }
}

// Lets gtest print a parameter by its name.
void PrintTo(const Failure& failure, std::ostream* os) { *os << failure.name; }

// A stranger's wrong passwords against the real store: the launch's re-login is told to try later
// and keeps the session, showing the wait; so does the login screen, which keeps its fields.
TEST_F(ReloginTest, AStrangersWrongPasswordsKeepTheSessionAndTheLoginScreenShowsTheWait) {
    // A separate in-memory store with the application pointed at it instead of the fixture server,
    // so the login attempts are counted by the store itself.
    apiserver::ApiServer store;
    store.openStore(":memory:");
    ASSERT_TRUE(store.start());
    CommonHttp::setServerBaseURL(store.baseURL());
    const std::string phone = "13800138000", wait = "密码错误次数过多，请15分钟后再试";
    // Five wrong passwords for the same phone, sent as raw form posts; each answer must hold the
    // wrong-password text before the next is sent.
    for (int i = 0; i < 5; ++i) {
        const std::string form = "sMobile=" + phone + "&sPass=wrong-" + std::to_string(i);
        const auto reply = rawhttp::send(store.port(),
                                         "POST /member/login HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                         "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                             std::to_string(form.size()) + "\r\n\r\n" + form,
                                         0, INADDR_LOOPBACK + 8);  // from 127.0.0.9
        ASSERT_NE(reply.text.find("密码错误"), std::string::npos) << reply.text;
    }
    // The stored password is the store's fixture password, yet the launch's re-login is answered
    // with the wait text, the session and the saved password are kept, and no login screen opens.
    storeSession(apiserver::Store::kFixturePassword);
    EXPECT_EQ(launchUntilTheFailureShows(), wait);
    EXPECT_FALSE(loginScreenShown());
    EXPECT_EQ(DataModel::getModel().sessionKey(), "old-session");
    EXPECT_EQ((*DataModel::loadDataFromFile())["passWord"], apiserver::Store::kFixturePassword);

    // showLogin opens the login screen after a delay, which 0.31 seconds of virtual clock passes.
    tab().showLogin();
    t::advance(0.31);
    auto screen = std::dynamic_pointer_cast<LoginViewController>(t::navStack().back());
    ASSERT_TRUE(screen);
    t::advance(2);  // the tab controller's toast goes
    screen->textFieldUserName()->setText(phone);
    screen->textFieldPassword()->setText(apiserver::Store::kFixturePassword);
    // Logging in from the screen with the right password gets the same wait as its only toast,
    // stays on the login screen and leaves the old session in place.
    ASSERT_TRUE(t::tap(screen->btLogin()));
    ASSERT_TRUE(waitFor([] { return !t::toasts().empty(); }));
    EXPECT_EQ(t::toasts(), std::vector<std::string>{wait});
    EXPECT_EQ(t::navStack().back(), screen);
    EXPECT_EQ(DataModel::getModel().sessionKey(), "old-session");
    store.stop();
}

// Six failures: a negative status code and a code sent as the text "0" are refusals; a try-later
// code, an HTML reply, a status without a code and a refused connection are not.
INSTANTIATE_TEST_SUITE_P(
    Failures, ReloginFailureTest,
    ::testing::Values(
        Failure{"WrongPassword",
                [](apiserver::ApiServer& s) { s.setReply("member/login", Reply::status(-3, "密码错误")); }, true},
        Failure{"CodeAsText", [](apiserver::ApiServer& s) { s.setReply("member/login", Reply::status("0", "")); },
                true},
        Failure{"TryLater",
                [](apiserver::ApiServer& s) {
                    s.setReply("member/login", Reply::status(KVError::kTryLater, "登录过于频繁，请15分钟后再试"));
                },
                false},
        Failure{
            "UnreadableReply",
            [](apiserver::ApiServer& s) { s.setReply("member/login", Reply::raw("<html>502</html>", "text/html")); },
            false},
        Failure{"NoStatusCode",
                [](apiserver::ApiServer& s) {
                    s.setReply("member/login", Reply::raw(R"({"status": {"message": "x"}})", "application/json"));
                },
                false},
        Failure{"ConnectionRefused",
                [](apiserver::ApiServer&) {
                    // Points the application at a closed loopback port, so the login's connection
                    // is refused.
                    CommonHttp::setServerBaseURL("http://127.0.0.1:" + std::to_string(testsupport::closedPort()) + "/");
                },
                false}),
    [](const ::testing::TestParamInfo<Failure>& info) { return std::string(info.param.name); });

}  // namespace
