#pragma once
// The launched application for the question screens, with a member logged in or out by the
// session alone (the login strip follows the session, as after a real login).
#include "../Class/NavController/ShellTestSupport.h"
#include "app/Common/DataModel.h"

namespace qatest {

class QATest : public shelltest::ShellTest {
protected:
    void SetUp() override {
        shelltest::ShellTest::SetUp();
        launch();
    }

    static void logIn() {
        DataModel::getModel().setSessionKey(std::string("sid-1"));
        DataModel::getModel().setUserId(platform::Value("10001"));
        tab().showSysStatusTip(true);
    }
    static void logOut() {
        DataModel::getModel().setSessionKey(std::string());
        DataModel::getModel().setUserId(std::nullopt);
    }
};

}  // namespace qatest
