/*
 * Pages sideways through pictures in a paging scroll view and builds each PhotoPageView only when
 * needed. scrollViewDidScroll calls setCurrentIndex as the offset crosses into another page, and
 * setCurrentIndex keeps only the current page and its neighbours. resetPhotos sizes photoViews_
 * and photoCount_. Each page's URL comes from the first string of its data-source entry, unless a
 * subclass overrides showPhoto. toggleChrome and a one-shot timer control the status bar,
 * navigation bar and toolbar. A long press or the action button opens a sheet that saves the
 * current picture to the album.
 */
#include "app/Views/Pager/PhotoScrollViewController.h"

#include <algorithm>
#include <cmath>

#include "app/Common/Utility.h"
#include "app/Views/CustomerControl.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PhotoAlbum.h"

namespace {

// A custom button sized to its image; a missing image gives a zero-sized frame.
std::shared_ptr<ui::Button> imageButton(const std::string& name) {
    auto button = ui::Button::withType(ui::ButtonType::Custom);
    auto picture = Utility::getImageFromNamed(name);
    button->setImage(picture, ui::StateNormal);
    const ui::Size size = picture ? picture->size() : ui::Size{};
    button->setFrame({0, 0, size.width, size.height});
    return button;
}

// "%1$i / %2$i" and its translations, filled with two numbers.
std::string fillPositions(std::string format, int64_t first, int64_t second) {
    // Only the first occurrence of each token is replaced. For example, "%1$i / %2$i" with 3 and
    // 10 gives "3 / 10".
    for (auto [token, value] : {std::pair{std::string("%1$i"), first}, std::pair{std::string("%2$i"), second}})
        if (auto at = format.find(token); at != std::string::npos)
            format.replace(at, token.size(), std::to_string(value));
    return format;
}

}  // namespace

PhotoScrollViewController::PhotoScrollViewController(platform::Value dataSource, uint64_t startIndex)
    : dataSource_(dataSource.is_array() ? std::move(dataSource) : platform::Value::array()), startIndex_(startIndex) {
    // The status bar's hidden state at construction decides whether toggleChrome and
    // PhotoReturnParentW may touch it: a bar that was already hidden stays hidden.
    statusbarHidden_ = ui::Application::shared().isStatusBarHidden();
    setHidesBottomBarWhenPushed(true);
}

PhotoScrollViewController::~PhotoScrollViewController() {
    // Both timers are cancelled so that neither fires after destruction; their blocks also hold
    // the pager only weakly.
    cancelChromeDisplayTimer();
    if (saveTimer_) saveTimer_->cancel();
}

std::shared_ptr<PhotoScrollViewController> PhotoScrollViewController::selfPager() {
    return std::static_pointer_cast<PhotoScrollViewController>(self());
}

ui::Rect PhotoScrollViewController::frameForPagingScrollView() const {
    const auto screen = ui::Screen::bounds();
    // Wider than the screen by kPagePadding on each side, so with paging there is a gap of twice
    // the padding between pictures.
    return {screen.x() - kPagePadding, screen.y(), screen.width() + 2 * kPagePadding, screen.height()};
}

ui::Rect PhotoScrollViewController::frameForPageAtIndex(int64_t index) const {
    // For example, with scroll bounds 340 wide and a padding of 10, page 2 spans x 690 to 1010.
    const auto bounds = scrollView_->bounds();
    return {double(index) * bounds.width() + kPagePadding, bounds.y(), bounds.width() - 2 * kPagePadding,
            bounds.height()};
}

