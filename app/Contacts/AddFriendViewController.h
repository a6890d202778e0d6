#pragma once
// Sending a friend request: the typed user name becomes the one result row; tapping it checks that
// the name is not already a friend, asks for an optional message and sends the request.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Views/BaseTableViewCell.h"
#include "platform/ui/Alert.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/TextInput.h"

class AddFriendCell : public BaseTableViewCell {
public:
    AddFriendCell(ui::TableViewCellStyle style, const std::string& reuseIdentifier);
    void layoutSubviews() override;
    const std::shared_ptr<ui::Label>& addLabel() const { return addLabel_; }

private:
    std::shared_ptr<ui::Label> addLabel_;
};

class AddFriendViewController : public ui::TableViewController,
                                public ui::TextFieldDelegate,
                                public ui::AlertViewDelegate {
public:
    explicit AddFriendViewController(ui::TableViewStyle style = ui::TableViewStyle::Plain);

    void viewDidLoad() override;

    // The search button: the typed name becomes the result row unless it is the own name or a
    // friend request from that user is pending.
    void searchAction();
    bool didBuddyExist(const std::string& username) const;
    bool hasSendBuddyRequest(const std::string& username) const;
    // The prompt for the request's message.
    void showMessageAlertView();
    void sendFriendApplyAtIndexPath(const ui::IndexPath& indexPath, const std::string& message);

    const std::vector<std::string>& dataSource() const { return dataSource_; }
    const std::shared_ptr<ui::View>& headerView() const { return headerView_; }
    const std::shared_ptr<ui::TextField>& textField() const { return textField_; }
    const std::optional<ui::IndexPath>& selectedIndexPath() const { return selectedIndexPath_; }

    // The return key only closes the keyboard.
    bool textFieldShouldReturn(ui::TextField& field) override;
    void clickedButtonAtIndex(ui::AlertView& alert, int64_t buttonIndex) override;

    int64_t numberOfRows(ui::TableView&, int64_t) override { return int64_t(dataSource_.size()); }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath indexPath) override;
    std::optional<double> heightForRow(ui::TableView&, ui::IndexPath) override { return 50; }
    void didSelectRow(ui::TableView& table, ui::IndexPath indexPath) override;

private:
    std::vector<std::string> dataSource_;
    std::shared_ptr<ui::View> headerView_;
    std::shared_ptr<ui::TextField> textField_;
    std::optional<ui::IndexPath> selectedIndexPath_;
};
