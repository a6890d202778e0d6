/*
 * Keeps the logged-in user's pending applications. ApplyEntity converts to and from a record
 * dictionary. InvitationManager keeps the list archived in user defaults under the login name,
 * rereading and rewriting the whole list on each add or remove. ApplyViewController is one shared
 * screen whose dataSource_ is newest-first: it loads from storage in viewDidLoad and prepends
 * incoming notices in addNewApply. Accepting or rejecting runs the chat call on a background
 * queue; back on the main queue, the entry is removed from both the list and storage only on
 * success.
 */
#include "app/Contacts/ApplyViewController.h"

#include <algorithm>

#include "app/Common/DaoUtils.h"
#include "app/Views/UIViewController+HUD.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/ValueHelpers.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "sdk/ChatManager/IChatManager.h"
#include "sdk/Core/Nimbrel.h"

using platform::Value;

namespace {

// Archiving and unarchiving must use the same class name, or stored lists read back as nothing.
constexpr const char* kClassName = "ApplyEntity";

// Missing keys and non-text values, such as a number under a text key, read back as absent.
std::optional<std::string> textField(const Value& record, const char* key) {
    if (!record.is_object() || !record.contains(key) || !record[key].is_string()) return std::nullopt;
    return record[key].get<std::string>();
}

// Absent texts are written as null, and textField reads a null back as absent, so a round trip
// keeps them absent.
Value orNull(const std::optional<std::string>& text) { return text ? Value(*text) : Value(); }

}  // namespace

// ---- ApplyEntity

Value ApplyEntity::toRecord() const {
    return Value{{"applicantUsername", orNull(applicantUsername)},
                 {"applicantNick", orNull(applicantNick)},
                 {"reason", orNull(reason)},
                 {"receiverUsername", orNull(receiverUsername)},
                 {"receiverNick", orNull(receiverNick)},
                 {"style", style ? Value(*style) : Value()},
                 {"groupId", orNull(groupId)},
                 {"groupSubject", orNull(groupSubject)}};
}

ApplyEntity ApplyEntity::fromRecord(const Value& record) {
    ApplyEntity entity;
    entity.applicantUsername = textField(record, "applicantUsername");
    entity.applicantNick = textField(record, "applicantNick");
    entity.reason = textField(record, "reason");
    entity.receiverUsername = textField(record, "receiverUsername");
    entity.receiverNick = textField(record, "receiverNick");
    // style is read only when it is a number and is taken as an integer.
    if (record.is_object() && record.contains("style") && record["style"].is_number())
        entity.style = record["style"].get<int64_t>();
    entity.groupId = textField(record, "groupId");
    entity.groupSubject = textField(record, "groupSubject");
    return entity;
}

// Reason and nicknames are ignored, so an entry whose reason was updated still matches its stored
// copy.
bool ApplyEntity::sameApplication(const ApplyEntity& other) const {
    return applicantUsername == other.applicantUsername && style == other.style && groupId == other.groupId &&
           receiverUsername == other.receiverUsername;
}

// ---- InvitationManager

InvitationManager& InvitationManager::sharedInstance() {
    // Built on first use and kept for the rest of the program.
    static InvitationManager manager;
    return manager;
}

// Returns an empty list when nothing is stored for the user or the data cannot be unarchived.
std::vector<ApplyEntity> InvitationManager::applyEmtitiesWithloginUser(const std::string& loginUser) {
    std::vector<ApplyEntity> entities;
    auto bytes = platform::UserDefaults::standardUserDefaults().dataForKey(loginUser);
    if (!bytes) return entities;
    auto records = platform::unarchiveRecords(*bytes, kClassName);
    if (!records) return entities;
    for (const auto& record : *records) entities.push_back(ApplyEntity::fromRecord(record));
    return entities;
}

