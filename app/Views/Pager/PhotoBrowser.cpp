/*
 * Feeds the pager from a weakly held delegate instead of a data array, so the base is built with
 * an empty array. reloadData resizes the page slots to the delegate's count and moves to the
 * current index. showPhoto fills each page with a held picture or loads it from its address. Once
 * the delegate is gone the count is zero and any page shows the placeholder.
 */
#include "app/Views/Pager/PhotoBrowser.h"

#include "platform/ui/Image.h"

PhotoBrowser::PhotoBrowser(std::weak_ptr<PhotoBrowserDelegate> delegate)
    : PhotoScrollViewController(platform::Value::array(), 0), delegate_(std::move(delegate)) {}

void PhotoBrowser::viewDidLoad() {
    PhotoScrollViewController::viewDidLoad();
    // Full screen: the pictures lie under the bars.
    setEdgesForExtendedLayout(ui::RectEdgeAll);
    if (displayNavArrows_) addNavArrows();
    reloadData();
}

void PhotoBrowser::setCurrentPhotoIndex(size_t index) {
    currentPhotoIndex_ = index;
    // Keeps the base's start index equal to the browser's index.
    setStartIndex(index);
}

void PhotoBrowser::reloadData() {
    if (!isViewLoaded()) return;  // loading the view reloads
    auto delegate = delegate_.lock();
    const size_t count = delegate ? delegate->numberOfPhotosInPhotoBrowser(*this) : 0;
    // resetPhotos removes every built page before it sets the new count.
    resetPhotos(int64_t(count));
    // An index past the new end starts at the last picture.
    if (currentPhotoIndex_ >= count) setCurrentPhotoIndex(count > 0 ? count - 1 : 0);
    // With no pictures only the arrows are refreshed; no page is loaded or scrolled to.
    if (count == 0) return toggleNavButtons();
    setCurrentIndex(int64_t(currentPhotoIndex_));
    scrollToIndex(int64_t(currentPhotoIndex_));
}

void PhotoBrowser::showPhoto(ui::PhotoPageView& page, int64_t index) {
    page.setZoomsToFill(zoomPhotosToFill_);
    auto delegate = delegate_.lock();
    auto photo = delegate ? delegate->photoAtIndex(*this, size_t(index)) : std::nullopt;
    // When the delegate gives no photo, or is gone, the page shows the placeholder.
    if (!photo) return page.setImage(pagePlaceholder());
    if (auto picture = std::get_if<std::shared_ptr<ui::Image>>(&*photo))
        page.setImage(*picture);
    else
        page.loadURL(std::get<std::string>(*photo), pagePlaceholder());
}
