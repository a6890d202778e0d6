/*
 * The add-friend screen. viewDidLoad builds a grey header band, a search field and a search
 * button. searchAction turns the typed name into the only row of dataSource_, after refusing the
 * own name and names that already have a friend application in the shared application list.
 * Tapping the row checks the chat manager's buddy list and then shows either a refusal alert or
 * the message prompt. The prompt's OK button reaches clickedButtonAtIndex, which sends the
 * request. selectedIndexPath_ carries the tapped row from didSelectRow to that alert callback.
 */
#include "app/Contacts/AddFriendViewController.h"

#include "app/Contacts/ApplyViewController.h"
#include "app/Contacts/ContactsCommon.h"
#include "app/Views/NBAlertView.h"
#include "app/Views/UIViewController+HUD.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "sdk/ChatManager/IChatManager.h"
#include "sdk/Core/Nimbrel.h"

namespace {

// Shared by the header band and the footer so both read as one grey area around the rows.
const ui::Color kBandGrey = ui::Color::rgba(0.88, 0.88, 0.88, 1);
constexpr const char* kCellIdentifier = "AddFriendCell";

// With no chat manager the list is empty, so both buddy checks answer false instead of failing.
std::vector<std::shared_ptr<NBBuddy>> heldBuddies() {
    auto chat = Nimbrel::sharedInstance()->chatManager();
    return chat ? chat->buddyList() : std::vector<std::shared_ptr<NBBuddy>>{};
}

}  // namespace

// ---- AddFriendCell

AddFriendCell::AddFriendCell(ui::TableViewCellStyle style, const std::string& reuseIdentifier)
    : BaseTableViewCell(style, reuseIdentifier) {
    // The x comes from the cell's width at construction, e.g. 320 - 60 = 260, and layoutSubviews
    // keeps it, changing only the vertical position.
    addLabel_ = std::make_shared<ui::Label>(ui::Rect{frame().width() - 60, 0, 50, 30});
    addLabel_->setBackgroundColor(ui::Color::rgb255(10, 82, 104));
    addLabel_->setTextAlignment(ui::TextAlignment::Center);
    addLabel_->setTextColor(ui::Color::whiteColor());
    addLabel_->setFont(ui::Font::systemFont(14));
    addLabel_->setText(platform::localizedString("add"));
    contentView()->addSubview(addLabel_);
}

void AddFriendCell::layoutSubviews() {
    BaseTableViewCell::layoutSubviews();
    const ui::Rect f = addLabel_->frame();
    // Centres the 30-point label vertically: in the 50-point row that heightForRow gives, (50 -
    // 30) / 2 = 10.
    addLabel_->setFrame({f.x(), (frame().height() - 30) / 2, f.width(), f.height()});
    const ui::Rect text = textLabel()->frame();
    // Shortens the name label by 70 points so a long name stops before the add label at the right
    // edge.
    textLabel()->setFrame({text.x(), text.y(), text.width() - 70, text.height()});
}

// ---- AddFriendViewController

AddFriendViewController::AddFriendViewController(ui::TableViewStyle style) : ui::TableViewController(style) {}

void AddFriendViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    setEdgesForExtendedLayout(0);
    setTitle(platform::localizedString("friend.add"));
    view()->setBackgroundColor(ui::Color::whiteColor());
    auto table = tableView();
    table->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
    const double width = view()->bounds().width();

    // The 60-point band leaves room for the 40-point search field placed at y 10, so the result
    // row starts below the field.
    headerView_ = std::make_shared<ui::View>(ui::Rect{0, 0, table->bounds().width(), 60});
    headerView_->setBackgroundColor(kBandGrey);
    table->setTableHeaderView(headerView_);
    auto footer = std::make_shared<ui::View>();
    footer->setBackgroundColor(kBandGrey);
    table->setTableFooterView(footer);

    // The button's action holds only a weak pointer, so the button never keeps the screen alive; a
    // tap after the screen is gone does nothing.
    auto self = std::static_pointer_cast<AddFriendViewController>(this->self());
    std::weak_ptr<AddFriendViewController> weak = self;
    auto search = ui::Button::withType(ui::ButtonType::Custom);
    search->setFrame({0, 0, 60, 44});
    search->setTitle(platform::localizedString("search"));
    search->setTitleColor(ui::Color::rgb255(32, 134, 158));
    search->setTitleColor(ui::Color::whiteColor(), ui::StateHighlighted);
    search->addTarget(
        weak,
        [weak](ui::Control&) {
            if (auto screen = weak.lock()) screen->searchAction();
        },
        ui::TouchUpInside);
    navigationItem().setRightBarButtonItem(ui::BarButtonItem::withCustomView(search));
    navigationItem().setLeftBarButtonItem(contacts::backItem(self));

    textField_ = std::make_shared<ui::TextField>(ui::Rect{10, 10, width - 20, 40});
    textField_->layer().borderColor = ui::Color::lightGrayColor();
    textField_->layer().borderWidth = 0.5;
    textField_->layer().cornerRadius = 3;
    // An empty 5-point view, always shown, acts as left padding so the typed text does not touch
    // the border.
    textField_->setLeftView(std::make_shared<ui::View>(ui::Rect{0, 0, 5, 30}));
    textField_->setLeftViewMode(ui::TextFieldViewMode::Always);
    textField_->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
    textField_->setFont(ui::Font::systemFont(15));
    textField_->setBackgroundColor(ui::Color::whiteColor());
    textField_->setPlaceholder(platform::localizedString("friend.inputNameToSearch"));
    textField_->setReturnKeyType(ui::ReturnKeyType::Done);
    // Without this delegate, textFieldShouldReturn would not be called and the Done key would not
    // close the keyboard.
    textField_->setDelegate(std::static_pointer_cast<ui::TextFieldDelegate>(self));
    view()->addSubview(textField_);
}

bool AddFriendViewController::textFieldShouldReturn(ui::TextField& field) {
    field.resignFirstResponder();
    return true;
}

// An empty name returns early and leaves the previous result row in place.
void AddFriendViewController::searchAction() {
    textField_->resignFirstResponder();
    const std::string name = textField_->text();
    if (name.empty()) return;
    if (name == ApplyViewController::loginUsername()) {
        contacts::showPromptAlert(platform::localizedString("friend.notAddSelf"));
        return;
    }
    // The shared application screen's list is newest-first. For example, a pending friend
    // application from "amy" makes a search for "amy" show the repeat-invite prompt with the name
    // filled in, and no row is added.
    for (const auto& apply : ApplyViewController::shareController()->dataSource()) {
        if (apply.style == ApplyEntity::ApplyStyleFriend && apply.applicantUsername == name) {
            contacts::showPromptAlert(platform::formatText(platform::localizedString("friend.repeatInvite"), {name}));
            return;
        }
    }
    // Replaces any earlier result, so the table always has at most one row.
    dataSource_ = {name};
    tableView()->reloadData();
}

// A buddy counts as a friend when its follow state is non-zero.
bool AddFriendViewController::didBuddyExist(const std::string& username) const {
    for (const auto& buddy : heldBuddies())
        if (buddy && buddy->username() == username && buddy->followState() != 0) return true;
    return false;
}

// This needs follow state 0 and pending approval, so a name can never pass both this check and
// didBuddyExist.
bool AddFriendViewController::hasSendBuddyRequest(const std::string& username) const {
    for (const auto& buddy : heldBuddies())
        if (buddy && buddy->username() == username && buddy->followState() == 0 && buddy->isPendingApproval())
            return true;
    return false;
}

std::shared_ptr<ui::TableViewCell> AddFriendViewController::cellForRow(ui::TableView& table, ui::IndexPath indexPath) {
    // A dequeued cell of another class fails the cast and is replaced by a new AddFriendCell.
    auto cell = std::dynamic_pointer_cast<AddFriendCell>(table.dequeueReusableCell(kCellIdentifier));
    if (!cell) cell = std::make_shared<AddFriendCell>(ui::TableViewCellStyle::Default, kCellIdentifier);
    cell->imageView()->setImage(ui::Image::named("chatListCellHead.png"));
    // Rows outside dataSource_ keep the picture but get no text.
    if (indexPath.row < int64_t(dataSource_.size())) cell->textLabel()->setText(dataSource_[size_t(indexPath.row)]);
    return cell;
}

