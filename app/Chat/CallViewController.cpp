/*
 * Runs the screen for one call session. viewDidLoad builds the views, adds camera capture and the
 * peer's display for a video call, registers with the call manager and watches cellular calls. The
 * manager's status callbacks then drive the screen: a connected status starts the one-second talk
 * timer and shows hang-up, mute and speaker, while a disconnect or an error writes one history
 * line and closes. close is guarded by closed_, so the cellular watcher, the alert and the status
 * callback can each ask for it and only the first tears down the timer, ring, capture and
 * delegates. CallRing hops to the main queue before it touches its state; CallFrameSender works
 * only on the serial capture queue.
 */
#include "app/Chat/CallViewController.h"

#include "app/Chat/ChatNotifications.h"
#include "app/Views/UIViewController+HUD.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Logging.h"
#include "platform/foundation/Resources.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/AudioSession.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "sdk/ChatManager/IChatManager.h"
#include "sdk/ChatManager/NBCallSession.h"
#include "sdk/ChatManager/NBSDKFull.h"
#include "sdk/ChatManager/OpenGLView20.h"
#include "sdk/Core/Nimbrel.h"
#include "sdk/Model/NBChatObjects.h"
#include "sdk/Model/NBMessage.h"
#include "sdk/Model/NBMessageBodies.h"

namespace {

using platform::media::BiPlanarFrame;

// These are the heights of the top strip (status, time, avatar, name) and the bottom strip.
// buildViews sets the bottom strip flush with the view's bottom edge, so on a 568-high screen it
// starts at 388.
constexpr double kTopHeight = 150, kActionHeight = 180;
// This red is the background of every action button: answer, reject and hang-up.
const ui::Color kButtonRed = ui::Color::rgb255(191, 48, 49);

// The manager is fetched from the SDK's shared instance at each use, not stored, so the
// controller, its destructor and the frame sender all reach whatever the SDK currently holds.
std::shared_ptr<ICallManager> callManager() { return NBSDKFull::sharedInstance().callManager(); }

// Every label on the call screen is white and centred on a clear background; only the frame and
// the font size differ.
std::shared_ptr<ui::Label> callLabel(const ui::Rect& frame, double fontSize) {
    auto label = std::make_shared<ui::Label>(frame);
    label->setBackgroundColor(ui::Color::clearColor());
    label->setTextColor(ui::Color::whiteColor());
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setFont(ui::Font::systemFont(fontSize));
    return label;
}

}  // namespace

// Sends the camera's frames of a video call to the engine, on the capture queue, while the call
// is connected; the conversion buffers are used on that queue only.
class CallFrameSender : public platform::media::VideoCaptureDelegate {
public:
    // The sender holds a shared pointer to the session, which keeps the session alive while the
    // sender exists. It reads the status that callSessionStatusChanged writes into this same
    // session.
    explicit CallFrameSender(std::shared_ptr<NBCallSession> session) : session_(std::move(session)) {}
    void captureOutputDidOutputFrame(BiPlanarFrame& frame) override {
        // Frames that arrive before the call connects or after it disconnects are dropped, so
        // nothing is sent while the call is ringing.
        if (session_->status() != CallViewController::kStatusConnected) return;
        // An invalid frame is skipped. The engine receives the rotated planes together with the
        // frame's original width and height, not the swapped ones.
        if (!CallViewController::rotateFrame(frame, planar_, rotated_)) return;
        callManager()->processPreviewData(rotated_, frame.width, frame.height);
    }

private:
    const std::shared_ptr<NBCallSession> session_;
    // These are scratch buffers reused from frame to frame. rotateFrame resizes them to each
    // frame, and only the serial capture queue touches them.
    std::vector<uint8_t> planar_, rotated_;
};

// The ring of an incoming call: the sound "callRing" played over and over until stopped; an
// interruption of the audio session stops it. The player calls back on a background thread.
class CallRing : public platform::media::AudioPlayerDelegate, public std::enable_shared_from_this<CallRing> {
public:
    // A fresh player is made on every start. If the sound cannot be loaded there is no ring and
    // ringing_ stays false. The delegate is a weak_from_this, so the ring must be owned by a
    // shared_ptr or the player gets an empty delegate.
    void start() {
        player_ = platform::media::AudioPlayer::create(platform::resourcePath("sounds/callRing.mp3"), nullptr);
        if (!player_) return;
        player_->setDelegate(weak_from_this());
        // ringing_ takes play()'s result, so a play that fails reads as not ringing.
        ringing_ = player_->play();
    }
    // The flag is cleared before the player stops. A finish callback already queued on the main
    // queue then sees false and does not start the sound again.
    void stop() {
        ringing_ = false;
        if (player_) player_->stop();
    }
    bool isRinging() const { return ringing_; }

