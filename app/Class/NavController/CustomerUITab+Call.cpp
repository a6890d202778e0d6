// The call hand-off: while no call screen is open the root tab controller listens to the call
// manager, opens the call screen for an incoming call or refuses it, starts the calls the chat
// screen asks for, and listens again once the call screen has closed.
#include "app/Chat/CallViewController.h"
#include "app/Class/NavController/CustomerUITab.h"
#include "app/Common/DaoUtils.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/AudioSession.h"
#include "platform/ui/Application.h"
#include "sdk/ChatManager/NBCallSession.h"
#include "sdk/ChatManager/NBSDKFull.h"

namespace {

constexpr int64_t kStatusIncoming = 5;
constexpr int64_t kTypeVoice = 0, kTypeVideo = 1;
constexpr int64_t kCallTimeout = 50;
constexpr int64_t kReasonRefused = 3;

// The manager is looked up through the SDK singleton on every use instead of being kept.
std::shared_ptr<ICallManager> callManager() { return NBSDKFull::sharedInstance().callManager(); }

// A missing key gives none, so the DaoUtils helpers fall back to their defaults: "" for the
// chatter and 0 for the type. Since 0 is kTypeVoice, a request without "type" makes a voice call.
std::optional<platform::Value> callField(const platform::Value& object, const char* key) {
    if (!object.contains(key)) return std::nullopt;
    return object[key];
}

}  // namespace

void CustomerUITab::callSessionStatusChanged(const std::shared_ptr<NBCallSession>& session, int64_t,
                                             const std::optional<NBError>&) {
    // Only the incoming status is handled; every other status change is ignored here.
    if (!session || session->status() != kStatusIncoming) return;
    const bool pickerShown = platform::UserDefaults::standardUserDefaults().boolForKey("isShowPicker");
    const bool inBackground = ui::Application::shared().applicationState() == ui::ApplicationState::Background;
    // A video call that arrives while the app is in the background, or any call while the
    // "isShowPicker" default is set, is ended with the refused reason and no screen opens.
    if ((session->type() == kTypeVideo && inBackground) || pickerShown) {
        callManager()->asyncEndCall(session->sessionId(), kReasonRefused);
        return;
    }
    // The tab stops listening to the call manager while the call screen is up; callControllerClose
    // adds it back.
    callManager()->removeDelegate(this);
    auto call = std::make_shared<CallViewController>(session, true);
    call->setModalPresentationStyle(ui::ModalPresentationStyle::OverFullScreen);
    presentViewController(call, false);
}

void CustomerUITab::callOutWithChatter(const platform::Notification& notification) {
    const auto& request = notification.userInfo;
    if (!request.is_object()) return;
    const std::string chatter = DaoUtils::stringValueFromObj(callField(request, "chatter"), "");
    const int64_t kind = DaoUtils::intValueFromNumberObj(callField(request, "type"), 0);
    std::optional<NBError> error;
    std::shared_ptr<NBCallSession> session;
    // Any type other than voice or video returns with no call and no alert.
    if (kind == kTypeVideo)
        session = callManager()->asyncMakeVideoCall(chatter, kCallTimeout, &error);
    else if (kind == kTypeVoice)
        session = callManager()->asyncMakeVoiceCall(chatter, kCallTimeout, &error);
    else
        return;
    // A session without an error opens the outgoing call screen, and an error shows an alert. A
    // null session with no error does nothing.
    if (session && !error) {
        callManager()->removeDelegate(this);
        auto call = std::make_shared<CallViewController>(session, false);
        call->setModalPresentationStyle(ui::ModalPresentationStyle::OverFullScreen);
        presentViewController(call, false);
    } else if (error) {
        auto alert =
            std::make_shared<ui::AlertView>(platform::localizedString("error"), error->description(),
                                            std::weak_ptr<ui::AlertViewDelegate>(), platform::localizedString("ok"));
        alert->show();
    }
}

void CustomerUITab::callControllerClose(const platform::Notification&) {
    auto& audio = platform::media::AudioSession::sharedInstance();
    // The audio session is set back to the playback category and made active before the tab
    // listens for calls again.
    audio.setCategory(platform::media::AVAudioSessionCategoryPlayback);
    audio.setActive(true);
    callManager()->addDelegate(selfTab(), nullptr);
}