void PhotoScrollViewController::viewDidLoad() {
    UIBaseViewController::viewDidLoad();
    auto me = selfPager();
    scrollView_ = std::make_shared<ui::ScrollView>(frameForPagingScrollView());
    scrollView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    scrollView_->setDelegate(std::static_pointer_cast<ui::ScrollViewDelegate>(me));
    scrollView_->setPagingEnabled(true);
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setShowsVerticalScrollIndicator(false);
    view()->addSubview(scrollView_);

    // Unless chromeAlwaysShown is true, this fades the chrome and starts the display timer.
    toggleChrome(true);

    auto back = ui::Button::withType(ui::ButtonType::Custom);
    back->setImage(Utility::getImageFromNamed("backbutton1_0.png"), ui::StateNormal);
    back->setImage(Utility::getImageFromNamed("backbutton1_1.png"), ui::StateHighlighted);
    back->setBackgroundColor(ui::Color::clearColor());
    back->addTarget(me, &PhotoScrollViewController::dismissClick, ui::TouchUpInside);
    back->setFrame({0, 0, 40, 40});
    view()->addSubview(back);
    // The back button starts at the corner and moves to (10, 30) over 0.3 seconds.
    ui::View::animate(0.3, [back] { back->setFrame({10, 30, 40, 40}); });

    loadingView_ = std::make_shared<ui::ImageView>();
    auto picture = Utility::getImageFromNamed("defaultLoadPic.png");
    loadingView_->setImage(picture);
    const ui::Size size = picture ? picture->size() : ui::Size{};
    const auto screen = ui::Screen::bounds();
    // The loading picture is centred with its origin truncated to whole points.
    loadingView_->setFrame({std::trunc((screen.width() - size.width) / 2),
                            std::trunc((screen.height() - size.height) / 2), size.width, size.height});
    view()->addSubview(loadingView_);

    addGestureRecognizerForView(scrollView_);

    view()->setBackgroundColor(ui::Color::blackColor());
    pagePlaceholder_ = Utility::getImageFromNamed("photoDefault.png");
    // Page slots are sized from the data source here; viewWillAppear later scrolls to startIndex_.
    resetPhotos(int64_t(dataSource_.size()));
}

void PhotoScrollViewController::resetPhotos(int64_t count) {
    // Built pages leave the scroll view before their slots are cleared, so none stays on screen
    // without an owner.
    for (auto& page : photoViews_)
        if (page) page->removeFromSuperview();
    // A negative count becomes zero.
    photoCount_ = std::max<int64_t>(count, 0);
    photoViews_.assign(size_t(photoCount_), nullptr);
    setScrollViewContentSize();
}

void PhotoScrollViewController::addNavArrows() {
    const auto bounds = view()->bounds();
    toolbar_ =
        std::make_shared<ui::View>(ui::Rect{0, bounds.height() - kToolbarHeight, bounds.width(), kToolbarHeight});
    toolbar_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    toolbar_->setBackgroundColor(ui::Color::blackColor().withAlpha(0.5));
    auto me = selfPager();
    auto arrow = [&](const std::string& title, double x, void (PhotoScrollViewController::*step)(ui::Control&)) {
        auto button = ui::Button::withType(ui::ButtonType::Custom);
        button->setTitle(title, ui::StateNormal);
        button->setTitleColor(ui::Color::whiteColor(), ui::StateNormal);
        button->setTitleColor(ui::Color::grayColor(), ui::StateDisabled);
        button->titleLabel()->setFont(ui::Font::boldSystemFont(24));
        button->setFrame({x, 0, kToolbarHeight, kToolbarHeight});
        // At its third of the bar, and as high as the bar, whatever the bar's size.
        button->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleHeight);
        button->addTarget(me, step, ui::TouchUpInside);
        toolbar_->addSubview(button);
        return button;
    };
    // The arrows are centred on the one-third and two-thirds marks. For example, a 320-wide view
    // with a 44-high bar puts them at x 84.7 and 191.3.
    const double third = bounds.width() / 3;
    previousButton_ = arrow("‹", third - kToolbarHeight / 2, &PhotoScrollViewController::previousPhotoClick);
    nextButton_ = arrow("›", 2 * third - kToolbarHeight / 2, &PhotoScrollViewController::nextPhotoClick);
    view()->addSubview(toolbar_);
    // Shown or faded with the rest of the chrome.
    auto nav = navigationController();
    if (auto bar = nav ? nav->navigationBar() : nullptr) toolbar_->setAlpha(bar->alpha());
    toggleNavButtons();
}