    // This loops the ring: each time the sound finishes it is played again while ringing_ is set.
    // The check runs on the main queue, the same thread where stop clears the flag.
    void audioPlayerDidFinishPlaying(platform::media::AudioPlayer&, bool) override {
        onMain([](CallRing& ring) {
            if (ring.ringing_) ring.player_->play();
        });
    }
    void audioPlayerBeginInterruption(platform::media::AudioPlayer&) override {
        onMain([](CallRing& ring) { ring.stop(); });
    }

private:
    // The effect runs on the main queue only if the ring still exists by then. Capturing it weakly
    // means a queued callback does not extend the ring's life.
    void onMain(std::function<void(CallRing&)> effect) {
        std::weak_ptr<CallRing> weak = weak_from_this();
        platform::dispatch::Queue::main()->async([weak, effect] {
            if (auto self = weak.lock()) effect(*self);
        });
    }
    std::shared_ptr<platform::media::AudioPlayer> player_;
    // Only the main thread reads or writes this flag; both player callbacks reach it through
    // onMain.
    bool ringing_ = false;  // main thread
};

// chatter_ is the peer's name shown on the screen and the receiver of the history line. With no
// session it is empty, and sessionId() then returns empty as well.
CallViewController::CallViewController(std::shared_ptr<NBCallSession> session, bool isIncoming)
    : callSession_(std::move(session)), isIncoming_(isIncoming) {
    chatter_ = callSession_ ? callSession_->sessionChatter() : std::string();
}

// This tears down a controller that was never closed. Most steps check for null first, because
// viewDidLoad may never have built the timer, ring, capture or call center.
CallViewController::~CallViewController() {
    stopCapture();
    if (timeTimer_) timeTimer_->cancel();
    if (ring_) ring_->stop();
    if (callCenter_) callCenter_->setCallEventHandler(nullptr);
    callManager()->removeDelegate(this);
}

// This casts the base's self() down to this type, so closures can hold the controller weakly and
// it can be registered as the manager's delegate.
std::shared_ptr<CallViewController> CallViewController::selfCall() {
    return std::static_pointer_cast<CallViewController>(self());
}

std::string CallViewController::sessionId() const { return callSession_ ? callSession_->sessionId() : std::string(); }

// Before an incoming call's viewDidLoad, and always for outgoing calls, there is no ring, so this
// reads false.
bool CallViewController::isRinging() const { return ring_ && ring_->isRinging(); }

void CallViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true, false);
    buildViews();
    nameLabel_->setText(chatter_);
    // Only a video session gets the camera, the tap that hides the strips, and a display view
    // handed to the engine.
    if (callSession_ && callSession_->type() == kTypeVideo) {
        setupCamera();
        tapRecognizer_ = std::make_shared<ui::TapGestureRecognizer>();
        std::weak_ptr<CallViewController> weak = selfCall();
        tapRecognizer_->addTarget(weak, [weak](ui::GestureRecognizer&) {
            if (auto self = weak.lock()) self->viewTapAction();
        });
        view()->addGestureRecognizer(tapRecognizer_);
        // setupCamera added the host and small views after the strips. Bringing the strips back to
        // the front keeps them above the video.
        view()->bringSubviewToFront(topView_);
        view()->bringSubviewToFront(actionView_);
        // The engine draws into openGLView_, and its present handler copies each picture into the
        // host image view. If the GL view could not be made, the session gets no display view.
        if (openGLView_) callSession_->setDisplayView(openGLView_);
    }
    // Answer, reject and hang-up sit 30 below the speaker's label.
    const double width = view()->bounds().width(), w = width / 2, y = speakerOutLabel_->frame().maxY() + 30;
    // For an incoming call, reject is centred in the left half and answer in the right half. With
    // width 320, w is 160, so reject sits at x 30 and answer at x 190, each 100 wide.
    if (isIncoming_) {
        statusLabel_->setText("等待接听...");
        rejectButton_ = addActionButton("拒接", {(w - 100) / 2, y, 100, 40}, &CallViewController::rejectAction);
        answerButton_ = addActionButton("接听", {w + (w - 100) / 2, y, 100, 40}, &CallViewController::answerAction);
        // Ruling: an incoming call rings until it is answered, rejected, reported or interrupted.
        ring_ = std::make_shared<CallRing>();
        // The ring starts before the manager delegate is added, so the first status callback's
        // stopRing finds it.
        ring_->start();
    } else {
        statusLabel_->setText("正在建立连接...");
        // An outgoing call gets one centred hang-up 200 wide; with width 320 it starts at x 60.
        hangupButton_ = addActionButton("挂断", {(width - 200) / 2, y, 200, 40}, &CallViewController::hangupAction);
    }
    // Registration comes after every label and button exists, because status callbacks write to
    // them at once.
    callManager()->addDelegate(selfCall(), nullptr);
    watchCellularCalls();
}

