#pragma once
// The settings screen and what it opens, on the launched application against the local API
// server: a member logged in with a known password and phone, the settings pushed on the personal
// tab as the personal centre pushes it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/Common/DataModel.h"
#include "app/Shell/ModifyPasswordViewController.h"
#include "app/Shell/ModifyPhoneViewController.h"
#include "app/Shell/OtherSetViewController.h"
#include "tests/app/Class/NavController/ShellTestSupport.h"

namespace accounttest {

namespace t = ui::testing;

inline constexpr const char* kSession = "sid-42";
inline constexpr const char* kPhone = "13800138000";

class AccountTest : public shelltest::ShellTest {
protected:
    // The launched application with a member logged in, the profile saved.
    void launchLoggedIn(const std::string& password = "secret1", const std::string& loginName = kPhone) {
        launch();
        auto& model = DataModel::getModel();
        model.setSessionKey(kSession);
        model.setLoginName(platform::Value(loginName));
        model.setPassWord(platform::Value(password));
        model.setUserPhone(platform::Value(kPhone));
        model.setUserName(platform::Value("林晓雨"));
        DataModel::saveData();
        // As after a login: the login strip the logged-out home screen asked for goes.
        tab().showSysStatusTip(true);
    }
    std::shared_ptr<OtherSetViewController> openSettings() {
        tab().setSelectedIndex(3);
        auto nav = tab().getNavControlerByIndex(3);
        auto screen = std::make_shared<OtherSetViewController>();
        screen->setHidesBottomBarWhenPushed(true);
        nav->pushViewController(screen, true);
        t::advance(0.5);
        settings = screen;
        return screen;
    }
    // The screen a settings entry opens.
    template <class Screen>
    std::shared_ptr<Screen> openFromSettings(const std::shared_ptr<ui::View>& entry) {
        if (!settings && !openSettings()) return nullptr;
        if (!t::tap(entry)) return nullptr;
        t::advance(0.5);
        return std::dynamic_pointer_cast<Screen>(t::navStack().back());
    }
    std::shared_ptr<ModifyPasswordViewController> openPassword() {
        if (!settings) openSettings();
        return openFromSettings<ModifyPasswordViewController>(settings->viewModifyPassword());
    }
    std::shared_ptr<ModifyPhoneViewController> openPhone() {
        if (!settings) openSettings();
        return openFromSettings<ModifyPhoneViewController>(settings->viewModifyPhone());
    }
    // A bar button of the screen's navigation item (the bar puts a margin before it).
    static std::shared_ptr<ui::BarButtonItem> leftButton(ui::ViewController& screen) {
        const auto& items = screen.navigationItem().leftBarButtonItems();
        return items.empty() ? nullptr : items.back();
    }
    static std::shared_ptr<ui::BarButtonItem> rightButton(ui::ViewController& screen) {
        const auto& items = screen.navigationItem().rightBarButtonItems();
        return items.empty() ? nullptr : items.back();
    }
    // A parameter of a recorded request, query or form; "<none>" when it was not sent.
    static std::string param(const apiserver::RecordedRequest& request, const std::string& name) {
        for (const auto* pairs : {&request.queryParams, &request.formParams})
            for (const auto& [key, value] : *pairs)
                if (key == name) return value;
        return "<none>";
    }
    // The profile as the file holds it.
    static platform::Value savedProfile() { return DataModel::loadDataFromFile().value_or(platform::Value::object()); }

    std::shared_ptr<OtherSetViewController> settings;
};

}  // namespace accounttest
