#pragma once
// The bubble of a message row: its stretched background on the sender's side, the model it shows,
// its size from the model, and a tap that becomes a router event. Each kind of message has its
// own subclass; `make` builds one with its subviews and its tap recognizer.
#include <memory>

#include "app/Chat/MessageModel.h"
#include "platform/ui/ImageView.h"

namespace ui {
class GestureRecognizer;
}

class NBChatBaseBubbleView : public ui::View {
public:
    static constexpr double kPadding = 8;     // between the background and the content
    static constexpr double kArrowWidth = 5;  // the background's arrow on the sender's side
    static constexpr double kMaxImageSide = 120;

    template <class T = NBChatBaseBubbleView>
    static std::shared_ptr<T> make() {
        auto bubble = std::make_shared<T>();
        static_cast<NBChatBaseBubbleView&>(*bubble).setUpBubble();  // virtual: the kind's own parts too
        return bubble;
    }

    const std::shared_ptr<MessageModel>& model() const { return model_; }
    virtual void setModel(std::shared_ptr<MessageModel> model);
    const std::shared_ptr<ui::ImageView>& backImageView() const { return backImageView_; }

    void layoutSubviews() override;
    // A tap on the bubble; the base sends the plain bubble event.
    virtual void bubbleViewPressed(ui::GestureRecognizer& recognizer);
    // The height of the bubble of a model, without a view.
    static double heightForBubbleWithObject(const MessageModel&) { return 30; }

protected:
    // Makes the subviews: the base makes the background and the tap recognizer.
    virtual void setUpBubble();
    // Where the content lies: beside the arrow, inside the padding.
    ui::Rect innerFrame() const;
    // Sends the event with {"message": the model} up the chain.
    void sendModelEvent(const char* name);

private:
    std::shared_ptr<ui::ImageView> backImageView_;
    std::shared_ptr<MessageModel> model_;
};
