/*
 * Runs a control's touch tracking and target-action dispatch, and a button's per-state content.
 * Touches set the highlight and are turned into event bits. Those bits go to
 * sendActionsForControlEvents, which calls each live target whose mask shares a bit. Any change to
 * enabled, selected or highlighted goes through stateChanged. Button overrides that hook so that
 * refreshContent picks the title, colour and image for the combined state. It creates the label or
 * image view on first need and then asks for layout, which places the image and title side by
 * side.
 */
#include "platform/ui/Control.h"

#include <algorithm>

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace ui {

// ---- Control ----

void Control::addTarget(std::weak_ptr<void> target, Action action, unsigned events) {
    // The raw address is taken once, at registration, so removeTarget can still match the entry
    // after the owner has died; a target already expired here gets a null key.
    const void* key = target.lock().get();
    targets_.push_back({std::move(target), key, std::move(action), events});
}

// Only the given event bits are cleared. A null target clears them on every entry, not just on
// entries with a null key.
void Control::removeTarget(const void* target, unsigned events) {
    for (auto& t : targets_)
        if (!target || t.key == target) t.events &= ~events;
    // An entry left with no event bits is dropped, so removing all of a target's events removes
    // the target.
    targets_.erase(std::remove_if(targets_.begin(), targets_.end(), [](auto& t) { return t.events == 0; }),
                   targets_.end());
}

size_t Control::actionCount(unsigned event) const {
    // Counts entries whose mask shares any bit with `event` and whose owner still lives; an
    // expired entry stays in the list but is not counted.
    return size_t(std::count_if(targets_.begin(), targets_.end(),
                                [event](auto& t) { return (t.events & event) && !t.owner.expired(); }));
}

void Control::sendActionsForControlEvents(unsigned events) {
    // Holds a reference for the length of the loop; it is null when the control is not owned by a
    // shared_ptr.
    auto keep = weak_from_this().lock();  // an action may remove the control
    // Iterates a copy, so an action that adds or removes targets cannot invalidate the loop;
    // entries removed mid-loop still run this time.
    auto targets = targets_;
    for (auto& t : targets) {
        if ((t.events & events) && !t.owner.expired()) t.action(*this);
    }
}

void Control::setEnabled(bool e) {
    // Setting the same value again does not call stateChanged, so no relayout or content refresh
    // happens.
    if (enabled_ == e) return;
    enabled_ = e;
    stateChanged();
}

void Control::setSelected(bool s) {
    if (selected_ == s) return;
    selected_ = s;
    stateChanged();
}

void Control::setHighlighted(bool h) {
    if (highlighted_ == h) return;
    highlighted_ = h;
    stateChanged();
}

unsigned Control::state() const {
    // The flags combine as bits, e.g. disabled and selected gives 2 | 4 = 6; a Button looks that
    // exact value up before falling back to normal.
    unsigned s = StateNormal;
    if (highlighted_) s |= StateHighlighted;
    if (!enabled_) s |= StateDisabled;
    if (selected_) s |= StateSelected;
    return s;
}

std::shared_ptr<View> Control::hitTest(Point p) {
    // Only a hit on the control itself is dropped; a subview of a disabled control can still be
    // hit.
    auto hit = View::hitTest(p);
    // A disabled control lets touches through to what lies under it.
    if (hit.get() == this && !enabled_) return nullptr;
    return hit;
}

// The bounds grow by 70 on every side, so a 44 by 44 control tracks over 184 by 184 starting at
// (-70, -70) in its own coordinates.
bool Control::touchInside(const Touch& t) const {
    // Controls keep tracking a little outside their bounds, as fingers are imprecise.
    return bounds().insetBy(-70, -70).contains(t.locationIn(this));
}

void Control::touchesBegan(const Touch& touch) {
    tracking_ = true;
    wasInside_ = true;
    setHighlighted(true);
    // A repeat tap sends both bits in one call, so a target registered for both runs once.
    sendActionsForControlEvents(touch.tapCount > 1 ? (TouchDown | TouchDownRepeat) : TouchDown);
}

void Control::touchesMoved(const Touch& touch) {
    if (!tracking_) return;
    bool inside = touchInside(touch);
    setHighlighted(inside);
    unsigned events = inside ? TouchDragInside : TouchDragOutside;
    // Enter or exit is added only when the inside state flips; wasInside_ starts true at touch
    // down, so the first move outside adds TouchDragExit.
    if (inside != wasInside_) events |= inside ? TouchDragEnter : TouchDragExit;
    wasInside_ = inside;
    sendActionsForControlEvents(events);
}

void Control::touchesEnded(const Touch& touch) {
    if (!tracking_) return;
    // Tracking and highlight are cleared before the actions run, so an action sees isTracking()
    // false and the normal-state content.
    tracking_ = false;
    setHighlighted(false);
    sendActionsForControlEvents(touchInside(touch) ? TouchUpInside : TouchUpOutside);
}

void Control::touchesCancelled(const Touch&) {
    if (!tracking_) return;
    tracking_ = false;
    setHighlighted(false);
    sendActionsForControlEvents(TouchCancel);
}

// ---- Button ----

Button::Button(ButtonType type) : type_(type) {
    // Only a System button gets the tinted normal title colour; every other type starts with
    // white.
    if (type == ButtonType::System)
        titleColors_[StateNormal] = Color::rgba(0, 122.0 / 255, 1);
    else
        titleColors_[StateNormal] = Color::whiteColor();
    // These four types get a fixed 22 by 22 frame; Custom and System keep the frame the base View
    // gives them.
    if (type == ButtonType::DetailDisclosure || type == ButtonType::InfoDark || type == ButtonType::InfoLight ||
        type == ButtonType::ContactAdd)
        setFrame({0, 0, 22, 22});
}

void Button::setTitle(const std::optional<std::string>& title, unsigned state) {
    // A null title erases the state's entry, so that state falls back to the normal title.
    if (title)
        titles_[state] = *title;
    else
        titles_.erase(state);
    refreshContent();
}

std::optional<std::string> Button::title(unsigned state) const { return lookup(titles_, state); }

void Button::setTitleColor(const Color& color, unsigned state) {
    titleColors_[state] = color;
    refreshContent();
}

Color Button::titleColor(unsigned state) const { return lookup(titleColors_, state).value_or(Color::whiteColor()); }

void Button::setImage(std::shared_ptr<Image> image, unsigned state) {
    if (image)
        images_[state] = std::move(image);
    else
        images_.erase(state);
    refreshContent();
}

std::shared_ptr<Image> Button::image(unsigned state) const { return lookup(images_, state).value_or(nullptr); }

void Button::setBackgroundImage(std::shared_ptr<Image> image, unsigned state) {
    if (image)
        backgrounds_[state] = std::move(image);
    else
        backgrounds_.erase(state);
}

std::shared_ptr<Image> Button::backgroundImage(unsigned state) const {
    return lookup(backgrounds_, state).value_or(nullptr);
}

// The label is created on first request with a 15-point centred system font, and it stays a
// subview from then on.
std::shared_ptr<Label> Button::titleLabel() {
    if (!titleLabel_) {
        titleLabel_ = std::make_shared<Label>();
        titleLabel_->setFont(Font::systemFont(15));
        titleLabel_->setTextAlignment(TextAlignment::Center);
        addSubview(titleLabel_);
        // Fills the new label with the current state's title and colour straight away.
        refreshContent();
    }
    return titleLabel_;
}

std::shared_ptr<ImageView> Button::imageView() {
    if (!imageView_) {
        imageView_ = std::make_shared<ImageView>();
        addSubview(imageView_);
        refreshContent();
    }
    return imageView_;
}

void Button::stateChanged() {
    refreshContent();
    Control::stateChanged();
}

// When content exists for the state but its view does not, the view getter creates it and calls
// back in here. The early return stops the outer call from repeating work the inner call has
// already finished. There is no loop, because the member is set before the callback.
void Button::refreshContent() {
    unsigned s = state();
    if (titleLabel_) {
        titleLabel_->setText(title(s).value_or(""));
        titleLabel_->setTextColor(titleColor(s));
    } else if (title(s)) {
        titleLabel();  // creates it and comes back here
        return;
    }
    if (imageView_)
        imageView_->setImage(image(s));
    else if (image(s)) {
        imageView();
        return;
    }
    setNeedsLayout();
}

// Image and title sit side by side as one block. For example, with content 200 wide, an image 20
// wide and a title 60 wide, the total is 80 and a centred block starts at content.x() + 60.
void Button::layoutSubviews() {
    Rect content = bounds().insetBy(contentInsets_);
    Size imageSize = imageView_ && imageView_->image() ? imageView_->image()->size() : Size{};
    Size titleSize = titleLabel_ ? titleLabel_->sizeThatFits({content.width(), content.height()}) : Size{};
    // The title gets at most the width left after the image, never below zero; e.g. content 100,
    // image 20, title 120 gives a title of 80.
    titleSize.width = std::min(titleSize.width, std::max(0.0, content.width() - imageSize.width));
    double total = imageSize.width + titleSize.width;
    double x = content.x() + (content.width() - total) / 2;
    // Fill has no case of its own and is laid out as Center.
    if (contentHorizontalAlignment() == ContentHorizontalAlignment::Left) x = content.x();
    if (contentHorizontalAlignment() == ContentHorizontalAlignment::Right) x = content.maxX() - total;
    if (imageView_) {
        Rect f{x, content.y() + (content.height() - imageSize.height) / 2, imageSize.width, imageSize.height};
        imageView_->setFrame(f.insetBy(imageInsets_));
    }
    if (titleLabel_) {
        Rect f{x + imageSize.width, content.y() + (content.height() - titleSize.height) / 2, titleSize.width,
               titleSize.height};
        titleLabel_->setFrame(f.insetBy(titleInsets_));
    }
}

// The proposed size is ignored. The result is image plus title plus content insets. For example,
// an image of 20 by 20, a title of 50 by 18 and insets of 8 on each side give 86 by 36. Title and
// image insets are not included.
Size Button::sizeThatFits(Size) const {
    unsigned s = state();
    Size imageSize = image(s) ? image(s)->size() : Size{};
    Size titleSize{};
    if (auto t = title(s); t && !t->empty()) {
        TextStyle style;
        style.font = titleLabel_ ? titleLabel_->font() : Font::systemFont(15);
        titleSize = TextMetrics::current()->measure(*t, style, 0);
    }
    return {imageSize.width + titleSize.width + contentInsets_.left + contentInsets_.right,
            std::max(imageSize.height, titleSize.height) + contentInsets_.top + contentInsets_.bottom};
}

}  // namespace ui
