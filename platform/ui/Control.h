/*
 * Control events and states are bit flags, so one mask can name several events, and a state is the
 * union of its flags. A Control keeps its targets as weak owners paired with callbacks, and calls
 * them only while the owner lives. A Button keeps title, colour, image and background maps keyed
 * by the exact state value, and the views showing them are created only when needed.
 */
#pragma once
// Controls (target-actions per event, states) and buttons with per-state content.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace ui {

class Image;
class ImageView;
class Label;

// AllTouchEvents covers bits 0 to 11, so ValueChanged (bit 12) lies outside it; AllEditingEvents
// covers bits 16 to 19.
enum ControlEvent : unsigned {
    TouchDown = 1u << 0,
    TouchDownRepeat = 1u << 1,
    TouchDragInside = 1u << 2,
    TouchDragOutside = 1u << 3,
    TouchDragEnter = 1u << 4,
    TouchDragExit = 1u << 5,
    TouchUpInside = 1u << 6,
    TouchUpOutside = 1u << 7,
    TouchCancel = 1u << 8,
    ValueChanged = 1u << 12,
    EditingDidBegin = 1u << 16,
    EditingChanged = 1u << 17,
    EditingDidEnd = 1u << 18,
    EditingDidEndOnExit = 1u << 19,
    AllTouchEvents = 0x0FFFu,
    AllEditingEvents = 0xF0000u,
    AllEvents = 0xFFFFFFFFu,
};

// StateNormal is the absence of every flag, so it is 0 rather than a bit of its own.
enum ControlState : unsigned { StateNormal = 0, StateHighlighted = 1, StateDisabled = 2, StateSelected = 4 };

enum class ContentHorizontalAlignment { Center, Left, Right, Fill };

class Control : public View {
public:
    using Action = std::function<void(Control& sender)>;
    using View::View;

    // The action runs for the events only while `target` lives.
    void addTarget(std::weak_ptr<void> target, Action action, unsigned events);
    // The stored lambda keeps only a weak pointer and locks it for the length of the call, so the
    // target cannot be destroyed while its method runs. Passing a member function pointer of T
    // lets callers register methods without writing their own lambda.
    template <class T>
    void addTarget(const std::shared_ptr<T>& target, void (T::*method)(Control&), unsigned events) {
        std::weak_ptr<T> weak = target;
        addTarget(
            std::weak_ptr<void>(target),
            [weak, method](Control& c) {
                if (auto t = weak.lock()) ((*t).*method)(c);
            },
            events);
    }
    // Removes the target's actions for the events (all of them with AllEvents).
    void removeTarget(const void* target, unsigned events = AllEvents);
    // Counts live targets registered for any bit of `event`.
    size_t actionCount(unsigned event) const;
    // Runs synchronously in registration order.
    void sendActionsForControlEvents(unsigned events);

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool e);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool s);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool h);
    unsigned state() const;
    bool isTracking() const { return tracking_; }
    ContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
    void setContentHorizontalAlignment(ContentHorizontalAlignment a) { hAlign_ = a; }

    std::shared_ptr<View> hitTest(Point p) override;
    void touchesBegan(const Touch& touch) override;
    void touchesMoved(const Touch& touch) override;
    void touchesEnded(const Touch& touch) override;
    void touchesCancelled(const Touch& touch) override;

protected:
    // The base hook only asks for layout; Button refreshes its content and then calls this.
    virtual void stateChanged() { setNeedsLayout(); }

private:
    // `owner` decides whether the action runs; `key` is the address used to find the entry for
    // removal.
    struct Target {
        std::weak_ptr<void> owner;
        const void* key;
        Action action;
        unsigned events;
    };
    bool touchInside(const Touch& t) const;
    std::vector<Target> targets_;
    // wasInside_ keeps the previous move's inside result so touchesMoved can tell when the finger
    // crosses the tracking edge.
    bool enabled_ = true, selected_ = false, highlighted_ = false, tracking_ = false, wasInside_ = false;
    ContentHorizontalAlignment hAlign_ = ContentHorizontalAlignment::Center;
};

enum class ButtonType { Custom, System, DetailDisclosure, InfoLight, InfoDark, ContactAdd };

class Button : public Control {
public:
    explicit Button(ButtonType type = ButtonType::Custom);
    // Buttons made here are shared-owned, which sendActionsForControlEvents needs to keep the
    // control alive during actions.
    static std::shared_ptr<Button> withType(ButtonType type) { return std::make_shared<Button>(type); }
    ButtonType buttonType() const { return type_; }

    // Content per state; a state without its own content shows the normal state's.
    void setTitle(const std::optional<std::string>& title, unsigned state = StateNormal);
    std::optional<std::string> title(unsigned state = StateNormal) const;
    std::string currentTitle() const { return title(state()).value_or(""); }
    void setTitleColor(const Color& color, unsigned state = StateNormal);
    Color titleColor(unsigned state = StateNormal) const;
    void setImage(std::shared_ptr<Image> image, unsigned state = StateNormal);
    std::shared_ptr<Image> image(unsigned state = StateNormal) const;
    std::shared_ptr<Image> currentImage() const { return image(state()); }
    void setBackgroundImage(std::shared_ptr<Image> image, unsigned state = StateNormal);
    std::shared_ptr<Image> backgroundImage(unsigned state = StateNormal) const;
    std::shared_ptr<Image> currentBackgroundImage() const { return backgroundImage(state()); }

    std::shared_ptr<Label> titleLabel();
    std::shared_ptr<ImageView> imageView();
    EdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(EdgeInsets i) {
        contentInsets_ = i;
        setNeedsLayout();
    }
    EdgeInsets titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(EdgeInsets i) {
        titleInsets_ = i;
        setNeedsLayout();
    }
    EdgeInsets imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(EdgeInsets i) {
        imageInsets_ = i;
        setNeedsLayout();
    }

    void layoutSubviews() override;
    Size sizeThatFits(Size size) const override;

protected:
    void stateChanged() override;

private:
    // Looks up the exact state, then the normal state, and nothing in between. For example,
    // highlighted and selected (5) with only a highlighted (1) entry shows the normal content.
    template <class T>
    static std::optional<T> lookup(const std::map<unsigned, T>& m, unsigned state) {
        auto it = m.find(state);
        if (it == m.end()) it = m.find(StateNormal);
        if (it == m.end()) return std::nullopt;
        return it->second;
    }
    void refreshContent();
    ButtonType type_;
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, Color> titleColors_;
    // Each map may lack any state, including normal; a missing normal image reads as null.
    std::map<unsigned, std::shared_ptr<Image>> images_, backgrounds_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
    // Content insets apply in both layout and sizeThatFits; title and image insets only shift
    // frames in layoutSubviews.
    EdgeInsets contentInsets_, titleInsets_, imageInsets_;
};

}  // namespace ui
