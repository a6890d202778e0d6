#pragma once
// Responders: the first responder, touches passed up the chain, and named router events.
#include <any>
#include <map>
#include <memory>
#include <string>

#include "platform/ui/Geometry.h"

namespace ui {

class View;

// Dictionary of a router event; values are whatever the sender puts in (models, cells, texts).
using UserInfo = std::map<std::string, std::any>;

// One finger on the screen.
struct Touch {
    Point locationInWindow;
    Point previousLocationInWindow;
    std::weak_ptr<View> view;  // the view the touch began in
    int tapCount = 1;
    Point locationIn(const View* view) const;
};

class Responder : public std::enable_shared_from_this<Responder> {
public:
    virtual ~Responder();

    virtual std::shared_ptr<Responder> nextResponder() const { return nullptr; }

    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool canResignFirstResponder() const { return true; }
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    static std::shared_ptr<Responder> firstResponder();

    // Touches not handled by a responder go to its next responder.
    virtual void touchesBegan(const Touch& touch);
    virtual void touchesMoved(const Touch& touch);
    virtual void touchesEnded(const Touch& touch);
    virtual void touchesCancelled(const Touch& touch);

    // Sends the event up the chain; a responder that handles it overrides this and does not call
    // the base. An event nobody handles ends without effect.
    virtual void routerEvent(const std::string& name, const UserInfo& userInfo);

protected:
    // Hooks for text inputs (keyboard notifications).
    virtual void didBecomeFirstResponder() {}
    virtual void didResignFirstResponder() {}
};

}  // namespace ui
