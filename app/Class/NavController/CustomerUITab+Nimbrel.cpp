// The messaging login after every API-server login, and what the root tab controller does with the
// chat manager's events: the messages badge, the conversation list, local notifications, removed
// friends and the forced sign-outs.
#include "app/Chat/ChatListViewController.h"
#include "app/Class/NavController/CustomerUITab.h"
#include "app/Common/CommonData.h"
#include "app/Common/DaoUtils.h"
#include "app/Common/DataModel.h"
#include "app/Common/Utility.h"
#include "app/Views/NBAlertView.h"
#include "app/Views/UIViewController+HUD.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/Application.h"
#include "sdk/ChatManager/IChatManager.h"
#include "sdk/ChatManager/NBBuddy.h"
#include "sdk/ChatManager/NBPushNotificationOptions.h"
#include "sdk/Core/Nimbrel.h"
#include "sdk/Group/NBGroup.h"
#include "sdk/Model/NBMessage.h"
#include "sdk/Model/NBMessageBodies.h"

using platform::formatText;
using platform::localizedString;

namespace {

// The display style in which notifications show the sender and the text; any other style, or no
// options at all, gets a generic text.
constexpr int64_t kDisplaySenderAndText = 1;
constexpr const char* kDefaultSoundName = "default";

std::shared_ptr<IChatManager> chatManager() { return Nimbrel::sharedInstance()->chatManager(); }

// Decides between a local notification, when not active, and a sound with vibration, when active.
bool applicationIsActive() { return ui::Application::shared().applicationState() == ui::ApplicationState::Active; }

// Fires at once. Callers add a sound only where they want one.
ui::LocalNotification notificationWithBody(const std::string& body) {
    ui::LocalNotification notification;
    notification.fireDate = platform::Date::now();
    notification.alertBody = body;
    notification.alertAction = localizedString("open");
    return notification;
}

// The text of a message's first body. A message without bodies, or whose first body is a file or
// a command, gets the empty text.
std::string notificationText(const NBMessage& message) {
    const auto bodies = message.messageBodies();
    // A null first body also gives the empty text.
    if (bodies.empty() || !bodies.front()) return "";
    const auto& body = bodies.front();
    switch (body->messageBodyType()) {
        case NBMessageBodyTypeText:
            // A body typed as text that is not a text body object, or that has no text, gives the
            // empty text.
            if (auto text = std::dynamic_pointer_cast<NBTextMessageBody>(body)) return text->text().value_or("");
            return "";
        case NBMessageBodyTypeImage:
            return localizedString("message.image");
        case NBMessageBodyTypeVideo:
            return localizedString("message.vidio");
        case NBMessageBodyTypeLocation:
            return localizedString("message.location");
        case NBMessageBodyTypeVoice:
            return localizedString("message.voice");
        default:
            return "";
    }
}

// Counts the member's log-outs (main thread), so that a messaging login can tell that one
// happened while it ran.
uint64_t logOuts = 0;

// Logs the messaging session off with unbinding the device token; a logoff refused for its unbind
// leaves the session logged in, so it logs off again without it.
void logoffUnbinding() {
    // The retry passes no completion, so a failure of the second logoff is not retried.
    chatManager()->asyncLogoffWithUnbindDeviceToken(
        true,
        [](const IChatManager::Info&, const std::optional<NBError>& error) {
            auto chat = chatManager();
            if (error && chat->isLoggedIn()) chat->asyncLogoffWithUnbindDeviceToken(false);
        },
        nullptr);
}

}  // namespace

// ---- Messaging login

void CustomerUITab::NimbrelLogin(const std::string& password) {
    // isEmpty shows its own alert, so a missing name or password just stops here.
    if (isEmpty()) return;
    // Closes the keyboard of any field in the tab's view before logging in.
    view()->endEditing(true);
    // The password comes from the caller, not the model, so NimbrelLoginAgain can pass the
    // messaging password instead.
    loginWithUsername(Utility::convertToString(DataModel::getModel().loginName()), password);
}

bool CustomerUITab::isEmpty() {
    const auto& model = DataModel::getModel();
    // The name and the password must both be non-empty; if either is missing, the prompt is shown
    // and true is returned.
    if (!Utility::convertToString(model.loginName()).empty() && !Utility::convertToString(model.passWord()).empty())
        return false;
    NBAlertView::showAlertWithTitle(localizedString("prompt"), localizedString("login.inputNameAndPswd"), nullptr,
                                    localizedString("ok"), {});
    return true;
}

