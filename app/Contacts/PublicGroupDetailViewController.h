#pragma once
// One public group: its picture and name, owner and description, and one button that joins an
// open group at once or sends an application with a message to the owner of a group that admits
// members by approval. A group the user already belongs to shows the button disabled.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Alert.h"
#include "platform/ui/TableViewController.h"

class NBGroup;

namespace ui {
class Button;
class Label;
}  // namespace ui

class PublicGroupDetailViewController : public ui::TableViewController, public ui::AlertViewDelegate {
public:
    static constexpr double kRowHeight = 50;
    static constexpr double kDescriptionWidth = 220;

    explicit PublicGroupDetailViewController(std::string groupId);

    void viewDidLoad() override;

    void fetchGroupInfo();
    // Name, button and rows from `group`.
    void reloadSubviewsInfo();
    // Whether the local group list holds a group with the same id and public flag.
    static bool isJoined(const std::shared_ptr<NBGroup>& group);
    // The button: apply (style 2), join (style 3), otherwise nothing.
    void joinAction();
    void showMessageAlertView();
    void joinGroup(const std::string& groupId);
    void applyJoinGroup(const std::string& groupId, const std::string& groupname, const std::string& message);

    const std::string& groupId() const { return groupId_; }
    const std::shared_ptr<NBGroup>& group() const { return group_; }
    const std::shared_ptr<ui::View>& headerView();
    const std::shared_ptr<ui::View>& footerView();
    const std::shared_ptr<ui::Button>& footerButton() const { return footerButton_; }
    const std::shared_ptr<ui::Label>& nameLabel() const { return nameLabel_; }

    void clickedButtonAtIndex(ui::AlertView& alert, int64_t buttonIndex) override;

    int64_t numberOfRows(ui::TableView&, int64_t) override { return 2; }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath indexPath) override;
    std::optional<double> heightForRow(ui::TableView&, ui::IndexPath indexPath) override;

private:
    std::string groupId_;
    std::shared_ptr<NBGroup> group_;
    std::shared_ptr<ui::View> headerView_;
    std::shared_ptr<ui::View> footerView_;
    std::shared_ptr<ui::Button> footerButton_;
    std::shared_ptr<ui::Label> nameLabel_;
};
