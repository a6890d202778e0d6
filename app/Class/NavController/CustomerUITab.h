#pragma once
// The application's root screen: four tabs with a tab bar drawn by the controller itself, the one
// object every screen reaches through sharedTabControl() (the shared views reach it only through
// their routes, app/Views/Routes.h). It owns the conversation list, the network bar and the login
// strip under the navigation bar, the first-launch intro pages, the messages badge, its own toast
// and loading panels and the dispatch of its alerts; it offers the login check and the login screen
// to every screen. At load it sends the version check and the silent re-login and listens to the
// chat manager and the call manager.
//
// Sources: CustomerUITab.cpp (frame, tabs, badges, status bars, alerts, intro),
// CustomerUITab+Nimbrel.cpp (messaging login and chat events), CustomerUITab+Version.cpp (version
// check and re-login replies), CustomerUITab+Share.cpp (share panel and share dispatch),
// CustomerUITab+PageServices.cpp (what web pages ask: dialling, alerts, picture upload),
// CustomerUITab+Call.cpp (call hand-off).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Common/ClientVersion.h"
#include "app/Common/CommonBLLNetDataDelegate.h"
#include "app/Common/CommonBll.h"
#include "app/Shell/IntroPagesView.h"
#include "app/Views/ImagePickerController.h"
#include "app/Views/Share/CommonShareView.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/Reachability.h"
#include "platform/services/ShareService.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Widgets.h"
#include "sdk/ChatManager/IChatManagerDelegate.h"
#include "sdk/ChatManager/NBCallManagerDelegate.h"

class ChatListViewController;
class NBGroup;
class NBMessage;
class SysLoginStatusView;

// The network bar ("NetStatusView" layout file): a plain view.
class NetStatusView : public ui::View {};

