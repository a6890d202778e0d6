#pragma once
// The bubbles of picture messages: the picture with its longer side 120 long, and the video's
// cover with a play button in the middle.
#include "app/Chat/NBChatBaseBubbleView.h"
#include "platform/ui/Control.h"

class NBChatImageBubbleView : public NBChatBaseBubbleView {
public:
    // The bubble of a picture of that size; an unknown side makes it 141 x 136.
    static ui::Size bubbleSize(ui::Size pictureSize);
    static double heightForBubbleWithObject(const MessageModel& model);
    // What the bubble shows: the own picture, else the thumbnail, else the picture, else the
    // picture of a failed download.
    static std::shared_ptr<ui::Image> pictureOf(const MessageModel& model);

    void setModel(std::shared_ptr<MessageModel> model) override;
    ui::Size sizeThatFits(ui::Size size) const override;
    void layoutSubviews() override;
    void bubbleViewPressed(ui::GestureRecognizer& recognizer) override;

    const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }

protected:
    void setUpBubble() override;

private:
    std::shared_ptr<ui::ImageView> imageView_;
};

class NBChatVideoBubbleView : public NBChatImageBubbleView {
public:
    static constexpr double kPlayButtonSide = 50;

    void layoutSubviews() override;
    const std::shared_ptr<ui::Button>& videoPlayButton() const { return videoPlayButton_; }

protected:
    void setUpBubble() override;

private:
    void playButtonPressed(ui::Control&);
    std::shared_ptr<ui::Button> videoPlayButton_;
};
