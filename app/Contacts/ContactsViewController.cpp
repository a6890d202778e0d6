/*
 * Implements the friend list screen. viewDidLoad builds the add button, the search bar, the table,
 * the pull-to-refresh control and the search display controller, then reloadDataSource fills the
 * rows. Those rows are the chat manager's buddies minus the blocked names, plus the own name,
 * which sortDataArray splits into collation sections kept in dataSource_. Table section 0 holds
 * two fixed rows (applications, groups), and table section s maps to dataSource_[s - 1]; buddyAt,
 * numberOfRows, the header methods and friendDeleted all rely on that offset. Deleting, blocking
 * and refreshing finish asynchronously and return through weak pointers, so a closed screen drops
 * their results, while a block-list report from the chat manager rebuilds the rows.
 */
#include "app/Contacts/ContactsViewController.h"
#include "app/Views/GrayStretchRefresh.h"

#include <algorithm>

#include "app/Chat/ChatViewController.h"
#include "app/Chat/NBSearchDisplayController.h"
#include "app/Contacts/AddFriendViewController.h"
#include "app/Contacts/ApplyViewController.h"
#include "app/Contacts/ContactsCommon.h"
#include "app/Contacts/GroupListViewController.h"
#include "app/Contacts/NBChooseViewController.h"
#include "app/Contacts/NBSearchBar.h"
#include "app/Contacts/RealtimeSearchUtil.h"
#include "app/Views/UIViewController+HUD.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/IndexedCollation.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/TextCase.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/RefreshHeader.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/Window.h"
#include "sdk/ChatManager/IChatManager.h"
#include "sdk/Core/Nimbrel.h"

namespace {

// The result may be null when there is no chat manager, so every caller checks it before use.
std::shared_ptr<IChatManager> chatManager() { return Nimbrel::sharedInstance()->chatManager(); }

// The first character of a text (one UTF-8 sequence).
std::string firstCharacter(const std::string& text) {
    if (text.empty()) return "";
    const auto lead = static_cast<unsigned char>(text[0]);
    // The length comes from the lead byte: below 0x80 one byte, 0xF0 and up four, 0xE0 and up
    // three, otherwise two. For example, "Bob" gives "B", and "张三" (lead byte 0xE5) gives the
    // three bytes of "张". The min keeps a cut-off sequence at the end of the text from reading
    // past it.
    const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    return text.substr(0, std::min(length, text.size()));
}

// The upper-cased first letter of the name's pinyin: what places and orders a friend. Only the
// first character is converted: the initial is all that is read of the pinyin.
std::string pinyinInitial(const std::string& username) {
    // Only the name's first character goes to pinyinString, and only the first character of that
    // result is upper-cased. For example, "alice" gives "A".
    return platform::uppercaseString(firstCharacter(platform::pinyinString(firstCharacter(username))));
}

}  // namespace

ContactsViewController::ContactsViewController() {
    setTitle("联系人");
    navigationItem().setTitle("联系人");
}

ContactsViewController::~ContactsViewController() {
    // Held weakly: at the process's end the SDK may already be gone.
    if (auto chat = listenedChatManager_.lock()) chat->removeDelegate(this);
}

std::string ContactsViewController::ownUsername() { return ApplyViewController::loginUsername(); }

void ContactsViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    // The strong self serves for registrations that take a shared pointer, and the weak copy
    // serves for closures, so that neither the button nor the chat manager keeps the screen alive.
    auto self = std::static_pointer_cast<ContactsViewController>(this->self());
    std::weak_ptr<ContactsViewController> weak = self;
    // The screen is registered only when a chat manager exists, and that same manager is
    // remembered so the destructor removes the delegate from it rather than from whatever
    // chatManager() returns later.
    if (auto chat = chatManager()) {
        chat->addDelegate(self);
        listenedChatManager_ = chat;
    }
    auto add = ui::Button::withType(ui::ButtonType::Custom);
    add->setFrame({0, 0, 44, 44});
    add->setImage(ui::Image::named("add.png"));
    add->addTarget(
        weak,
        [weak](ui::Control&) {
            if (auto screen = weak.lock()) screen->addFriendAction();
        },
        ui::TouchUpInside);
    navigationItem().setRightBarButtonItem(ui::BarButtonItem::withCustomView(add));

    const ui::Rect bounds = view()->bounds();
    // The search bar takes the top NBSearchBar::kHeight of the view, and the table starts right
    // below it with the remaining height, so the two never overlap.
    searchBar_ = std::make_shared<NBSearchBar>(ui::Rect{0, 0, bounds.width(), NBSearchBar::kHeight});
    searchBar_->setAutoresizingMask(ui::FlexibleWidth);
    searchBar_->setPlaceholder(platform::localizedString("search"));
    searchBar_->setBackgroundColor(ui::Color::rgba(0.747, 0.756, 0.751));
    searchBar_->setDelegate(std::static_pointer_cast<ui::SearchBarDelegate>(self));
    view()->addSubview(searchBar_);

    tableView_ = std::make_shared<ui::TableView>(
        ui::Rect{0, NBSearchBar::kHeight, bounds.width(), bounds.height() - NBSearchBar::kHeight},
        ui::TableViewStyle::Plain);
    tableView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    tableView_->setBackgroundColor(ui::Color::whiteColor());
    tableView_->setClipsToBounds(true);
    tableView_->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
    tableView_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    tableView_->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    tableView_->setTableFooterView(std::make_shared<ui::View>());
    view()->addSubview(tableView_);

    // The refresh control needs tableView_ and the search controller needs searchBar_, so both
    // must be built after the views above.
    buildRefreshControl();
    buildSearchController();
    // The rows are built now too, not only at the next block-list report.
    reloadDataSource();
}

void ContactsViewController::buildRefreshControl() {
    refreshControl_ = makeGrayStretchRefresh(tableView_);
    std::weak_ptr<ContactsViewController> weak = std::static_pointer_cast<ContactsViewController>(self());
    refreshControl_->addTarget(
        weak,
        [weak](ui::Control&) {
            if (auto screen = weak.lock()) screen->refreshPulled();
        },
        ui::ValueChanged);
}

void ContactsViewController::buildSearchController() {
    auto self = std::static_pointer_cast<ContactsViewController>(this->self());
    searchController_ = NBSearchDisplayController::create(searchBar_, self);
    searchController_->setDelegate(std::static_pointer_cast<ui::SearchDisplayDelegate>(self));
    searchController_->searchResultsTableView()->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
    std::weak_ptr<ContactsViewController> weak = self;
    // Maps a result row to a user name in the search controller's resultsSource. It returns ""
    // when the screen is gone or the row is out of range. The by-value std::any_cast throws
    // std::bad_any_cast if a record holds anything other than a std::shared_ptr<NBBuddy>.
    auto resultName = [weak](ui::IndexPath indexPath) -> std::string {
        auto screen = weak.lock();
        if (!screen) return "";
        const auto& results = screen->searchController_->resultsSource();
        if (indexPath.row < 0 || indexPath.row >= int64_t(results.size())) return "";
        return std::any_cast<std::shared_ptr<NBBuddy>>(results[size_t(indexPath.row)])->username();
    };
    searchController_->setCellForRowAtIndexPathCompletion(
        [resultName](ui::TableView& table, ui::IndexPath indexPath) -> std::shared_ptr<ui::TableViewCell> {
            return contacts::contactListCell(table, resultName(indexPath));
        });
    searchController_->setHeightForRowAtIndexPathCompletion([](ui::TableView&, ui::IndexPath) { return kRowHeight; });
    searchController_->setDidSelectRowAtIndexPathCompletion(
        [weak, resultName](ui::TableView& table, ui::IndexPath indexPath) {
            table.deselectRow(indexPath, true);
            auto screen = weak.lock();
            const std::string name = resultName(indexPath);
            if (!screen || name.empty()) return;
            const std::string own = ownUsername();
            if (!own.empty() && own == name) {
                contacts::showPromptAlert(platform::localizedString("friend.notChatSelf"));
                return;
            }
            screen->searchBar_->resignFirstResponder();
            screen->openChat(name, false);
        });
}

void ContactsViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    // The badge is recounted on each appearance, so applications handled on the other screen show
    // on return.
    reloadApplyView();
}

// ---- Rows

