#pragma once
// The pending applications addressed to the logged-in messaging user (friend requests, group
// invitations, requests to join a group the user owns): one list for the whole process, kept by the
// single applications screen, with a copy per user in the user defaults (InvitationManager).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Contacts/ApplyFriendCell.h"
#include "platform/foundation/Value.h"
#include "platform/ui/TableViewController.h"

class IChatManager;

// One application.
struct ApplyEntity {
    enum Style : int64_t { ApplyStyleFriend = 0, ApplyStyleGroupInvitation = 1, ApplyStyleJoinGroup = 2 };

    std::optional<std::string> applicantUsername;
    std::optional<std::string> applicantNick;
    std::optional<std::string> reason;
    std::optional<std::string> receiverUsername;
    std::optional<std::string> receiverNick;
    std::optional<int64_t> style;
    std::optional<std::string> groupId;
    std::optional<std::string> groupSubject;

    // The archived record: eight fields, an absent one as null.
    platform::Value toRecord() const;
    static ApplyEntity fromRecord(const platform::Value& record);
    // The same application: applicant, style, group and receiver.
    bool sameApplication(const ApplyEntity& other) const;
};

// The stored lists, one per user name, as keyed archives in the standard user defaults.
class InvitationManager {
public:
    static InvitationManager& sharedInstance();
    void addInvitation(const ApplyEntity& entity, const std::string& loginUser);
    void removeInvitation(const ApplyEntity& entity, const std::string& loginUser);
    std::vector<ApplyEntity> applyEmtitiesWithloginUser(const std::string& loginUser);

private:
    InvitationManager() = default;
    void store(const std::vector<ApplyEntity>& entities, const std::string& loginUser);
};

class ApplyViewController : public ui::TableViewController, public ApplyFriendCellDelegate {
public:
    // The single instance, made on first use; its list starts empty.
    static std::shared_ptr<ApplyViewController> shareController();
    ApplyViewController();

    void viewDidLoad() override;

    std::vector<ApplyEntity>& dataSource() { return dataSource_; }
    // A notice {"title", "username", "applyMessage", "applyStyle", "groupId", "groupname"}: a repeated
    // friend request only gets the new reason and moves to the top; any other application is stored
    // for the logged-in user and put at the top.
    void addNewApply(const platform::Value& notice);
    // The list becomes the stored list of the logged-in user.
    void loadDataSourceFromLocalDB();
    void clear();
    // The logged-in messaging user name ("" when nobody is logged in).
    static std::string loginUsername();
    // Leaving the screen: "setupUntreatedApplyCount" is posted, then the screen pops.
    void back();

    // Accepting and refusing the application of a row. The SDK's blocking call runs on a global
    // queue with the progress panel up; its outcome applies on the main queue to that application,
    // wherever notices that came meanwhile moved it.
    void applyCellAddFriendAtIndexPath(const ui::IndexPath& indexPath) override;
    void applyCellRefuseFriendAtIndexPath(const ui::IndexPath& indexPath) override;

    int64_t numberOfRows(ui::TableView&, int64_t) override { return int64_t(dataSource_.size()); }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& tableView, ui::IndexPath indexPath) override;
    std::optional<double> heightForRow(ui::TableView&, ui::IndexPath indexPath) override;
    bool canEditRow(ui::TableView&, ui::IndexPath) override { return false; }
    void didSelectRow(ui::TableView& tableView, ui::IndexPath indexPath) override;

private:
    void redraw();
    // Runs the SDK call off the main queue; back on it, hides the panel and, unless the call
    // failed (then the hint), removes the application from the list and the store.
    void answerApplication(const ui::IndexPath& indexPath, std::function<bool(IChatManager&, const ApplyEntity&)> call,
                           const std::string& failureHintKey);
    void removeApplication(const ApplyEntity& entity);
    std::vector<ApplyEntity> dataSource_;
};
