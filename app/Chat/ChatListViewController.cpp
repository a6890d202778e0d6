#include "app/Chat/ChatListViewController.h"

#include <algorithm>

#include "app/Shell/SystemMessageViewController.h"
#include "app/Views/CustomerControl.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "sdk/ChatManager/IChatManager.h"
#include "sdk/Core/Nimbrel.h"
#include "sdk/Model/NBConversation.h"
#include "sdk/Model/NBMessage.h"

namespace {

constexpr double kNetworkHeaderHeight = 44;

}  // namespace

ChatListViewController::ChatListViewController() = default;

void ChatListViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    tableView_ = std::make_shared<ui::TableView>(view()->bounds(), ui::TableViewStyle::Plain);
    tableView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    auto self = std::static_pointer_cast<ChatListViewController>(this->self());
    tableView_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    tableView_->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    tableView_->setTableFooterView(std::make_shared<ui::View>());
    view()->addSubview(tableView_);

    networkStateView_ = std::make_shared<ui::View>(ui::Rect{0, 0, view()->bounds().width(), kNetworkHeaderHeight});
    networkStateView_->setBackgroundColor(ui::Color::rgb255(255, 199, 199));
    auto label = std::make_shared<ui::Label>(ui::Rect{15, 0, view()->bounds().width() - 30, kNetworkHeaderHeight});
    label->setText("当前网络连接失败");
    label->setFont(ui::Font::systemFont(15));
    label->setTextColor(ui::Color::grayColor());
    networkStateView_->addSubview(label);

    auto systemMessages = ui::Button::withType(ui::ButtonType::Custom);
    systemMessages->setFrame({0, 0, 70, 28});
    systemMessages->setTitle("系统消息");
    systemMessages->setTitleColor(ui::Color::whiteColor());
    std::weak_ptr<ChatListViewController> weak = self;
    systemMessages->addTarget(
        weak,
        [weak](ui::Control&) {
            if (auto screen = weak.lock()) screen->systemMessagesTapped();
        },
        ui::TouchUpInside);
    CustomerControl::setNavBar("消息", navigationItem(), nullptr, systemMessages);
    showNetworkHeader(showsNetworkHeader_);
    refreshDataSource();
}

void ChatListViewController::refreshDataSource() {
    auto chat = Nimbrel::sharedInstance()->chatManager();
    dataSource_ = chat ? chat->conversations() : std::vector<std::shared_ptr<NBConversation>>{};
    // The latest conversation first.
    auto latest = [](const std::shared_ptr<NBConversation>& conversation) -> int64_t {
        auto message = conversation ? conversation->latestMessage() : nullptr;
        return message ? message->timestamp() : 0;
    };
    std::stable_sort(dataSource_.begin(), dataSource_.end(),
                     [&](const auto& a, const auto& b) { return latest(a) > latest(b); });
    if (tableView_) tableView_->reloadData();
}

void ChatListViewController::networkChanged(uint64_t state) { showNetworkHeader(state == 1); }

void ChatListViewController::isConnect(bool connected) { showNetworkHeader(!connected); }

void ChatListViewController::showNetworkHeader(bool show) {
    showsNetworkHeader_ = show;
    if (tableView_) tableView_->setTableHeaderView(show ? networkStateView_ : nullptr);
}

void ChatListViewController::systemMessagesTapped() {
    platform::UserDefaults::standardUserDefaults().setString("", "unReadSysMsg");
    unreadSysMsgCount_ = 0;
    auto messages = std::make_shared<SystemMessageViewController>("SystemMessageViewController");
    messages->setHidesBottomBarWhenPushed(true);
    if (auto nav = navigationController()) nav->pushViewController(messages, true);
}

std::shared_ptr<ui::TableViewCell> ChatListViewController::cellForRow(ui::TableView& tableView,
                                                                      ui::IndexPath indexPath) {
    auto cell = tableView.dequeueReusableCell("chatListCell");
    if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Value1, "chatListCell");
    if (indexPath.row >= int64_t(dataSource_.size())) return cell;
    const auto& conversation = dataSource_[size_t(indexPath.row)];
    cell->textLabel()->setText(conversation->chatter());
    const uint64_t unread = conversation->unreadMessagesCount();
    cell->detailTextLabel()->setText(unread > 0 ? std::to_string(unread) : "");
    return cell;
}
