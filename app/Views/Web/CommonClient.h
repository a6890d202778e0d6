#pragma once
// The command plugin through which the application's web pages ask for native work: the page
// sends "js" with a command code first (1 open a native screen, 2 open a web page, 3 dial, 4 a
// member's page, 6 pick and upload a picture, 7 share, 8 alert, 9 close this page), and is
// answered with no result, or with the error status when the code is missing.
#include <memory>
#include <string>

#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"

class NewWebPageViewController;

class CommonClient : public ui::WebPlugin {
public:
    CommonClient();

    void js(const ui::WebCommand& command);
    // Does nothing and answers nothing.
    void member(const ui::WebCommand&) {}

    // Opens a web page screen from eight fields joined by "|||" (start page, title, lbType, rbType,
    // animation, closeCallBack, rButtonCallBack, rButtonTitle; missing ones are empty) on the
    // parent's navigation stack, or on the current tab's without a parent.
    static void openNewWebView(const std::string& fields, const std::shared_ptr<ui::ViewController>& parent);
    // Closes the top web page screen, running its close callback in the page below.
    static void closeWebView();
    // The top screen of the current tab when it is a web page screen.
    static std::shared_ptr<NewWebPageViewController> getCurrentWebPage();
    // Runs a script in the current web page's page; nothing without one.
    static void runInCurrentPage(const std::string& script);

private:
    void runCommand(int64_t code, const ui::WebCommand& command);
};
