#pragma once
// Tab bar controllers: one child per tab, items with badges, selection.
#include <memory>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/ViewController.h"

namespace ui {

class TabBarController;

// The highlight inside the selected tab's item view; it draws the bar's selection indicator image
// (nothing when the bar has none).
class TabBarSelectionIndicatorView : public View {};

class TabBar : public View {
public:
    TabBar();
    std::optional<Color> tintColor() const { return tint_; }
    void setTintColor(std::optional<Color> c) { tint_ = c; }
    std::optional<Color> barTintColor() const { return barTint_; }
    void setBarTintColor(std::optional<Color> c) { barTint_ = c; }
    std::shared_ptr<Image> backgroundImage() const { return background_; }
    void setBackgroundImage(std::shared_ptr<Image> i) { background_ = std::move(i); }
    std::shared_ptr<Image> selectionIndicatorImage() const { return selectionIndicator_; }
    void setSelectionIndicatorImage(std::shared_ptr<Image> i) { selectionIndicator_ = std::move(i); }
    // One button per tab, in order (tapping one selects the tab); a badge is a label on its button.
    // They are the bar's last subviews; the selected one holds a TabBarSelectionIndicatorView.
    const std::vector<std::shared_ptr<Button>>& buttons() const { return buttons_; }
    void layoutSubviews() override;

private:
    friend class TabBarController;
    void rebuild(TabBarController& owner);
    void markSelected(int64_t index);
    std::optional<Color> tint_, barTint_;
    std::shared_ptr<Image> background_, selectionIndicator_;
    std::vector<std::shared_ptr<Button>> buttons_;
};

class TabBarControllerDelegate {
public:
    virtual ~TabBarControllerDelegate() = default;
    virtual bool shouldSelectViewController(TabBarController&, ViewController&) { return true; }
    virtual void didSelectViewController(TabBarController&, ViewController&) {}
};

class TabBarController : public ViewController {
public:
    static constexpr double kTabBarHeight = 49;

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return children_; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated = false);
    int64_t selectedIndex() const { return selected_; }
    // Programmatic selection: no delegate calls.
    void setSelectedIndex(int64_t index);
    std::shared_ptr<ViewController> selectedViewController() const;
    void setSelectedViewController(const std::shared_ptr<ViewController>& vc);
    // A tap on a tab: asks the delegate, selects, tells the delegate.
    void userSelectedIndex(int64_t index);

    std::shared_ptr<TabBar> tabBar();
    void setDelegate(std::weak_ptr<TabBarControllerDelegate> d) { delegate_ = std::move(d); }
    // Hides the bar while the selected navigation stack asks for it.
    void updateTabBarVisibility();
    // Reads the items again (titles, pictures, badges) after a controller changed its item.
    void refreshTabBar();

    void loadView() override;

protected:
    std::vector<std::shared_ptr<ViewController>> appearanceChildren() const override;
    void layoutChildViews() override;

private:
    void installSelectedView();
    std::shared_ptr<TabBar> bar_;
    int64_t selected_ = -1;
    std::weak_ptr<TabBarControllerDelegate> delegate_;
};

}  // namespace ui
