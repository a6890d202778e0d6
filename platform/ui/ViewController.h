#pragma once
// View controllers: a lazily loaded view, appearance callbacks, containment and modal presentation.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/BarItems.h"
#include "platform/ui/Device.h"
#include "platform/ui/Responder.h"

namespace ui {

class NavigationController;
class TabBarController;
class View;

enum RectEdge : unsigned {
    RectEdgeNone = 0,
    RectEdgeTop = 1,
    RectEdgeLeft = 2,
    RectEdgeBottom = 4,
    RectEdgeRight = 8,
    RectEdgeAll = 15
};

// The "over" styles leave the presenter on show beneath the presented screen.
enum class ModalPresentationStyle {
    FullScreen,
    PageSheet,
    FormSheet,
    CurrentContext,
    OverFullScreen,
    OverCurrentContext
};

// How a presented screen comes on (and goes); a value the presentation keeps.
enum class ModalTransitionStyle { CoverVertical, FlipHorizontal, CrossDissolve, PartialCurl };

class ViewController : public Responder {
public:
    // `nibName`: the layout file the view is built from (registered with LayoutRegistry); empty for
    // a plain view of the screen's size.
    explicit ViewController(std::string nibName = "");
    ~ViewController() override;

    template <class T, class... Args>
    static std::shared_ptr<T> make(Args&&... args) {
        return std::make_shared<T>(std::forward<Args>(args)...);
    }
    std::shared_ptr<ViewController> self() { return std::static_pointer_cast<ViewController>(shared_from_this()); }

    // The view, loaded (loadView, then viewDidLoad) on first use.
    std::shared_ptr<View> view();
    bool isViewLoaded() const { return view_ != nullptr; }
    void setView(std::shared_ptr<View> view);
    const std::string& nibName() const { return nibName_; }

    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    virtual void didReceiveMemoryWarning() {}

    // Rotation. The orientations the screen shows in: portrait only, unless the screen allows more.
    // The window turns with the device when the screen on top allows the device's orientation.
    virtual unsigned supportedInterfaceOrientations() const { return InterfaceOrientationMaskPortrait; }
    // The window's orientation; portrait while the view is in no window.
    InterfaceOrientation interfaceOrientation() const;
    // Each controller on show hears of a turn, containers before their children: before it (the
    // old bounds), inside its animation once the new bounds are laid out, and after it.
    virtual void willRotateToInterfaceOrientation(InterfaceOrientation /*to*/, double /*duration*/) {}
    virtual void willAnimateRotationToInterfaceOrientation(InterfaceOrientation /*to*/, double /*duration*/) {}
    virtual void didRotateFromInterfaceOrientation(InterfaceOrientation /*from*/) {}

    // Title: also the navigation item's and the tab bar item's title.
    const std::string& title() const { return title_; }
    virtual void setTitle(const std::string& title);
    NavigationItem& navigationItem() { return navigationItem_; }
    TabBarItem& tabBarItem() { return tabBarItem_; }
    void setTabBarItem(const TabBarItem& item) {
        auto handler = tabBarItem_.changeHandler();
        tabBarItem_ = item;
        tabBarItem_.setChangeHandler(handler);
        if (handler) handler();
    }
    bool hidesBottomBarWhenPushed() const { return hidesBottomBar_; }
    void setHidesBottomBarWhenPushed(bool h) { hidesBottomBar_ = h; }
    unsigned edgesForExtendedLayout() const { return edges_; }
    void setEdgesForExtendedLayout(unsigned e) { edges_ = e; }
    bool automaticallyAdjustsScrollViewInsets() const { return adjustsInsets_; }
    void setAutomaticallyAdjustsScrollViewInsets(bool a) { adjustsInsets_ = a; }
    ModalPresentationStyle modalPresentationStyle() const { return modalStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle s) { modalStyle_ = s; }
    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated);

