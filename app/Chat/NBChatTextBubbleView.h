#pragma once
// The bubble of a text message: the text wrapped by characters, its web links blue and
// underlined; a tap on a link sends the link event before the content event.
#include <optional>
#include <vector>

#include "app/Chat/NBChatBaseBubbleView.h"
#include "platform/foundation/LinkDetector.h"
#include "platform/ui/Label.h"

class NBChatTextBubbleView : public NBChatBaseBubbleView {
public:
    static constexpr double kTextFontSize = 14;
    static constexpr double kLineSpacing = 0;

    static ui::Font textLabelFont() { return ui::Font::systemFont(kTextFontSize); }
    // Own texts are measured this much narrower than received ones: an own bubble at its full width
    // then stands 34 points from the screen's left edge, room for the status beside it (the read
    // mark "已读", 24 points wide, or the 20-point spinner or resend button) and its 5-point gap,
    // with 5 to spare.
    static constexpr double kSenderStatusRoom = 28;

    // The text's size, wrapped by characters within the screen's width less 80 (and less the status
    // room for an own text).
    static ui::Size textSize(const MessageModel& model);
    static double heightForBubbleWithObject(const MessageModel& model);

    void setModel(std::shared_ptr<MessageModel> model) override;
    ui::Size sizeThatFits(ui::Size size) const override;
    void layoutSubviews() override;
    void bubbleViewPressed(ui::GestureRecognizer& recognizer) override;

    const std::shared_ptr<ui::Label>& textLabel() const { return textLabel_; }
    const std::vector<platform::LinkMatch>& links() const { return links_; }
    // The UTF-16 index of the character under a point of the label; none outside the bubble, the
    // label or the text's lines.
    std::optional<size_t> characterIndexAtPoint(ui::Point pointInLabel) const;

protected:
    void setUpBubble() override;

private:
    std::shared_ptr<ui::Label> textLabel_;
    std::vector<platform::LinkMatch> links_;
};
