// The roads of the shared views' routes (app/Views/Routes.h) into the application's screens.
#include "app/Class/NavController/CustomerUITab.h"
#include "app/QA/AddQuestionViewController.h"
#include "app/QA/RequestAnswerViewController.h"
#include "app/Seniors/SeniorScreens.h"
#include "app/Shell/AppDelegate.h"
#include "app/Shell/EditPersonalInfoViewController.h"
#include "app/Views/Routes.h"

namespace {

// The screens the views open go over the selected tab, without the tab bar.
void pushHidingTabBar(const std::shared_ptr<ui::ViewController>& screen) {
    // The flag has to be set before the push to take effect for this screen.
    screen->setHidesBottomBarWhenPushed(true);
    AppDelegate::pushViewController(screen, true);
}

// The root tab controller, which the roads into it need; none before launch.
std::shared_ptr<CustomerUITab> tab() { return CustomerUITab::sharedTabControl(); }

}  // namespace

// Gives each route of the shared Routes object the AppDelegate or root-tab action that carries it
// out. The screen routes build a new screen on each call.
void AppDelegate::installRoutes() {
    Routes& routes = Routes::shared();
    // Navigation lookup and pushing go straight to AppDelegate's own functions, so they work
    // without the tab controller.
    routes.currentNavigationController.install(&AppDelegate::rootNavigationController);
    routes.pushScreen.install(&AppDelegate::pushViewController);

    routes.openQuestionList.install([] { pushHidingTabBar(std::make_shared<RequestAnswerViewController>()); });
    routes.openAsking.install([] { pushHidingTabBar(std::make_shared<AddQuestionViewController>()); });
    // The parent type is set on the composer before it is pushed.
    routes.openTrendComposer.install([](int64_t parentType) {
        auto composer = std::make_shared<PublishTrendsInfoViewController>();
        composer->setNParentType(parentType);
        pushHidingTabBar(composer);
    });
    routes.editProfile.install(
        [] { pushHidingTabBar(std::make_shared<EditPersonalInfoViewController>("EditPersonalInfoViewController")); });
    // The four fields of the request are copied onto the new page before the push.
    routes.openMemberPage.install([](const MemberPageRequest& request) {
        auto page = std::make_shared<SeniorPersonPageInfoViewController>();
        page->setMemberId(request.memberId);
        page->setMemberName(request.memberName);
        page->setMemberPhone(request.memberPhone);
        page->setDicHeadInfo(request.headInfo);
        pushHidingTabBar(page);
    });
    routes.showLogin.install([] {
        // Like the routes below, this does nothing while there is no tab controller.
        if (auto root = tab()) root->showLogin();
    });

    routes.toggleSharePanel.install([](const ShareContent& share) {
        // The share panel gets the content, the link, the picture and the title in that order.
        if (auto root = tab()) root->changeShareViewFrame(share.content, share.url, share.pic, share.title);
    });
    routes.shareRecord.install([](const platform::Value& record) {
        if (auto root = tab()) root->shareClick(record);
    });
    routes.dialNumber.install([](const std::string& number) {
        if (auto root = tab()) root->callPhone(number);
    });
    routes.showPageAlert.install([](const std::string& title, const std::string& content) {
        if (auto root = tab()) root->showAleartMsg(title, content);
    });
    routes.pickPictureForPage.install([] {
        // Picture picking is handed to the root tab controller.
        if (auto root = tab()) root->imageSingleClick();
    });
}
