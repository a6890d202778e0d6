/*
 * Model objects that bars show. Bar button items carry a title, image, custom view or system item
 * plus a tap action; navigation items group a screen's title, prompt and left, right and back
 * items; tab bar items hold a title, images, a badge and an enabled flag. Navigation and tab items
 * each hold one change handler, installed by the controller showing them. Most of their setters
 * call it right after storing the new value, so the bar can follow. Bar button items keep their
 * target only weakly, so an item never keeps alive the object it calls.
 */
#pragma once
// Items of navigation bars and tab bars.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"

namespace ui {

class Image;
class View;

// Derives from enable_shared_from_this, so an item must be owned by a shared_ptr for
// shared_from_this to work; the factories hand items out as shared_ptr.
class BarButtonItem : public std::enable_shared_from_this<BarButtonItem> {
public:
    enum class Style { Plain, Bordered, Done };
    enum class SystemItem {
        None,
        FixedSpace,
        FlexibleSpace,
        Done,
        Cancel,
        Edit,
        Save,
        Add,
        Compose,
        Reply,
        Action,
        Search,
        Refresh,
        Stop,
        Trash
    };
    using Action = std::function<void(BarButtonItem&)>;

    static std::shared_ptr<BarButtonItem> withTitle(const std::string& title, Style style = Style::Plain);
    static std::shared_ptr<BarButtonItem> withImage(std::shared_ptr<Image> image, Style style = Style::Plain);
    static std::shared_ptr<BarButtonItem> withCustomView(std::shared_ptr<View> view);
    static std::shared_ptr<BarButtonItem> withSystemItem(SystemItem item);
    static std::shared_ptr<BarButtonItem> fixedSpace(double width);

    const std::string& title() const { return title_; }
    void setTitle(const std::string& t) { title_ = t; }
    std::shared_ptr<Image> image() const { return image_; }
    std::shared_ptr<View> customView() const { return customView_; }
    SystemItem systemItem() const { return system_; }
    Style style() const { return style_; }
    double width() const { return width_; }
    void setWidth(double w) { width_ = w; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }
    int64_t tag() const { return tag_; }
    void setTag(int64_t t) { tag_ = t; }
    // std::nullopt means the item has no tint of its own.
    std::optional<Color> tintColor() const { return tint_; }
    void setTintColor(std::optional<Color> c) { tint_ = c; }

    // The action runs only while `target` lives.
    void setTarget(std::weak_ptr<void> target, Action action) {
        target_ = std::move(target);
        action_ = std::move(action);
        hasTarget_ = true;
    }
    // Adapts a member function. The item records the target as a weak_ptr<void>, and the closure
    // holds its own weak_ptr<T>, locking it on each call and skipping the call once the object is
    // gone. For example, setTarget(controller, &Controller::done) calls controller->done(item)
    // only while controller still has an owner.
    template <class T>
    void setTarget(const std::shared_ptr<T>& target, void (T::*method)(BarButtonItem&)) {
        std::weak_ptr<T> weak = target;
        setTarget(std::weak_ptr<void>(target), [weak, method](BarButtonItem& i) {
            if (auto t = weak.lock()) ((*t).*method)(i);
        });
    }
    // What a tap on the item does (bar buttons without a custom view).
    void trigger();

private:
    std::string title_;
    std::shared_ptr<Image> image_;
    std::shared_ptr<View> customView_;
    SystemItem system_ = SystemItem::None;
    Style style_ = Style::Plain;
    double width_ = 0;
    bool enabled_ = true;
    int64_t tag_ = 0;
    std::optional<Color> tint_;
    std::weak_ptr<void> target_;
    Action action_;
    // Set true by setTarget.
    bool hasTarget_ = false;
};

// What a navigation bar shows for a screen; the bar showing it follows its changes.
class NavigationItem {
public:
    const std::string& title() const { return title_; }
    // Stores first, then runs the handler, so a handler that reads title() sees the new value;
    // assigning the same title again still runs it.
    void setTitle(const std::string& t) {
        title_ = t;
        changed();
    }
    std::shared_ptr<View> titleView() const { return titleView_; }
    void setTitleView(std::shared_ptr<View> v) {
        titleView_ = std::move(v);
        changed();
    }
    const std::vector<std::shared_ptr<BarButtonItem>>& leftBarButtonItems() const { return left_; }
    // Replaces the whole side; an empty vector leaves that side without items.
    void setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items) {
        left_ = std::move(items);
        changed();
    }
    const std::vector<std::shared_ptr<BarButtonItem>>& rightBarButtonItems() const { return right_; }
    void setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items) {
        right_ = std::move(items);
        changed();
    }
    // The single-item forms: null clears the side.
    std::shared_ptr<BarButtonItem> leftBarButtonItem() const { return left_.empty() ? nullptr : left_.front(); }
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item);
    // Like the left form, returns only the first item when several are set.
    std::shared_ptr<BarButtonItem> rightBarButtonItem() const { return right_.empty() ? nullptr : right_.front(); }
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item);
    std::shared_ptr<BarButtonItem> backBarButtonItem() const { return back_; }
    // Stores the item without running the change handler.
    void setBackBarButtonItem(std::shared_ptr<BarButtonItem> item) { back_ = std::move(item); }
    bool hidesBackButton() const { return hidesBack_; }
    void setHidesBackButton(bool h) {
        hidesBack_ = h;
        changed();
    }
    const std::string& prompt() const { return prompt_; }
    void setPrompt(const std::string& p) {
        prompt_ = p;
        changed();
    }
    // Set by the navigation controller while the item is on show.
    void setChangeHandler(std::function<void()> handler) { onChange_ = std::move(handler); }

