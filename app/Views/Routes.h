#pragma once
// The roads from the shared views up to the application's screens. The views sit below the screens
// and name none of them: what a view needs of a screen (the asking screen, a member's page, the
// share dispatch, the selected tab's navigation stack, ...) it asks of a named route here, and the
// shell installs each route's road at launch (app/Shell/AppDelegate+Routes.cpp). A route without a
// road does nothing and answers an empty value, so the views also run without the shell.
//
// A new route is one member of Routes and one install in the shell. Routes are installed and
// called on the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/foundation/Value.h"

namespace ui {
class NavigationController;
class ViewController;
}  // namespace ui

template <typename Signature>
class Route;

template <typename Result, typename... Args>
class Route<Result(Args...)> {
public:
    using Road = std::function<Result(Args...)>;

    // Replaces the road; an empty one uninstalls it.
    void install(Road road) { road_ = std::move(road); }
    bool installed() const { return static_cast<bool>(road_); }
    // Runs the installed road; without one, nothing happens and an empty value is answered.
    Result operator()(Args... args) const {
        if (!road_) return Result();
        return road_(std::forward<Args>(args)...);
    }

private:
    Road road_;
};

// A member's page to open: the member, and the row the opener holds for the page's header until the
// member's profile comes.
struct MemberPageRequest {
    std::string memberId;
    std::string memberName;
    // The member's login name: also the chat peer.
    std::string memberPhone;
    platform::Value headInfo = platform::Value::object();
};

// The content the share panel offers next.
struct ShareContent {
    std::string content;
    std::string url;
    std::string pic;
    std::string title;
};

struct Routes {
    // The selected tab's navigation controller; none before the tabs exist.
    Route<std::shared_ptr<ui::NavigationController>()> currentNavigationController;
    // Pushes a screen onto the selected tab's navigation stack.
    Route<void(const std::shared_ptr<ui::ViewController>&, bool animated)> pushScreen;

    // The screens the views open, each pushed over the selected tab without the tab bar.
    Route<void()> openQuestionList;
    Route<void()> openAsking;
    // The trend composer, told the kind of its opener.
    Route<void(int64_t parentType)> openTrendComposer;
    Route<void()> editProfile;
    Route<void(const MemberPageRequest&)> openMemberPage;
    Route<void()> showLogin;

    // The share panel: shows it with this content, or hides it when shown.
    Route<void(const ShareContent&)> toggleSharePanel;
    // Hands a share record (content, url, pic, btIndex, title) to the share dispatch.
    Route<void(const platform::Value&)> shareRecord;

    // What a web page asks of the application: dialling after a confirmation, an alert whose
    // dismissal calls the page back, and a picture picked and uploaded for the page.
    Route<void(const std::string& number)> dialNumber;
    Route<void(const std::string& title, const std::string& content)> showPageAlert;
    Route<void()> pickPictureForPage;

    // The application's routes.
    static Routes& shared();
};