void CallViewController::buildViews() {
    auto root = view();
    root->setBackgroundColor(ui::Color::whiteColor());
    const double width = root->bounds().width(), height = root->bounds().height(), w = width / 2;
    // The background image is stretched to fill the whole view; every other view is added above
    // it.
    backgroundView_ = std::make_shared<ui::ImageView>(root->bounds());
    backgroundView_->setImage(ui::Image::named("callBg.png"));
    backgroundView_->setContentMode(ui::ContentMode::ScaleToFill);
    root->addSubview(backgroundView_);

    topView_ = std::make_shared<ui::View>(ui::Rect{0, 0, width, kTopHeight});
    topView_->setBackgroundColor(ui::Color::clearColor());
    root->addSubview(topView_);
    statusLabel_ = callLabel({10, 20, width - 20, 20}, 15);
    // The time label sits directly under the status label and stays empty until the first timer
    // tick.
    timeLabel_ = callLabel({0, statusLabel_->frame().maxY(), width, 15}, 12);
    // The avatar is 50 by 50, centred and 20 below the status label. With width 320 and the status
    // label ending at 40, it sits at x 135, y 60, and the name label at y 115.
    headerImageView_ =
        std::make_shared<ui::ImageView>(ui::Rect{(width - 50) / 2, statusLabel_->frame().maxY() + 20, 50, 50});
    headerImageView_->setImage(ui::Image::named("chatListCellHead"));
    nameLabel_ = callLabel({0, headerImageView_->frame().maxY() + 5, width, 20}, 14);
    for (const std::shared_ptr<ui::View>& part :
         std::initializer_list<std::shared_ptr<ui::View>>{statusLabel_, timeLabel_, headerImageView_, nameLabel_})
        topView_->addSubview(part);

    // With a height of 568 the action strip spans y 388 to 568, the full width.
    actionView_ = std::make_shared<ui::View>(ui::Rect{0, height - kActionHeight, width, kActionHeight});
    actionView_->setBackgroundColor(ui::Color::clearColor());
    root->addSubview(actionView_);
    // Mute and speaker are made now and shown once the call connects.
    auto self = selfCall();
    std::weak_ptr<CallViewController> weak = self;
    // This builds a two-image toggle: the second image shows while the button is selected, and the
    // action flips that state. The closure holds the controller weakly, so the button does not
    // keep it alive.
    auto roundIcon = [&](const ui::Rect& frame, const char* picture, const std::string& selected,
                         void (CallViewController::*action)()) {
        auto button = ui::Button::withType(ui::ButtonType::Custom);
        button->setFrame(frame);
        button->setImage(ui::Image::named(picture));
        button->setImage(ui::Image::named(selected), ui::StateSelected);
        button->addTarget(
            weak,
            [weak, action](ui::Control&) {
                if (auto s = weak.lock()) ((*s).*action)();
            },
            ui::TouchUpInside);
        return button;
    };
    // Mute is centred in the left half and speaker in the right half; with w 160 they sit at x 60
    // and x 220. Each label is 40 wide, with the same x, 5 below its icon.
    silenceButton_ =
        roundIcon({(w - 40) / 2, 20, 40, 40}, "call_silence", "call_silence_h", &CallViewController::silenceAction);
    silenceLabel_ = callLabel({silenceButton_->frame().x(), silenceButton_->frame().maxY() + 5, 40, 20}, 13);
    silenceLabel_->setText("静音");
    speakerOutButton_ =
        roundIcon({w + (w - 40) / 2, 20, 40, 40}, "call_out", "call_out_h", &CallViewController::speakerOutAction);
    speakerOutLabel_ = callLabel({speakerOutButton_->frame().x(), speakerOutButton_->frame().maxY() + 5, 40, 20}, 13);
    speakerOutLabel_->setText("免提");
}

