/*
 * Implements a screen that sets a new group's name, its description and two switches for its kind,
 * then creates the group with invitees chosen on a selection screen. The lazy getters textField,
 * textView and switchView are called from viewDidLoad, which must happen before addContacts and
 * createGroup read textField_ and textView_. The switch handlers keep isPublic_ and isMemberOn_,
 * which groupStyle turns into an NBGroupStyle. The right button checks the name and pushes
 * ContactSelectionViewController with this screen as its delegate. The chosen buddies' names go to
 * createGroup, which pops the screen after success.
 */
#include "app/Contacts/CreateGroupViewController.h"

#include "app/Chat/NBTextView.h"
#include "app/Contacts/ContactSelectionViewController.h"
#include "app/Contacts/ContactsCommon.h"
#include "app/Contacts/GroupsCommon.h"
#include "app/Views/UIViewController+HUD.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Widgets.h"
#include "sdk/ChatManager/IChatManager.h"
#include "sdk/ChatManager/NBBuddy.h"
#include "sdk/Core/Nimbrel.h"
#include "sdk/Group/NBGroup.h"

namespace {

std::shared_ptr<ui::Label> createGroupLabel(const ui::Rect& frame, double fontSize, const std::string& text,
                                            bool grey) {
    auto label = std::make_shared<ui::Label>(frame);
    label->setFont(ui::Font::systemFont(fontSize));
    if (grey) label->setTextColor(ui::Color::grayColor());
    label->setText(text);
    return label;
}

void createGroupBorder(ui::View& view) {
    view.setBackgroundColor(ui::Color::whiteColor());
    view.layer().borderColor = ui::Color::lightGrayColor();
    view.layer().borderWidth = 0.5;
    view.layer().cornerRadius = 3;
}

}  // namespace

CreateGroupViewController::CreateGroupViewController() = default;

// Public with the switch on gives PublicOpenJoin, and public with it off gives
// PublicJoinNeedApproval. Private with the switch on gives PrivateMemberCanInvite, and private
// with it off gives PrivateOnlyOwnerInvite.
NBGroupStyle CreateGroupViewController::groupStyle(bool isPublic, bool isMemberOn) {
    if (isPublic) return isMemberOn ? NBGroupStylePublicOpenJoin : NBGroupStylePublicJoinNeedApproval;
    return isMemberOn ? NBGroupStylePrivateMemberCanInvite : NBGroupStylePrivateOnlyOwnerInvite;
}

void CreateGroupViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    setEdgesForExtendedLayout(0);
    setTitle(platform::localizedString("title.createGroup"));
    view()->setBackgroundColor(ui::Color::rgba(0.88, 0.88, 0.88, 1));
    auto self = std::static_pointer_cast<CreateGroupViewController>(this->self());
    std::weak_ptr<CreateGroupViewController> weak = self;

    auto add = ui::Button::withType(ui::ButtonType::Custom);
    add->setFrame({0, 0, 60, 44});
    add->titleLabel()->setFont(ui::Font::systemFont(14));
    add->setTitle(platform::localizedString("group.create.addOccupant"));
    add->setTitleColor(ui::Color::rgb255(32, 134, 158));
    add->setTitleColor(ui::Color::whiteColor(), ui::StateHighlighted);
    add->addTarget(
        weak,
        [weak](ui::Control&) {
            if (auto screen = weak.lock()) screen->addContacts();
        },
        ui::TouchUpInside);
    // The button is kept in rightItem_ as well as set on the navigation item.
    rightItem_ = ui::BarButtonItem::withCustomView(add);
    navigationItem().setRightBarButtonItem(rightItem_);
    navigationItem().setLeftBarButtonItem(contacts::backItem(self));

    // These calls build the three views on first use, so each of them exists from here on.
    view()->addSubview(textField());
    view()->addSubview(textView());
    view()->addSubview(switchView());
}

