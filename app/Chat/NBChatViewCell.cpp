/*
 * Builds the message rows of the chat. setUpCell creates the avatar, the name label and, once, the
 * bubble of the model's type. setMessageModel fills them for each model it is given, loading the
 * avatar and sizing the bubble. layoutSubviews puts the avatar on the sender's side and the bubble
 * beside it. NBChatViewCell rounds the avatar and, on own rows, adds a status view holding the
 * retry button, the spinner and the read mark, which layoutStatus sets by the message's status and
 * places left of the bubble. Types 1 to 5 map in the same order in the kind names, the heights and
 * the bubble factory.
 */
#include "app/Chat/NBChatViewCell.h"

#include <algorithm>
#include <cmath>

#include "app/Chat/ChatConventions.h"
#include "app/Chat/ChatRouterEvents.h"
#include "app/Chat/NBChatAudioBubbleView.h"
#include "app/Chat/NBChatImageBubbleView.h"
#include "app/Chat/NBChatLocationBubbleView.h"
#include "app/Chat/NBChatTextBubbleView.h"
#include "app/Common/CommonData.h"
#include "app/Common/DataModel.h"
#include "app/Common/Utility.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageDownloader.h"
#include "sdk/Model/NBMessage.h"

namespace cc = chatconventions;

namespace {

// An unknown type gives an empty kind, so the identifier ends in "Sender" or "Receiver" alone.
const char* kindName(int64_t type) {
    switch (type) {
        case 1:
            return "Text";
        case 2:
            return "Image";
        case 3:
            return "Video";
        case 4:
            return "Location";
        case 5:
            return "Audio";
        default:
            return "";
    }
}

}  // namespace

NBChatViewBaseCell::NBChatViewBaseCell(std::string reuseIdentifier, bool isSender)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)), isSender_(isSender) {}

void NBChatViewBaseCell::setUpCell(const MessageModel& model) {
    headImageView_ = std::make_shared<ui::ImageView>(ui::Rect{0, 0, kHeadSide, kHeadSide});
    headImageView_->setUserInteractionEnabled(true);
    headImageView_->setBackgroundColor(ui::Color::clearColor());
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    // shared_from_this needs the cell to be owned by a shared_ptr before setUpCell runs.
    tap->addTarget(std::static_pointer_cast<NBChatViewBaseCell>(shared_from_this()),
                   &NBChatViewBaseCell::headImagePressed);
    headImageView_->addGestureRecognizer(tap);
    contentView()->addSubview(headImageView_);
    nameLabel_ = std::make_shared<ui::Label>();
    nameLabel_->setBackgroundColor(ui::Color::clearColor());
    nameLabel_->setTextColor(ui::Color::grayColor());
    nameLabel_->setTextAlignment(ui::TextAlignment::Center);
    nameLabel_->setFont(ui::Font::systemFont(12));
    contentView()->addSubview(nameLabel_);
    // The bubble's kind is fixed here from the first model, and setMessageModel never replaces it.
    // Later models must therefore have the same type, which is what the kind part of the reuse
    // identifier groups by.
    bubbleView_ = bubbleViewForMessageModel(model);
    // An unknown type leaves no bubble, and every later bubble step is skipped.
    if (bubbleView_) contentView()->addSubview(bubbleView_);
}

void NBChatViewBaseCell::setMessageModel(std::shared_ptr<MessageModel> model) {
    messageModel_ = std::move(model);
    // A null model returns early, so the views keep the previous message's contents.
    if (!messageModel_) return;
    // The name shows only on received group messages. On own group messages it is still set but
    // hidden.
    nameLabel_->setHidden(!messageModel_->isChatGroup() || isSender_);
    nameLabel_->setText(messageModel_->isChatGroup() ? messageModel_->username() : "");
    loadAvatar(*messageModel_);
    if (bubbleView_) {
        bubbleView_->setModel(messageModel_);
        // setModel must come before sizeToFit, because each bubble's sizeThatFits reads the model.
        // layoutSubviews then keeps this size and moves only the origin.
        bubbleView_->sizeToFit();
    }
    setNeedsLayout();
}