void InvitationManager::store(const std::vector<ApplyEntity>& entities, const std::string& loginUser) {
    std::vector<Value> records;
    for (const auto& entity : entities) records.push_back(entity.toRecord());
    // When archiving fails, the stored list is left as it was; otherwise it is replaced as a
    // whole.
    if (auto bytes = platform::archiveRecords(records, kClassName))
        platform::UserDefaults::standardUserDefaults().setData(*bytes, loginUser);
}

// Appends without checking for an equal entry, so the same application can be stored twice.
void InvitationManager::addInvitation(const ApplyEntity& entity, const std::string& loginUser) {
    if (loginUser.empty()) return;  // nobody logged in: nothing to keep
    auto entities = applyEmtitiesWithloginUser(loginUser);
    entities.push_back(entity);
    store(entities, loginUser);
}

void InvitationManager::removeInvitation(const ApplyEntity& entity, const std::string& loginUser) {
    if (loginUser.empty()) return;
    auto entities = applyEmtitiesWithloginUser(loginUser);
    // Only the first matching entry is removed. The list is written back even when nothing
    // matched.
    auto found = std::find_if(entities.begin(), entities.end(),
                              [&](const ApplyEntity& stored) { return stored.sameApplication(entity); });
    if (found != entities.end()) entities.erase(found);
    store(entities, loginUser);
}

// ---- ApplyViewController

std::shared_ptr<ApplyViewController> ApplyViewController::shareController() {
    // The add-friend screen reads this same instance's list, so there is one list of applications
    // in the app.
    static auto controller = std::make_shared<ApplyViewController>();
    return controller;
}

ApplyViewController::ApplyViewController() : ui::TableViewController(ui::TableViewStyle::Plain) {
    setEdgesForExtendedLayout(0);  // the first row below the navigation bar, not under it
}

void ApplyViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    setTitle(platform::localizedString("title.apply"));
    tableView()->setTableFooterView(std::make_shared<ui::View>());
    tableView()->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
    auto backButton = ui::Button::withType(ui::ButtonType::Custom);
    backButton->setFrame({0, 0, 44, 44});
    backButton->setImage(ui::Image::named("back.png"));
    // A weak pointer, so the back button does not keep the shared screen alive.
    std::weak_ptr<ApplyViewController> weak = std::static_pointer_cast<ApplyViewController>(self());
    backButton->addTarget(
        weak,
        [weak](ui::Control&) {
            if (auto screen = weak.lock()) screen->back();
        },
        ui::TouchUpInside);
    navigationItem().setLeftBarButtonItem(ui::BarButtonItem::withCustomView(backButton));
    loadDataSourceFromLocalDB();
}

// Returns "" when there is no chat manager, no login info, or no text username. With "" the
// storage calls do nothing and loading leaves the list empty.
std::string ApplyViewController::loginUsername() {
    auto chat = Nimbrel::sharedInstance()->chatManager();
    if (!chat) return "";
    const auto info = chat->loginInfo();
    if (!info || !info->is_object() || !info->contains("username") || !(*info)["username"].is_string()) return "";
    return (*info)["username"].get<std::string>();
}

