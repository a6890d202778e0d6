#include "app/Chat/CallViewController.h"

#include "platform/foundation/NotificationCenter.h"
#include "sdk/ChatManager/NBCallSession.h"
#include "sdk/ChatManager/NBSDKFull.h"

namespace {

constexpr int64_t kStatusOver = 0;
constexpr int64_t kStatusConnected = 6;
constexpr int64_t kReasonHangup = 3;

std::shared_ptr<ui::Button> roundButton(const std::string& title, const ui::Color& color, const ui::Rect& frame) {
    auto button = ui::Button::withType(ui::ButtonType::Custom);
    button->setFrame(frame);
    button->setTitle(title);
    button->setTitleColor(ui::Color::whiteColor());
    button->setBackgroundColor(color);
    button->layer().cornerRadius = frame.height() / 2;
    button->layer().masksToBounds = true;
    return button;
}

}  // namespace

CallViewController::CallViewController(std::shared_ptr<NBCallSession> session, bool isIncoming)
    : callSession_(std::move(session)), isIncoming_(isIncoming) {}

void CallViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::rgb255(40, 40, 40));
    const double width = view()->bounds().width(), height = view()->bounds().height();
    statusLabel_ = std::make_shared<ui::Label>(ui::Rect{20, 120, width - 40, 30});
    statusLabel_->setTextAlignment(ui::TextAlignment::Center);
    statusLabel_->setTextColor(ui::Color::whiteColor());
    const bool video = callSession_ && callSession_->type() == 1;
    statusLabel_->setText(std::string(video ? "视频通话 " : "语音通话 ") +
                          (callSession_ ? callSession_->sessionChatter() : std::string()));
    view()->addSubview(statusLabel_);

    auto self = std::static_pointer_cast<CallViewController>(this->self());
    std::weak_ptr<CallViewController> weak = self;
    hangupButton_ = roundButton("挂断", ui::Color::rgb255(220, 60, 50), {width / 2 - 35, height - 140, 70, 70});
    hangupButton_->addTarget(
        weak,
        [weak](ui::Control&) {
            if (auto s = weak.lock()) s->hangup();
        },
        ui::TouchUpInside);
    view()->addSubview(hangupButton_);
    if (isIncoming_) {
        hangupButton_->setFrame({width / 4 - 35, height - 140, 70, 70});
        answerButton_ = roundButton("接听", ui::Color::rgb255(60, 180, 80), {width * 3 / 4 - 35, height - 140, 70, 70});
        answerButton_->addTarget(
            weak,
            [weak](ui::Control&) {
                if (auto s = weak.lock()) s->answer();
            },
            ui::TouchUpInside);
        view()->addSubview(answerButton_);
    }
    NBSDKFull::sharedInstance().callManager()->addDelegate(self, nullptr);
}

void CallViewController::answer() {
    if (callSession_) NBSDKFull::sharedInstance().callManager()->asyncAnswerCall(callSession_->sessionId());
}

void CallViewController::hangup() {
    if (callSession_) NBSDKFull::sharedInstance().callManager()->asyncEndCall(callSession_->sessionId(), kReasonHangup);
    close();
}

void CallViewController::close() {
    if (closed_) return;
    closed_ = true;
    NBSDKFull::sharedInstance().callManager()->removeDelegate(this);
    dismissViewController(false);
    platform::NotificationCenter::defaultCenter().post("callControllerClose");
}

void CallViewController::callSessionStatusChanged(const std::shared_ptr<NBCallSession>& session, int64_t,
                                                  const std::optional<NBError>&) {
    if (!session || !callSession_ || session->sessionId() != callSession_->sessionId()) return;
    if (session->status() == kStatusOver) {
        close();
    } else if (session->status() == kStatusConnected && statusLabel_) {
        statusLabel_->setText("通话中");
        if (answerButton_) answerButton_->setHidden(true);
    }
}
