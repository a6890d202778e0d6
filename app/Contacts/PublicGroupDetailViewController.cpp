/*
 * Runs the detail screen of one public group. viewDidLoad builds the header and footer once, then
 * fetchGroupInfo asks the chat manager for the group while a loading panel shows. The answer is
 * stored in group_ (null on error), and reloadSubviewsInfo fills the name, the button and the two
 * rows from it. The button goes through joinAction: an open group is joined at once and the screen
 * is popped on success, while a group that needs approval first asks for a message in an alert
 * whose OK button sends the application. Every asynchronous answer holds the screen weakly and is
 * dropped once the screen is gone.
 */
#include "app/Contacts/PublicGroupDetailViewController.h"

#include "app/Contacts/ContactsCommon.h"
#include "app/Contacts/GroupsCommon.h"
#include "app/Views/UIViewController+HUD.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/TextMetrics.h"
#include "sdk/ChatManager/IChatManager.h"
#include "sdk/Core/Nimbrel.h"
#include "sdk/Group/NBGroup.h"

namespace {

// The chat manager can be null; each caller returns early when it is.
std::shared_ptr<IChatManager> detailChatManager() { return Nimbrel::sharedInstance()->chatManager(); }

// A half-point grey line spanning the given width, used as the lower border of the header and the
// upper border of the footer.
std::shared_ptr<ui::View> detailHairline(double y, double width) {
    auto line = std::make_shared<ui::View>(ui::Rect{0, y, width, 0.5});
    line->setBackgroundColor(ui::Color::lightGrayColor());
    return line;
}

}  // namespace

PublicGroupDetailViewController::PublicGroupDetailViewController(std::string groupId)
    : ui::TableViewController(ui::TableViewStyle::Plain), groupId_(std::move(groupId)) {}

void PublicGroupDetailViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    // The rows start below the bars, not under them.
    setEdgesForExtendedLayout(0);
    auto table = tableView();
    table->setBackgroundColor(ui::Color::whiteColor());
    // Building the header and footer here also creates nameLabel_ and footerButton_, which
    // reloadSubviewsInfo uses directly, so these calls must come before fetchGroupInfo.
    table->setTableHeaderView(headerView());
    table->setTableFooterView(footerView());
    navigationItem().setLeftBarButtonItem(contacts::backItem(self()));
    fetchGroupInfo();
}

const std::shared_ptr<ui::View>& PublicGroupDetailViewController::headerView() {
    // Built on the first call only; later calls return the same view, and nameLabel_ is set just
    // that once.
    if (headerView_) return headerView_;
    headerView_ = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 90});
    headerView_->setBackgroundColor(ui::Color::whiteColor());
    auto picture = std::make_shared<ui::ImageView>(ui::Rect{20, 20, 50, 50});
    picture->setImage(ui::Image::named("groupPublicHeader"));
    headerView_->addSubview(picture);
    // With the fixed 320-point header, the label is 220 wide and ends 20 points before the right
    // edge.
    nameLabel_ = std::make_shared<ui::Label>(ui::Rect{80, 20, headerView_->frame().width() - 100, 30});
    nameLabel_->setBackgroundColor(ui::Color::clearColor());
    headerView_->addSubview(nameLabel_);
    // Height 90 puts the hairline at y 89.5, on the header's bottom edge.
    headerView_->addSubview(detailHairline(headerView_->frame().height() - 0.5, headerView_->frame().width()));
    return headerView_;
}

