/*
 * Implements the command plugin. The constructor maps the "js" and "member" actions to their
 * handlers. js reads a numeric code from the first argument, and runCommand routes it to the
 * shared Routes or to the static page helpers; every non-empty code is then answered with no
 * result. The static helpers find the web page screen through the current tab's navigation stack,
 * so closeWebView and runInCurrentPage act on whichever such screen is on top, not necessarily the
 * one whose page sent the command.
 */
#include "app/Views/Web/CommonClient.h"

#include "app/Common/DaoUtils.h"
#include "app/Views/Routes.h"
#include "app/Views/Web/NewWebPageViewController.h"
#include "platform/ui/NavigationController.h"

namespace {

constexpr const char* kFieldSeparator = "|||";

// Example: "a|||b|||" gives "a", "b" and "". An empty text gives one empty field, never an empty
// list.
std::vector<std::string> splitFields(const std::string& text) {
    std::vector<std::string> fields;
    size_t from = 0;
    for (size_t at; (at = text.find(kFieldSeparator, from)) != std::string::npos; from = at + 3)
        fields.push_back(text.substr(from, at - from));
    fields.push_back(text.substr(from));
    return fields;
}

// Command 1: the native screens a page can open.
void openNativeScreen(const std::string& kind) {
    // An unknown kind opens nothing.
    const Routes& routes = Routes::shared();
    if (kind == "answer")
        routes.openQuestionList();
    else if (kind == "ask")
        routes.openAsking();
    else if (kind == "dynamic")
        routes.openTrendComposer(1);
    else if (kind == "profile")
        routes.editProfile();
}

// Command 4: a member's personal page from the page's fields.
void openMemberPage(const ui::WebCommand& command) {
    MemberPageRequest page;
    page.memberId = command.argumentAsText(1);
    // Without a member id, nothing opens.
    if (page.memberId.empty()) return;
    page.memberName = command.argumentAsText(2);
    page.memberPhone = command.argumentAsText(10);
    // Argument 2 fills both the name and the head info's sName; arguments 3 to 9 go into the head
    // info under fixed keys.
    page.headInfo = {{"sAvatar", command.argumentAsText(3)},     {"sName", command.argumentAsText(2)},
                     {"SexID", command.argumentAsText(8)},       {"lLevel", command.argumentAsText(4)},
                     {"lFans", command.argumentAsText(5)},       {"sUniversity", command.argumentAsText(6)},
                     {"sSpeciality", command.argumentAsText(7)}, {"StudentTypeID", command.argumentAsText(9)}};
    Routes::shared().openMemberPage(page);
}

// Command 3's number, taken as the page gives it; none when missing or null.
std::optional<std::string> phoneArgument(const ui::WebCommand& command) {
    // Fewer than two arguments means there is no number.
    if (!command.arguments.is_array() || command.arguments.size() < 2) return std::nullopt;
    const auto& number = command.arguments[1];
    if (number.is_null()) return std::nullopt;
    // A JSON number comes out as its dumped text, e.g. 12345 becomes "12345"; a string passes
    // through without quotes.
    return number.is_string() ? number.get<std::string>() : number.dump();
}

}  // namespace

CommonClient::CommonClient() {
    // The handlers capture this, so every action runs on this plugin object.
    registerAction("js", [this](const ui::WebCommand& command) { js(command); });
    registerAction("member", [this](const ui::WebCommand& command) { member(command); });
}

void CommonClient::js(const ui::WebCommand& command) {
    std::string code = command.argumentAsText(0);
    auto delegate = commandDelegate();
    // An empty first argument gets the error status and runs nothing.
    if (code.empty()) {
        if (delegate) delegate->sendPluginResult({ui::CommandStatus::Error, {}, false}, command.callbackId);
        return;
    }
    // The code is read through DaoUtils::leadingInteger; a value matching none of the cases does
    // nothing, yet still gets the no-result answer below.
    runCommand(DaoUtils::leadingInteger(code), command);
    // The answer is sent after the command has been started, even when the command did nothing.
    if (delegate) delegate->sendPluginResult({ui::CommandStatus::NoResult, {}, false}, command.callbackId);
}