void CustomerUITab::loginWithUsername(const std::string& username, const std::string& password) {
    // The hud stays up until the completion runs while the tab is still alive.
    showHudInView(*this, view(), localizedString("login.ongoing"));
    std::weak_ptr<CustomerUITab> weak = selfTab();
    // A snapshot of the log-out counter. If it is 3 here and NimbrelLogoff runs during the login,
    // the completion finds 4 and knows a log-out happened.
    const uint64_t logOutsAtStart = logOuts;
    chatManager()->asyncLoginWithUsername(
        username, password,
        [weak, logOutsAtStart](const IChatManager::Info& info, const std::optional<NBError>& error) {
            // A failed messaging login is silent and leaves the API-server session alone.
            const bool succeeded = info && !error;
            // A log-out while this login ran found nobody logged in to log off: the login is
            // undone here and none of its follow-ups run.
            const bool loggedOutSince = logOuts != logOutsAtStart;
            // The undo runs even when the tab is gone, because the session's state does not depend
            // on the tab.
            if (succeeded && loggedOutSince) logoffUnbinding();
            auto tab = weak.lock();
            if (!tab) return;
            hideHud(*tab);
            if (!succeeded || loggedOutSince) return;
            auto chat = chatManager();
            chat->asyncFetchMyGroupsList();
            chat->setIsAutoLoginEnabled(true);
            // The import into a new database is tried first; the existing database is loaded only
            // when the import returns false.
            if (!chat->importDataToNewDatabase()) chat->loadDataFromDatabase();
            // Listeners hear that the login state is true only after the follow-ups have been
            // started.
            platform::NotificationCenter::defaultCenter().post("loginStateChange", nullptr, platform::Value(true));
        },
        nullptr);
}

void CustomerUITab::NimbrelRegister() {
    if (isEmpty()) return;
    const auto& model = DataModel::getModel();
    std::weak_ptr<CustomerUITab> weak = selfTab();
    chatManager()->asyncRegisterNewAccount(
        Utility::convertToString(model.loginName()), Utility::convertToString(model.passWord()),
        [weak](const std::string&, const std::string&, const std::optional<NBError>&) {
            // Only hides the hud, whatever the registration's result.
            if (auto tab = weak.lock()) hideHud(*tab);
        },
        nullptr);
}

std::string CustomerUITab::ownNimbrelPassword() {
    const auto& info = CommonData::getCommonData().dicCurUserInfo();
    // Missing user info, info that is not an object, or a missing key all give the empty string,
    // which NimbrelLoginAgain reads as having no own password.
    if (!info || !info->is_object() || !info->contains("sNimbrelPass")) return "";
    return DaoUtils::stringValueFromObj((*info)["sNimbrelPass"], "");
}

// A logged-in session cannot log in again, and its reconnection would be refused the old password
// or name: it logs off first (also when it is not logged in, which only fails).
void CustomerUITab::NimbrelLoginAgain() {
    std::weak_ptr<CustomerUITab> weak = selfTab();
    // The completion logs in again whatever the logoff's result.
    chatManager()->asyncLogoffWithUnbindDeviceToken(
        false,
        [weak](const IChatManager::Info&, const std::optional<NBError>&) {
            auto tab = weak.lock();
            if (!tab) return;
            const std::string own = ownNimbrelPassword();
            // Falls back to the model's password when the user info has no messaging password.
            tab->NimbrelLogin(own.empty() ? Utility::convertToString(DataModel::getModel().passWord()) : own);
        },
        nullptr);
}

void CustomerUITab::NimbrelLogoff() {
    // The counter goes up before the logoff starts, so a login already running sees it when its
    // completion runs.
    ++logOuts;
    logoffUnbinding();
    // The old account's unread count must not stay on show.
    if (auto tab = sharedTabControl()) tab->setWaitMsgTip(2, 0);
    // The app icon badge is cleared along with the tab's badge.
    ui::Application::shared().setApplicationIconBadgeNumber(0);
}

// ---- Notifications

bool CustomerUITab::needShowNotification(const std::string& groupId) {
    // A group in the ignored list gets no notification; any other chatter does, including one that
    // is not a group.
    for (const auto& ignored : chatManager()->ignoredGroupIds())
        if (ignored == groupId) return false;
    return true;
}

void CustomerUITab::showNotificationWithMessage(const std::shared_ptr<NBMessage>& message) {
    if (!message) return;
    auto chat = chatManager();
    auto options = chat->pushNotificationOptions();
    std::string body;
    if (options && options->displayStyle() == kDisplaySenderAndText) {
        // The title starts as the sender. For a group message found in the group list it becomes
        // "group sender name(group subject)"; otherwise it stays the sender.
        std::string title = message->from().value_or("");
        if (message->isGroup()) {
            const std::string chatter = message->conversationChatter().value_or("");
            for (const auto& group : chat->groupList()) {
                if (group && group->groupId() == chatter) {
                    title = formatText("%@(%@)", {message->groupSenderName().value_or(""), group->groupSubject()});
                    break;
                }
            }
        }
        // For example, sender "a" with the text "hi" gives "a:hi", and an image message gives "a:"
        // followed by the localised image text.
        body = formatText("%@:%@", {title, notificationText(*message)});
    } else {
        body = localizedString("receiveMessage");
    }
    auto notification = notificationWithBody(body);
    notification.soundName = kDefaultSoundName;
    ui::Application::shared().scheduleLocalNotification(notification);
}

// ---- Chat-manager events

void CustomerUITab::didUpdateConversationList(const std::vector<std::shared_ptr<NBConversation>>&) {
    // Refreshes the badge first, then the conversation list when it exists.
    setupUnreadMessageCount();
    if (chatListVC_) chatListVC_->refreshDataSource();
}