const std::shared_ptr<ui::View>& PublicGroupDetailViewController::footerView() {
    if (footerView_) return footerView_;
    footerView_ = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 80});
    footerView_->setBackgroundColor(ui::Color::whiteColor());
    footerView_->addSubview(detailHairline(0, footerView_->frame().width()));
    footerButton_ = ui::Button::withType(ui::ButtonType::Custom);
    // On the 320-point footer this gives {40, 20, 240, 40}, a button centred with 40 points on
    // each side.
    footerButton_->setFrame({40, 20, footerView_->frame().width() - 80, 40});
    footerButton_->setTitle(platform::localizedString("group.join"));
    footerButton_->setTitleColor(ui::Color::whiteColor());
    footerButton_->setBackgroundColor(ui::Color::rgb255(87, 186, 205));
    footerButton_->setEnabled(false);  // until the group is known
    // The target holds the screen weakly, so the button does not keep its own screen alive.
    std::weak_ptr<PublicGroupDetailViewController> weak =
        std::static_pointer_cast<PublicGroupDetailViewController>(self());
    footerButton_->addTarget(
        weak,
        [weak](ui::Control&) {
            if (auto screen = weak.lock()) screen->joinAction();
        },
        ui::TouchUpInside);
    footerView_->addSubview(footerButton_);
    return footerView_;
}

void PublicGroupDetailViewController::fetchGroupInfo() {
    // The panel goes up before the chat manager is checked; the callback hides it after the views
    // are refilled.
    showHudInView(*this, view(), platform::localizedString("loadData"));
    auto chat = detailChatManager();
    if (!chat) return;
    std::weak_ptr<PublicGroupDetailViewController> weak =
        std::static_pointer_cast<PublicGroupDetailViewController>(self());
    chat->asyncFetchGroupInfo(
        groupId_, false,
        [weak](const std::shared_ptr<NBGroup>& group, const std::optional<NBError>& error) {
            auto screen = weak.lock();
            if (!screen) return;
            // An error clears any group shown before, so reloadSubviewsInfo then shows an empty
            // name and the rows lose their details.
            screen->group_ = error ? nullptr : group;
            screen->reloadSubviewsInfo();
            hideHud(*screen);
        },
        nullptr);
}

void PublicGroupDetailViewController::reloadSubviewsInfo() {
    // With no group the name is empty.
    nameLabel_->setText(group_ ? groups::displayName(*group_) : "");
    const bool joined = isJoined(group_);
    footerButton_->setEnabled(!joined);
    // The "joined" title is set for the disabled state only, so it shows exactly while the button
    // is disabled; otherwise the normal title goes back to "join".
    if (joined)
        footerButton_->setTitle(platform::localizedString("group.joined"), ui::StateDisabled);
    else
        footerButton_->setTitle(platform::localizedString("group.join"));
    tableView()->reloadData();
}

bool PublicGroupDetailViewController::isJoined(const std::shared_ptr<NBGroup>& group) {
    auto chat = detailChatManager();
    if (!group || !chat) return false;
    // A group counts as joined only when both its id and its public flag match an entry of the
    // user's own list; null entries are skipped.
    for (const auto& mine : chat->groupList())
        if (mine && mine->groupId() == group->groupId() && mine->isPublic() == group->isPublic()) return true;
    return false;
}

// ---- Rows

std::shared_ptr<ui::TableViewCell> PublicGroupDetailViewController::cellForRow(ui::TableView& table,
                                                                               ui::IndexPath indexPath) {
    // Cells are reused by identifier, and a Value1 cell is made when none is free.
    auto cell = table.dequeueReusableCell("DetailCell");
    if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Value1, "DetailCell");
    // Row 0 shows the owner and the other of the two rows shows the description.
    const bool owner = indexPath.row == 0;
    cell->textLabel()->setText(platform::localizedString(owner ? "group.owner" : "group.describe"));
    std::string detail;
    if (group_) detail = owner ? group_->owner() : group_->groupDescription();
    // The description wraps in the row its measured height made.
    auto detailLabel = cell->detailTextLabel();
    // Zero lines means no limit, so the description can wrap over as many lines as heightForRow
    // made room for.
    detailLabel->setNumberOfLines(owner ? 1 : 0);
    detailLabel->setLineBreakMode(owner ? ui::LineBreakMode::TruncateTail : ui::LineBreakMode::CharWrap);
    // Font 15 and character wrapping must match what heightForRow measures, or the text will not
    // fit its row.
    if (!owner) detailLabel->setFont(ui::Font::systemFont(15));
    detailLabel->setText(detail);
    return cell;
}

