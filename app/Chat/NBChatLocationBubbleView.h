/*
 * Declares the location bubble. Its height depends only on kPictureSide, so
 * heightForBubbleWithObject returns 95 + 2 x 8 = 111 for every model without measuring the
 * address, and sizeThatFits returns the same height. Only the width varies with the address.
 */
#pragma once
// The bubble of a location message: the map preview with the address on it.
#include "app/Chat/NBChatBaseBubbleView.h"
#include "platform/ui/Label.h"

class NBChatLocationBubbleView : public NBChatBaseBubbleView {
public:
    static constexpr double kPictureSide = 95;
    static constexpr double kAddressFontSize = 10;

    static double heightForBubbleWithObject(const MessageModel&) { return kPictureSide + 2 * kPadding; }

    void setModel(std::shared_ptr<MessageModel> model) override;
    ui::Size sizeThatFits(ui::Size size) const override;
    void layoutSubviews() override;
    void bubbleViewPressed(ui::GestureRecognizer& recognizer) override;

    const std::shared_ptr<ui::ImageView>& locationImageView() const { return locationImageView_; }
    const std::shared_ptr<ui::Label>& addressLabel() const { return addressLabel_; }

protected:
    void setUpBubble() override;

private:
    std::shared_ptr<ui::ImageView> locationImageView_;
    std::shared_ptr<ui::Label> addressLabel_;
};