const std::shared_ptr<ui::TextField>& CreateGroupViewController::textField() {
    if (textField_) return textField_;
    textField_ = std::make_shared<ui::TextField>(ui::Rect{10, 10, 300, 40});
    createGroupBorder(*textField_);
    // An empty 5-point left view that is always shown keeps the typed text off the border.
    textField_->setLeftView(std::make_shared<ui::View>(ui::Rect{0, 0, 5, 30}));
    textField_->setLeftViewMode(ui::TextFieldViewMode::Always);
    textField_->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
    textField_->setFont(ui::Font::systemFont(15));
    textField_->setPlaceholder(platform::localizedString("group.create.inputName"));
    textField_->setReturnKeyType(ui::ReturnKeyType::Done);
    textField_->setDelegate(
        std::static_pointer_cast<ui::TextFieldDelegate>(std::static_pointer_cast<CreateGroupViewController>(self())));
    return textField_;
}

const std::shared_ptr<NBTextView>& CreateGroupViewController::textView() {
    if (textView_) return textView_;
    textView_ = std::make_shared<NBTextView>(ui::Rect{10, 70, 300, 80});
    createGroupBorder(*textView_);
    textView_->setFont(ui::Font::systemFont(14));
    textView_->setPlaceholder(platform::localizedString("group.create.inputDescribe"));
    textView_->setReturnKeyType(ui::ReturnKeyType::Done);
    textView_->setDelegate(
        std::static_pointer_cast<ui::TextViewDelegate>(std::static_pointer_cast<CreateGroupViewController>(self())));
    return textView_;
}

const std::shared_ptr<ui::View>& CreateGroupViewController::switchView() {
    if (switchView_) return switchView_;
    switchView_ = std::make_shared<ui::View>(ui::Rect{10, 160, 300, 90});
    switchView_->setBackgroundColor(ui::Color::clearColor());
    std::weak_ptr<CreateGroupViewController> weak = std::static_pointer_cast<CreateGroupViewController>(self());

    // The right-hand labels start 5 points past their switch, at 100 + 51 + 5 = 156.
    switchView_->addSubview(createGroupLabel({0, 0, 100, 35}, 14, "创建群组", false));
    groupTypeSwitch_ = std::make_shared<ui::Switch>(ui::Rect{100, 0, 51, 31});
    groupTypeSwitch_->addTarget(
        weak,
        [weak](ui::Control& control) {
            if (auto screen = weak.lock()) screen->groupTypeChange(static_cast<ui::Switch&>(control));
        },
        ui::ValueChanged);
    switchView_->addSubview(groupTypeSwitch_);
    groupTypeLabel_ = createGroupLabel({groupTypeSwitch_->frame().maxX() + 5, 0, 100, 35}, 12,
                                       platform::localizedString("group.create.private"), true);
    switchView_->addSubview(groupTypeLabel_);

    groupMemberTitleLabel_ =
        createGroupLabel({0, 55, 100, 35}, 14, platform::localizedString("group.create.occupantPermissions"), false);
    switchView_->addSubview(groupMemberTitleLabel_);
    groupMemberSwitch_ = std::make_shared<ui::Switch>(ui::Rect{100, 55, 51, 31});
    groupMemberSwitch_->addTarget(
        weak,
        [weak](ui::Control& control) {
            if (auto screen = weak.lock()) screen->groupMemberChange(static_cast<ui::Switch&>(control));
        },
        ui::ValueChanged);
    switchView_->addSubview(groupMemberSwitch_);
    groupMemberLabel_ = createGroupLabel({groupMemberSwitch_->frame().maxX() + 5, 55, 150, 35}, 12,
                                         platform::localizedString("group.create.unallowedOccupantInvite"), true);
    switchView_->addSubview(groupMemberLabel_);
    return switchView_;
}

void CreateGroupViewController::groupTypeChange(ui::Switch& control) {
    // isPublic_ is set first because groupMemberChange reads it to choose its texts.
    isPublic_ = control.isOn();
    // The second choice is made after the first: it starts off again.
    groupMemberSwitch_->setOn(false, false);
    groupMemberChange(*groupMemberSwitch_);
    groupTypeLabel_->setText(platform::localizedString(isPublic_ ? "group.create.public" : "group.create.private"));
}