void ContactsViewController::reloadDataSource() {
    Buddies friends;
    if (auto chat = chatManager()) {
        // A missing block list counts as empty, and null buddies are skipped. For example, buddies
        // [a, b, c] with blocked [b] and own name "me" give [a, c, me].
        const auto blocked = chat->blockedList().value_or(std::vector<std::string>{});
        for (const auto& buddy : chat->buddyList())
            if (buddy && std::find(blocked.begin(), blocked.end(), buddy->username()) == blocked.end())
                friends.push_back(buddy);
    }
    const std::string own = ownUsername();
    if (!own.empty()) friends.push_back(NBBuddy::buddyWithUsername(own));
    showFriends(std::move(friends));
}

void ContactsViewController::showFriends(Buddies friends) {
    // contactsSource_ keeps the flat list that search filters, and dataSource_ keeps the sectioned
    // copy that the table shows.
    contactsSource_ = std::move(friends);
    dataSource_ = sortDataArray(contactsSource_);
    if (tableView_) tableView_->reloadData();
}

std::vector<ContactsViewController::Buddies> ContactsViewController::sortDataArray(const Buddies& buddies) {
    const auto& collation = platform::IndexedCollation::currentCollation();
    // As a side effect, sectionTitles_ is refreshed here, and dataSource_ has one entry per title,
    // empty sections included.
    sectionTitles_ = collation.sectionTitles();
    std::vector<Buddies> sections(sectionTitles_.size());
    std::vector<std::vector<std::string>> initials(sectionTitles_.size());
    for (const auto& buddy : buddies) {
        const std::string initial = pinyinInitial(buddy->username());
        const auto section = size_t(collation.sectionForObject(initial));
        sections[section].push_back(buddy);
        initials[section].push_back(initial);
    }
    // Inside a section by the initial alone, so rows keep the buddy list's order.
    for (size_t s = 0; s < sections.size(); ++s) {
        // Sorts indexes rather than buddies so that each buddy's initial stays paired with it.
        // Because stable_sort keeps equal initials in input order, a section whose initials are
        // all "Z" keeps [zoe, zhang] as given. Only sections that mix initials get reordered.
        std::vector<size_t> order(sections[s].size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return platform::lowercaseString(initials[s][a]) < platform::lowercaseString(initials[s][b]);
        });
        Buddies sorted;
        for (size_t i : order) sorted.push_back(sections[s][i]);
        sections[s] = std::move(sorted);
    }
    return sections;
}

const NBBuddy* ContactsViewController::buddyAt(ui::IndexPath indexPath) const {
    // Section 0 and any section beyond dataSource_ give null. The pointer stays valid only while
    // dataSource_ still holds that buddy.
    if (indexPath.section < 1 || indexPath.section > int64_t(dataSource_.size())) return nullptr;
    const auto& section = dataSource_[size_t(indexPath.section - 1)];
    if (indexPath.row < 0 || indexPath.row >= int64_t(section.size())) return nullptr;
    return section[size_t(indexPath.row)].get();
}

int64_t ContactsViewController::numberOfRows(ui::TableView&, int64_t section) {
    // Section 0 always has the applications row (0) and the groups row (1).
    if (section == 0) return 2;
    if (section < 1 || section > int64_t(dataSource_.size())) return 0;
    return int64_t(dataSource_[size_t(section - 1)].size());
}

const std::shared_ptr<ui::Label>& ContactsViewController::unapplyCountLabel() {
    // The label is built once and reused. Its 20 by 20 size with a corner radius of 10 makes a
    // circle; reloadApplyView widens it for longer counts and shows it.
    if (unapplyCountLabel_) return unapplyCountLabel_;
    unapplyCountLabel_ = std::make_shared<ui::Label>(ui::Rect{36, 5, 20, 20});
    unapplyCountLabel_->setTextAlignment(ui::TextAlignment::Center);
    unapplyCountLabel_->setFont(ui::Font::systemFont(11));
    unapplyCountLabel_->setBackgroundColor(ui::Color::redColor());
    unapplyCountLabel_->setTextColor(ui::Color::whiteColor());
    unapplyCountLabel_->layer().cornerRadius = 10;
    unapplyCountLabel_->setClipsToBounds(true);
    unapplyCountLabel_->setHidden(true);
    return unapplyCountLabel_;
}

