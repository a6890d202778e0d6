#pragma once
// The row of one message: the sender's round avatar on the sender's side, the group sender's name
// under it, the bubble of the message's kind and, for the user's own messages, the status beside
// the bubble (spinner, resend button or the read mark). A cell is built for one side and one kind,
// which its reuse identifier names; the row height comes from the model alone.
#include <memory>
#include <optional>
#include <string>

#include "app/Chat/MessageModel.h"
#include "app/Chat/NBChatBaseBubbleView.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Widgets.h"

class NBMessage;

class NBChatViewBaseCell : public ui::TableViewCell {
public:
    static constexpr double kHeadSide = 40, kHeadMargin = 5, kHeadTop = 8;
    static constexpr double kNameHeight = 20, kBubbleGap = 5;

    NBChatViewBaseCell(std::string reuseIdentifier, bool isSender);

    const std::shared_ptr<MessageModel>& messageModel() const { return messageModel_; }
    // Keeps the model, fills the avatar and the name, hands the model to the bubble and sizes it.
    virtual void setMessageModel(std::shared_ptr<MessageModel> model);

    // "MessageCell" + "Sender" or "Receiver" + the kind ("Text", "Image", "Video", "Location",
    // "Audio"; nothing for another type).
    static std::string cellIdentifierForMessageModel(const MessageModel& model);
    // The bubble's height for the model; 40 for a type without a bubble.
    static double bubbleViewHeightForMessageModel(const MessageModel& model);
    // A new bubble of the model's kind; none for a type without a bubble.
    static std::shared_ptr<NBChatBaseBubbleView> bubbleViewForMessageModel(const MessageModel& model);
    // The message's extension says "msg_type" "system_message".
    static bool messageIsServiceMsgByConversation(const NBMessage* message);
    // The persona's name for a message of the persona's account, else none.
    static std::optional<std::string> messageIsVarlieMsgByConversation(const NBMessage* message);

    void layoutSubviews() override;
    void headImagePressed(ui::GestureRecognizer&);

    bool isSender() const { return isSender_; }
    const std::shared_ptr<ui::ImageView>& headImageView() const { return headImageView_; }
    const std::shared_ptr<ui::Label>& nameLabel() const { return nameLabel_; }
    const std::shared_ptr<NBChatBaseBubbleView>& bubbleView() const { return bubbleView_; }

protected:
    // Builds the subviews for the model's side and kind; the model itself is not kept.
    virtual void setUpCell(const MessageModel& model);
    template <class T>
    static std::shared_ptr<T> build(const std::shared_ptr<MessageModel>& model, const std::string& reuseIdentifier) {
        auto cell = std::make_shared<T>(reuseIdentifier, model && model->isSender());
        if (model) static_cast<NBChatViewBaseCell&>(*cell).setUpCell(*model);  // virtual: the cell's own parts too
        return cell;
    }

private:
    void loadAvatar(MessageModel& model);

    bool isSender_;
    std::shared_ptr<MessageModel> messageModel_;
    std::shared_ptr<ui::ImageView> headImageView_;
    std::shared_ptr<ui::Label> nameLabel_;
    std::shared_ptr<NBChatBaseBubbleView> bubbleView_;
};

class NBChatViewCell : public NBChatViewBaseCell {
public:
    static constexpr double kStatusSide = 20;

    using NBChatViewBaseCell::NBChatViewBaseCell;
    // A cell for the model's side and kind; the chat screen then gives it its model.
    static std::shared_ptr<NBChatViewCell> initWithMessageModel(const std::shared_ptr<MessageModel>& model,
                                                                const std::string& reuseIdentifier);
    // The row's height: the bubble's (whole points), at least 50 (70 for a received group
    // message, room for the name), plus 8.
    static double tableViewHeightForRow(const MessageModel& model);

    bool canBecomeFirstResponder() const override { return true; }
    void layoutSubviews() override;
    void retryButtonPressed(ui::Control&);

    // Own messages only; null on received ones.
    const std::shared_ptr<ui::View>& activityView() const { return activityView_; }
    const std::shared_ptr<ui::ActivityIndicatorView>& activtiy() const { return activtiy_; }
    const std::shared_ptr<ui::Button>& retryButton() const { return retryButton_; }
    const std::shared_ptr<ui::Label>& hasRead() const { return hasRead_; }

protected:
    void setUpCell(const MessageModel& model) override;

private:
    void layoutStatus();

    std::shared_ptr<ui::View> activityView_;
    std::shared_ptr<ui::ActivityIndicatorView> activtiy_;
    std::shared_ptr<ui::Button> retryButton_;
    std::shared_ptr<ui::Label> hasRead_;
};
