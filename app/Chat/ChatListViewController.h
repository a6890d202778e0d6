#pragma once
// The conversation list: root of the messages tab. One row per conversation of the logged-in user,
// newest first, with name, avatar, last line, time and unread badge; a search by chatter, swipe
// delete, pull to refresh, a header while the messaging service cannot be reached, and a button to
// the system messages.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Views/BaseViewController.h"
#include "platform/ui/Search.h"
#include "platform/ui/TableView.h"
#include "sdk/ChatManager/IChatManagerDelegate.h"

class ChatListCell;
class IChatManager;
class NBConversation;
class NBGroup;
class NBMessage;
class NBSearchBar;
class NBSearchDisplayController;

namespace ui {
class StretchRefreshControl;
}

// What one row shows and opens.
struct ChatListRow {
    std::string name;
    std::optional<std::string> avatarURL;
    std::optional<std::string> defaultPicture;
    std::string line;
    std::string time;
    int64_t unreadCount = 0;
    // The avatar tap's and the row tap's fields.
    std::string memberId, memberName, memberPhone;
    bool bIsSysQuestion = false;
};

class ChatListViewController : public BaseViewController,
                               public ui::TableViewDataSource,
                               public ui::TableViewDelegate,
                               public ui::SearchBarDelegate,
                               public ui::SearchDisplayDelegate,
                               public IChatManagerDelegate {
public:
    static constexpr double kRowHeight = 60;
    static constexpr const char* kCellIdentifier = "chatListCell";

    ChatListViewController();
    ~ChatListViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // Rebuilds the rows, reloads the table and hides the screen's progress indicator.
    void refreshDataSource();
    // State 1 (disconnected) shows the network-state header, any other state none.
    void networkChanged(uint64_t state);
    // NO shows the network-state header, YES none.
    void isConnect(bool connected);
    // The right navigation button: the system messages count as read and their list opens.
    void systemMessagesTapped();

    // One row's content: the conversation and the latest message from the other side, read once
    // per row. The search results make no exception for the service account's avatar id and do not
    // write the group cache.
    ChatListRow rowForConversation(NBConversation& conversation, bool inSearchResults);
    // The row helpers, each given the row's latest message from the other side (or none).
    std::string subExtUserNameByConversation(const NBConversation& conversation, const NBMessage* fromOthers) const;
    std::optional<std::string> subExtContentMessageByConversation(const NBConversation& conversation,
                                                                  const NBMessage* fromOthers) const;
    std::optional<std::string> messageIsVarlieMsgByConversation(const NBMessage* fromOthers) const;
    bool messageIsServiceMsgByConversation(const NBMessage* fromOthers) const;
    std::string subTitleMessageByConversation(const NBConversation& conversation) const;
    std::string lastMessageTimeByConversation(const NBConversation& conversation) const;
    int64_t unreadMessageCountByConversation(const NBConversation& conversation) const;

    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<NBSearchBar>& searchBar() const { return searchBar_; }
    const std::shared_ptr<NBSearchDisplayController>& searchController() const { return searchController_; }
    const std::shared_ptr<ui::StretchRefreshControl>& refreshControl() const { return refreshControl_; }
    const std::shared_ptr<ui::View>& networkStateView() const { return networkStateView_; }
    const std::vector<std::shared_ptr<NBConversation>>& dataSource() const { return dataSource_; }
    bool isShowingNetworkHeader() const { return showsNetworkHeader_; }
    int64_t unreadSysMsgCount() const { return unreadSysMsgCount_; }

    // The table.
    int64_t numberOfRows(ui::TableView&, int64_t) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& tableView, ui::IndexPath indexPath) override;
    bool canEditRow(ui::TableView&, ui::IndexPath) override { return true; }
    bool respondsToCommitEditingStyle() const override { return true; }
    void commitEditingStyle(ui::TableView& tableView, ui::TableViewCellEditingStyle style,
                            ui::IndexPath indexPath) override;
    std::optional<double> heightForRow(ui::TableView&, ui::IndexPath) override { return kRowHeight; }
    void didSelectRow(ui::TableView& tableView, ui::IndexPath indexPath) override;
    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    void scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate) override;

    // The search bar.
    void searchBarTextDidBeginEditing(ui::SearchBar& bar) override;
    void textDidChange(ui::SearchBar& bar, const std::string& searchText) override;
    void searchButtonClicked(ui::SearchBar& bar) override;
    void cancelButtonClicked(ui::SearchBar& bar) override;

    // The chat manager's events, received while the list is on screen.
    void didUnreadMessagesCountChanged() override;
    void didUpdateGroupList(const std::optional<GroupList>& groups, const Error& error) override;
    void willReceiveOfflineMessages() override;
    void didReceiveOfflineMessages(const std::vector<MessagePtr>& messages) override;
    void didFinishedReceiveOfflineMessages(const std::vector<MessagePtr>& messages) override;

private:
    void loadDataSource();
    void removeEmptyConversations();
    void buildSearchController();
    void buildNetworkStateView();
    void showNetworkHeader(bool show);
    void refreshPulled();
    // The chat manager's group with that id; none when it is not in the group list.
    std::shared_ptr<NBGroup> groupWithId(const std::string& groupId) const;
    void cacheGroupSubject(NBConversation& conversation);
    std::shared_ptr<ChatListCell> filledCell(ui::TableView& tableView, ui::IndexPath indexPath,
                                             NBConversation& conversation, bool inSearchResults);
    void openSearchResult(ui::TableView& tableView, ui::IndexPath indexPath);
    void showSearchResults(uint64_t search, const std::vector<std::shared_ptr<NBConversation>>& results);
    void listenToChatManager(bool listen);

    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<NBSearchBar> searchBar_;
    std::shared_ptr<NBSearchDisplayController> searchController_;
    std::shared_ptr<ui::StretchRefreshControl> refreshControl_;
    std::shared_ptr<ui::View> networkStateView_;
    std::vector<std::shared_ptr<NBConversation>> dataSource_;
    int64_t unreadSysMsgCount_ = 0;
    bool showsNetworkHeader_ = false;
    std::weak_ptr<IChatManager> listenedChatManager_;
    // Moved on by every search and its cancel: a result that arrives for an older one is dropped.
    uint64_t searchNumber_ = 0;
};