std::optional<double> PublicGroupDetailViewController::heightForRow(ui::TableView&, ui::IndexPath indexPath) {
    // Example: a description measured at 45 points high gives a row of 65 (45 + 20), while one
    // measured at 20 stays at kRowHeight, 50. The owner row, and every row before the group is
    // known, always use 50.
    if (indexPath.row == 0 || !group_) return kRowHeight;
    const double height = ui::TextMetrics::sizeOf(group_->groupDescription(), ui::Font::systemFont(15),
                                                  kDescriptionWidth, ui::LineBreakMode::CharWrap)
                              .height;
    return height > 30 ? height + 20 : kRowHeight;
}

// ---- Joining and applying

void PublicGroupDetailViewController::joinAction() {
    if (!group_) return;  // no style is known
    // The style comes from the group's settings as they were fetched.
    switch (group_->groupSetting().groupStyle()) {
        case NBGroupStylePublicJoinNeedApproval:
            showMessageAlertView();
            break;
        case NBGroupStylePublicOpenJoin:
            joinGroup(groupId_);
            break;
        // Any other style leaves the button without effect.
        default:
            break;
    }
}

void PublicGroupDetailViewController::showMessageAlertView() {
    // The screen itself is the alert's delegate, so the tap arrives in clickedButtonAtIndex.
    auto alert = std::make_shared<ui::AlertView>("", platform::localizedString("saySomething"),
                                                 std::static_pointer_cast<ui::AlertViewDelegate>(
                                                     std::static_pointer_cast<PublicGroupDetailViewController>(self())),
                                                 platform::localizedString("cancel"),
                                                 std::vector<std::string>{platform::localizedString("ok")});
    // The plain text input style is what gives the alert the field that textFieldAtIndex(0) reads.
    alert->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
    alert->show();
}

void PublicGroupDetailViewController::clickedButtonAtIndex(ui::AlertView& alert, int64_t buttonIndex) {
    // Cancel does nothing, and so does any tap while the group is unknown.
    if (buttonIndex == alert.cancelButtonIndex() || !group_) return;
    auto field = alert.textFieldAtIndex(0);
    // The group's subject goes with the application, and the message is empty when the alert has
    // no field.
    applyJoinGroup(groupId_, group_->groupSubject(), field ? field->text() : "");
}

void PublicGroupDetailViewController::joinGroup(const std::string& groupId) {
    auto chat = detailChatManager();
    if (!chat) return;
    // Here the panel shows only once a chat manager exists.
    showHudInView(*this, view(), platform::localizedString("group.join.ongoing"));
    std::weak_ptr<PublicGroupDetailViewController> weak =
        std::static_pointer_cast<PublicGroupDetailViewController>(self());
    chat->asyncJoinPublicGroup(
        groupId,
        [weak](const std::shared_ptr<NBGroup>&, const std::optional<NBError>& error) {
            auto screen = weak.lock();
            if (!screen) return;
            hideHud(*screen);
            if (error) {
                showHint(*screen, platform::localizedString("group.join.fail"));
                return;
            }
            // On success the screen leaves itself, provided it sits in a navigation controller.
            if (auto nav = screen->navigationController()) nav->popViewController(true);
        },
        nullptr);
}

void PublicGroupDetailViewController::applyJoinGroup(const std::string& groupId, const std::string& groupname,
                                                     const std::string& message) {
    auto chat = detailChatManager();
    if (!chat) return;
    showHudInView(*this, view(), platform::localizedString("group.sendingApply"));
    std::weak_ptr<PublicGroupDetailViewController> weak =
        std::static_pointer_cast<PublicGroupDetailViewController>(self());
    chat->asyncApplyJoinPublicGroup(
        groupId, groupname, message,
        [weak](const std::shared_ptr<NBGroup>&, const std::optional<NBError>& error) {
            auto screen = weak.lock();
            if (!screen) return;
            hideHud(*screen);
            // Both outcomes end in a hint: the error's description on failure, and the
            // "group.sendApplyRepeat" text otherwise.
            showHint(*screen, error ? error->description() : platform::localizedString("group.sendApplyRepeat"));
        },
        nullptr);
}