void CustomerUITab::didUnreadMessagesCountChanged() { setupUnreadMessageCount(); }

void CustomerUITab::didFinishedReceiveOfflineMessages(const std::vector<std::shared_ptr<NBMessage>>&) {
    setupUnreadMessageCount();
}

void CustomerUITab::didReceiveMessage(const std::shared_ptr<NBMessage>& message) {
    if (!message) return;
    // Ignored groups get neither a notification nor a sound.
    if (message->isGroup() && !needShowNotification(message->conversationChatter().value_or(""))) return;
    // When the app is not active a local notification is scheduled; while it is active only sound
    // and vibration play.
    if (!applicationIsActive())
        showNotificationWithMessage(message);
    else
        playSoundAndVibration();
}

void CustomerUITab::didReceiveCmdMessage(const std::shared_ptr<NBMessage>&) {
    showHint(*this, localizedString("receiveCmd"));
}

void CustomerUITab::didReceiveBuddyRequest(const std::string& username, const std::optional<std::string>&) {
    // The sound plays in every state; the notification is added only when the app is not active.
    playSoundAndVibration();
    if (applicationIsActive()) return;
    ui::Application::shared().scheduleLocalNotification(
        notificationWithBody(formatText(localizedString("friend.somebodyAddWithName"), {username})));
}

void CustomerUITab::didUpdateBuddyList(const BuddyList&, const BuddyList& changed, bool isAdd) {
    // Only removals are handled: the conversation of each removed buddy is deleted, skipping null
    // entries.
    if (isAdd) return;
    std::vector<std::string> chatters;
    for (const auto& buddy : changed)
        if (buddy) chatters.push_back(buddy->username());
    chatManager()->removeConversationsByChatters(chatters, true, true);
    if (chatListVC_) chatListVC_->refreshDataSource();
}

void CustomerUITab::didRemovedByBuddy(const std::string& username) {
    chatManager()->removeConversationByChatter(username, true, true);
    if (chatListVC_) chatListVC_->refreshDataSource();
}

void CustomerUITab::didReceiveGroupInvitationFromInviterMessage(const std::string&, const std::string&,
                                                                const std::optional<std::string>&) {
    playSoundAndVibration();
}

void CustomerUITab::didReceiveApplyToJoinGroupGroupnameApplyUsernameReasonError(const std::string&, const std::string&,
                                                                                const std::string&, const std::string&,
                                                                                const std::optional<NBError>& error) {
    // A join request that comes with an error plays no sound.
    if (!error) playSoundAndVibration();
}

void CustomerUITab::didReceiveAcceptApplyToJoinGroupGroupname(const std::string&, const std::string& groupname) {
    showHint(*this, formatText(localizedString("group.agreedToJoin"), {groupname}));
}

void CustomerUITab::didLoginWithInfo(const std::optional<platform::Value>&, const std::optional<NBError>& error) {
    // A successful login shows nothing. A failure shows an alert offering to wait for reconnection
    // or to log out, tagged so its answer can be told apart, and marks the list as disconnected.
    if (!error) return;
    auto alert = std::make_shared<ui::AlertView>(localizedString("prompt"), localizedString("reconnection.retry"),
                                                 selfTab(), localizedString("reconnection.wait"),
                                                 std::vector<std::string>{localizedString("logout")});
    alert->setTag(kAlertMessagingLogin);
    alert->show();
    if (chatListVC_) chatListVC_->isConnect(false);
}

namespace {

// Logs off without unbinding the push token, then tells the user with an alert of the tag,
// whatever the logoff's result.
void logoffAndTell(const std::shared_ptr<CustomerUITab>& tab, const std::string& messageKey, int64_t tag) {
    // The tab is held weakly, so the pending logoff does not keep it alive.
    std::weak_ptr<CustomerUITab> weak = tab;
    chatManager()->asyncLogoffWithUnbindDeviceToken(
        false,
        [weak, messageKey, tag](const IChatManager::Info&, const std::optional<NBError>&) {
            auto alert = std::make_shared<ui::AlertView>(localizedString("prompt"), localizedString(messageKey), weak,
                                                         localizedString("ok"));
            alert->setTag(tag);
            alert->show();
        },
        nullptr);
}

}  // namespace

// The two tags let the alert's answer tell the two forced sign-outs apart.
void CustomerUITab::didLoginFromOtherDevice() { logoffAndTell(selfTab(), "loginAtOtherDevice", kAlertOtherDevice); }

void CustomerUITab::didRemovedFromServer() {
    logoffAndTell(selfTab(), "loginUserRemoveFromServer", kAlertRemovedFromServer);
}

void CustomerUITab::didConnectionStateChanged(uint64_t state) {
    // Forwards the connection state only when the list exists.
    if (chatListVC_) chatListVC_->networkChanged(state);
}

// The hud is hidden when reconnection starts, and again when it ends, whether or not it succeeded.
void CustomerUITab::willAutoReconnect() { hideHud(*this); }

void CustomerUITab::didAutoReconnectFinishedWithError(const std::optional<NBError>&) { hideHud(*this); }
