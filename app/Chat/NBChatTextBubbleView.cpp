/*
 * Measures, shows and hit-tests text messages. measuringStyle and textSize repeat the label's
 * font, spacing and wrapping, so heights computed without a view match what the label draws.
 * setModel rebuilds the attributed text and keeps the detected links. bubbleViewPressed later
 * finds a link by the character index under the tap.
 */
#include "app/Chat/NBChatTextBubbleView.h"

#include <algorithm>

#include "app/Chat/ChatRouterEvents.h"
#include "platform/ui/GestureRecognizer.h"

namespace {

ui::TextStyle measuringStyle() {
    ui::TextStyle style;
    style.font = NBChatTextBubbleView::textLabelFont();
    style.lineSpacing = NBChatTextBubbleView::kLineSpacing;
    style.lineBreakMode = ui::LineBreakMode::CharWrap;
    return style;
}

}  // namespace

void NBChatTextBubbleView::setUpBubble() {
    NBChatBaseBubbleView::setUpBubble();
    textLabel_ = std::make_shared<ui::Label>();
    textLabel_->setNumberOfLines(0);
    textLabel_->setLineBreakMode(ui::LineBreakMode::CharWrap);
    textLabel_->setFont(textLabelFont());
    textLabel_->setBackgroundColor(ui::Color::clearColor());
    textLabel_->setUserInteractionEnabled(false);
    addSubview(textLabel_);
}

ui::Size NBChatTextBubbleView::textSize(const MessageModel& model) {
    // On a screen 375 wide a received text wraps within 295 points and an own text within 267.
    const double width = ui::Screen::bounds().width() - 80 - (model.isSender() ? kSenderStatusRoom : 0);
    // This style must stay in step with the label set up in setUpBubble and setModel, or row
    // heights and drawn text drift apart.
    return ui::TextMetrics::current()->measure(model.content(), measuringStyle(), width);
}

double NBChatTextBubbleView::heightForBubbleWithObject(const MessageModel& model) {
    return textSize(model).height + 2 * kPadding;
}

void NBChatTextBubbleView::setModel(std::shared_ptr<MessageModel> model) {
    NBChatBaseBubbleView::setModel(std::move(model));
    ui::AttributedString text;
    text.text = this->model() ? this->model()->content() : "";
    text.lineSpacing = kLineSpacing;
    text.lineBreakMode = ui::LineBreakMode::CharWrap;
    // links_ is replaced on every setModel. The range check in bubbleViewPressed compares these
    // locations with the label's character indices.
    links_ = platform::detectLinks(text.text);
    for (const auto& link : links_)
        text.addAttributes(
            {link.location, link.length, std::nullopt, ui::Color::blueColor(), std::nullopt, true, link.url});
    textLabel_->setAttributedText(std::move(text));
}

ui::Size NBChatTextBubbleView::sizeThatFits(ui::Size) const {
    if (!model()) return {};
    const ui::Size text = textSize(*model());
    // A 100 x 17 text gives {124, 40}. Note that heightForBubbleWithObject adds only the two
    // paddings and has no 40-point minimum.
    return {text.width + 3 * kPadding, std::max(text.height + 2 * kPadding, 40.0)};
}

void NBChatTextBubbleView::layoutSubviews() {
    NBChatBaseBubbleView::layoutSubviews();
    textLabel_->setFrame(innerFrame());
}

std::optional<size_t> NBChatTextBubbleView::characterIndexAtPoint(ui::Point point) const {
    const ui::Point inBubble = textLabel_->convertPoint(point, this);
    // Both tests are needed: the point converted into the bubble must lie in the bubble, and the
    // label-space point must lie in the label.
    if (!bounds().contains(inBubble) || !textLabel_->bounds().contains(point)) return std::nullopt;
    const auto& text = textLabel_->attributedText();
    if (!text) return std::nullopt;
    // Laid out from the label's top within its width, as drawing wraps it.
    auto [style, width] = textLabel_->layoutIn(textLabel_->bounds().width());
    return ui::TextMetrics::current()->characterIndexAt(text->text, style, width, point);
}

void NBChatTextBubbleView::bubbleViewPressed(ui::GestureRecognizer& recognizer) {
    const auto index = characterIndexAtPoint(recognizer.locationInView(textLabel_.get()));
    if (index) {
        // The link's first character is on the link too.
        auto hit = std::find_if(links_.begin(), links_.end(), [&](const platform::LinkMatch& link) {
            // The range is half-open: a link at 10 of length 5 covers indices 10 to 14.
            return *index >= link.location && *index < link.location + link.length;
        });
        if (hit != links_.end())
            routerEvent(chatevents::kTextURLTap, {{chatevents::kMessageKey, model()}, {chatevents::kURLKey, hit->url}});
    }
    // The content event is sent on every tap, after the link event when there is one.
    sendModelEvent(chatevents::kTextContentTap);
}