// Own messages show the profile's picture, service messages their kind's icon, the persona its
// picture, and members the picture of their "head_id".
void NBChatViewBaseCell::loadAvatar(MessageModel& model) {
    std::string url;
    std::shared_ptr<ui::Image> placeholder;
    const NBMessage* message = model.message().get();
    if (model.isSender()) {
        url = Utility::convertToString(DataModel::getModel().headPic());
        placeholder = ui::Image::named("chatListCellHead");
    } else if (messageIsServiceMsgByConversation(message)) {
        auto icon =
            CommonData::getCommonData().getSysMessageIcon(cc::extText(*message, "sMessageType").value_or(""), 0);
        if (icon) placeholder = ui::Image::named(*icon);
    } else if (messageIsVarlieMsgByConversation(message)) {
        // A persona message loads no URL and shows only its named picture.
        placeholder = ui::Image::named(cc::kServicePicture);
    } else {
        url = cc::avatarURL(message ? cc::avatarId(*message).value_or("") : "");
        placeholder = ui::Image::named("chatListCellHead");  // while the member's picture loads
    }
    // The URL is stored even when empty, so the model always holds the last choice.
    model.setHeadImageURL(url);
    ui::ImageDownloader::shared().setImageWithURL(headImageView_, url, placeholder);
}

std::string NBChatViewBaseCell::cellIdentifierForMessageModel(const MessageModel& model) {
    // An own text message gives "MessageCellSenderText".
    return std::string("MessageCell") + (model.isSender() ? "Sender" : "Receiver") + kindName(model.type());
}

double NBChatViewBaseCell::bubbleViewHeightForMessageModel(const MessageModel& model) {
    switch (model.type()) {
        case 1:
            return NBChatTextBubbleView::heightForBubbleWithObject(model);
        case 2:
        case 3:
            return NBChatImageBubbleView::heightForBubbleWithObject(model);
        case 4:
            return NBChatLocationBubbleView::heightForBubbleWithObject(model);
        case 5:
            return NBChatAudioBubbleView::heightForBubbleWithObject(model);
        default:
            // Unknown types still take 40 points, though they have no bubble.
            return 40;
    }
}

std::shared_ptr<NBChatBaseBubbleView> NBChatViewBaseCell::bubbleViewForMessageModel(const MessageModel& model) {
    switch (model.type()) {
        case 1:
            return NBChatBaseBubbleView::make<NBChatTextBubbleView>();
        case 2:
            return NBChatBaseBubbleView::make<NBChatImageBubbleView>();
        case 3:
            return NBChatBaseBubbleView::make<NBChatVideoBubbleView>();
        case 4:
            return NBChatBaseBubbleView::make<NBChatLocationBubbleView>();
        case 5:
            return NBChatBaseBubbleView::make<NBChatAudioBubbleView>();
        default:
            return nullptr;
    }
}

bool NBChatViewBaseCell::messageIsServiceMsgByConversation(const NBMessage* message) {
    return message && cc::isServiceMessage(*message);
}

std::optional<std::string> NBChatViewBaseCell::messageIsVarlieMsgByConversation(const NBMessage* message) {
    if (message && cc::isPersonaMessage(*message)) return cc::kPersonaName;
    return std::nullopt;
}

void NBChatViewBaseCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const double width = contentView()->bounds().width();
    // The avatar sits at the right edge of own rows and at the left edge of received rows.
    const double headX = isSender_ ? width - kHeadSide - kHeadMargin : kHeadMargin;
    headImageView_->setFrame({headX, kHeadTop, kHeadSide, kHeadSide});
    nameLabel_->setFrame({headX, headImageView_->frame().maxY(), kHeadSide, kNameHeight});
    if (!bubbleView_) return;
    ui::Rect bubble = bubbleView_->frame();
    // An own bubble ends kBubbleGap left of the avatar; a received one starts kBubbleGap right of
    // it. Both align with the avatar's top.
    bubble.origin = {isSender_ ? headX - bubble.width() - kBubbleGap : kHeadMargin + kHeadSide + kBubbleGap, kHeadTop};
    bubbleView_->setFrame(bubble);
}

void NBChatViewBaseCell::headImagePressed(ui::GestureRecognizer&) {
    routerEvent(chatevents::kAvatarTap, {{chatevents::kMessageKey, messageModel_}});
}

std::shared_ptr<NBChatViewCell> NBChatViewCell::initWithMessageModel(const std::shared_ptr<MessageModel>& model,
                                                                     const std::string& reuseIdentifier) {
    return build<NBChatViewCell>(model, reuseIdentifier);
}

