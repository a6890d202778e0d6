// The chat screen's answers to the input bar: its height, holding the talk button to record a
// voice and send it, and the call buttons of the more panel.
#include "app/Chat/ChatViewController.h"
#include "app/Views/UIViewController+HUD.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Logging.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/AudioSession.h"
#include "platform/ui/Device.h"
#include "sdk/ChatManager/IChatManager.h"
#include "sdk/Core/Nimbrel.h"
#include "sdk/Model/NBChatObjects.h"

namespace {

constexpr double kTableResizeSeconds = 0.3;
constexpr int64_t kRecordingNotBegunCode = 1030;
// The hint of a release with no recording begun stands above the record view's place.
constexpr float kNotBegunHintOffset = -40;
constexpr int64_t kAudioCallType = 0, kVideoCallType = 1;

std::shared_ptr<IChatManager> recordingChatManager() { return Nimbrel::sharedInstance()->chatManager(); }

}  // namespace

void ChatViewController::didChangeFrameToHeight(double toHeight) {
    if (!tableView_) return;
    ui::View::animate(kTableResizeSeconds, [this, toHeight] {
        keepRowsInViewAboveBar(toHeight);
        setTableFrame(tableFrameAboveBar(toHeight));
    });
    scrollViewToBottom(false);
}

// ---- Recording

bool ChatViewController::canRecord() {
    if (!ui::Device::systemVersionAtLeast("7.0")) return true;
    auto& session = platform::media::AudioSession::sharedInstance();
    // The answer may come later, on another thread, after the screen went: it lands in the
    // shared flag only.
    if (session.offersRecordPermissionRequest())
        session.requestRecordPermission([known = recordPermission_](bool granted) { *known = granted; });
    return *recordPermission_;
}

void ChatViewController::didStartRecordingVoiceAction(ui::View& recordView) {
    recordHoldOpen_ = true;
    if (!canRecord()) return;
    auto indicator = recordView.self();
    indicator->setCenter(view()->bounds().center());
    view()->addSubview(indicator);
    view()->bringSubviewToFront(indicator);
    auto chat = recordingChatManager();
    if (!chat) return;
    std::optional<platform::PlatformError> error;
    chat->startRecordingAudioWithError(&error);
    if (error)
        platform::logError("%s: %s", platform::localizedString("message.startRecordFail").c_str(),
                           error->localizedDescription().c_str());
}

void ChatViewController::didFinishRecoingVoiceAction(ui::View&) {
    // A hold cancelled by the background or an interruption has nothing left to send.
    if (!recordHoldOpen_) return;
    recordHoldOpen_ = false;
    auto chat = recordingChatManager();
    if (!chat) return;
    std::weak_ptr<ChatViewController> weak = selfChat();
    chat->asyncStopRecordingAudioWithCompletion(
        [weak](const std::shared_ptr<NBChatVoice>& voice, const std::optional<platform::PlatformError>& error) {
            auto screen = weak.lock();
            if (!screen) return;
            if (!error) {
                screen->sendAudioMessage(voice);
            } else if (error->code == kRecordingNotBegunCode) {
                showHint(*screen, error->localizedDescription(), kNotBegunHintOffset);
            } else {
                showHint(*screen, error->localizedDescription());
            }
        },
        nullptr);
}

void ChatViewController::didCancelRecordingVoiceAction(ui::View&) {
    if (!recordHoldOpen_) return;
    recordHoldOpen_ = false;
    if (auto chat = recordingChatManager()) chat->asyncCancelRecordingAudioWithCompletion(nullptr, nullptr);
}

void ChatViewController::cancelRecordingInterrupted() {
    if (chatToolBar_) chatToolBar_->cancelTouchRecord();
    if (!recordHoldOpen_) return;
    recordHoldOpen_ = false;
    if (auto chat = recordingChatManager()) chat->asyncCancelRecordingAudioWithCompletion(nullptr, nullptr);
}

// ---- Calls

void ChatViewController::moreViewAudioCallAction(DXChatBarMoreView&) { postCallOut(kAudioCallType); }

void ChatViewController::moreViewVideoCallAction(DXChatBarMoreView&) { postCallOut(kVideoCallType); }

void ChatViewController::postCallOut(int64_t type) {
    keyBoardHidden();
    platform::NotificationCenter::defaultCenter().post("callOutWithChatter", nullptr,
                                                       platform::Value{{"chatter", chatter_}, {"type", type}});
}