// The button goes straight into actionView_, so this must run after buildViews. A tap after the
// controller is gone finds the weak pointer empty and does nothing.
std::shared_ptr<ui::Button> CallViewController::addActionButton(const std::string& title, const ui::Rect& frame,
                                                                void (CallViewController::*action)()) {
    auto button = ui::Button::withType(ui::ButtonType::Custom);
    button->setFrame(frame);
    button->setTitle(title);
    button->setTitleColor(ui::Color::whiteColor());
    button->setBackgroundColor(kButtonRed);
    std::weak_ptr<CallViewController> weak = selfCall();
    button->addTarget(
        weak,
        [weak, action](ui::Control&) {
            if (auto s = weak.lock()) ((*s).*action)();
        },
        ui::TouchUpInside);
    actionView_->addSubview(button);
    return button;
}

// Called only for video sessions, after buildViews, because the small view is placed by the status
// label's frame.
void CallViewController::setupCamera() {
    auto root = view();
    const double width = root->bounds().width();
    // This full-screen image view is what the user sees of the peer's video. The GL view itself is
    // not added as a subview here; it only hands its pictures over.
    openGLHostView_ = std::make_shared<ui::ImageView>(root->bounds());
    openGLHostView_->setBackgroundColor(ui::Color::clearColor());
    openGLHostView_->setContentMode(ui::ContentMode::ScaleToFill);
    root->addSubview(openGLHostView_);
    const auto bounds = root->bounds();
    openGLView_ = OpenGLView20::initWithFrame({0, 0, bounds.width(), bounds.height()});
    if (openGLView_) {
        std::weak_ptr<ui::ImageView> host = openGLHostView_;
        // A null picture is ignored. Each picture is set on the host view on the main queue, and
        // the host is held weakly, so a picture that arrives after close changes nothing.
        openGLView_->setPresentHandler([host](std::shared_ptr<platform::media::Picture> picture) {
            if (!picture) return;
            platform::dispatch::Queue::main()->async([host, picture] {
                if (auto view = host.lock())
                    view->setImage(ui::Image::fromPixels(picture->width(), picture->height(), picture->pixels()));
            });
        });
        openGLView_->setInWindow(true);
        openGLView_->layoutSubviews();
    }
    // The preview keeps the screen's aspect at 80 wide: a 320 by 568 screen gives 80 × 568 / 320 =
    // 142.
    const double smallHeight = 80 * bounds.height() / bounds.width();
    // The own camera sits 10 from the right edge, below the status label.
    smallView_ = std::make_shared<ui::View>(ui::Rect{width - 90, statusLabel_->frame().maxY(), 80, smallHeight});
    smallView_->setBackgroundColor(ui::Color::clearColor());
    root->addSubview(smallView_);

    captureSession_ = platform::media::VideoCaptureSession::create();
    // The GL view chooses the capture size when it exists; otherwise capture runs at 640×480.
    captureSession_->setSessionPreset(openGLView_ ? openGLView_->sessionPreset()
                                                  : platform::media::VideoCaptureSession::kPreset640x480);
    // A device without a front camera sends no frames; the call goes on.
    captureSession_->addCameraInput(platform::media::CapturePosition::Front);
    // A serial queue delivers frames one at a time and in order, which the sender's shared buffers
    // rely on.
    captureQueue_ = platform::dispatch::Queue::serial("call_capture_queue");
    // The sender is given the same session object whose status callSessionStatusChanged updates,
    // so it sees the connect and disconnect.
    frameSender_ = std::make_shared<CallFrameSender>(callSession_);
    platform::media::VideoCaptureOutput output;
    output.delegate = frameSender_;
    output.queue = captureQueue_;
    captureSession_->addOutput(output);
    previewLayer_ = std::make_shared<ui::CapturePreviewLayer>();
    previewLayer_->setFrame({0, 0, 80, smallHeight});
    previewLayer_->setSession(captureSession_);
    smallView_->addSubview(previewLayer_);
    // Running starts last, once the input, the output and the preview are all wired.
    captureSession_->startRunning();
}