double NBChatViewCell::tableViewHeightForRow(const MessageModel& model) {
    // Fractions are dropped: an image bubble of 136 gives 144, and a short text of 33 is raised to
    // 50, giving 58. Received group rows take at least 70, which leaves room for the name under
    // the avatar.
    const double bubble = std::trunc(bubbleViewHeightForMessageModel(model));
    const double least = model.isChatGroup() && !model.isSender() ? 70 : 50;
    return std::max(bubble, least) + 8;
}

void NBChatViewCell::setUpCell(const MessageModel& model) {
    NBChatViewBaseCell::setUpCell(model);
    headImageView()->layer().cornerRadius = kHeadSide / 2;
    headImageView()->setClipsToBounds(true);
    // Received rows get no status views, and layoutSubviews calls layoutStatus only on own rows,
    // which depends on this.
    if (!isSender()) return;
    activityView_ = std::make_shared<ui::View>(ui::Rect{0, 0, kStatusSide, kStatusSide});
    activityView_->setHidden(true);
    retryButton_ = ui::Button::withType(ui::ButtonType::Custom);
    retryButton_->setFrame({0, 0, kStatusSide, kStatusSide});
    retryButton_->setBackgroundImage(ui::Image::named("messageSendFail.png"));
    retryButton_->addTarget(std::static_pointer_cast<NBChatViewCell>(shared_from_this()),
                            &NBChatViewCell::retryButtonPressed, ui::TouchUpInside);
    activityView_->addSubview(retryButton_);
    activtiy_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::Gray);
    activtiy_->setFrame({0, 0, kStatusSide, kStatusSide});
    activtiy_->setBackgroundColor(ui::Color::clearColor());
    activityView_->addSubview(activtiy_);
    hasRead_ = std::make_shared<ui::Label>(ui::Rect{0, 0, kStatusSide, kStatusSide});
    hasRead_->setText("已读");
    hasRead_->setTextAlignment(ui::TextAlignment::Center);
    hasRead_->setFont(ui::Font::systemFont(12));
    // sizeToFit replaces the 20-point frame with the text's own size, which layoutStatus uses as
    // the read mark's width.
    hasRead_->sizeToFit();
    activityView_->addSubview(hasRead_);
    contentView()->addSubview(activityView_);
}

void NBChatViewCell::layoutSubviews() {
    NBChatViewBaseCell::layoutSubviews();
    // The base layout runs first because layoutStatus reads the bubble's new frame.
    if (isSender() && messageModel()) layoutStatus();
}

// The status beside an own message's bubble follows its delivery state.
void NBChatViewCell::layoutStatus() {
    // The read mark is hidden first, and only the last branch shows it again.
    hasRead_->setHidden(true);
    switch (messageModel()->status()) {
        // Statuses 0 and 3 show the retry button, 1 shows the spinning indicator, and any other
        // status shows the read mark once the message is acked as read, or hides the whole status
        // view otherwise.
        case 0:
        case 3:
            activityView_->setHidden(false);
            activtiy_->stopAnimating();
            activtiy_->setHidden(true);
            retryButton_->setHidden(false);
            break;
        case 1:
            activityView_->setHidden(false);
            retryButton_->setHidden(true);
            activtiy_->setHidden(false);
            activtiy_->startAnimating();
            break;
        default: {
            activtiy_->stopAnimating();
            activtiy_->setHidden(true);
            retryButton_->setHidden(true);
            const auto& message = messageModel()->message();
            const bool read = message && message->isReadAcked();
            activityView_->setHidden(!read);
            hasRead_->setHidden(!read);
            break;
        }
    }
    // Without a bubble, the status is placed beside the avatar.
    const ui::Rect bubble = bubbleView() ? bubbleView()->frame() : headImageView()->frame();
    // The width is the read mark's width when it shows, otherwise kStatusSide.
    const double width = hasRead_->isHidden() ? kStatusSide : hasRead_->frame().width();
    const double height = activityView_->frame().height();
    activityView_->setFrame(
        {bubble.x() - width - kBubbleGap, bubble.y() + bubble.height() / 2 - height / 2, width, height});
}

void NBChatViewCell::retryButtonPressed(ui::Control&) {
    // This event carries the cell itself rather than the model.
    routerEvent(chatevents::kResendTap,
                {{chatevents::kShouldResendCell, std::static_pointer_cast<NBChatViewCell>(shared_from_this())}});
}
