#pragma once
// The photo browser: the pager over pictures or picture addresses that a delegate hands out, with
// the settings its host chooses (the action button, arrows to step through the pictures, controls
// that fade or stay, pictures zoomed to fill the screen, the picture to start at). It is built once
// and reused: `reloadData` asks the delegate again before each showing.
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "app/Views/Pager/PhotoScrollViewController.h"

class PhotoBrowser;

// A picture the app holds, or the address to load one from.
using BrowserPhoto = std::variant<std::shared_ptr<ui::Image>, std::string>;

class PhotoBrowserDelegate {
public:
    virtual ~PhotoBrowserDelegate() = default;
    virtual size_t numberOfPhotosInPhotoBrowser(PhotoBrowser& browser) = 0;
    // None for an index at or beyond the end.
    virtual std::optional<BrowserPhoto> photoAtIndex(PhotoBrowser& browser, size_t index) = 0;
};

class PhotoBrowser : public PhotoScrollViewController {
public:
    explicit PhotoBrowser(std::weak_ptr<PhotoBrowserDelegate> delegate);

    void viewDidLoad() override;
    // Unlike the pager it is built on, the browser stays upright.
    unsigned supportedInterfaceOrientations() const override { return ui::InterfaceOrientationMaskPortrait; }

    // Asks the delegate for the pictures again and goes to the current photo index.
    void reloadData();
    size_t currentPhotoIndex() const { return currentPhotoIndex_; }
    // The picture the next showing (or reload) starts at.
    void setCurrentPhotoIndex(size_t index);

    bool displayActionButton() const { return displayActionButton_; }
    void setDisplayActionButton(bool on) { displayActionButton_ = on; }
    bool displayNavArrows() const { return displayNavArrows_; }
    void setDisplayNavArrows(bool on) { displayNavArrows_ = on; }
    bool alwaysShowControls() const { return alwaysShowControls_; }
    void setAlwaysShowControls(bool on) { alwaysShowControls_ = on; }
    bool zoomPhotosToFill() const { return zoomPhotosToFill_; }
    void setZoomPhotosToFill(bool on) { zoomPhotosToFill_ = on; }

protected:
    void showPhoto(ui::PhotoPageView& page, int64_t index) override;
    bool showsActionButton() const override { return displayActionButton_; }
    bool chromeAlwaysShown() const override { return alwaysShowControls_; }

private:
    std::weak_ptr<PhotoBrowserDelegate> delegate_;
    size_t currentPhotoIndex_ = 0;
    bool displayActionButton_ = true, displayNavArrows_ = true, alwaysShowControls_ = false, zoomPhotosToFill_ = true;
};