void PhotoScrollViewController::toggleNavButtons() {
    // Previous works from the second page on, and next up to the second-to-last. With zero photos,
    // photoCount_ - 1 is -1, so next is disabled.
    if (previousButton_) previousButton_->setEnabled(currentIndex_ > 0);
    if (nextButton_) nextButton_->setEnabled(currentIndex_ < photoCount_ - 1);
}

void PhotoScrollViewController::viewWillAppear(bool animated) {
    UIBaseViewController::viewWillAppear(animated);
    setHidesBottomBarWhenPushed(true);
    Utility::setViewFrame(scrollView_, std::nullopt, std::nullopt, std::nullopt, ui::Screen::bounds().height());
    auto nav = navigationController();
    auto bar = nav ? nav->navigationBar() : nullptr;
    auto& app = ui::Application::shared();
    // The bar's translucency and the status bar style are saved only on the first appearance. A
    // later appearance, after this screen has changed them, therefore never saves its own values
    // as the originals.
    if (!viewDidAppearOnce_) {
        viewDidAppearOnce_ = true;
        if (bar) navigationBarWasTranslucent_ = bar->isTranslucent();
        statusBarStyle_ = app.statusBarStyle();
        auto me = selfPager();
        leftButton_ = imageButton("backbutton.png");
        leftButton_->addTarget(me, &PhotoScrollViewController::dismissClick, ui::TouchUpInside);
        // showsActionButton is a virtual hook; subclasses can drop the save button.
        if (showsActionButton()) {
            rightButton_ = imageButton("chat_download.png");
            rightButton_->addTarget(me, &PhotoScrollViewController::operatePhoto, ui::TouchUpInside);
        }
        CustomerControl::setNavBar("", navigationItem(), leftButton_, rightButton_);
    }
    // This is set on each appearance; viewWillDisappear puts back the saved value.
    if (bar) bar->setTranslucent(true);
    app.setStatusBarStyle(ui::StatusBarStyle::LightContent, true);
    setScrollViewContentSize();
    // Each appearance goes back to startIndex_, not to the page last viewed.
    setCurrentIndex(int64_t(startIndex_));
    scrollToIndex(int64_t(startIndex_));
    setTitleWithCurrentPhotoIndex();
}

void PhotoScrollViewController::viewWillDisappear(bool animated) {
    UIBaseViewController::viewWillDisappear(animated);
    auto nav = navigationController();
    if (auto bar = nav ? nav->navigationBar() : nullptr) bar->setTranslucent(navigationBarWasTranslucent_);
    ui::Application::shared().setStatusBarStyle(statusBarStyle_, true);
}

void PhotoScrollViewController::viewDidDisappear(bool animated) {
    UIBaseViewController::viewDidDisappear(animated);
    // The timer stops once the screen is gone, so the chrome is not toggled while nothing is
    // shown.
    cancelChromeDisplayTimer();
}

// ---- Pages

std::string PhotoScrollViewController::urlAt(int64_t index) const {
    const auto& entry = dataSource_[size_t(index)];
    // An entry counts only if it is a non-empty array whose first element is a string; otherwise
    // the page gets an empty address.
    if (!entry.is_array() || entry.empty() || !entry[0].is_string()) return "";
    return entry[0].get<std::string>();
}

void PhotoScrollViewController::setScrollViewContentSize() {
    // For example, 3 photos in a 340-wide frame give 1020 of content, and zero photos still give
    // one page width.
    const auto frame = scrollView_->frame();
    // Half the height: the pager only ever scrolls sideways.
    scrollView_->setContentSize({double(std::max<int64_t>(photoCount_, 1)) * frame.width(), frame.height() / 2});
}

void PhotoScrollViewController::setCurrentIndex(int64_t index) {
    currentIndex_ = index;
    // Loads the current page and both neighbours and unloads the pages two away. For example,
    // moving from 4 to 5 loads 6 and drops 3. A jump of several pages leaves the old pages loaded.
    loadPhoto(index);
    loadPhoto(index + 1);
    loadPhoto(index - 1);
    unloadPhoto(index + 2);
    unloadPhoto(index - 2);
    setTitleWithCurrentPhotoIndex();
    toggleNavButtons();
    showLoadingWhileCurrentPageLoads();
}

