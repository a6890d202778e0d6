/*
 * Builds and drives the bubble of a voice message. setUpBubble creates the speaker picture, the
 * length label and the unplayed dot, and loads both sides' animation frames once. setModel, called
 * for each shown message, then only picks the side's still picture and frame list, writes the
 * length and starts or stops the animation by the model's playing flag. layoutSubviews mirrors the
 * speaker and the length for own messages. setUpBubble must run before setModel, since setModel
 * uses the subviews it creates.
 */
#include "app/Chat/NBChatAudioBubbleView.h"

#include "app/Chat/ChatRouterEvents.h"
#include "platform/ui/Image.h"

namespace {

// Names with no picture are skipped, so the list can be shorter than the names or even empty.
std::vector<std::shared_ptr<ui::Image>> picturesNamed(const std::vector<std::string>& names) {
    std::vector<std::shared_ptr<ui::Image>> pictures;
    for (const auto& name : names)
        if (auto picture = ui::Image::named(name)) pictures.push_back(picture);
    return pictures;
}

}  // namespace

std::string NBChatAudioBubbleView::stillPictureName(bool sender) {
    return sender ? "chat_sender_audio_playing_full" : "chat_receiver_audio_playing_full";
}

std::vector<std::string> NBChatAudioBubbleView::framePictureNames(bool sender) {
    if (sender)
        return {"chat_sender_audio_playing_000", "chat_sender_audio_playing_001", "chat_sender_audio_playing_002",
                "chat_sender_audio_playing_003"};
    return {"chat_receiver_audio_playing000", "chat_receiver_audio_playing001", "chat_receiver_audio_playing002",
            "chat_receiver_audio_playing003"};
}

void NBChatAudioBubbleView::setUpBubble() {
    NBChatBaseBubbleView::setUpBubble();
    animationImageView_ = std::make_shared<ui::ImageView>(ui::Rect{0, 0, kAnimationSide, kAnimationSide});
    animationImageView_->setAnimationDuration(kAnimationSeconds);
    addSubview(animationImageView_);
    timeLabel_ = std::make_shared<ui::Label>(ui::Rect{0, 0, kTimeWidth, kTimeHeight});
    timeLabel_->setFont(ui::Font::boldSystemFont(14));
    timeLabel_->setTextColor(ui::Color::grayColor());
    timeLabel_->setTextAlignment(ui::TextAlignment::Center);
    timeLabel_->setBackgroundColor(ui::Color::clearColor());
    addSubview(timeLabel_);
    isReadView_ = std::make_shared<ui::View>(ui::Rect{0, 0, kDotSide, kDotSide});
    isReadView_->setBackgroundColor(ui::Color::redColor());
    isReadView_->layer().cornerRadius = kDotSide / 2;
    isReadView_->setClipsToBounds(true);
    addSubview(isReadView_);
    // Both frame lists are loaded here once, so a reused bubble's setModel only switches between
    // vectors and never looks up pictures again.
    senderFrames_ = picturesNamed(framePictureNames(true));
    receiverFrames_ = picturesNamed(framePictureNames(false));
}

void NBChatAudioBubbleView::setModel(std::shared_ptr<MessageModel> model) {
    NBChatBaseBubbleView::setModel(std::move(model));
    const auto& m = this->model();
    // A null model is drawn as a received message.
    const bool sender = m && m->isSender();
    // A length of 7 shows as "7'", and a null model shows as "0'".
    timeLabel_->setText(std::to_string(m ? m->time() : 0) + "'");
    // The dot shows only for a received message that exists and has not been played.
    isReadView_->setHidden(sender || !m || m->isPlayed());
    // The still picture is what the view shows whenever it is not animating.
    animationImageView_->setImage(ui::Image::named(stillPictureName(sender)));
    animationImageView_->setAnimationImages(sender ? senderFrames_ : receiverFrames_);
    if (m && m->isPlaying())
        startAudioAnimation();
    else
        stopAudioAnimation();
}

void NBChatAudioBubbleView::layoutSubviews() {
    NBChatBaseBubbleView::layoutSubviews();
    const double midY = bounds().height() / 2;
    // For a received bubble of 81 x 41 this gives midY = 20.5 and a speaker at {13, 8, 25, 25},
    // with the length starting at 13 + 25 + 10 = 48.
    ui::Rect animation{kPadding + kArrowWidth, midY - kAnimationSide / 2, kAnimationSide, kAnimationSide};
    ui::Rect time{animation.maxX() + 10, 0, kTimeWidth, kTimeHeight};
    if (model() && model()->isSender()) {
        // For an own bubble 81 wide the speaker moves to x = 81 - 5 - 25 - 8 = 43, and the length
        // to 43 - 5 - 30 = 8.
        animation.origin.x = bounds().width() - kArrowWidth - kAnimationSide - kPadding;
        time.origin.x = animation.x() - 5 - kTimeWidth;
    }
    time.origin.y = midY - kTimeHeight / 2;
    animationImageView_->setFrame(animation);
    timeLabel_->setFrame(time);
    // The dot's centre sits on the label's right edge, but its y of -5 is relative to the bubble,
    // so half of it stands above the bubble's top.
    isReadView_->setFrame({time.maxX() - kDotSide / 2, -kDotSide / 2, kDotSide, kDotSide});
}

// Overrides the base so a tap sends the audio event in place of the plain bubble event.
void NBChatAudioBubbleView::bubbleViewPressed(ui::GestureRecognizer&) { sendModelEvent(chatevents::kAudioTap); }

void NBChatAudioBubbleView::startAudioAnimation() { animationImageView_->startAnimating(); }

void NBChatAudioBubbleView::stopAudioAnimation() { animationImageView_->stopAnimating(); }