void CallViewController::watchCellularCalls() {
    callCenter_ = platform::media::CallCenter::create();
    std::weak_ptr<CallViewController> weak = selfCall();
    // The platform calls from a background thread: the screen is touched on the main queue only.
    callCenter_->setCallEventHandler([weak](const platform::media::CellularCall& call) {
        // Only an incoming cellular call matters; every other call state is ignored.
        if (call.callState != platform::media::CTCallStateIncoming) return;
        platform::dispatch::Queue::main()->async([weak] {
            if (auto self = weak.lock()) self->cellularCallIncoming();
        });
    });
}

// An incoming phone call ends this call as a hang-up and closes at once, without waiting for the
// status callback. Because close sets closed_, that later callback returns early and no history
// line is written for this call.
void CallViewController::cellularCallIncoming() {
    if (closed_) return;
    platform::logInfo("Call is incoming");
    stopTimer();
    stopRing();
    callManager()->asyncEndCall(sessionId(), kReasonHangup);
    close();
}

void CallViewController::callSessionStatusChanged(const std::shared_ptr<NBCallSession>& session, int64_t reason,
                                                  const std::optional<NBError>& error) {
    // Callbacks for any other session, and every callback after close, are ignored.
    if (closed_ || !session || !callSession_ || session->sessionId() != callSession_->sessionId()) return;
    // The frames are sent while the call is connected: the capture queue reads the status here.
    callSession_->setStatus(session->status());
    // Every status change clears the hud and stops the ring, whether the call was answered here or
    // ended by the peer.
    hideHud(*this);
    stopRing();
    // An error shows one alert, and any later error is ignored. The history line is written now,
    // so neither the later disconnect nor the alert's button can add a second one.
    if (error) {
        if (failed_) return;
        failed_ = true;
        statusLabel_->setText("连接失败");
        insertMessageWithStr("通话失败");
        auto alert = std::make_shared<ui::AlertView>(platform::localizedString("error"), error->description(),
                                                     std::weak_ptr<ui::AlertViewDelegate>(selfCall()),
                                                     platform::localizedString("ok"));
        alert->show();
    } else if (session->status() == kStatusDisconnected) {
        // Once failed, the alert's dismissal ends the call.
        if (failed_) return;
        statusLabel_->setText("通话已挂断");
        std::string line = "通话结束";
        // The reason picks the line only when no talk time was counted. With timeLength_ at 0 and
        // kReasonBusy the busy line is written; a call that ran 12 seconds gets the plain end line
        // whatever the reason.
        if (timeLength_ == 0 && reason == kReasonBusy)
            line = "正在通话中";
        else if (timeLength_ == 0 && reason == kReasonReject)
            line = "拒接通话";
        else if (timeLength_ == 0 && reason == kReasonHangup)
            line = "取消通话";
        insertMessageWithStr(line);
        // close runs after the line is written, because close sets closed_ and
        // insertMessageWithStr does not check it.
        close();
    } else if (session->status() == kStatusConnected) {
        connected();
    }
}

void CallViewController::connected() {
    statusLabel_->setText("可以通话了...");
    // The count restarts at zero and any running timer is cancelled first, so a repeated connected
    // status never runs two timers.
    timeLength_ = 0;
    if (timeTimer_) timeTimer_->cancel();
    std::weak_ptr<CallViewController> weak = selfCall();
    // The timer holds the controller weakly, so it does not keep a dismissed screen alive.
    timeTimer_ = platform::dispatch::Timer::repeating(1.0, nullptr, [weak] {
        if (auto self = weak.lock()) self->timeTimerAction();
    });
    // An incoming call swaps answer and reject for one centred hang-up on their row. Once
    // hangupButton_ is set, a second connected status leaves the buttons as they are.
    if (isIncoming_ && !hangupButton_) {
        const ui::Rect row = answerButton_->frame();
        answerButton_->removeFromSuperview();
        rejectButton_->removeFromSuperview();
        hangupButton_ = addActionButton("挂断", {(view()->bounds().width() - 200) / 2, row.y(), 200, 40},
                                        &CallViewController::hangupAction);
    }
    // The mute and speaker controls made in buildViews are shown only from here on.
    for (const std::shared_ptr<ui::View>& part : std::initializer_list<std::shared_ptr<ui::View>>{
             silenceButton_, silenceLabel_, speakerOutButton_, speakerOutLabel_})
        actionView_->addSubview(part);
}

