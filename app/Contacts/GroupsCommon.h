#pragma once
// Pieces the group screens share: the row text of a group, the logged-in user, group rows and the
// back button of the screens that do more than pop.
#include <functional>
#include <memory>
#include <string>

namespace ui {
class BarButtonItem;
class TableView;
}  // namespace ui
class BaseTableViewCell;
class NBGroup;

namespace groups {

// The group's subject, or its id when it has none.
std::string displayName(const NBGroup& group);
// The chat manager's "username": the logged-in user, or "".
std::string loginUsername();
// A reused or new `BaseTableViewCell` with the picture and the text.
std::shared_ptr<BaseTableViewCell> groupCell(ui::TableView& table, const std::string& identifier,
                                             const std::string& image, const std::string& text);
// The 44 by 44 "back.png" button; a touch runs `back` while `owner` lives.
std::shared_ptr<ui::BarButtonItem> backItem(std::weak_ptr<void> owner, std::function<void()> back);

}  // namespace groups
