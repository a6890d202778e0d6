#pragma once
// The call screen: shows one call session, listens to the call manager for it while open, and
// posts "callControllerClose" when it closes so that the root tab controller listens again.
#include <cstdint>
#include <memory>
#include <optional>

#include "app/Views/BaseViewController.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "sdk/ChatManager/NBCallManagerDelegate.h"

class NBCallSession;

class CallViewController : public BaseViewController, public NBCallManagerDelegate {
public:
    CallViewController(std::shared_ptr<NBCallSession> session, bool isIncoming);

    void viewDidLoad() override;

    const std::shared_ptr<NBCallSession>& callSession() const { return callSession_; }
    bool isIncoming() const { return isIncoming_; }
    const std::shared_ptr<ui::Button>& hangupButton() const { return hangupButton_; }
    const std::shared_ptr<ui::Button>& answerButton() const { return answerButton_; }

    // Ends the call (reason 3) and closes.
    void hangup();
    void answer();
    // Stops listening, dismisses the screen and posts "callControllerClose" (once).
    void close();

    void callSessionStatusChanged(const std::shared_ptr<NBCallSession>& session, int64_t reason,
                                  const std::optional<NBError>& error) override;

private:
    std::shared_ptr<NBCallSession> callSession_;
    bool isIncoming_ = false;
    bool closed_ = false;
    std::shared_ptr<ui::Label> statusLabel_;
    std::shared_ptr<ui::Button> hangupButton_, answerButton_;
};