// This splits seconds into hours, minutes and seconds without padding. 42 gives "00:42", 75 gives
// "1:15", and 3725 gives "1:2:5".
std::string CallViewController::talkTimeText(int32_t t) {
    const int32_t h = t / 3600, m = (t % 3600) / 60, s = t % 60;
    if (t < 60) return "00:" + std::to_string(s);
    if (t < 3600) return std::to_string(m) + ":" + std::to_string(s);
    return std::to_string(h) + ":" + std::to_string(m) + ":" + std::to_string(s);
}

void CallViewController::timeTimerAction() {
    // The count stops at INT32_MAX instead of wrapping around.
    if (timeLength_ < INT32_MAX) ++timeLength_;
    timeLabel_->setText(talkTimeText(timeLength_));
}

void CallViewController::stopTimer() {
    if (timeTimer_) timeTimer_->cancel();
    // Resetting the pointer makes isTimerRunning read false and lets connected start a new timer.
    timeTimer_.reset();
}

void CallViewController::stopRing() {
    if (ring_) ring_->stop();
}

// The audio category is saved before switching to play-and-record, so hangupAction can restore it.
// The answer's outcome arrives later through callSessionStatusChanged.
void CallViewController::answerAction() {
    showHint(*this, "正在初始化通话...");
    stopRing();
    auto& audio = platform::media::AudioSession::sharedInstance();
    audioCategory_ = audio.category();
    audio.setCategory(platform::media::AVAudioSessionCategoryPlayAndRecord);
    audio.setActive(true);
    callManager()->asyncAnswerCall(sessionId());
}

// The result of the reject arrives through callSessionStatusChanged, which writes the reject line
// and closes.
void CallViewController::rejectAction() {
    stopTimer();
    stopRing();
    showHint(*this, "拒接通话...");
    callManager()->asyncEndCall(sessionId(), kReasonReject);
}

void CallViewController::hangupAction() {
    stopTimer();
    stopRing();
    showHint(*this, "正在结束通话...");
    auto& audio = platform::media::AudioSession::sharedInstance();
    // Only a call answered here saved a category. An outgoing call keeps whatever category is
    // current.
    if (audioCategory_) audio.setCategory(*audioCategory_);
    audio.setActive(true);
    callManager()->asyncEndCall(sessionId(), kReasonHangup);
}

void CallViewController::silenceAction() {
    // The selected state flips first, and its new value is what the manager is told.
    silenceButton_->setSelected(!silenceButton_->isSelected());
    callManager()->markCallSession(sessionId(), silenceButton_->isSelected());
}

void CallViewController::speakerOutAction() {
    auto& audio = platform::media::AudioSession::sharedInstance();
    // Output goes to the speaker when the button is not yet selected, and then the state flips, so
    // a selected button means speaker on.
    audio.overrideOutputToSpeaker(!speakerOutButton_->isSelected());
    audio.setActive(true);
    speakerOutButton_->setSelected(!speakerOutButton_->isSelected());
}

// Tapping a video call hides both strips, and tapping again brings them back.
void CallViewController::viewTapAction() {
    topView_->setHidden(!topView_->isHidden());
    actionView_->setHidden(!actionView_->isHidden());
}

// Any button of the error alert ends the call with kReasonNone and closes. The history line was
// already written when the alert was shown.
void CallViewController::clickedButtonAtIndex(ui::AlertView&, int64_t) {
    if (closed_) return;
    callManager()->asyncEndCall(sessionId(), kReasonNone);
    close();
}