    // Containment.
    std::shared_ptr<ViewController> parentViewController() const { return parent_.lock(); }
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
    void addChildViewController(const std::shared_ptr<ViewController>& child);
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(ViewController*) {}
    virtual void didMoveToParentViewController(ViewController*) {}
    // The nearest navigation / tab bar controller above (or presenting) this one.
    std::shared_ptr<NavigationController> navigationController() const;
    std::shared_ptr<TabBarController> tabBarController() const;

    // Modal presentation. A controller that already presents one presents nothing more.
    void presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                               std::function<void()> completion = nullptr);
    // Dismisses what this controller presents or, when it presents nothing, itself.
    void dismissViewController(bool animated, std::function<void()> completion = nullptr);
    std::shared_ptr<ViewController> presentedViewController() const { return presented_; }
    ModalTransitionStyle modalTransitionStyle() const { return transitionStyle_; }
    void setModalTransitionStyle(ModalTransitionStyle style) { transitionStyle_ = style; }
    std::shared_ptr<ViewController> presentingViewController() const;
    bool isBeingPresented() const { return beingPresented_; }
    bool isBeingDismissed() const { return beingDismissed_; }
    bool isMovingToParentViewController() const { return movingTo_; }
    bool isMovingFromParentViewController() const { return movingFrom_; }

    // Appearance state and the transitions containers drive.
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
    Appearance appearance() const { return appearance_; }
    bool isVisible() const { return appearance_ == Appearance::Appeared; }
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();

    std::shared_ptr<Responder> nextResponder() const override;

protected:
    // The children whose appearance follows this controller's (the visible ones).
    virtual std::vector<std::shared_ptr<ViewController>> appearanceChildren() const;
    // Containers lay out their children's views when their own view lays out.
    virtual void layoutChildViews() {}
    // Makes `controllers` the children, in that order, adopting those that are not children yet.
    void setChildViewControllers(const std::vector<std::shared_ptr<ViewController>>& controllers);
    friend class NavigationController;
    friend class TabBarController;
    friend class ContainerView;
    friend class Window;
    std::vector<std::shared_ptr<ViewController>> children_;
    std::weak_ptr<ViewController> parent_;
    bool movingTo_ = false, movingFrom_ = false;

private:
    // The controller at the root of this one's parent chain (the one that presents).
    std::shared_ptr<ViewController> rootAncestor();
    void finishDismiss(bool animated, std::function<void()> completion);

    std::string nibName_;
    std::string title_;
    std::shared_ptr<View> view_;
    NavigationItem navigationItem_;
    TabBarItem tabBarItem_;
    bool hidesBottomBar_ = false;
    unsigned edges_ = RectEdgeAll;
    bool adjustsInsets_ = true;
    bool editing_ = false;
    ModalPresentationStyle modalStyle_ = ModalPresentationStyle::FullScreen;
    std::shared_ptr<ViewController> presented_;
    ModalTransitionStyle transitionStyle_ = ModalTransitionStyle::CoverVertical;
    std::weak_ptr<ViewController> presenting_;
    std::weak_ptr<View> presenterContainer_;  // where the presenter's view went back on dismissal
    size_t presenterIndex_ = 0;
    bool beingPresented_ = false, beingDismissed_ = false;
    Appearance appearance_ = Appearance::Disappeared;
    bool appearanceAnimated_ = false;
    std::vector<std::shared_ptr<ViewController>> transitionChildren_;
};

// Layout files: builders registered under the file's name make a view tree and set the owner's
// outlets. The owner is the controller or view that loads the file.
class LayoutRegistry {
public:
    using Builder = std::function<std::shared_ptr<View>(Responder* owner)>;
    static void add(const std::string& name, Builder builder);
    static bool has(const std::string& name);
    // The built view, or null for an unknown name.
    static std::shared_ptr<View> load(const std::string& name, Responder* owner);
};

// A value holder for a layout constraint a layout file sets (no layout engine reads it).
struct LayoutConstraint {
    std::string identifier;
    double constant = 0;
    double multiplier = 1;
    double priority = 1000;
    bool active = true;
};

}  // namespace ui