void CreateGroupViewController::groupMemberChange(ui::Switch& control) {
    const bool on = control.isOn();
    // The title and hint switch between join permissions (open or needing an application) for a
    // public group and invite permissions for a private one.
    if (isPublic_) {
        groupMemberTitleLabel_->setText(platform::localizedString("group.create.occupantJoinPermissions"));
        groupMemberLabel_->setText(platform::localizedString(on ? "group.create.open" : "group.create.needApply"));
    } else {
        groupMemberTitleLabel_->setText(platform::localizedString("group.create.occupantPermissions"));
        groupMemberLabel_->setText(platform::localizedString(on ? "group.create.allowedOccupantInvite"
                                                                : "group.create.unallowedOccupantInvite"));
    }
    isMemberOn_ = on;
}

void CreateGroupViewController::addContacts() {
    // A group name is required before picking members, and the prompt reuses the field's
    // placeholder text.
    if (textField_->text().empty()) {
        contacts::showPromptAlert(platform::localizedString("group.create.inputName"));
        return;
    }
    // Editing ends first so the keyboard is closed before the picker is pushed.
    view()->endEditing(true);
    auto picker = std::make_shared<ContactSelectionViewController>();
    picker->setDelegate(
        std::static_pointer_cast<NBChooseViewDelegate>(std::static_pointer_cast<CreateGroupViewController>(self())));
    if (auto nav = navigationController()) nav->pushViewController(picker, true);
}

void CreateGroupViewController::viewControllerDidFinishSelectedSources(NBChooseViewController&,
                                                                       const Records& selected) {
    std::vector<std::string> invitees;
    // The pointer form of std::any_cast gives null instead of throwing, so records of another type
    // and null buddies are skipped. An empty selection still creates a group with no invitees.
    for (const auto& record : selected)
        if (const auto* buddy = std::any_cast<std::shared_ptr<NBBuddy>>(&record); buddy && *buddy)
            invitees.push_back((*buddy)->username());
    createGroup(invitees);
}

void CreateGroupViewController::createGroup(const std::vector<std::string>& invitees) {
    showHudInView(*this, view(), platform::localizedString("group.create.ongoing"));
    auto chat = Nimbrel::sharedInstance()->chatManager();
    NBGroupStyleSetting setting;
    setting.setGroupStyle(groupStyle(isPublic_, isMemberOn_));
    const std::string subject = textField_->text();
    // The welcome text is filled with the login user name and the group subject.
    const std::string welcome =
        platform::formatText(platform::localizedString("group.somebodyInvite"), {groups::loginUsername(), subject});
    std::weak_ptr<CreateGroupViewController> weak = std::static_pointer_cast<CreateGroupViewController>(self());
    // One completion serves both the SDK reply and the local failure below. It hides the HUD,
    // shows a failure hint when the group is null or there is an error, and otherwise shows
    // success and pops the screen.
    auto done = [weak](const std::shared_ptr<NBGroup>& group, const std::optional<NBError>& error) {
        auto screen = weak.lock();
        if (!screen) return;
        hideHud(*screen);
        if (!group || error) {
            showHint(*screen, platform::localizedString("group.create.fail"));
            return;
        }
        showHint(*screen, platform::localizedString("group.create.success"));
        if (auto nav = screen->navigationController()) nav->popViewController(true);
    };
    if (!chat) {
        // Without a chat manager, a made-up "Not logged" error goes through the same completion,
        // which clears the HUD.
        done(nullptr, NBError(1002, "Not logged"));
        return;
    }
    // The description is read from the text view at this moment; the subject and the style were
    // read above.
    chat->asyncCreateGroupWithSubject(subject, textView_->text(), invitees, welcome, setting, done, nullptr);
}

// Return only closes the keyboard and never submits the form.
bool CreateGroupViewController::textFieldShouldReturn(ui::TextField& field) {
    field.resignFirstResponder();
    return true;
}

bool CreateGroupViewController::shouldChangeText(ui::TextView& view, ui::TextRange, const std::string& replacement) {
    // A typed return closes the keyboard instead of being inserted. Any other replacement,
    // including a paste that holds a newline among other characters, is accepted.
    if (replacement != "\n") return true;
    view.resignFirstResponder();
    return false;
}
