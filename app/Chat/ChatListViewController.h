#pragma once
// The conversation list: root of the messages tab. It shows the chat manager's conversations with
// their unread counts, a header while the messaging service cannot be reached, and a button to the
// system messages.
#include <cstdint>
#include <memory>
#include <vector>

#include "app/Views/BaseViewController.h"
#include "platform/ui/TableView.h"

class NBConversation;

class ChatListViewController : public BaseViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    ChatListViewController();

    void viewDidLoad() override;

    // Reloads the conversations and, once the view exists, the table.
    void refreshDataSource();
    // State 1 (disconnected) shows the network-state header, any other state none.
    void networkChanged(uint64_t state);
    // NO shows the network-state header, YES none.
    void isConnect(bool connected);
    // The right navigation button: the system messages count as read and their list opens.
    void systemMessagesTapped();

    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    const std::vector<std::shared_ptr<NBConversation>>& dataSource() const { return dataSource_; }
    bool isShowingNetworkHeader() const { return showsNetworkHeader_; }
    int64_t unreadSysMsgCount() const { return unreadSysMsgCount_; }

    int64_t numberOfRows(ui::TableView&, int64_t) override { return int64_t(dataSource_.size()); }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& tableView, ui::IndexPath indexPath) override;

private:
    void showNetworkHeader(bool show);

    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<ui::View> networkStateView_;
    std::vector<std::shared_ptr<NBConversation>> dataSource_;
    int64_t unreadSysMsgCount_ = 0;
    bool showsNetworkHeader_ = false;
};
