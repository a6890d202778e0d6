/*
 * Runs the hold-to-talk overlay: a dimmed rounded backdrop, a meter picture and a hint label, with
 * touch methods the toolbar calls to switch the hint and start or stop a repeating timer. Each
 * tick reads the meter source and turns the level into a picture name through meterPictureNumber
 * and meterPictureName; stopMeter ends the timer, and the destructor calls it too.
 */
#include "app/Chat/DXRecordView.h"

#include <cstdio>

#include "platform/foundation/Localization.h"
#include "platform/ui/Image.h"
#include "sdk/ChatManager/IChatManager.h"
#include "sdk/Core/Nimbrel.h"

namespace {

// The default meter source: the chat manager's recorder level, or 0 while the SDK has no chat
// manager.
double recorderLevel() {
    auto chat = Nimbrel::sharedInstance()->chatManager();
    return chat ? chat->peekRecorderVoiceMeter() : 0;
}

}  // namespace

DXRecordView::DXRecordView(const ui::Rect& frame) : ui::View(frame), meterSource_(recorderLevel) {
    const double w = frame.width(), h = frame.height();
    backgroundView_ = std::make_shared<ui::View>(bounds());
    backgroundView_->setBackgroundColor(ui::Color::grayColor());
    backgroundView_->layer().cornerRadius = 5;
    backgroundView_->setClipsToBounds(true);
    backgroundView_->setAlpha(0.6);
    addSubview(backgroundView_);
    // The meter spans the width less 10 points a side and stops 10 points above the bottom; the
    // label below runs from 30 to 5 points above the bottom edge.
    recordAnimationView_ = std::make_shared<ui::ImageView>(ui::Rect{10, 0, w - 20, h - 10});
    recordAnimationView_->setImage(ui::Image::named(meterPictureName(1)));
    recordAnimationView_->setContentMode(ui::ContentMode::ScaleAspectFit);
    addSubview(recordAnimationView_);
    textLabel_ = std::make_shared<ui::Label>(ui::Rect{5, h - 30, w - 10, 25});
    textLabel_->setTextAlignment(ui::TextAlignment::Center);
    textLabel_->setFont(ui::Font::systemFont(13));
    textLabel_->setTextColor(ui::Color::whiteColor());
    textLabel_->setBackgroundColor(ui::Color::clearColor());
    textLabel_->layer().cornerRadius = 5;
    textLabel_->setClipsToBounds(true);
    textLabel_->setText(platform::localizedString("message.toolBar.record.upCancel"));
    addSubview(textLabel_);
}

DXRecordView::~DXRecordView() { stopMeter(); }

int DXRecordView::meterPictureNumber(double level) {
    // The negated test also sends NaN to picture 1. For 0.05 the loop returns 2, for 0.051 it
    // returns 3, and for 0.9 it returns 19; the 1e-9 lets a level lying on a bound still match
    // when 0.05 * (n - 1) rounds just below it.
    if (!(level > 0)) return 1;
    for (int n = 2; n <= 19; ++n)
        if (level <= 0.05 * (n - 1) + 1e-9) return n;
    return 20;
}

std::string DXRecordView::meterPictureName(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "VoiceSearchFeedback%03d", number);
    return name;
}

void DXRecordView::recordButtonTouchDown() {
    showHint("message.toolBar.record.upCancel", ui::Color::clearColor());
    // Without this, a second touch-down would leave the earlier timer ticking alongside the new
    // one.
    stopMeter();
    // Held weakly: the timer must not keep a removed view alive.
    timer_ = platform::dispatch::Timer::repeating(kMeterInterval, nullptr, [weak = weak_from_this()] {
        if (auto self = std::static_pointer_cast<DXRecordView>(weak.lock())) self->setVoiceImage();
    });
}

void DXRecordView::recordButtonTouchUpInside() { stopMeter(); }

void DXRecordView::recordButtonTouchUpOutside() { stopMeter(); }

void DXRecordView::recordButtonDragInside() { showHint("message.toolBar.record.upCancel", ui::Color::clearColor()); }

void DXRecordView::recordButtonDragOutside() { showHint("message.toolBar.record.loosenCancel", ui::Color::redColor()); }

void DXRecordView::setVoiceImage() {
    recordAnimationView_->setImage(ui::Image::named(meterPictureName(1)));
    // An empty source reads as 0, which shows picture 1.
    const double level = meterSource_ ? meterSource_() : 0;
    recordAnimationView_->setImage(ui::Image::named(meterPictureName(meterPictureNumber(level))));
}

void DXRecordView::stopMeter() {
    if (timer_) timer_->cancel();
    timer_ = nullptr;
}

void DXRecordView::showHint(const char* key, const ui::Color& background) {
    textLabel_->setText(platform::localizedString(key));
    textLabel_->setBackgroundColor(background);
}