void ApplyViewController::addNewApply(const Value& notice) {
    // Notices that are not dictionaries, are empty, or lack a username are ignored.
    if (!notice.is_object() || notice.empty()) return;
    const std::string username = platform::stringOr(notice, "username");
    if (username.empty()) return;
    // A missing applyStyle is passed as absent with 0 as the fallback.
    const int64_t style = DaoUtils::intValueFromNumberObj(
        notice.contains("applyStyle") ? std::optional<Value>(notice["applyStyle"]) : std::nullopt, 0);
    const std::string message = platform::stringOr(notice, "applyMessage");
    const std::string groupname = platform::stringOr(notice, "groupname");

    // Searching in reverse over a newest-first list finds the oldest entry with the same style and
    // applicant.
    auto found = std::find_if(dataSource_.rbegin(), dataSource_.rend(), [&](const ApplyEntity& entity) {
        return entity.style == style && entity.applicantUsername == username;
    });
    // A match is reused for friend requests, or for any style when the notice has no group name;
    // group notices with a name always add a new entry. Here only the shown list changes, moving
    // the entry to the top with the new reason.
    if (found != dataSource_.rend() && (style == ApplyEntity::ApplyStyleFriend || groupname.empty())) {
        ApplyEntity moved = *found;
        moved.reason = message;
        // std::next(found).base() turns the reverse iterator into the forward iterator of the same
        // element.
        dataSource_.erase(std::next(found).base());
        dataSource_.insert(dataSource_.begin(), moved);
        redraw();
        return;
    }
    // A new application is stored first and then shown at the top, with the own login name as
    // receiver.
    ApplyEntity entity;
    entity.applicantUsername = username;
    entity.style = style;
    entity.reason = message;
    entity.receiverUsername = loginUsername();
    entity.groupId = platform::stringOr(notice, "groupId");
    entity.groupSubject = groupname;
    InvitationManager::sharedInstance().addInvitation(entity, loginUsername());
    dataSource_.insert(dataSource_.begin(), entity);
    redraw();
}

void ApplyViewController::loadDataSourceFromLocalDB() {
    dataSource_.clear();
    const std::string user = loginUsername();
    if (!user.empty()) {
        dataSource_ = InvitationManager::sharedInstance().applyEmtitiesWithloginUser(user);
        redraw();
    }
}

void ApplyViewController::clear() {
    dataSource_.clear();
    redraw();
}

void ApplyViewController::back() {
    platform::NotificationCenter::defaultCenter().post("setupUntreatedApplyCount");
    if (auto nav = navigationController()) nav->popViewController(true);
}

void ApplyViewController::redraw() { tableView()->reloadData(); }

std::shared_ptr<ui::TableViewCell> ApplyViewController::cellForRow(ui::TableView& tableView, ui::IndexPath indexPath) {
    // The delegate and selection style are set only on a new cell; reused cells keep them.
    auto cell = std::dynamic_pointer_cast<ApplyFriendCell>(tableView.dequeueReusableCell(ApplyFriendCell::kIdentifier));
    if (!cell) {
        cell = std::make_shared<ApplyFriendCell>();
        cell->setDelegate(std::static_pointer_cast<ApplyViewController>(self()));
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    }
    if (indexPath.row < int64_t(dataSource_.size())) {
        const auto& entity = dataSource_[size_t(indexPath.row)];
        // The index path is reset on every fill because a reused cell may have shown another row.
        cell->setIndexPath(indexPath);
        const bool friendRequest = entity.style == ApplyEntity::ApplyStyleFriend;
        // Friend requests show the applicant's name; other styles show a generic group title and
        // picture.
        cell->titleLabel()->setText(friendRequest ? entity.applicantUsername.value_or("")
                                                  : platform::localizedString("title.groupApply"));
        cell->headerImageView()->setImage(ui::Image::named(friendRequest ? "chatListCellHead" : "groupPrivateHeader"));
        cell->contentLabel()->setText(entity.reason.value_or(""));
        // Needed because the cell's layout depends on whether the reason is empty.
        cell->setNeedsLayout();
    }
    return cell;
}

std::optional<double> ApplyViewController::heightForRow(ui::TableView&, ui::IndexPath indexPath) {
    // Rows beyond the list get the 60-point minimum height.
    if (indexPath.row >= int64_t(dataSource_.size())) return ApplyFriendCell::heightWithContent(std::nullopt);
    return ApplyFriendCell::heightWithContent(dataSource_[size_t(indexPath.row)].reason);
}

void ApplyViewController::didSelectRow(ui::TableView& tableView, ui::IndexPath indexPath) {
    tableView.deselectRow(indexPath, true);
}

// ---- Accepting and refusing