std::shared_ptr<ui::TableViewCell> ContactsViewController::cellForRow(ui::TableView& table, ui::IndexPath indexPath) {
    if (indexPath.section == 0 && indexPath.row == 0) {
        auto cell = std::dynamic_pointer_cast<BaseTableViewCell>(table.dequeueReusableCell("FriendCell"));
        if (!cell) cell = std::make_shared<BaseTableViewCell>(ui::TableViewCellStyle::Default, "FriendCell");
        cell->imageView()->setImage(ui::Image::named("newFriends"));
        cell->textLabel()->setText(platform::localizedString("title.apply"));
        // The badge is placed inside this cell, so reloadApplyView changes what this row shows.
        cell->contentView()->addSubview(unapplyCountLabel());
        return cell;
    }
    const NBBuddy* buddy = buddyAt(indexPath);
    // This branch is reached only by section 0 row 1, since row 0 returned above. buddyAt gives
    // null there, so the cell is built with "" and then given the group image and title.
    const bool groups = indexPath.section == 0;
    auto cell = contacts::contactListCell(table, buddy ? buddy->username() : "");
    if (groups) {
        cell->imageView()->setImage(ui::Image::named("groupPrivateHeader"));
        cell->textLabel()->setText(platform::localizedString("title.group"));
    }
    // With the cell's delegate set to this screen, a long press on the cell image reaches
    // cellImageViewLongPressAtIndexPath with this row's index path.
    cell->setDelegate(std::static_pointer_cast<ContactsViewController>(self()));
    cell->setIndexPath(indexPath);
    return cell;
}

std::optional<double> ContactsViewController::heightForHeader(ui::TableView& table, int64_t section) {
    // Section 0 and empty letter sections get a zero-height header, so unused collation letters
    // take no room.
    return section == 0 || numberOfRows(table, section) == 0 ? 0 : NBChooseViewController::kHeaderHeight;
}

std::shared_ptr<ui::View> ContactsViewController::viewForHeader(ui::TableView& table, int64_t section) {
    if (section == 0 || numberOfRows(table, section) == 0 || section > int64_t(sectionTitles_.size())) return nullptr;
    return alphabeticalSectionHeader(table.bounds().width(), sectionTitles_[size_t(section - 1)]);
}

std::vector<std::string> ContactsViewController::sectionIndexTitles(ui::TableView&) {
    std::vector<std::string> titles;
    // Only letters that have friends appear in the index. For example, friends under "A" and "Z"
    // alone give the index ["A", "Z"].
    for (size_t s = 0; s < dataSource_.size() && s < sectionTitles_.size(); ++s)
        if (!dataSource_[s].empty()) titles.push_back(sectionTitles_[s]);
    return titles;
}

int64_t ContactsViewController::sectionForSectionIndexTitle(ui::TableView&, const std::string& title, int64_t index) {
    auto found = std::find(sectionTitles_.begin(), sectionTitles_.end(), title);
    // Because the index skips empty sections, an entry's position is not its section. The title is
    // looked up among all collation titles and 1 is added for the fixed section; for example, a
    // title at position 2 leads to table section 3. An unknown title falls back to the index
    // position.
    return found == sectionTitles_.end() ? index : int64_t(found - sectionTitles_.begin()) + 1;
}

void ContactsViewController::didSelectRow(ui::TableView& table, ui::IndexPath indexPath) {
    table.deselectRow(indexPath, true);
    if (indexPath.section == 0) {
        // Row 1 opens the groups. Row 0 pushes the shared applications screen, the same instance
        // whose count feeds the badge.
        if (indexPath.row != 0) {
            showGroupList();
            return;
        }
        auto applications = ApplyViewController::shareController();
        applications->setHidesBottomBarWhenPushed(true);
        if (auto nav = navigationController()) nav->pushViewController(applications, true);
        return;
    }
    const NBBuddy* buddy = buddyAt(indexPath);
    if (!buddy) return;
    const std::string own = ownUsername();
    if (!own.empty() && own == buddy->username()) {
        contacts::showPromptAlert(platform::localizedString("friend.notChatSelf"));
        return;
    }
    openChat(buddy->username(), true);
}

void ContactsViewController::openChat(const std::string& username, bool hideTabBar) {
    auto chat = std::make_shared<ChatViewController>(username, false);
    chat->setTitle(username);
    if (hideTabBar) chat->setHidesBottomBarWhenPushed(true);
    if (auto nav = navigationController()) nav->pushViewController(chat, true);
}

