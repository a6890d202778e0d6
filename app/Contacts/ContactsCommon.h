#pragma once
// Pieces the friend screens share.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Contacts/RealtimeSearchUtil.h"

namespace ui {
class BarButtonItem;
class SearchBar;
class TableView;
class ViewController;
}  // namespace ui
class BaseTableViewCell;
class NBBuddy;

namespace contacts {

// The 44 by 44 "back.png" button that pops the screen.
std::shared_ptr<ui::BarButtonItem> backItem(const std::shared_ptr<ui::ViewController>& screen);
// An alert titled with the key "prompt", the message and one button "ok".
void showPromptAlert(const std::string& message);
// A reused or new "ContactListCell" row showing the user name beside "chatListCellHead.png".
std::shared_ptr<BaseTableViewCell> contactListCell(ui::TableView& table, const std::string& username);
// Searches the friends by user name; a result reaches `show` on the main queue (`show` holds its
// screen weakly: the search utility keeps the last block).
void searchFriends(const std::vector<std::shared_ptr<NBBuddy>>& friends, const std::string& text,
                   std::function<void(const RealtimeSearchUtil::Records&)> show);
// The search bar's cancel: the text emptied, the search stopped, the keyboard and the button gone.
void endSearch(ui::SearchBar& bar);

}  // namespace contacts
