#pragma once
// The square shown over the chat while the talk button is held: a level meter that follows the
// recorder every 0.05 s, and a hint that tells how to cancel.
#include <functional>
#include <memory>
#include <string>

#include "platform/dispatch/Timer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

class DXRecordView : public ui::View {
public:
    static constexpr double kMeterInterval = 0.05;

    explicit DXRecordView(const ui::Rect& frame);
    ~DXRecordView() override;

    // The meter picture's number for a recorder level (0 to 1): 1 at 0 or below, then one more
    // for every 0.05 begun, a level on a bound taking the lower picture; 20 above 0.9.
    static int meterPictureNumber(double level);
    // "VoiceSearchFeedback" and the number in three digits.
    static std::string meterPictureName(int number);

    void recordButtonTouchDown();
    void recordButtonTouchUpInside();
    void recordButtonTouchUpOutside();
    void recordButtonDragInside();
    void recordButtonDragOutside();

    // Where the meter reads the level; the chat manager's recorder unless replaced.
    void setMeterSource(std::function<double()> source) { meterSource_ = std::move(source); }
    bool isMetering() const { return timer_ != nullptr; }
    const std::shared_ptr<ui::ImageView>& recordAnimationView() const { return recordAnimationView_; }
    const std::shared_ptr<ui::Label>& textLabel() const { return textLabel_; }

private:
    void setVoiceImage();
    void stopMeter();
    void showHint(const char* key, const ui::Color& background);

    std::shared_ptr<ui::View> backgroundView_;
    std::shared_ptr<ui::ImageView> recordAnimationView_;
    std::shared_ptr<ui::Label> textLabel_;
    std::shared_ptr<platform::dispatch::Timer> timer_;
    std::function<double()> meterSource_;
};
