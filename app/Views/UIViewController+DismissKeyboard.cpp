/*
 * Wires a screen so one tap recognizer is attached to its view on keyboard-will-show and detached
 * on keyboard-will-hide; the tap ends editing on that view. Both observers share the recognizer
 * and capture the screen weakly.
 */
#include "app/Views/UIViewController+DismissKeyboard.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/View.h"

void setupForDismissKeyboard(ui::ViewController& controller) {
    // shared_from_this requires the controller to be owned by a shared_ptr already; called
    // earlier, for example from a constructor, it throws.
    std::weak_ptr<ui::ViewController> weak =
        std::static_pointer_cast<ui::ViewController>(controller.shared_from_this());
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->addTarget(weak, [weak](ui::GestureRecognizer&) {
        if (auto c = weak.lock()) tapAnywhereToDismissKeyboard(*c);
    });
    auto& center = platform::NotificationCenter::defaultCenter();
    // The tokens go when the screen goes: an observer whose screen is gone removes itself.
    auto observe = [&](const char* name, bool add) {
        // The token is boxed so the closure can capture it before addObserver returns it; the box
        // is filled right after registration.
        auto token = std::make_shared<platform::NotificationCenter::Token>(0);
        *token = center.addObserver(name, nullptr, [weak, tap, add, token](const platform::Notification&) {
            auto c = weak.lock();
            if (!c) {
                platform::NotificationCenter::defaultCenter().removeObserver(*token);
                return;
            }
            if (add) {
                c->view()->addGestureRecognizer(tap);
            } else {
                c->view()->removeGestureRecognizer(tap.get());
            }
        });
    };
    observe(ui::KeyboardWillShowNotification, true);
    observe(ui::KeyboardWillHideNotification, false);
}

void tapAnywhereToDismissKeyboard(ui::ViewController& controller) {
    // Does nothing before the view loads, so the view is never loaded just to end editing.
    if (controller.isViewLoaded()) controller.view()->endEditing(true);
}
