/*
 * Holds what every bubble kind shares: a background picture kept at the bubble's size, a tap
 * recognizer that calls the virtual bubbleViewPressed, the content rectangle beside the arrow, and
 * sendModelEvent, which wraps the current model in a router event. Each subclass calls these base
 * methods first and then adds its own views.
 */
#include "app/Chat/NBChatBaseBubbleView.h"

#include "app/Chat/ChatRouterEvents.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"

void NBChatBaseBubbleView::setUpBubble() {
    setBackgroundColor(ui::Color::clearColor());
    backImageView_ = std::make_shared<ui::ImageView>();
    backImageView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    addSubview(backImageView_);
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    // shared_from_this needs the bubble to be owned by a shared_ptr already, which make guarantees
    // before it calls setUpBubble.
    tap->addTarget(std::static_pointer_cast<NBChatBaseBubbleView>(shared_from_this()),
                   &NBChatBaseBubbleView::bubbleViewPressed);
    addGestureRecognizer(tap);
}

void NBChatBaseBubbleView::setModel(std::shared_ptr<MessageModel> model) {
    model_ = std::move(model);
    const bool own = model_ && model_->isSender();
    auto background = ui::Image::named(own ? "chat_sender_bg" : "chat_receiver_bg");
    // A background picture that cannot be found leaves the bubble with no background.
    backImageView_->setImage(background ? background->stretchable(own ? 5 : 35, 35) : nullptr);
    setNeedsLayout();
}

void NBChatBaseBubbleView::layoutSubviews() { backImageView_->setFrame(bounds()); }

void NBChatBaseBubbleView::bubbleViewPressed(ui::GestureRecognizer&) { sendModelEvent(chatevents::kBubbleTap); }

ui::Rect NBChatBaseBubbleView::innerFrame() const {
    // For a received bubble of 81 x 41 this is {13, 8, 60, 25}. An own bubble starts at 8 and has
    // the same width.
    const double x = model_ && model_->isSender() ? kPadding : kPadding + kArrowWidth;
    return {x, kPadding, bounds().width() - kArrowWidth - 2 * kPadding, bounds().height() - 2 * kPadding};
}

void NBChatBaseBubbleView::sendModelEvent(const char* name) { routerEvent(name, {{chatevents::kMessageKey, model_}}); }