void ApplyViewController::applyCellAddFriendAtIndexPath(const ui::IndexPath& indexPath) {
    // Only friend and join-group applications are accepted through the chat manager. Any other
    // style makes no call and counts as success, so its entry is removed.
    answerApplication(
        indexPath,
        [](IChatManager& chat, const ApplyEntity& entity) {
            const std::string applicant = entity.applicantUsername.value_or("");
            std::optional<NBError> error;
            if (entity.style == ApplyEntity::ApplyStyleFriend) {
                chat.acceptBuddyRequest(applicant, &error);
            } else if (entity.style == ApplyEntity::ApplyStyleJoinGroup) {
                chat.acceptApplyJoinGroup(entity.groupId.value_or(""), entity.groupSubject.value_or(""), applicant,
                                          &error);
            }
            return !error;
        },
        "acceptFail");
}

// Only the friend rejection reports an error. Group rejections, whose reason contains the
// localized text with the group subject, always count as success.
void ApplyViewController::applyCellRefuseFriendAtIndexPath(const ui::IndexPath& indexPath) {
    answerApplication(
        indexPath,
        [](IChatManager& chat, const ApplyEntity& entity) {
            const std::string applicant = entity.applicantUsername.value_or("");
            const std::string groupId = entity.groupId.value_or(""), subject = entity.groupSubject.value_or("");
            if (entity.style == ApplyEntity::ApplyStyleFriend) {
                std::optional<NBError> error;
                chat.rejectBuddyRequest(applicant, std::string(), &error);
                return !error;
            }
            if (entity.style == ApplyEntity::ApplyStyleJoinGroup) {
                const auto reason = platform::formatText(platform::localizedString("group.beRefusedToJoin"), {subject});
                chat.rejectApplyJoinGroup(groupId, subject, applicant, reason);
            } else if (entity.style == ApplyEntity::ApplyStyleGroupInvitation) {
                chat.rejectInvitationForGroup(groupId, applicant, "");
            }
            return true;
        },
        "rejectFail");
}

// Copies the entity before going off the main queue, so the background block never touches
// dataSource_. The HUD stays up until the reply returns on the main queue. If the screen is gone
// by then, nothing more happens.
void ApplyViewController::answerApplication(const ui::IndexPath& indexPath,
                                            std::function<bool(IChatManager&, const ApplyEntity&)> call,
                                            const std::string& failureHintKey) {
    if (indexPath.row < 0 || indexPath.row >= int64_t(dataSource_.size())) return;
    showHudInView(*this, view(), platform::localizedString("sendingApply"));
    const ApplyEntity entity = dataSource_[size_t(indexPath.row)];
    std::weak_ptr<ApplyViewController> weak = std::static_pointer_cast<ApplyViewController>(self());
    auto chat = Nimbrel::sharedInstance()->chatManager();
    platform::dispatch::Queue::global()->async([weak, chat, entity, call = std::move(call), failureHintKey] {
        const bool succeeded = chat && call(*chat, entity);
        platform::dispatch::Queue::main()->async([weak, entity, succeeded, failureHintKey] {
            auto screen = weak.lock();
            if (!screen) return;
            hideHud(*screen);
            if (!succeeded) {
                showHint(*screen, platform::localizedString(failureHintKey));
                return;
            }
            screen->removeApplication(entity);
        });
    });
}

// Matches by content rather than by row, because addNewApply may have prepended rows while the
// call ran and shifted the index.
void ApplyViewController::removeApplication(const ApplyEntity& entity) {
    auto found = std::find_if(dataSource_.begin(), dataSource_.end(),
                              [&](const ApplyEntity& shown) { return shown.sameApplication(entity); });
    if (found != dataSource_.end()) dataSource_.erase(found);
    // Also removes the stored copy under the current login name, so the application does not
    // return on the next load.
    InvitationManager::sharedInstance().removeInvitation(entity, loginUsername());
    redraw();
}
