#pragma once
// A pushed, full-screen pager of pictures given by address: one zoomable page per picture, pages
// loaded around the current one and unloaded further away, the title "current / count", and the
// current picture saved to the photo album from the bar button or a long press. It turns with the
// device, keeping the page in view, how far it was scrolled into it, and each page's zoom and centre.
#include <cstdint>
#include <memory>
#include <vector>

#include "app/Views/BaseViewController.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/PhotoPageView.h"
#include "platform/ui/ScrollView.h"

class PhotoScrollViewController : public UIBaseViewController,
                                  public ui::ScrollViewDelegate,
                                  public ui::ActionSheetDelegate,
                                  public ui::PhotoPageViewPager {
public:
    // The gap on each side of every page.
    static constexpr double kPagePadding = 20;
    static constexpr double kChromeAnimationSeconds = 0.4;
    static constexpr double kChromeDisplaySeconds = 5.0;
    static constexpr double kLongPressSeconds = 0.5;
    static constexpr double kToolbarHeight = 44;
    static constexpr double kLandscapeToolbarHeight = 34;

    // `dataSource`: one entry per picture, each a list whose first element is the picture's address.
    PhotoScrollViewController(platform::Value dataSource, uint64_t startIndex);
    ~PhotoScrollViewController() override;

    void viewDidLoad() override;
    // The pager asks the API server nothing.
    void responseUpdateData(std::shared_ptr<ResponseData>, std::shared_ptr<KVError>) override {}
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    void dismissClick(ui::Control&);
    void operatePhoto(ui::Control&);
    // Offers "保存到手机".
    void OperatePhoto2phone();
    void clickedButtonAtIndex(ui::ActionSheet& sheet, int64_t index) override;
    void handleLongPress(ui::GestureRecognizer& recognizer);
    void addGestureRecognizerForView(const std::shared_ptr<ui::View>& view);

    void setCurrentIndex(int64_t index);
    // The previous arrow while a picture lies before the current one, the next while one follows.
    void toggleNavButtons();
    void loadPhoto(int64_t index);
    void unloadPhoto(int64_t index);
    void scrollToIndex(int64_t index);
    void nextPhoto();
    void previousPhoto();
    // The arrows of the bottom bar.
    void nextPhotoClick(ui::Control&);
    void previousPhotoClick(ui::Control&);
    void setScrollViewContentSize();
    void setTitleWithCurrentPhotoIndex();
    ui::Rect frameForPagingScrollView() const;
    ui::Rect frameForPageAtIndex(int64_t index) const;

    // Chrome: the navigation bar (and the status bar) fade out and come back.
    void toggleChrome(bool hide);
    void hideChrome();
    void showChrome();
    void startChromeDisplayTimer();
    void cancelChromeDisplayTimer();
    void PhotoReturnParentW();
    void SavePhoto2phoneDisplayTimer();
    void toggleChromeDisplay() override {}
    void photoPageDidLoad(ui::PhotoPageView& page) override;

    void scrollViewDidScroll(ui::ScrollView& scrollView) override;

    // Rotation: every orientation.
    unsigned supportedInterfaceOrientations() const override { return ui::InterfaceOrientationMaskAll; }
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation to, double duration) override;
    void willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation to, double duration) override;
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) override;
    // The strip's width, each loaded page's frame (keeping its zoom and the picture's point in its
    // middle) and the offset, for the pager's bounds now.
    void layoutScrollViewSubviews();
    // The bottom bar along the view's bottom: 44 points high upright, 34 turned.
    void updateToolbarWithOrientation(ui::InterfaceOrientation orientation);
    const std::shared_ptr<ui::View>& rotatingFooterView() const { return toolbar_; }

    int64_t currentIndex() const { return currentIndex_; }
    int64_t photoCount() const { return photoCount_; }
    // The page views, one slot per picture (null where no page is loaded).
    const std::vector<std::shared_ptr<ui::PhotoPageView>>& photoViews() const { return photoViews_; }
    const std::shared_ptr<ui::ScrollView>& scrollView() const { return scrollView_; }
    bool chromeHidden() const { return chromeHidden_; }
    // The bottom bar with the arrows, when the screen has one.
    const std::shared_ptr<ui::View>& toolbar() const { return toolbar_; }
    const std::shared_ptr<ui::Button>& previousButton() const { return previousButton_; }
    const std::shared_ptr<ui::Button>& nextButton() const { return nextButton_; }
    // The loading picture in the middle of the screen.
    const std::shared_ptr<ui::ImageView>& loadingView() const { return loadingView_; }

protected:
    // Puts a page's picture on it: the picture of the entry's address.
    virtual void showPhoto(ui::PhotoPageView& page, int64_t index);
    // The bar button that offers to save the current picture; shown unless a subclass says no.
    virtual bool showsActionButton() const { return true; }
    // Whether the chrome stays on show instead of fading.
    virtual bool chromeAlwaysShown() const { return false; }
    // Starts over with `count` pictures: every page unloaded, the strip that wide.
    void resetPhotos(int64_t count);
    void setStartIndex(uint64_t index) { startIndex_ = index; }
    // The bottom bar with arrows stepping to the previous and next picture, fading with the chrome.
    void addNavArrows();
    const std::shared_ptr<ui::Image>& pagePlaceholder() const { return pagePlaceholder_; }

private:
    std::shared_ptr<PhotoScrollViewController> selfPager();
    std::string urlAt(int64_t index) const;
    void showLoadingWhileCurrentPageLoads();

    platform::Value dataSource_;
    uint64_t startIndex_;
    int64_t currentIndex_ = 0, photoCount_ = 0;
    std::vector<std::shared_ptr<ui::PhotoPageView>> photoViews_;
    std::shared_ptr<ui::ScrollView> scrollView_;
    std::shared_ptr<ui::Image> pagePlaceholder_;
    ui::StatusBarStyle statusBarStyle_ = ui::StatusBarStyle::Default;
    bool statusbarHidden_ = false;
    bool viewDidAppearOnce_ = false, navigationBarWasTranslucent_ = true, chromeHidden_ = false;
    // Kept from before a turn to after it: the first page in view and how far into it (a fraction of
    // the width; negative while scrolled past the first page's left edge).
    int32_t firstVisiblePageIndexBeforeRotation_ = 0;
    double percentScrolledIntoFirstVisiblePage_ = 0;
    std::shared_ptr<platform::dispatch::Timer> controlVisibilityTimer_, saveTimer_;
    std::shared_ptr<ui::Button> leftButton_, rightButton_;
    std::shared_ptr<ui::View> toolbar_;
    std::shared_ptr<ui::Button> previousButton_, nextButton_;
    std::shared_ptr<ui::ImageView> loadingView_;
};