void AddFriendViewController::didSelectRow(ui::TableView& table, ui::IndexPath indexPath) {
    table.deselectRow(indexPath, true);
    // Stored before the range check so the later alert callback knows which row was tapped;
    // sendFriendApplyAtIndexPath checks the range again.
    selectedIndexPath_ = indexPath;
    if (indexPath.row >= int64_t(dataSource_.size())) return;
    const std::string name = dataSource_[size_t(indexPath.row)];
    std::string refusal;
    // The friend check runs first, so a name that is both a friend and pending gets the
    // friend.repeat message.
    if (didBuddyExist(name)) {
        refusal = "friend.repeat";
    } else if (hasSendBuddyRequest(name)) {
        refusal = "friend.repeatApply";
    }
    if (refusal.empty()) {
        showMessageAlertView();
        return;
    }
    // The refusal alert uses the formatted text, with the name substituted, as its title; it has
    // no body and only an OK button.
    NBAlertView::showAlertWithTitle(platform::formatText(platform::localizedString(refusal), {name}), "", nullptr,
                                    platform::localizedString("ok"), {});
}

void AddFriendViewController::showMessageAlertView() {
    // The screen is the alert's delegate, so its buttons come back to clickedButtonAtIndex. Cancel
    // is the cancel button and OK is the only other button.
    auto alert = std::make_shared<ui::AlertView>(
        "", platform::localizedString("saySomething"),
        std::static_pointer_cast<ui::AlertViewDelegate>(std::static_pointer_cast<AddFriendViewController>(self())),
        platform::localizedString("cancel"), std::vector<std::string>{platform::localizedString("ok")});
    // The plain-text style gives the alert the field that textFieldAtIndex(0) reads.
    alert->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
    alert->show();
}

void AddFriendViewController::clickedButtonAtIndex(ui::AlertView& alert, int64_t buttonIndex) {
    // Cancel does nothing, and so does OK when no row has been selected.
    if (buttonIndex == alert.cancelButtonIndex() || !selectedIndexPath_) return;
    auto field = alert.textFieldAtIndex(0);
    const std::string typed = field ? field->text() : "";
    const std::string own = ApplyViewController::loginUsername();
    // An empty message becomes the localized invitation naming the own user. Otherwise the own
    // name, a full-width colon and the typed text are joined, e.g. "bob" and "hi" give "bob：hi".
    const std::string message = typed.empty()
                                    ? platform::formatText(platform::localizedString("friend.somebodyInvite"), {own})
                                    : own + "：" + typed;
    sendFriendApplyAtIndexPath(*selectedIndexPath_, message);
}

// The range is checked again because a new search may have replaced dataSource_ while the prompt
// was open.
void AddFriendViewController::sendFriendApplyAtIndexPath(const ui::IndexPath& indexPath, const std::string& message) {
    if (indexPath.row < 0 || indexPath.row >= int64_t(dataSource_.size())) return;
    const std::string name = dataSource_[size_t(indexPath.row)];
    if (name.empty()) return;
    showHudInView(*this, view(), platform::localizedString("friend.sendApply"));
    std::optional<NBError> error;
    auto chat = Nimbrel::sharedInstance()->chatManager();
    // addBuddy runs synchronously between showing and hiding the HUD. A missing chat manager, a
    // false result or a set error all count as failure.
    const bool sent = chat && chat->addBuddy(name, message, &error);
    hideHud(*this);
    if (!sent || error) {
        showHint(*this, platform::localizedString("friend.sendApplyFail"));
        return;
    }
    showHint(*this, platform::localizedString("friend.sendApplySuccess"));
    // Only a successful request leaves the screen.
    if (auto nav = navigationController()) nav->popViewController(true);
}