// The loading picture lies over the pages' middle: it shows only while the current page waits for
// its picture.
void PhotoScrollViewController::showLoadingWhileCurrentPageLoads() {
    if (!loadingView_) return;
    const bool inRange = currentIndex_ >= 0 && currentIndex_ < photoCount_;
    auto page = inRange ? photoViews_[size_t(currentIndex_)] : nullptr;
    auto picture = page ? page->image() : nullptr;
    // Hidden only when the current page exists and shows a picture other than the placeholder.
    // When the index is out of range, the page is not built or it is still loading, the picture
    // shows.
    loadingView_->setHidden(picture && picture != pagePlaceholder_);
}

void PhotoScrollViewController::photoPageDidLoad(ui::PhotoPageView& page) {
    // A page that finishes loading away from the current index leaves the loading picture as it
    // is.
    if (page.index() == currentIndex_) showLoadingWhileCurrentPageLoads();
}

void PhotoScrollViewController::loadPhoto(int64_t index) {
    if (index < 0 || index >= photoCount_) return;
    auto& slot = photoViews_[size_t(index)];
    // An existing page is kept, and only its zoom is reset.
    if (slot) {
        slot->resetZoom();
        return;
    }
    auto page = ui::PhotoPageView::create(frameForPageAtIndex(index));
    page->setPager(std::static_pointer_cast<ui::PhotoPageViewPager>(selfPager()));
    page->setIndex(index);
    page->setBackgroundColor(ui::Color::clearColor());
    scrollView_->addSubview(page);
    slot = page;
    // showPhoto is a virtual hook: the base loads the data source's URL, and subclasses supply
    // their own pictures.
    showPhoto(*page, index);
}

void PhotoScrollViewController::showPhoto(ui::PhotoPageView& page, int64_t index) {
    page.loadURL(urlAt(index), pagePlaceholder_);
}

void PhotoScrollViewController::unloadPhoto(int64_t index) {
    if (index < 0 || index >= photoCount_) return;
    auto& slot = photoViews_[size_t(index)];
    if (slot) slot->removeFromSuperview();
    // The slot is cleared even when no page was built, so loadPhoto always builds a fresh page
    // next time.
    slot.reset();
}

void PhotoScrollViewController::scrollToIndex(int64_t index) {
    const auto frame = scrollView_->frame();
    // Pages lie one frame width apart, so the target rectangle starts at the index times that
    // width.
    scrollView_->scrollRectToVisible({double(index) * frame.width(), 0, frame.width(), frame.height()}, false);
}

void PhotoScrollViewController::nextPhoto() {
    scrollToIndex(currentIndex_ + 1);
    startChromeDisplayTimer();
}

void PhotoScrollViewController::previousPhoto() {
    scrollToIndex(currentIndex_ - 1);
    startChromeDisplayTimer();
}

void PhotoScrollViewController::nextPhotoClick(ui::Control&) { nextPhoto(); }
void PhotoScrollViewController::previousPhotoClick(ui::Control&) { previousPhoto(); }

void PhotoScrollViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
    // The floor of offset over width; for example, offset 500 in a 340-wide view gives page 1.
    const float page = std::floor(float(scrollView.contentOffset().x) / float(scrollView.frame().width()));
    // Pulled past either end, the end page stays current (not a page that does not exist).
    const int64_t index = std::clamp<int64_t>(int64_t(page), 0, std::max<int64_t>(photoCount_ - 1, 0));
    // Only a change of page rebuilds the neighbours, the title and the arrows, not every scroll
    // tick.
    if (index != currentIndex_) setCurrentIndex(index);
}

// ---- Rotation

void PhotoScrollViewController::willRotateToInterfaceOrientation(ui::InterfaceOrientation, double) {
    // Records the page and the fraction of it scrolled, so layoutScrollViewSubviews can restore
    // the same position at the new width. For example, offset 850 at width 340 gives page 2 and
    // 0.5.
    const double offset = scrollView_->contentOffset().x, width = scrollView_->bounds().width();
    // A zero width would divide by zero, so the saved values stay as they were.
    if (width <= 0) return;
    // A negative offset, from pulling past the start, keeps its fraction against page 0.
    if (offset < 0) {
        firstVisiblePageIndexBeforeRotation_ = 0;
        percentScrolledIntoFirstVisiblePage_ = offset / width;
        return;
    }
    firstVisiblePageIndexBeforeRotation_ = int32_t(std::floor(offset / width));
    percentScrolledIntoFirstVisiblePage_ = (offset - width * firstVisiblePageIndexBeforeRotation_) / width;
}