// The group screen is kept after the first opening, so later openings reload it instead of
// building a new one.
void ContactsViewController::showGroupList() {
    if (groupController_)
        groupController_->reloadDataSource();
    else
        groupController_ = std::make_shared<GroupListViewController>(ui::TableViewStyle::Plain);
    groupController_->setHidesBottomBarWhenPushed(true);
    if (auto nav = navigationController()) nav->pushViewController(groupController_, true);
}

void ContactsViewController::addFriendAction() {
    auto add = std::make_shared<AddFriendViewController>(ui::TableViewStyle::Plain);
    add->setHidesBottomBarWhenPushed(true);
    if (auto nav = navigationController()) nav->pushViewController(add, true);
}

// ---- Deleting

void ContactsViewController::commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style,
                                                ui::IndexPath indexPath) {
    // Only the delete style is handled, and the own row is refused with a prompt instead of being
    // removed.
    if (style != ui::TableViewCellEditingStyle::Delete) return;
    const NBBuddy* buddy = buddyAt(indexPath);
    if (!buddy) return;
    if (buddy->username() == ownUsername()) {
        contacts::showPromptAlert(platform::localizedString("friend.notDeleteSelf"));
        return;
    }
    deleteFriend(buddy->username());
}

void ContactsViewController::deleteFriend(const std::string& username) {
    showHudInView(*this, view(), platform::localizedString("wait"));
    std::weak_ptr<ContactsViewController> weak = std::static_pointer_cast<ContactsViewController>(self());
    auto chat = chatManager();
    // removeBuddy runs on a global queue with the chat manager captured at call time. A missing
    // manager, or a false result with no error, becomes error 1002 so that the main queue sees a
    // single failure path.
    platform::dispatch::Queue::global()->async([weak, chat, username] {
        std::optional<NBError> error;
        const bool removed = chat && chat->removeBuddy(username, true, &error);
        if (!removed && !error) error = NBError(1002, "Not logged");
        platform::dispatch::Queue::main()->async([weak, username, error] {
            auto screen = weak.lock();
            if (!screen) return;
            hideHud(*screen);
            if (error) {
                showHint(*screen, platform::formatText("删除失败：%@", {error->description()}));
                // On failure dataSource_ is unchanged, and reloading redraws the swiped row from
                // it.
                screen->tableView_->reloadData();
                return;
            }
            screen->friendDeleted(username);
        });
    });
}

void ContactsViewController::friendDeleted(const std::string& username) {
    // The friend's conversation is removed along with the friend.
    if (auto chat = chatManager()) chat->removeConversationByChatter(username, true, true);
    // The friend is also dropped from contactsSource_, so search stops finding it. In dataSource_,
    // only the first matching row is erased, and the erase happens before deleteRows inside the
    // update block, so the row counts agree.
    std::erase_if(contactsSource_, [&](const auto& buddy) { return buddy->username() == username; });
    for (size_t s = 0; s < dataSource_.size(); ++s) {
        auto& section = dataSource_[s];
        auto found = std::find_if(section.begin(), section.end(),
                                  [&](const auto& buddy) { return buddy->username() == username; });
        if (found == section.end()) continue;
        const ui::IndexPath row{int64_t(s) + 1, int64_t(found - section.begin())};
        tableView_->beginUpdates();
        section.erase(found);
        tableView_->deleteRows({row}, ui::TableViewRowAnimation::Fade);
        tableView_->endUpdates();
        return;
    }
}

// ---- Blocking

void ContactsViewController::cellImageViewLongPressAtIndexPath(const ui::IndexPath& indexPath) {
    const NBBuddy* buddy = buddyAt(indexPath);
    // No sheet is shown for the fixed rows (buddyAt gives null there) or for the own row.
    if (!buddy || buddy->username() == ownUsername()) return;
    currentLongPressIndex_ = indexPath;
    currentLongPressUsername_ = buddy->username();
    auto sheet = std::make_shared<ui::ActionSheet>(
        "", std::static_pointer_cast<ui::ActionSheetDelegate>(std::static_pointer_cast<ContactsViewController>(self())),
        platform::localizedString("cancel"), platform::localizedString("friend.block"));
    auto window = ui::Application::shared().keyWindow();
    // The sheet goes on the key window when there is one, otherwise on this screen's view. The
    // choice comes back through clickedButtonAtIndex.
    sheet->showInView(window ? std::static_pointer_cast<ui::View>(window) : view());
}