void CommonClient::runCommand(int64_t code, const ui::WebCommand& command) {
    const Routes& routes = Routes::shared();
    switch (code) {
        case 1:
            openNativeScreen(command.argumentAsText(1));
            break;
        case 2:
            // With no parent, the page opens on the current tab's stack.
            openNewWebView(command.argumentAsText(1), nullptr);
            break;
        case 3:
            // Nothing is dialled when the number is missing or null.
            if (auto number = phoneArgument(command)) routes.dialNumber(*number);
            break;
        case 4:
            openMemberPage(command);
            break;
        case 6:
            routes.pickPictureForPage();
            break;
        case 7:
            // The record takes the page's arguments in the order 2 and 3, then an empty field,
            // then 1.
            routes.toggleSharePanel(
                {command.argumentAsText(2), command.argumentAsText(3), "", command.argumentAsText(1)});
            break;
        case 8:
            routes.showPageAlert(command.argumentAsText(1), command.argumentAsText(2));
            break;
        case 9:
            closeWebView();
            break;
        default:
            break;
    }
}

void CommonClient::openNewWebView(const std::string& text, const std::shared_ptr<ui::ViewController>& parent) {
    auto fields = splitFields(text);
    // Pads the list to eight fields so every index below exists (e.g. "a|||b" leaves six empty
    // fields); fields past the eighth are ignored.
    fields.resize(std::max<size_t>(fields.size(), 8));
    auto screen = std::make_shared<NewWebPageViewController>();
    screen->setHidesBottomBarWhenPushed(true);
    screen->setStartPage(fields[0]);
    screen->setTitle(fields[1]);
    screen->setLbType(fields[2]);
    screen->setRbType(fields[3]);
    screen->setAnimation(fields[4]);
    screen->setCloseCallBack(fields[5]);
    screen->setRButtonCallBack(fields[6]);
    screen->setRButtonTitle(fields[7]);
    // Without a navigation controller, the built screen is dropped without being shown.
    auto nav = parent ? parent->navigationController() : Routes::shared().currentNavigationController();
    if (nav) nav->pushViewController(screen, true);
}

std::shared_ptr<NewWebPageViewController> CommonClient::getCurrentWebPage() {
    auto nav = Routes::shared().currentNavigationController();
    // Null when the top screen is some other kind of screen.
    return nav ? std::dynamic_pointer_cast<NewWebPageViewController>(nav->topViewController()) : nullptr;
}

void CommonClient::runInCurrentPage(const std::string& script) {
    auto screen = getCurrentWebPage();
    auto page = screen ? screen->getWebPageView() : nullptr;
    if (page && page->webView()) page->webView()->stringByEvaluatingJavaScript(script);
}

void CommonClient::closeWebView() {
    auto closing = getCurrentWebPage();
    if (!closing) return;
    // The back button detaches the page first: then no page is asked and the text reads "(null)".
    std::string params = "(null)";
    if (auto page = closing->getWebPageView(); page && page->webView())
        params = page->webView()->stringByEvaluatingJavaScript("getCloseCallbackParams()");

    // A screen that is not on a navigation stack is not closed.
    auto nav = closing->navigationController();
    if (!nav) return;
    const auto& stack = nav->viewControllers();
    // The callback runs only when there is a screen below and a callback name is set, and the
    // screen below must itself be a web page screen with a live page; e.g. a callback "refresh"
    // runs refresh(<quoted params>).
    if (stack.size() >= 2 && !closing->closeCallBack().empty()) {
        auto below = std::dynamic_pointer_cast<NewWebPageViewController>(stack[stack.size() - 2]);
        auto page = below ? below->getWebPageView() : nullptr;
        // The parameters go in as a quoted literal, so nothing in them can end the string.
        if (page && page->webView())
            page->webView()->stringByEvaluatingJavaScript(
                std::string(closing->closeCallBack()).append("(").append(ui::scriptStringLiteral(params)).append(")"));
    }
    // A page at the root of its stack dismisses the whole navigation controller; otherwise it is
    // popped.
    if (stack.size() == 1)
        nav->dismissViewController(true);
    else
        nav->popViewController(true);
}
