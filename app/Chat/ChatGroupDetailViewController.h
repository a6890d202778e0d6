#pragma once
// The detail of one chat group: the members as a grid of tiles with an add tile, the group id, the
// member count against the maximum, the entries to the settings, the name editor and (the owner's)
// black list, and below them clearing the group's messages and leaving (a member) or destroying
// (the owner) the group. The owner removes or bans a member through a menu on a long press on the
// member's tile. Clearing and leaving reach the group's chat screen as "RemoveAllMessages" and
// "ExitGroup", both with the group id.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Contacts/NBChooseViewController.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Color.h"
#include "platform/ui/TableViewController.h"
#include "sdk/ChatManager/IChatManagerDelegate.h"
#include "sdk/Core/NBError.h"

class ContactView;
class IChatManager;
class NBGroup;

namespace ui {
class Button;
class GestureRecognizer;
class LongPressGestureRecognizer;
class ScrollView;
}  // namespace ui

class ChatGroupDetailViewController : public ui::TableViewController,
                                      public NBChooseViewDelegate,
                                      public ui::ActionSheetDelegate,
                                      public IChatManagerDelegate {
public:
    static constexpr double kTileSize = 60;
    static constexpr int kColumns = 5;
    static constexpr double kRowHeight = 50;
    static constexpr double kFooterHeight = 160;
    // The user's role in the group.
    static constexpr int32_t kOwner = 0;
    static constexpr int32_t kMember = 1;

    // The group of that id in the chat manager's list, else the live record of the id.
    explicit ChatGroupDetailViewController(const std::string& groupId);
    explicit ChatGroupDetailViewController(std::shared_ptr<NBGroup> group);
    ~ChatGroupDetailViewController() override;

    void viewDidLoad() override;

    // Loads the group with its members from the service and draws it.
    void fetchGroupInfo();
    // The member names of the held group, the role, then the grid and the footer.
    void reloadDataSource();
    void refreshScrollView();
    // The owner's destroy button or anyone else's leave button under the clear button.
    void refreshFooterView();
    // Every tile but the own one takes the flag; the add tile hides while it is on.
    void setScrollViewEditing(bool editing);

    void addContact();
    void clearAction();
    void exitAction();
    void dissolveAction();
    void groupBansChanged();
    void longPressAction(ui::GestureRecognizer& recognizer);
    void tapView(ui::GestureRecognizer& recognizer);
    void back();

    int32_t occupantType() const { return occupantType_; }
    const std::shared_ptr<NBGroup>& chatGroup() const { return chatGroup_; }
    const std::vector<std::string>& dataSource() const { return dataSource_; }
    const std::shared_ptr<ui::ScrollView>& scrollView();
    const std::shared_ptr<ui::Button>& addButton() const { return addButton_; }
    const std::shared_ptr<ui::View>& footerView();
    const std::shared_ptr<ui::Button>& clearButton() const { return clearButton_; }
    const std::shared_ptr<ui::Button>& exitButton() const { return exitButton_; }
    const std::shared_ptr<ui::Button>& dissolveButton() const { return dissolveButton_; }
    const std::shared_ptr<ui::LongPressGestureRecognizer>& longPress() const { return longPress_; }
    const std::shared_ptr<ContactView>& selectedContact() const { return selectedContact_; }

    // The table: the grid, the id, the count, then the entries to the group's other screens.
    int64_t numberOfRows(ui::TableView&, int64_t) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath indexPath) override;
    std::optional<double> heightForRow(ui::TableView&, ui::IndexPath indexPath) override;
    void didSelectRow(ui::TableView& table, ui::IndexPath indexPath) override;

    // The picker's chosen friends are invited into the group.
    bool respondsToDidFinishSelectedSources() const override { return true; }
    void viewControllerDidFinishSelectedSources(NBChooseViewController&, const Records& selected) override;

    // The member menu: "delete" (0) removes the member, "friend.block" (1) bans them.
    void clickedButtonAtIndex(ui::ActionSheet& sheet, int64_t buttonIndex) override;

    // The outcomes of the service's answers. A failure, or an answer with neither a group nor an
    // error, shows its hint and keeps the group; a removal or ban draws the returned group's members.
    void groupInfoFetched(const std::shared_ptr<NBGroup>& group, const std::optional<NBError>& error);
    void occupantsAdded(const std::shared_ptr<NBGroup>& group, const std::optional<NBError>& error);
    void occupantsChanged(const std::shared_ptr<NBGroup>& group, const std::optional<NBError>& error);
    // Posts "ExitGroup" with the group's id once it is left or destroyed.
    void leaveEnded(bool destroy, const std::shared_ptr<NBGroup>& group, const std::optional<NBError>& error);

    void didIgnoreGroupPushNotification(const std::optional<std::vector<std::string>>& groupIds,
                                        const std::optional<NBError>& error) override;

private:
    std::shared_ptr<ChatGroupDetailViewController> selfDetail();
    std::shared_ptr<ui::Button> footerButton(double y, const std::string& title, ui::Color color,
                                             void (ChatGroupDetailViewController::*action)());
    // Takes the member out of the group, or bans them.
    void removeOccupant(const std::string& username, bool ban);
    void leave(bool destroy);

    int32_t occupantType_ = kMember;
    std::shared_ptr<NBGroup> chatGroup_;
    std::vector<std::string> dataSource_;
    std::shared_ptr<ui::ScrollView> scrollView_;
    std::shared_ptr<ui::TableViewCell> gridCell_;
    std::shared_ptr<ui::Button> addButton_;
    std::shared_ptr<ui::View> footerView_;
    std::shared_ptr<ui::Button> clearButton_;
    std::shared_ptr<ui::Button> exitButton_;
    std::shared_ptr<ui::Button> dissolveButton_;
    std::shared_ptr<ui::LongPressGestureRecognizer> longPress_;
    std::shared_ptr<ContactView> selectedContact_;
    std::weak_ptr<IChatManager> listenedChatManager_;
};
