// The commands the application adds to the scenario language (platform/ui/scenario): scripts reach
// screens that no button of the demo opens.
#include <functional>
#include <map>

#include "app/Contacts/ApplyViewController.h"
#include "app/QA/RequestAnswerViewController.h"
#include "app/Seniors/BecomeSeniorFirstViewController.h"
#include "app/Shell/AppDelegate.h"
#include "app/Shell/SystemMessageViewController.h"
#include "platform/ui/scenario/Scenario.h"

namespace {

using ScreenMaker = std::function<std::shared_ptr<ui::ViewController>()>;

// The screens `open <name>` pushes over the selected tab, by name.
const std::map<std::string, ScreenMaker>& openableScreens() {
    static const std::map<std::string, ScreenMaker> screens = {
        {"ApplyViewController", [] { return ApplyViewController::shareController(); }},
        {"RequestAnswerViewController", [] { return std::make_shared<RequestAnswerViewController>(); }},
        {"SystemMessageViewController",
         [] { return std::make_shared<SystemMessageViewController>("SystemMessageViewController"); }},
        {"BecomeSeniorFirstViewController", [] { return std::make_shared<BecomeSeniorFirstViewController>(); }},
    };
    return screens;
}

std::string openScreen(const std::string& name) {
    auto found = openableScreens().find(name);
    if (found == openableScreens().end()) {
        std::string known;
        for (const auto& [screenName, maker] : openableScreens()) known += (known.empty() ? "" : ", ") + screenName;
        return "no screen is named \"" + name + "\" (known: " + known + ")";
    }
    if (!AppDelegate::rootNavigationController()) return "no tab is on show to open a screen over";
    auto screen = found->second();
    screen->setHidesBottomBarWhenPushed(true);
    AppDelegate::pushViewController(screen, false);
    return {};
}

}  // namespace

void AppDelegate::installScenarioCommands() { ui::scenario::registerCommand("open", openScreen); }