void ContactsViewController::clickedButtonAtIndex(ui::ActionSheet& sheet, int64_t buttonIndex) {
    // The pending press is read, then cleared before any return, so a later sheet never sees a
    // stale name. A cancel, or no pending name, stops here.
    const auto username = currentLongPressUsername_;
    currentLongPressIndex_.reset();
    currentLongPressUsername_.reset();
    if (buttonIndex == sheet.cancelButtonIndex() || !username) return;
    hideHud(*this);
    showHudInView(*this, view(), platform::localizedString("wait"));
    auto chat = chatManager();
    if (!chat) return;
    std::weak_ptr<ContactsViewController> weak = std::static_pointer_cast<ContactsViewController>(self());
    // The completion only hides the HUD and shows any error. The rows change only when the chat
    // manager's block-list report reaches didUpdateBlockedList.
    chat->asyncBlockBuddy(
        *username, 0,
        [weak](const std::string&, const std::optional<NBError>& error) {
            auto screen = weak.lock();
            if (!screen) return;
            hideHud(*screen);
            if (error) showHint(*screen, error->description());
        },
        nullptr);
}

void ContactsViewController::didUpdateBlockedList(const std::optional<std::vector<std::string>>&) {
    reloadDataSource();
}

// ---- The badge

void ContactsViewController::reloadApplyView() {
    auto badge = unapplyCountLabel();
    // The count is the size of the shared applications screen's list; zero hides the badge.
    const size_t count = ApplyViewController::shareController()->dataSource().size();
    if (count == 0) {
        badge->setHidden(true);
        return;
    }
    const std::string text = std::to_string(count);
    badge->setText(text);
    // The text is measured with at most 50 points, and the width never drops below 20. For
    // example, "5" keeps the 20-point circle, while "128" widens it to the text width, with x
    // still at 36.
    const double width = ui::TextMetrics::sizeOf(text, badge->font(), 50).width;
    const ui::Rect f = badge->frame();
    badge->setFrame({f.x(), f.y(), std::max(20.0, width), f.height()});
    badge->setHidden(false);
}

// ---- Search and pull-to-refresh

void ContactsViewController::textDidChange(ui::SearchBar&, const std::string& searchText) {
    std::weak_ptr<ContactsViewController> weak = std::static_pointer_cast<ContactsViewController>(self());
    // The search runs over contactsSource_, so the own name can be found too. Results go into the
    // search controller's resultsSource before its table reloads.
    contacts::searchFriends(contactsSource_, searchText, [weak](const RealtimeSearchUtil::Records& results) {
        auto screen = weak.lock();
        if (!screen || !screen->searchController_) return;
        screen->searchController_->resultsSource() = results;
        screen->searchController_->searchResultsTableView()->reloadData();
    });
}

void ContactsViewController::searchButtonClicked(ui::SearchBar& bar) { bar.resignFirstResponder(); }

void ContactsViewController::cancelButtonClicked(ui::SearchBar& bar) { contacts::endSearch(bar); }

void ContactsViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
    // Only scrolls of the main table reach the refresh control; any other scroll view is ignored.
    if (refreshControl_ && &scrollView == tableView_.get()) refreshControl_->scrollViewDidScroll(scrollView);
}

void ContactsViewController::scrollViewDidEndDragging(ui::ScrollView& scrollView, bool) {
    if (refreshControl_ && &scrollView == tableView_.get()) refreshControl_->scrollViewDidEndDragging(scrollView);
}

void ContactsViewController::refreshPulled() {
    auto chat = chatManager();
    // Without a chat manager, refreshing ends at once so the control does not stay spinning.
    if (!chat) {
        refreshControl_->endRefreshing();
        return;
    }
    std::weak_ptr<ContactsViewController> weak = std::static_pointer_cast<ContactsViewController>(self());
    chat->asyncFetchBuddyList(
        [weak](const auto&, const std::optional<NBError>& error) {
            auto screen = weak.lock();
            if (!screen) return;
            // Refreshing ends whether or not the fetch failed, but the rows are rebuilt only on
            // success.
            screen->refreshControl_->endRefreshing();
            if (!error) screen->reloadDataSource();
        },
        nullptr);
}
