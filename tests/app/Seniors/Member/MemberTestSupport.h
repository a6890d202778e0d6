#pragma once
// The launched application for a member's page, the trend detail and the composer: a member logged
// in, a photo library double, per-test replies of the local API server and reads of its record.
#include <algorithm>
#include <string>
#include <vector>

#include "../../Class/NavController/ShellTestSupport.h"
#include "app/Common/DataModel.h"
#include "platform/ui/ImagePicker.h"
#include "platform/ui/NavigationController.h"

namespace membertest {

using platform::Value;
namespace t = ui::testing;

// The logged-in member.
inline constexpr const char* kMe = "20001";

// The album (one 640 x 480 picture) and, when asked, a camera.
struct PictureSourceDouble : ui::PictureSource {
    bool camera = false;
    mutable int libraryReads = 0;
    bool hasCamera() const override { return camera; }
    std::vector<std::shared_ptr<ui::Image>> library() const override {
        ++libraryReads;
        return {ui::Image::fromPixels(640, 480, std::vector<uint8_t>(size_t(640) * 480 * 4, 150))};
    }
};

class MemberTest : public shelltest::ShellTest {
protected:
    void SetUp() override {
        shelltest::ShellTest::SetUp();
        source = std::make_shared<PictureSourceDouble>();
        ui::ImagePicker::setPictureSource(source);
        launch();
        logIn();
    }
    void TearDown() override {
        ui::ImagePicker::setPictureSource(nullptr);
        shelltest::ShellTest::TearDown();
    }

    static void logIn() {
        DataModel::getModel().setSessionKey(std::string("sid-1"));
        DataModel::getModel().setUserId(Value(kMe));
        tab().showSysStatusTip(true);
    }
    static void logOut() { DataModel::getModel().setSessionKey(std::string()); }

    static std::shared_ptr<ui::NavigationController> nav() { return tab().getCurrentNavController(); }
    static std::shared_ptr<ui::ViewController> top() { return nav()->topViewController(); }
    static void push(const std::shared_ptr<ui::ViewController>& screen) {
        screen->setHidesBottomBarWhenPushed(true);
        nav()->pushViewController(screen, false);
        t::runUntilIdle();
    }

    // A success reply carrying `info`.
    void reply(const std::string& action, Value info, const std::string& message = "操作成功") {
        Value body{{"status", {{"code", 1}, {"message", message}}}, {"timestamp", "1433145600"}, {"info", info}};
        server.setReply(action, apiserver::Reply::raw(body.dump(), "application/json"));
    }
    void replyAfter(const std::string& action, Value info, double seconds) {
        Value body{{"status", {{"code", 1}, {"message", "操作成功"}}}, {"timestamp", "1433145600"}, {"info", info}};
        server.setReply(action, apiserver::Reply::raw(body.dump(), "application/json").after(seconds));
    }
    void refuse(const std::string& action, int code, const std::string& message) {
        server.setReply(action, apiserver::Reply::status(code, message));
    }
    size_t count(const std::string& action) const { return server.requestsFor(action).size(); }
    // The main queue has run until the screen's requests of `action` number `n` and it is idle.
    bool settle(const std::string& action, size_t n) {
        return waitForRequests(action, n) && waitFor([] { return idle(); });
    }
    // No loading panel on show in the key window.
    static bool idle() {
        for (auto& hud : t::find<ui::ProgressHUD>(t::keyWindow()))
            if (hud->isShown() && hud->mode() != ui::ProgressHUDMode::Text) return false;
        return true;
    }
    // A tap once the screen's requests are answered and their panels are gone.
    static bool tapWhenSettled(const std::shared_ptr<ui::View>& view) {
        if (!waitFor([] { return idle(); })) return false;
        t::advance(1.5);
        return t::tap(view);
    }
    static std::string param(const apiserver::RecordedRequest& r, const std::string& name) {
        for (auto& [k, v] : r.queryParams)
            if (k == name) return v;
        for (auto& [k, v] : r.formParams)
            if (k == name) return v;
        return "<none>";
    }
    std::string lastParam(const std::string& action, const std::string& name) const {
        auto all = server.requestsFor(action);
        return all.empty() ? "<no request>" : param(all.back(), name);
    }
    static bool toastShows(const std::string& text) {
        auto shown = t::toasts();
        return std::find(shown.begin(), shown.end(), text) != shown.end();
    }

    std::shared_ptr<PictureSourceDouble> source;
};

}  // namespace membertest
