#pragma once
// The application launched headless against the local API server, with the member of the login
// reply put into the profile, for the personal centre and the profile editor.
#include <string>

#include "app/Common/DataModel.h"
#include "app/Shell/PersonalCenterViewController.h"
#include "platform/ui/NavigationController.h"
#include "tests/app/Class/NavController/ShellTestSupport.h"

namespace personaltest {

inline constexpr const char* kSession = "sess-42";

class PersonalTest : public shelltest::ShellTest {
protected:
    // Launched logged out (no silent re-login), then the member of the login fixture with these
    // fields changed is put into the profile.
    void launchAs(const platform::Value& changes = platform::Value::object()) {
        launch();
        platform::Value info = (*server.fixture("member/login"))["info"];
        info["SID"] = kSession;
        for (const auto& [key, value] : changes.items()) info[key] = value;
        DataModel::setDictionary(info);
        // As after a login: the login strip the logged-out home screen asked for goes.
        tab().showSysStatusTip(true);
    }
    // The profile action answers this "info" (the fixture's with these fields changed); held, until
    // the test releases "member/profile".
    void profileReplies(const platform::Value& changes, bool heldUntilRelease = false) {
        platform::Value reply = *server.fixture("member/profile");
        for (const auto& [key, value] : changes.items()) reply["info"][key] = value;
        auto answer = apiserver::Reply::raw(reply.dump(), "application/json");
        if (heldUntilRelease) answer.held();
        server.setReply("member/profile", answer);
    }
    // The fourth tab, shown (its view loads on the first show).
    std::shared_ptr<PersonalCenterViewController> showCentre() {
        tab().setSelectedIndex(3);
        ui::testing::runUntilIdle();
        return std::dynamic_pointer_cast<PersonalCenterViewController>(
            tab().getNavControlerByIndex(3)->viewControllers().front());
    }
    // Until every loading panel over the view is gone (each request's reply has come).
    static bool waitForIdle(const std::shared_ptr<ui::View>& view) {
        auto spinning = [&] {
            for (const auto& hud : ui::testing::find<ui::ProgressHUD>(view))
                if (hud->mode() != ui::ProgressHUDMode::Text && hud->isShown() && hud->superview()) return true;
            return false;
        };
        if (!waitFor([&] { return !spinning(); })) return false;
        ui::testing::advance(0.5);
        return true;
    }
    static std::shared_ptr<ui::ViewController> top() { return tab().getCurrentNavController()->topViewController(); }
    // A request's parameters, query and form together, as a map.
    static std::map<std::string, std::string> params(const apiserver::RecordedRequest& request) {
        std::map<std::string, std::string> all;
        for (const auto& [k, v] : request.queryParams) all[k] = v;
        for (const auto& [k, v] : request.formParams) all[k] = v;
        return all;
    }
};

}  // namespace personaltest
