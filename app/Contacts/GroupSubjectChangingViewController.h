#pragma once
// A group's name in a text field: the owner edits it and saves; everyone else only reads it. The
// change goes to the chat manager without waiting, and the screen closes at once. An empty or
// blanks-only name is not sent: it would erase the group's name.
#include <memory>

#include "platform/ui/TextInput.h"
#include "platform/ui/ViewController.h"

class NBGroup;

class GroupSubjectChangingViewController : public ui::ViewController, public ui::TextFieldDelegate {
public:
    explicit GroupSubjectChangingViewController(std::shared_ptr<NBGroup> group);

    void viewDidLoad() override;

    void back();
    // `saveSubject`, then `back`.
    void save();
    void saveSubject();

    const std::shared_ptr<NBGroup>& group() const { return group_; }
    bool isOwner() const { return isOwner_; }
    const std::shared_ptr<ui::TextField>& subjectField() const { return subjectField_; }

    bool textFieldShouldReturn(ui::TextField& field) override;

private:
    std::shared_ptr<NBGroup> group_;
    bool isOwner_ = false;
    std::shared_ptr<ui::TextField> subjectField_;
};
