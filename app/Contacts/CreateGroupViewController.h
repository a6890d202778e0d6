#pragma once
// The form of a new group: name, description, a private/public switch and a second switch whose
// meaning follows the first (members may invite / anyone may join without approval). Its bar
// button checks the name and opens the friend picker; the friends picked are invited to the group
// the chat manager then creates, and a created group returns to the group list.
#include <any>
#include <memory>
#include <string>
#include <vector>

#include "app/Contacts/NBChooseViewController.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/ViewController.h"
#include "sdk/Group/NBGroupStyleSetting.h"

class NBTextView;

namespace ui {
class BarButtonItem;
class Label;
class Switch;
}  // namespace ui

class CreateGroupViewController : public ui::ViewController,
                                  public ui::TextFieldDelegate,
                                  public ui::TextViewDelegate,
                                  public NBChooseViewDelegate {
public:
    CreateGroupViewController();

    void viewDidLoad() override;

    // The style the two switches choose: 0 to 3.
    static NBGroupStyle groupStyle(bool isPublic, bool isMemberOn);

    void groupTypeChange(ui::Switch& control);
    void groupMemberChange(ui::Switch& control);
    // The name checked, the friend picker opened.
    void addContacts();

    const std::shared_ptr<ui::View>& switchView();
    const std::shared_ptr<ui::BarButtonItem>& rightItem() const { return rightItem_; }
    const std::shared_ptr<ui::TextField>& textField();
    const std::shared_ptr<NBTextView>& textView();
    bool isPublic() const { return isPublic_; }
    const std::shared_ptr<ui::Label>& groupTypeLabel() const { return groupTypeLabel_; }
    bool isMemberOn() const { return isMemberOn_; }
    const std::shared_ptr<ui::Label>& groupMemberTitleLabel() const { return groupMemberTitleLabel_; }
    const std::shared_ptr<ui::Switch>& groupMemberSwitch() const { return groupMemberSwitch_; }
    const std::shared_ptr<ui::Label>& groupMemberLabel() const { return groupMemberLabel_; }
    const std::shared_ptr<ui::Switch>& groupTypeSwitch() const { return groupTypeSwitch_; }

    // The picker finished: the group is created with the chosen friends invited.
    bool respondsToDidFinishSelectedSources() const override { return true; }
    void viewControllerDidFinishSelectedSources(NBChooseViewController&, const Records& selected) override;

    bool textFieldShouldReturn(ui::TextField& field) override;
    // A line break closes the keyboard instead of entering the text.
    bool shouldChangeText(ui::TextView& view, ui::TextRange range, const std::string& replacement) override;

private:
    void createGroup(const std::vector<std::string>& invitees);

    std::shared_ptr<ui::View> switchView_;
    std::shared_ptr<ui::BarButtonItem> rightItem_;
    std::shared_ptr<ui::TextField> textField_;
    std::shared_ptr<NBTextView> textView_;
    bool isPublic_ = false;
    std::shared_ptr<ui::Label> groupTypeLabel_;
    bool isMemberOn_ = false;
    std::shared_ptr<ui::Label> groupMemberTitleLabel_;
    std::shared_ptr<ui::Switch> groupMemberSwitch_;
    std::shared_ptr<ui::Label> groupMemberLabel_;
    std::shared_ptr<ui::Switch> groupTypeSwitch_;
};