class CustomerUITab : public ui::TabBarController,
                      public IChatManagerDelegate,
                      public NBCallManagerDelegate,
                      public CommonBLLNetDataDelegate,
                      public ui::AlertViewDelegate,
                      public IntroPagesViewDelegate,
                      public CommonShareViewDelegate,
                      public platform::services::ShareServiceUIDelegate,
                      public ui::ActionSheetDelegate,
                      public imageSelectDelegate {
public:
    static constexpr int64_t kItemButtonCount = 4;
    static constexpr int64_t kTitleLabelTag = 100;
    // Alert tags.
    static constexpr int64_t kAlertLogin = 1, kAlertDial = 2, kAlertPage = 3, kAlertUpdate = 92,
                             kAlertMessagingLogin = 99, kAlertOtherDevice = 100, kAlertRemovedFromServer = 101;

    CustomerUITab();
    ~CustomerUITab() override;

    // The shared instance, set when the view loads; none before.
    static std::shared_ptr<CustomerUITab> sharedTabControl();

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void didReceiveMemoryWarning() override;

    // ---- Navigation
    std::shared_ptr<ui::NavigationController> getNavControlerByIndex(int32_t index) const;
    std::shared_ptr<ui::NavigationController> getCurrentNavController() const;
    // Selects the tab, then redraws the drawn items and removes the platform's highlight.
    void setSelectedIndex(int64_t index);
    void onNotifyResetview(const platform::Notification& notification);
    void return2HomePage();
    void resetAllview();
    void jumpToChatList();

    // ---- Login
    bool checkIsLogined();
    // Opens the login screen 0.3 s later (nothing when this controller is gone by then).
    void showLogin();
    void DelayShowLogin();

    // ---- Network and status bars
    int32_t getNetworkType() const;
    uint32_t getNetWorkStatus();
    void showNetStatusTip(bool show);
    void showSysStatusTip(bool show);

    // ---- Delegate registration (chat manager and call manager, no queue)
    void registerNotifications();
    void unregisterNotifications();

    // ---- Drawn tab bar and badges
    void setItemButtons(const std::vector<std::string>& normalImages, const std::vector<std::string>& selectImages,
                        const std::vector<std::string>& titles);
    void setTabBarSelect(int64_t index);
    void setNoHighlightTabBar(int64_t index);
    void setWaitMsgTip(int64_t type, int64_t nMsgCount);
    void setupUnreadMessageCount();
    void setupUntreatedApplyCount();
    void setupWaitMessageCount() {}
    void connectIMservice() {}
    void updateMsgBubble(int64_t /*count*/) {}

    // ---- Toast and loading
    void showCustomLoading(const std::string& text);
    // A toast; -1004 shows the session-expiry text but, unlike the base screens, keeps the key.
    void showError(int64_t no, const std::string& errorMessage);
    void showLoading();
    void hiddenLoading();
    void showLoadingInWindow();
    void hiddenLoadingInWindow();
    void createLoading(const std::string& text);
    void deleteLoading();

    // ---- Alerts
    void clickedButtonAtIndex(ui::AlertView& alertView, int64_t buttonIndex) override;

    // ---- Intro pages
    void onDoneButtonPressed() override;

    // ---- API replies: version check and silent re-login (CustomerUITab+Version.cpp)
    void responseUpdateData(std::shared_ptr<ResponseData> response, std::shared_ptr<KVError> error) override;
    // "确定" of the optional-update alert: stores the offered version and opens the download address.
    void acceptOfferedVersion();
    void reloginReply(platform::Value info);
    void versionReply(const platform::Value& info);

    // ---- Messaging login (CustomerUITab+Nimbrel.cpp)
    void NimbrelLogin(const std::string& password);
    bool isEmpty();
    void loginWithUsername(const std::string& username, const std::string& password);
    void NimbrelRegister();
    // The member's own messaging password, from the current login reply; "" when the member's
    // password opens its messaging account.
    static std::string ownNimbrelPassword();
    // After the messaging account's password or name changed (which ended its streams): logs the
    // messaging session off, keeping the device bound, and in again with the profile's login name
    // and the member's messaging password.
    void NimbrelLoginAgain();
    // Logs the messaging session off at the member's log-out, unbinding the device token so that
    // the old account's pushes stop; when the unbind fails the session is still logged off. A
    // messaging login still running then is logged off as soon as it succeeds. The messages badge
    // and the application icon's count are cleared.
    static void NimbrelLogoff();
    bool needShowNotification(const std::string& groupId);
    void showNotificationWithMessage(const std::shared_ptr<NBMessage>& message);
    void playSoundAndVibration() {}

    // ---- Chat-manager events (CustomerUITab+Nimbrel.cpp)
    void didUpdateConversationList(const std::vector<std::shared_ptr<NBConversation>>& conversations) override;
    void didUnreadMessagesCountChanged() override;
    void didFinishedReceiveOfflineMessages(const std::vector<std::shared_ptr<NBMessage>>& messages) override;
    void didFinishedReceiveOfflineCmdMessages(const std::vector<std::shared_ptr<NBMessage>>&) override {}
    void didReceiveMessage(const std::shared_ptr<NBMessage>& message) override;
    void didReceiveCmdMessage(const std::shared_ptr<NBMessage>& message) override;
    void didReceiveBuddyRequest(const std::string& username, const std::optional<std::string>& message) override;
    void didUpdateBuddyList(const BuddyList& buddies, const BuddyList& changed, bool isAdd) override;
    void didRemovedByBuddy(const std::string& username) override;
    void didAcceptedByBuddy(const std::string&) override {}
    void didRejectedByBuddy(const std::string&) override {}
    void didAcceptBuddySucceed(const std::string&) override {}
    void didLoginWithInfo(const std::optional<platform::Value>& info, const std::optional<NBError>& error) override;
    void didLoginFromOtherDevice() override;
    void didRemovedFromServer() override;
    void didConnectionStateChanged(uint64_t state) override;
    void willAutoReconnect() override;
    void didAutoReconnectFinishedWithError(const std::optional<NBError>& error) override;
    // Group events.
    void didReceiveGroupInvitationFromInviterMessage(const std::string& groupId, const std::string& inviter,
                                                     const std::optional<std::string>& message) override;
    void didReceiveApplyToJoinGroupGroupnameApplyUsernameReasonError(const std::string& groupId,
                                                                     const std::string& groupname,
                                                                     const std::string& applyUsername,
                                                                     const std::string& reason,
                                                                     const std::optional<NBError>& error) override;
    void didReceiveGroupRejectFromInviteeReason(const std::string&, const std::string&,
                                                const std::optional<std::string>&) override {}
    void didReceiveAcceptApplyToJoinGroupGroupname(const std::string& groupId, const std::string& groupname) override;

    // ---- Share panel and dispatch (CustomerUITab+Share.cpp)
    void initShareView();
    // Gives the panel the content, then shows a hidden panel or hides a shown one.
    void changeShareViewFrame(const std::string& content, const std::string& url, const std::string& pic,
                              const std::string& title);
    // Hides a shown panel and empties it; never shows it (the closing paths).
    void closeShareView();
    void changeShareView() override;
    void shareClick(const platform::Value& request);
    void didFinishShare() override;
    // Opens the shared address as a web page (a target application returned with success).
    void showShareResult();
    const std::shared_ptr<CommonShareView>& shareView() const { return shareView_; }

    // ---- Page services (CustomerUITab+PageServices.cpp)
    // A confirmation alert (tag 2) that dials the number on "拨打".
    void callPhone(const std::string& number);
    // A page's alert (tag 3); its dismissal runs "returnHome()" in the current web page.
    void showAleartMsg(const std::string& title, const std::string& content);
    // The picture sheet: photo library, and the camera when there is one.
    void imageSingleClick();
    void clickedButtonAtIndex(ui::ActionSheet& sheet, int64_t buttonIndex) override;
    // 0 photo library, 1 camera.
    void showImagePicker(int64_t sourceType);
    // Uploads the chosen picture as 200 x 200 for the current web page.
    void selectedImage(const std::shared_ptr<ui::Image>& small, const std::shared_ptr<ui::Image>& big) override;
    void uploadPictureReply(const platform::Value& info);
    const std::string& strPhone() const { return strPhone_; }

    // ---- Call hand-off (CustomerUITab+Call.cpp)
    void callSessionStatusChanged(const std::shared_ptr<NBCallSession>& session, int64_t reason,
                                  const std::optional<NBError>& error) override;
    void callOutWithChatter(const platform::Notification& notification);
    void callControllerClose(const platform::Notification& notification);

    // ---- Fields
    const std::shared_ptr<ChatListViewController>& chatListVC() const { return chatListVC_; }
    const std::shared_ptr<CommonBll>& bLL() const { return bLL_; }
    const std::shared_ptr<ClientVersion>& clientVersion() const { return clientVersion_; }
    void setClientVersion(std::shared_ptr<ClientVersion> v) { clientVersion_ = std::move(v); }
    const std::vector<std::shared_ptr<ui::Button>>& itemButtons() const { return itemButtons_; }
    int64_t tabBarItemCount() const { return tabBarItemCount_; }
    const std::shared_ptr<ui::Label>& bubbleLab_Chat() const { return bubbleLab_Chat_; }
    const std::shared_ptr<ui::Label>& bubbleLab_Person() const { return bubbleLab_Person_; }
    const std::shared_ptr<NetStatusView>& netStatusView() const { return netStatusView_; }
    const std::shared_ptr<SysLoginStatusView>& sysStatusView() const { return sysStatusView_; }
    const std::shared_ptr<platform::net::Reachability>& hostReach() const { return hostReach_; }
    const std::shared_ptr<IntroPagesView>& introView() const { return introView_; }
    const std::shared_ptr<ui::ProgressHUD>& infoView() const { return infoView_; }
    const std::shared_ptr<ui::ProgressHUD>& loadingView() const { return loadingView_; }
    const std::shared_ptr<platform::dispatch::Timer>& loadingTimer() const { return loadingTimer_; }
    bool isShowLoading() const { return isShowLoading_; }

private:
    std::shared_ptr<CustomerUITab> selfTab();
    void installNetStatusView();
    void installSysStatusView();

    std::shared_ptr<ChatListViewController> chatListVC_;
    std::shared_ptr<CommonBll> bLL_;
    std::shared_ptr<ClientVersion> clientVersion_;
    std::vector<std::shared_ptr<ui::Button>> itemButtons_;
    int64_t tabBarItemCount_ = 0;
    std::shared_ptr<ui::View> tabOverlay_;
    std::shared_ptr<ui::Label> bubbleLab_Chat_, bubbleLab_Person_;
    std::shared_ptr<NetStatusView> netStatusView_;
    std::shared_ptr<SysLoginStatusView> sysStatusView_;
    std::shared_ptr<platform::net::Reachability> hostReach_;
    std::shared_ptr<IntroPagesView> introView_;
    std::shared_ptr<ui::ProgressHUD> infoView_, loadingView_, windowLoadingView_;
    std::shared_ptr<platform::dispatch::Timer> loadingTimer_;
    bool isShowLoading_ = false;
    std::shared_ptr<CommonShareView> shareView_;
    std::string strPhone_;
};