// Only the first line per controller is kept; later calls return early. The line is stored as a
// read, delivered text message to chatter_ and then posted through chatnotifications.
void CallViewController::insertMessageWithStr(const std::string& text) {
    if (historyWritten_) return;
    historyWritten_ = true;
    auto body = NBTextMessageBody::initWithChatObject(NBChatText::initWithText(text));
    auto message = NBMessage::initWithReceiver(chatter_, {body});
    message->setIsRead(true);
    message->setDeliveryState(NBMessageDeliveryStateDelivered);
    // Without a chat manager the message is not stored, but it is still posted.
    if (auto chat = Nimbrel::sharedInstance()->chatManager()) chat->insertMessageToDB(message, true);
    chatnotifications::postInsertCallMessage(message);
}

// Only the first call does the teardown. Everything that can call back (timer, ring, capture,
// cellular handler, manager delegate) is stopped before the screen is dismissed, and
// callControllerClose is posted once.
void CallViewController::close() {
    if (closed_) return;
    closed_ = true;
    hideHud(*this);
    stopTimer();
    stopRing();
    stopCapture();
    if (openGLHostView_) openGLHostView_->removeFromSuperview();
    openGLView_.reset();
    if (callCenter_) callCenter_->setCallEventHandler(nullptr);
    callCenter_.reset();
    callManager()->removeDelegate(this);
    platform::NotificationCenter::defaultCenter().post("callControllerClose");
    dismissViewController(true);
}

// Both close and the destructor call this. Because each member is reset, the second call finds
// nothing left to stop.
void CallViewController::stopCapture() {
    if (captureSession_) {
        captureSession_->stopRunning();
        captureSession_->removeInput();
        captureSession_->removeOutput();
        captureSession_->setPreviewHandler(nullptr);
        captureSession_.reset();
    }
    if (previewLayer_) previewLayer_->removeFromSuperview();
    previewLayer_.reset();
    if (smallView_) smallView_->removeFromSuperview();
    smallView_.reset();
}

bool CallViewController::rotateFrame(const BiPlanarFrame& frame, std::vector<uint8_t>& planar,
                                     std::vector<uint8_t>& rotated) {
    // An invalid frame returns before the buffers are resized, so they are left as they were.
    if (!frame.isValid()) return false;
    // The chroma size rounds down: a 640×480 frame gives 307200 luma bytes and 76800 each of Cb
    // and Cr, 460800 bytes in all.
    const size_t width = frame.width, height = frame.height, cw = width / 2, ch = height / 2;
    const size_t lumaSize = width * height, chromaSize = cw * ch;
    planar.resize(lumaSize + 2 * chromaSize);
    rotated.resize(planar.size());
    // Split: the luma rows without their padding, then Cb and Cr out of the interleaved plane.
    for (size_t row = 0; row < height; ++row)
        std::copy_n(&frame.luma[row * frame.lumaBytesPerRow], width, &planar[row * width]);
    // The planar layout is luma, then all of Cb, then all of Cr.
    uint8_t* cb = &planar[lumaSize];
    uint8_t* cr = cb + chromaSize;
    for (size_t row = 0; row < ch; ++row)
        for (size_t col = 0; col < cw; ++col) {
            // In the interleaved chroma plane each pair of bytes is Cb at the even offset and Cr
            // at the odd one; the row stride skips any padding.
            cb[row * cw + col] = frame.chroma[row * frame.chromaBytesPerRow + 2 * col];
            cr[row * cw + col] = frame.chroma[row * frame.chromaBytesPerRow + 2 * col + 1];
        }
    // A quarter turn clockwise: output row i, column j takes input row (h - 1 - j), column i.
    auto turn = [](const uint8_t* in, uint8_t* out, size_t w, size_t h) {
        // The output is h wide and w tall. For a 3×2 input with rows "a b c" and "d e f", the
        // output rows are "d a", "e b" and "f c".
        for (size_t i = 0; i < w; ++i)
            for (size_t j = 0; j < h; ++j) out[i * h + j] = in[(h - 1 - j) * w + i];
    };
    // Each plane is turned on its own, so the rotated buffer keeps the luma, Cb, Cr order at the
    // same offsets.
    turn(planar.data(), rotated.data(), width, height);
    turn(cb, &rotated[lumaSize], cw, ch);
    turn(cr, &rotated[lumaSize + chromaSize], cw, ch);
    return true;
}
