// The application delegate's chat-manager events: automatic login, friend and group applications
// (handed to the applications list) and group notices.
#include "app/Class/NavController/CustomerUITab.h"
#include "app/Contacts/ApplyViewController.h"
#include "app/Shell/AppDelegate.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "sdk/ChatManager/IChatManager.h"
#include "sdk/Core/Nimbrel.h"
#include "sdk/Group/NBGroup.h"

using platform::formatText;
using platform::localizedString;

namespace {

// The chat manager is fetched from the shared instance on every call, not kept.
std::shared_ptr<IChatManager> chatManager() { return Nimbrel::sharedInstance()->chatManager(); }

void postLoginStateChange(bool loggedIn) {
    // Posts the "loginStateChange" notification with the bool as its value; the handlers below
    // only ever post false.
    platform::NotificationCenter::defaultCenter().post("loginStateChange", nullptr, platform::Value(loggedIn));
}

void showPrompt(const std::string& title, const std::string& message) {
    auto alert =
        std::make_shared<ui::AlertView>(title, message, std::weak_ptr<ui::AlertViewDelegate>(), localizedString("ok"));
    alert->show();
}

// An absent text becomes "".
std::string nonEmpty(const std::optional<std::string>& text) { return text.value_or(""); }

}  // namespace

void AppDelegate::willAutoLoginWithInfo(const std::optional<platform::Value>&, const std::optional<NBError>& error) {
    // A failed automatic login is broadcast as logged out, and nothing is loaded.
    if (error) return postLoginStateChange(false);
    auto chat = chatManager();
    // The database is loaded only when the import into the new database returns false.
    if (!chat->importDataToNewDatabase()) chat->loadDataFromDatabase();
}

void AppDelegate::didAutoLoginWithInfo(const std::optional<platform::Value>&, const std::optional<NBError>& error) {
    if (error) return postLoginStateChange(false);
    // Once the automatic login succeeds, the group list is fetched asynchronously.
    chatManager()->asyncFetchMyGroupsList();
}

void AppDelegate::didReceiveBuddyRequest(const std::string& username, const std::optional<std::string>& message) {
    // A request without a username is dropped.
    if (username.empty()) return;
    std::string text = nonEmpty(message);
    // A missing or empty message becomes the localized text that names the requester.
    if (text.empty()) text = formatText(localizedString("friend.somebodyAddWithName"), {username});
    // The code uses applyStyle 0 for buddy requests and 2 for group applications.
    platform::Value notice{{"title", username}, {"username", username}, {"applyMessage", text}, {"applyStyle", 0}};
    ApplyViewController::shareController()->addNewApply(notice);
    // The waiting-count badge is refreshed only when the tab controller exists.
    if (auto tab = CustomerUITab::sharedTabControl()) tab->setupWaitMessageCount();
}

void AppDelegate::groupDidLeaveError(const std::shared_ptr<NBGroup>&, int64_t, const std::optional<NBError>&) {
    // Leaving a group, also by the owner's removal, is not shown to the user.
}

void AppDelegate::didReceiveRejectApplyToJoinGroupFromGroupnameReasonError(const std::string&,
                                                                           const std::string& groupname,
                                                                           const std::string& reason,
                                                                           const std::optional<NBError>&) {
    // The server's reason is shown as it is; without one, the localized refusal names the group.
    const std::string message =
        reason.empty() ? formatText(localizedString("group.beRefusedToJoin"), {groupname}) : reason;
    showPrompt(localizedString("prompt"), message);
}

void AppDelegate::didReceiveApplyToJoinGroupGroupnameApplyUsernameReasonError(const std::string& groupId,
                                                                              const std::string& groupname,
                                                                              const std::string& applyUsername,
                                                                              const std::string& reason,
                                                                              const std::optional<NBError>& error) {
    // Both the group id and the applicant are needed for the application entry.
    if (groupId.empty() || applyUsername.empty()) return;
    const std::string message =
        reason.empty() ? formatText(localizedString("group.applyJoin"), {applyUsername, groupname})
                       : formatText(localizedString("group.applyJoinWithName"), {applyUsername, groupname, reason});
    // With an error, only a failure prompt is shown, holding the message and the error's
    // description, and no application is added.
    if (error) {
        showPrompt(localizedString("error"),
                   formatText(localizedString("group.sendApplyFail"), {message, error->description()}));
        return;
    }
    platform::Value notice{{"title", groupname},     {"groupId", groupId},      {"username", applyUsername},
                           {"groupname", groupname}, {"applyMessage", message}, {"applyStyle", 2}};
    ApplyViewController::shareController()->addNewApply(notice);
    if (auto tab = CustomerUITab::sharedTabControl()) tab->setupWaitMessageCount();
}

void AppDelegate::didAcceptInvitationFromGroup(const std::shared_ptr<NBGroup>& group,
                                               const std::optional<NBError>& error) {
    // An error or a missing group ends the handler without a prompt.
    if (error || !group) return;
    std::string subject = group->groupSubject();
    // A group without a subject is named by its id.
    if (subject.empty()) subject = group->groupId();
    showPrompt(localizedString("prompt"), formatText(localizedString("group.agreedAndJoined"), {subject}));
}
