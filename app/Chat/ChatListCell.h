#pragma once
// The row of the conversation list and of its search results: a round avatar with the unread badge
// on its corner, the name, the last message in one line, its time and a separator. The list decides
// every value; the cell lays them out and opens, on an avatar tap, the question a service message
// is about or the page of the member behind the row.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/Views/KVLazyImageView.h"
#include "platform/ui/TableViewCell.h"

class ChatListCell : public ui::TableViewCell, public KVLazyImageViewSingleClickDelegate {
public:
    static constexpr double kRowHeight = 60;

    explicit ChatListCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                          std::string reuseIdentifier = "");

    static double tableViewHeightForRow() { return kRowHeight; }

    // Fills the row; the subviews are made on the first call and kept for every reuse. The avatar
    // shows the default picture while there is no URL, while loading and after a failed load; a
    // count below 1 hides the badge.
    void setCellData(const std::string& name, const std::optional<std::string>& headImage,
                     const std::optional<std::string>& defaultHeadImage, const std::string& msgContent,
                     const std::string& msgTime, int64_t msgUnreadCount);

    // The avatar was tapped.
    void imageSingleClick(KVLazyImageView& view) override;

    // A shown badge keeps its red through selection and highlighting.
    void setSelected(bool selected, bool animated) override;
    void setHighlighted(bool highlighted, bool animated) override;

    const std::shared_ptr<KVLazyImageView>& headImageView() const { return headImageView_; }
    const std::shared_ptr<ui::Label>& userNameLabel() const { return userNameLabel_; }
    const std::shared_ptr<ui::Label>& detailLabel() const { return detailLabel_; }
    const std::shared_ptr<ui::Label>& timeLabel() const { return timeLabel_; }
    const std::shared_ptr<ui::Label>& unreadLabel() const { return unreadLabel_; }
    const std::shared_ptr<ui::View>& lineView() const { return lineView_; }

    // The member id, or for a service row the question id.
    const std::string& memberId() const { return memberId_; }
    void setMemberId(const std::string& v) { memberId_ = v; }
    const std::string& memberName() const { return memberName_; }
    void setMemberName(const std::string& v) { memberName_ = v; }
    // The member's chatter (the phone number that is the member's chat user name).
    const std::string& memberPhone() const { return memberPhone_; }
    void setMemberPhone(const std::string& v) { memberPhone_ = v; }
    // YES: the avatar tap opens a question, NO: a member's page.
    bool bIsSysQuestion() const { return bIsSysQuestion_; }
    void setBIsSysQuestion(bool v) { bIsSysQuestion_ = v; }

private:
    void makeSubviews();
    void keepBadgeRed();

    std::shared_ptr<KVLazyImageView> headImageView_;
    std::shared_ptr<ui::Label> userNameLabel_, detailLabel_, timeLabel_, unreadLabel_;
    std::shared_ptr<ui::View> lineView_;
    std::string memberId_, memberName_, memberPhone_;
    bool bIsSysQuestion_ = false;
};