void PhotoScrollViewController::willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation to, double) {
    // Pages and offset are laid out first, then the toolbar takes the new orientation's height.
    layoutScrollViewSubviews();
    updateToolbarWithOrientation(to);
}

void PhotoScrollViewController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation) {
    startChromeDisplayTimer();
}

void PhotoScrollViewController::layoutScrollViewSubviews() {
    setScrollViewContentSize();
    for (size_t i = 0; i < photoViews_.size(); ++i) {
        auto& page = photoViews_[i];
        if (!page) continue;
        // Each built page keeps the point it was centred on and its zoom across its new frame and
        // zoom limits.
        const ui::Point centre = page->visibleCenter();
        const double zoom = page->zoomScale();
        page->setFrame(frameForPageAtIndex(int64_t(i)));
        page->setMaxMinZoomScalesForCurrentBounds();
        page->restoreCenter(centre, zoom);
    }
    const double width = scrollView_->bounds().width();
    // For example, saved page 2 and 0.5 at a new width of 580 give an offset of 1450.
    scrollView_->setContentOffset(
        {width * firstVisiblePageIndexBeforeRotation_ + width * percentScrolledIntoFirstVisiblePage_, 0}, false);
}

void PhotoScrollViewController::updateToolbarWithOrientation(ui::InterfaceOrientation orientation) {
    if (!toolbar_) return;
    const double height = ui::isLandscape(orientation) ? kLandscapeToolbarHeight : kToolbarHeight;
    const auto bounds = view()->bounds();
    toolbar_->setFrame({0, bounds.height() - height, bounds.width(), height});
}

void PhotoScrollViewController::setTitleWithCurrentPhotoIndex() {
    // Shows a position counted from 1: index 0 of 5 reads "1 / 5" in the default format.
    const std::string title = fillPositions(platform::localizedString("%1$i / %2$i"), currentIndex_ + 1, photoCount_);
    setTitle(title);
    // A custom title view that is a label gets the same text.
    if (auto label = std::dynamic_pointer_cast<ui::Label>(navigationItem().titleView())) label->setText(title);
}

// ---- Chrome

void PhotoScrollViewController::toggleChrome(bool hide) {
    chromeHidden_ = false;
    // When chromeAlwaysShown is true, nothing fades and no timer starts.
    if (chromeAlwaysShown()) return;
    // The block holds the pager weakly, so running it after the pager is gone does nothing.
    auto apply = [weak = std::weak_ptr<PhotoScrollViewController>(selfPager()), hide] {
        auto pager = weak.lock();
        if (!pager) return;
        if (!pager->statusbarHidden_) ui::Application::shared().setStatusBarHidden(hide, false);
        auto nav = pager->navigationController();
        if (auto bar = nav ? nav->navigationBar() : nullptr) bar->setAlpha(hide ? 0 : 1);
        if (pager->toolbar_) pager->toolbar_->setAlpha(hide ? 0 : 1);
    };
    // Hiding animates over kChromeAnimationSeconds; showing takes effect at once.
    if (hide)
        ui::View::animate(kChromeAnimationSeconds, apply);
    else
        apply();
    startChromeDisplayTimer();
}

void PhotoScrollViewController::startChromeDisplayTimer() {
    // Any running timer is cancelled first, so only one is ever pending.
    cancelChromeDisplayTimer();
    std::weak_ptr<PhotoScrollViewController> weak = selfPager();
    controlVisibilityTimer_ =
        platform::dispatch::Timer::once(kChromeDisplaySeconds, platform::dispatch::Queue::main(), [weak] {
            // Runs on the main queue after kChromeDisplaySeconds and skips a pager that no longer
            // exists.
            if (auto pager = weak.lock()) pager->hideChrome();
        });
}

