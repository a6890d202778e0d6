/*
 * Builds the rename screen from the group it is given: the constructor works out ownership once,
 * and viewDidLoad uses that to decide whether a save button appears and whether the field can be
 * edited. The subject is read from the field only when saving, so edits live in the field until
 * then. Save, back and the field's return key all end the field's editing; save and back also pop
 * the screen, and save sends the subject first. The rename request is fired with no completion, so
 * nothing here waits for or sees its reply.
 */
#include "app/Contacts/GroupSubjectChangingViewController.h"

#include <string_view>

#include "app/Contacts/GroupsCommon.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "sdk/ChatManager/IChatManager.h"
#include "sdk/Core/Nimbrel.h"
#include "sdk/Group/NBGroup.h"

namespace {

// Nothing but spaces, tabs, line breaks and ideographic spaces.
bool subjectIsBlank(std::string_view text) {
    constexpr std::string_view kIdeographicSpace = "\u3000";
    while (!text.empty()) {
        if (text.starts_with(kIdeographicSpace)) {
            text.remove_prefix(kIdeographicSpace.size());
        } else if (std::string_view(" \t\r\n").find(text.front()) != std::string_view::npos) {
            text.remove_prefix(1);
        } else {
            // Any other byte, such as the "a" of " a", makes the text a real subject.
            return false;
        }
    }
    return true;
}

}  // namespace

GroupSubjectChangingViewController::GroupSubjectChangingViewController(std::shared_ptr<NBGroup> group)
    : group_(std::move(group)) {
    // The login name is "" when nobody is logged in, and "" never counts as the owner, so without
    // a user or a group the screen is read-only.
    const std::string own = groups::loginUsername();
    isOwner_ = group_ && !own.empty() && group_->owner() == own;
}

void GroupSubjectChangingViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::whiteColor());
    setTitle(platform::localizedString("title.groupSubjectChanging"));
    // The buttons capture a weak pointer so they do not keep the screen alive after it is popped.
    auto self = std::static_pointer_cast<GroupSubjectChangingViewController>(this->self());
    std::weak_ptr<GroupSubjectChangingViewController> weak = self;
    navigationItem().setLeftBarButtonItem(groups::backItem(std::weak_ptr<void>(self), [weak] {
        if (auto screen = weak.lock()) screen->back();
    }));
    // Only the owner gets a save button; everyone else can only go back.
    if (isOwner_) {
        auto save = ui::BarButtonItem::withTitle(platform::localizedString("save"));
        save->setTintColor(ui::Color::rgb255(32, 134, 158));
        save->setTarget(std::weak_ptr<void>(self), [weak](ui::BarButtonItem&) {
            if (auto screen = weak.lock()) screen->save();
        });
        navigationItem().setRightBarButtonItem(save);
    }

    // The field sits 80 points down with a 20-point margin on each side, since its width is the
    // view's width minus 40.
    subjectField_ = std::make_shared<ui::TextField>(ui::Rect{20, 80, view()->bounds().width() - 40, 40});
    subjectField_->layer().cornerRadius = 5;
    subjectField_->layer().borderWidth = 1;
    subjectField_->setPlaceholder("Please input group name");
    subjectField_->setText(group_ ? group_->groupSubject() : "");
    // Empty 5-point side views keep the text off the rounded border.
    subjectField_->setLeftView(std::make_shared<ui::View>(ui::Rect{0, 0, 5, 40}));
    subjectField_->setLeftViewMode(ui::TextFieldViewMode::Always);
    subjectField_->setRightView(std::make_shared<ui::View>(ui::Rect{0, 0, 5, 40}));
    subjectField_->setRightViewMode(ui::TextFieldViewMode::Always);
    subjectField_->setDelegate(std::static_pointer_cast<ui::TextFieldDelegate>(self));
    // A non-owner sees the current subject but cannot change it.
    subjectField_->setEnabled(isOwner_);
    view()->addSubview(subjectField_);
}

bool GroupSubjectChangingViewController::textFieldShouldReturn(ui::TextField& field) {
    field.resignFirstResponder();
    return true;
}

void GroupSubjectChangingViewController::back() {
    // The keyboard is dismissed before the pop, so it does not stay up over the screen below.
    if (subjectField_ && subjectField_->isFirstResponder()) subjectField_->resignFirstResponder();
    if (auto nav = navigationController()) nav->popViewController(true);
}

void GroupSubjectChangingViewController::save() {
    saveSubject();
    back();
}

void GroupSubjectChangingViewController::saveSubject() {
    const std::string subject = subjectField_->text();
    // A cleared field would erase the group's name: nothing is sent.
    if (subjectIsBlank(subject) || !group_) return;
    // Without a chat manager nothing is sent, and save still closes the screen.
    if (auto chat = Nimbrel::sharedInstance()->chatManager()) chat->asyncChangeGroupSubject(subject, group_->groupId());
}