private:
    // Runs the handler synchronously, inside the setter's call; with no handler installed, changes
    // are only stored.
    void changed() {
        if (onChange_) onChange_();
    }
    // One handler at a time: a later setChangeHandler replaces the earlier one.
    std::function<void()> onChange_;
    std::string title_, prompt_;
    std::shared_ptr<View> titleView_;
    std::vector<std::shared_ptr<BarButtonItem>> left_, right_;
    std::shared_ptr<BarButtonItem> back_;
    bool hidesBack_ = false;
};

// Same change-handler pattern as NavigationItem: title, images, badge and enabled state notify on
// each set, even when the value is unchanged.
class TabBarItem {
public:
    TabBarItem() = default;
    // Selected image, badge and change handler start empty; the item starts enabled.
    TabBarItem(std::string title, std::shared_ptr<Image> image, int64_t tag = 0)
        : title_(std::move(title)), image_(std::move(image)), tag_(tag) {}
    const std::string& title() const { return title_; }
    void setTitle(const std::string& t) {
        title_ = t;
        changed();
    }
    std::shared_ptr<Image> image() const { return image_; }
    void setImage(std::shared_ptr<Image> i) {
        image_ = std::move(i);
        changed();
    }
    std::shared_ptr<Image> selectedImage() const { return selectedImage_; }
    void setSelectedImage(std::shared_ptr<Image> i) {
        selectedImage_ = std::move(i);
        changed();
    }
    // None hides the badge.
    const std::optional<std::string>& badgeValue() const { return badge_; }
    void setBadgeValue(std::optional<std::string> b) {
        badge_ = std::move(b);
        changed();
    }
    int64_t tag() const { return tag_; }
    // Does not run the change handler.
    void setTag(int64_t t) { tag_ = t; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) {
        enabled_ = e;
        changed();
    }
    // Set by the tab bar controller that shows the item.
    void setChangeHandler(std::function<void()> handler) { onChange_ = std::move(handler); }
    // Returns the installed handler by reference; it is empty if none was set.
    const std::function<void()>& changeHandler() const { return onChange_; }

private:
    void changed() {
        if (onChange_) onChange_();
    }
    std::function<void()> onChange_;
    std::string title_;
    std::shared_ptr<Image> image_, selectedImage_;
    std::optional<std::string> badge_;
    int64_t tag_ = 0;
    bool enabled_ = true;
};

}  // namespace ui
