/*
 * Builds the more panel's buttons and sends each tap to the delegate. initWithFrame creates the
 * view through make_shared and only then lays it out, because addButton takes a weak pointer from
 * shared_from_this, which needs a shared owner. The four media buttons spread evenly on the first
 * row. A one-to-one chat adds its two call buttons on a second row, and the panel's height follows
 * its kind.
 */
#include "app/Chat/DXChatBarMoreView.h"

#include "platform/ui/Image.h"

std::shared_ptr<DXChatBarMoreView> DXChatBarMoreView::initWithFrame(const ui::Rect& frame, int64_t typw) {
    auto view = std::make_shared<DXChatBarMoreView>(frame, typw);
    view->setupSubviews();
    return view;
}

DXChatBarMoreView::DXChatBarMoreView(const ui::Rect& frame, int64_t kind) : ui::View(frame), kind_(kind) {}

std::shared_ptr<ui::Button> DXChatBarMoreView::addButton(const char* picture, const char* pressed, double x, double y,
                                                         Action action) {
    auto button = ui::Button::withType(ui::ButtonType::Custom);
    button->setFrame({x, y, kButtonSide, kButtonSide});
    button->setImage(ui::Image::named(picture));
    button->setImage(ui::Image::named(pressed), ui::StateHighlighted);
    // Both the target and the closure hold the panel weakly, so a button never keeps it alive; a
    // tap after the panel or its delegate is gone does nothing.
    std::weak_ptr<DXChatBarMoreView> weak = std::static_pointer_cast<DXChatBarMoreView>(shared_from_this());
    button->addTarget(
        weak,
        [weak, action](ui::Control&) {
            auto self = weak.lock();
            if (auto d = self ? self->delegate() : nullptr) ((*d).*action)(*self);
        },
        ui::TouchUpInside);
    addSubview(button);
    return button;
}

void DXChatBarMoreView::setupSubviews() {
    setBackgroundColor(ui::Color::clearColor());
    // Five equal gaps surround four 60-point buttons: a 320-wide panel gives (320 - 240) / 5 = 16,
    // so the buttons start at 16, 92, 168 and 244.
    const double gap = (frame().width() - 4 * kButtonSide) / 5;
    photoButton_ = addButton("chatBar_colorMore_photo", "chatBar_colorMore_photoSelected", gap, 10,
                             &DXChatBarMoreViewDelegate::moreViewPhotoAction);
    locationButton_ = addButton("chatBar_colorMore_location", "chatBar_colorMore_locationSelected",
                                2 * gap + kButtonSide, 10, &DXChatBarMoreViewDelegate::moreViewLocationAction);
    takePicButton_ = addButton("chatBar_colorMore_camera", "chatBar_colorMore_cameraSelected",
                               3 * gap + 2 * kButtonSide, 10, &DXChatBarMoreViewDelegate::moreViewTakePicAction);
    videoButton_ = addButton("chatBar_colorMore_video", "chatBar_colorMore_videoSelected", 4 * gap + 3 * kButtonSide,
                             10, &DXChatBarMoreViewDelegate::moreViewVideoAction);
    ui::Rect frame = this->frame();
    if (kind_ == kKindChat) {
        audioCallButton_ = addButton("chatBar_colorMore_audioCall", "chatBar_colorMore_audioCallSelected", gap, 80,
                                     &DXChatBarMoreViewDelegate::moreViewAudioCallAction);
        videoCallButton_ = addButton("chatBar_colorMore_videoCall", "chatBar_colorMore_videoCallSelected",
                                     2 * gap + kButtonSide, 80, &DXChatBarMoreViewDelegate::moreViewVideoCallAction);
        frame.size.height = 150;
    } else if (kind_ == kKindGroup) {
        // A group's panel keeps only the first row.
        frame.size.height = 80;
    }
    setFrame(frame);
}