void PhotoScrollViewController::cancelChromeDisplayTimer() {
    if (controlVisibilityTimer_) controlVisibilityTimer_->cancel();
    controlVisibilityTimer_.reset();
}

void PhotoScrollViewController::hideChrome() {
    // Cancels the pending timer, then calls showChrome, which calls toggleChrome(false) and so
    // starts the timer again.
    cancelChromeDisplayTimer();
    showChrome();
}

void PhotoScrollViewController::showChrome() { toggleChrome(false); }

void PhotoScrollViewController::PhotoReturnParentW() {
    // Puts back all of the chrome at once, without animation, before the screen leaves.
    if (!statusbarHidden_) ui::Application::shared().setStatusBarHidden(false, false);
    auto nav = navigationController();
    if (auto bar = nav ? nav->navigationBar() : nullptr) bar->setAlpha(1);
    if (toolbar_) toolbar_->setAlpha(1);
    toggleChrome(false);
}

void PhotoScrollViewController::dismissClick(ui::Control&) {
    PhotoReturnParentW();
    auto nav = navigationController();
    // Without a navigation controller there is nowhere to go, so nothing happens.
    if (!nav) return;
    // The root of a presented stack (the chat's picture browser) has no screen to go back to: the
    // stack leaves instead, else the user could never leave the pictures.
    if (nav->viewControllers().size() == 1 && nav->presentingViewController())
        nav->dismissViewController(true);
    else
        nav->popViewController(true);
}

// ---- Saving

void PhotoScrollViewController::operatePhoto(ui::Control&) { OperatePhoto2phone(); }

void PhotoScrollViewController::OperatePhoto2phone() {
    auto sheet = std::make_shared<ui::ActionSheet>("", std::static_pointer_cast<ui::ActionSheetDelegate>(selfPager()),
                                                   platform::localizedString("取消"), std::nullopt,
                                                   std::vector<std::string>{platform::localizedString("保存到手机")});
    sheet->showInView(view());
}

void PhotoScrollViewController::SavePhoto2phoneDisplayTimer() {
    if (saveTimer_) saveTimer_->cancel();
    std::weak_ptr<PhotoScrollViewController> weak = selfPager();
    // Opens the sheet half a second later on the main queue, and only if the pager still exists.
    saveTimer_ = platform::dispatch::Timer::once(0.5, platform::dispatch::Queue::main(), [weak] {
        if (auto pager = weak.lock()) pager->OperatePhoto2phone();
    });
}

void PhotoScrollViewController::clickedButtonAtIndex(ui::ActionSheet&, int64_t index) {
    // Index 0 is taken as the save button, and it acts only when the current index names a page.
    if (index == 0 && currentIndex_ >= 0 && currentIndex_ < photoCount_) {
        auto page = photoViews_[size_t(currentIndex_)];
        auto picture = page ? page->image() : nullptr;
        // A page still showing its placeholder has no picture of its own to save. The album gets
        // the picture as it came, not the copy decoded for the screen.
        if (picture && picture != pagePlaceholder_ && ui::PhotoAlbum::saveImage(picture))
            CustomerControl::showInfoBox("图片已保存至相册。", 1);
    }
    // Any button, cancel included, restarts the chrome timer.
    startChromeDisplayTimer();
}

void PhotoScrollViewController::handleLongPress(ui::GestureRecognizer& recognizer) {
    // Only the start of a long press opens the sheet, so one held press opens it just once.
    if (recognizer.state() == ui::GestureRecognizer::State::Began) OperatePhoto2phone();
}

void PhotoScrollViewController::addGestureRecognizerForView(const std::shared_ptr<ui::View>& view) {
    auto press = std::make_shared<ui::LongPressGestureRecognizer>();
    press->setMinimumPressDuration(kLongPressSeconds);
    press->addTarget(selfPager(), &PhotoScrollViewController::handleLongPress);
    // Attached to the whole scroll view, so a long press anywhere on the pages opens the sheet.
    view->addGestureRecognizer(press);
}
