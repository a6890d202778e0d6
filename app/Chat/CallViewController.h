#pragma once
// The call screen: one voice or video call with a peer, shown over everything. It shows the call's
// state and talk time, offers answer and reject (incoming) or hang-up (outgoing), then mute, speaker
// and hang-up once connected; a video call shows the peer's video with the own camera in a corner
// and sends the camera's frames to the call engine. When the call ends it writes one history line
// into the chat, posts "insertCallMessage" with it, and closes once, posting "callControllerClose".
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Views/BaseViewController.h"
#include "platform/dispatch/Timer.h"
#include "platform/media/CallCenter.h"
#include "platform/media/VideoCapture.h"
#include "platform/ui/CapturePreviewLayer.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "sdk/ChatManager/NBCallManagerDelegate.h"

class NBCallSession;
class NBMessage;
class OpenGLView20;
class CallFrameSender;
class CallRing;

class CallViewController : public BaseViewController, public NBCallManagerDelegate, public ui::AlertViewDelegate {
public:
    static constexpr int64_t kStatusDisconnected = 0, kStatusConnected = 6;
    static constexpr int64_t kTypeVideo = 1;
    static constexpr int64_t kReasonNone = 0, kReasonHangup = 3, kReasonReject = 4, kReasonBusy = 5;

    CallViewController(std::shared_ptr<NBCallSession> session, bool isIncoming);
    ~CallViewController() override;

    void viewDidLoad() override;

    // ---- Actions (the buttons' and the video call's tap).
    void answerAction();
    void rejectAction();
    void hangupAction();
    void silenceAction();
    void speakerOutAction();
    void viewTapAction();

    void callSessionStatusChanged(const std::shared_ptr<NBCallSession>& session, int64_t reason,
                                  const std::optional<NBError>& error) override;
    void clickedButtonAtIndex(ui::AlertView& alertView, int64_t buttonIndex) override;

    // The talk time as the time label shows it: "00:s", "m:s", then "h:m:s".
    static std::string talkTimeText(int32_t seconds);
    // Rotates a camera frame by a quarter turn clockwise as planar 4:2:0 (luma, then the Cb and the
    // Cr plane): `planar` takes the frame split into its planes, `rotated` the result; both are sized
    // for this frame. False, leaving both untouched, for a frame whose planes do not hold its size.
    static bool rotateFrame(const platform::media::BiPlanarFrame& frame, std::vector<uint8_t>& planar,
                            std::vector<uint8_t>& rotated);

    // ---- State, for tests.
    const std::shared_ptr<NBCallSession>& callSession() const { return callSession_; }
    bool isIncoming() const { return isIncoming_; }
    const std::string& chatter() const { return chatter_; }
    int32_t timeLength() const { return timeLength_; }
    bool isTimerRunning() const { return timeTimer_ != nullptr; }
    bool isClosed() const { return closed_; }
    bool isRinging() const;
    const std::shared_ptr<ui::View>& topView() const { return topView_; }
    const std::shared_ptr<ui::View>& actionView() const { return actionView_; }
    const std::shared_ptr<ui::Label>& statusLabel() const { return statusLabel_; }
    const std::shared_ptr<ui::Label>& timeLabel() const { return timeLabel_; }
    const std::shared_ptr<ui::ImageView>& headerImageView() const { return headerImageView_; }
    const std::shared_ptr<ui::Label>& nameLabel() const { return nameLabel_; }
    const std::shared_ptr<ui::Button>& silenceButton() const { return silenceButton_; }
    const std::shared_ptr<ui::Label>& silenceLabel() const { return silenceLabel_; }
    const std::shared_ptr<ui::Button>& speakerOutButton() const { return speakerOutButton_; }
    const std::shared_ptr<ui::Label>& speakerOutLabel() const { return speakerOutLabel_; }
    const std::shared_ptr<ui::Button>& rejectButton() const { return rejectButton_; }
    const std::shared_ptr<ui::Button>& answerButton() const { return answerButton_; }
    const std::shared_ptr<ui::Button>& hangupButton() const { return hangupButton_; }
    // Video calls: the peer's video (its drawing shown by the host view) and the own camera.
    const std::shared_ptr<OpenGLView20>& openGLView() const { return openGLView_; }
    const std::shared_ptr<ui::ImageView>& openGLHostView() const { return openGLHostView_; }
    const std::shared_ptr<ui::View>& smallView() const { return smallView_; }
    const std::shared_ptr<ui::CapturePreviewLayer>& previewLayer() const { return previewLayer_; }
    const std::shared_ptr<platform::media::VideoCaptureSession>& captureSession() const { return captureSession_; }

private:
    std::shared_ptr<CallViewController> selfCall();
    std::string sessionId() const;
    void buildViews();
    std::shared_ptr<ui::Button> addActionButton(const std::string& title, const ui::Rect& frame,
                                                void (CallViewController::*action)());
    std::shared_ptr<ui::Label> addActionLabel(const std::string& text, const ui::Rect& frame);
    void setupCamera();
    void watchCellularCalls();
    void cellularCallIncoming();
    void connected();
    void timeTimerAction();
    void stopTimer();
    void stopRing();
    void insertMessageWithStr(const std::string& text);
    void close();
    void stopCapture();

    std::shared_ptr<NBCallSession> callSession_;
    const bool isIncoming_;
    std::string chatter_;
    int32_t timeLength_ = 0;
    std::shared_ptr<platform::dispatch::Timer> timeTimer_;
    std::optional<std::string> audioCategory_;
    bool failed_ = false;          // the error alert was shown: the call's line is written
    bool historyWritten_ = false;  // one line per call
    bool closed_ = false;

    std::shared_ptr<ui::ImageView> backgroundView_;
    std::shared_ptr<ui::View> topView_, actionView_;
    std::shared_ptr<ui::Label> statusLabel_, timeLabel_, nameLabel_, silenceLabel_, speakerOutLabel_;
    std::shared_ptr<ui::ImageView> headerImageView_;
    std::shared_ptr<ui::Button> silenceButton_, speakerOutButton_, rejectButton_, answerButton_, hangupButton_;

    std::shared_ptr<OpenGLView20> openGLView_;
    std::shared_ptr<ui::ImageView> openGLHostView_;
    std::shared_ptr<ui::View> smallView_;
    std::shared_ptr<ui::CapturePreviewLayer> previewLayer_;
    std::shared_ptr<platform::media::VideoCaptureSession> captureSession_;
    std::shared_ptr<platform::dispatch::Queue> captureQueue_;
    std::shared_ptr<CallFrameSender> frameSender_;
    std::shared_ptr<ui::TapGestureRecognizer> tapRecognizer_;

    std::shared_ptr<platform::media::CallCenter> callCenter_;
    std::shared_ptr<CallRing> ring_;
};
