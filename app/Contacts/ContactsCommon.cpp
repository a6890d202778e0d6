/*
 * Helpers shared by the contact screens: a back bar item that pops its screen, a prompt alert, the
 * reusable contact row cell, and a live friend search whose results reach the caller on the main
 * queue.
 */
#include "app/Contacts/ContactsCommon.h"

#include "app/Views/BaseTableViewCell.h"
#include "app/Views/CustomerControl.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Search.h"
#include "platform/ui/TableView.h"
#include "sdk/ChatManager/NBBuddy.h"

namespace contacts {

std::shared_ptr<ui::BarButtonItem> backItem(const std::shared_ptr<ui::ViewController>& screen) {
    auto button = ui::Button::withType(ui::ButtonType::Custom);
    button->setFrame({0, 0, 44, 44});
    button->setImage(ui::Image::named("back.png"));
    // The button keeps only a weak pointer. A tap does nothing once the screen is gone or when it
    // is not in a navigation stack.
    std::weak_ptr<ui::ViewController> weak = screen;
    button->addTarget(
        weak,
        [weak](ui::Control&) {
            auto screen = weak.lock();
            if (auto nav = screen ? screen->navigationController() : nullptr) nav->popViewController(true);
        },
        ui::TouchUpInside);
    return ui::BarButtonItem::withCustomView(button);
}

void showPromptAlert(const std::string& message) {
    CustomerControl::showAlert(platform::localizedString("prompt"), message, platform::localizedString("ok"));
}

std::shared_ptr<BaseTableViewCell> contactListCell(ui::TableView& table, const std::string& username) {
    // A reused cell that is not a BaseTableViewCell is replaced by a new one. Every row gets the
    // same head image and shows the user name as its text.
    auto cell = std::dynamic_pointer_cast<BaseTableViewCell>(table.dequeueReusableCell("ContactListCell"));
    if (!cell) cell = std::make_shared<BaseTableViewCell>(ui::TableViewCellStyle::Default, "ContactListCell");
    cell->imageView()->setImage(ui::Image::named("chatListCellHead.png"));
    cell->textLabel()->setText(username);
    return cell;
}

void searchFriends(const std::vector<std::shared_ptr<NBBuddy>>& friends, const std::string& text,
                   std::function<void(const RealtimeSearchUtil::Records&)> show) {
    RealtimeSearchUtil::currentUtil().realtimeSearchWithSource(
        RealtimeSearchUtil::records(friends), text, RealtimeSearchUtil::collationStringSelector(&NBBuddy::username),
        [show = std::move(show)](const std::optional<RealtimeSearchUtil::Records>& found) {
            // A search that yields no result set shows nothing. The results are copied into the
            // main-queue block, so the caller gets its own list.
            if (!found) return;
            platform::dispatch::Queue::main()->async([show, results = *found] { show(results); });
        });
}

void endSearch(ui::SearchBar& bar) {
    // The steps run in order: the text is cleared, the running search is stopped, the keyboard is
    // dismissed and the cancel button is hidden.
    bar.setText("");
    RealtimeSearchUtil::currentUtil().realtimeSearchStop();
    bar.resignFirstResponder();
    bar.setShowsCancelButton(false, true);
}

}  // namespace contacts
