#pragma once
// Navigation stacks with their bar.
#include <memory>
#include <vector>

#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace ui {

class NavigationController;

class NavigationBar : public View {
public:
    NavigationBar();
    std::optional<Color> barTintColor() const { return barTint_; }
    void setBarTintColor(std::optional<Color> c) { barTint_ = c; }
    std::optional<Color> tintColor() const { return tint_; }
    void setTintColor(std::optional<Color> c) { tint_ = c; }
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool t) { translucent_ = t; }
    // Title text attributes.
    const Font& titleFont() const { return titleFont_; }
    void setTitleFont(const Font& f) { titleFont_ = f; }
    const Color& titleColor() const { return titleColor_; }
    void setTitleColor(const Color& c) { titleColor_ = c; }
    std::shared_ptr<Image> backgroundImage() const { return background_; }
    void setBackgroundImage(std::shared_ptr<Image> i) { background_ = std::move(i); }
    std::shared_ptr<Image> shadowImage() const { return shadow_; }
    void setShadowImage(std::shared_ptr<Image> i) { shadow_ = std::move(i); }

    // Shows the item of the top controller: title (or title view), bar buttons, back button.
    void showItem(NavigationItem* item, const std::string& backTitle, bool showBack);
    std::shared_ptr<Label> titleLabel() const { return titleLabel_; }
    // The views of the bar buttons on show, left then right, and the back button (or null).
    const std::vector<std::shared_ptr<View>>& leftViews() const { return leftViews_; }
    const std::vector<std::shared_ptr<View>>& rightViews() const { return rightViews_; }
    std::shared_ptr<View> backButton() const { return back_; }

    void layoutSubviews() override;

    // Run for every bar when it is placed in a view (the application styles its bars here).
    static void setAppearanceHook(std::function<void(NavigationBar&)> hook);

protected:
    void didMoveToSuperview() override;

private:
    friend class NavigationController;
    std::shared_ptr<View> viewFor(const std::shared_ptr<BarButtonItem>& item);
    std::weak_ptr<NavigationController> owner_;
    std::optional<Color> barTint_, tint_;
    bool translucent_ = true;
    Font titleFont_ = Font::boldSystemFont(17);
    Color titleColor_ = Color::blackColor();
    std::shared_ptr<Image> background_, shadow_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<View> titleView_;
    std::vector<std::shared_ptr<View>> leftViews_, rightViews_;
    std::vector<double> leftSpaces_, rightSpaces_;
    std::shared_ptr<View> back_;
};

class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void willShowViewController(NavigationController&, ViewController&, bool /*animated*/) {}
    virtual void didShowViewController(NavigationController&, ViewController&, bool /*animated*/) {}
};

class NavigationController : public ViewController {
public:
    NavigationController() = default;
    static std::shared_ptr<NavigationController> withRoot(std::shared_ptr<ViewController> root);

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return children_; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated);
    void pushViewController(const std::shared_ptr<ViewController>& controller, bool animated);
    std::shared_ptr<ViewController> popViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToViewController(const std::shared_ptr<ViewController>& vc,
                                                                     bool animated);
    std::shared_ptr<ViewController> topViewController() const;
    // The top controller, or what it presents.
    std::shared_ptr<ViewController> visibleViewController() const;

    std::shared_ptr<NavigationBar> navigationBar();
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated);
    void setDelegate(std::weak_ptr<NavigationControllerDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<NavigationControllerDelegate> delegate() const { return delegate_.lock(); }
    // Whether a controller of the stack asks for the tab bar to be hidden.
    bool hidesBottomBar() const;
    // Refreshes the bar from the top controller's navigation item.
    void updateNavigationBar();

    void loadView() override;

protected:
    std::vector<std::shared_ptr<ViewController>> appearanceChildren() const override;
    void layoutChildViews() override;

private:
    // Replaces the top of the stack on screen: appearance callbacks, views and the bar.
    void transition(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to,
                    bool animated, const std::function<void()>& changeStack);
    void installTopView();
    Rect contentFrame(const ViewController& vc) const;
    std::shared_ptr<NavigationBar> bar_;
    bool barHidden_ = false;
    std::weak_ptr<NavigationControllerDelegate> delegate_;
};

}  // namespace ui
