#pragma once
// The application's one picture chooser: the system picker with its editing step always on, handing
// the chosen picture back as a small copy (fits 98 x 98 points) and a big one (fits a square as wide
// as the screen, never enlarged).
#include <memory>

#include "platform/ui/Control.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/ImagePicker.h"

namespace ui {
class Image;
}

class imageSelectDelegate {
public:
    virtual ~imageSelectDelegate() = default;
    virtual void selectedImage(const std::shared_ptr<ui::Image>& small, const std::shared_ptr<ui::Image>& big) {
        (void)small;
        (void)big;
    }
};

class ImagePickerController : public ui::ImagePicker, public ui::ImagePickerDelegate {
public:
    std::shared_ptr<imageSelectDelegate> selDelegate() const { return selDelegate_.lock(); }
    void setSelDelegate(std::weak_ptr<imageSelectDelegate> d) { selDelegate_ = std::move(d); }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void didFinishPickingMedia(ui::ImagePicker&, const ui::PickedMedia& media) override;
    // The last step of every pick: both copies to `selDelegate`, then the picker closes.
    void useImage(const std::shared_ptr<ui::Image>& picture);
    // The picture redrawn at its size times `scale`, one pixel per point.
    static std::shared_ptr<ui::Image> scaleImage(const std::shared_ptr<ui::Image>& picture, float scale);
    // An aspect-filling copy of that size (turned to the picture's orientation).
    static std::shared_ptr<ui::Image> scaleToSize(const std::shared_ptr<ui::Image>& picture, ui::Size size);
    // Tag 0 closes the picker, tag 1 takes a picture.
    void btClickCamera(ui::Control& button);

private:
    void lightStatusBar();
    std::weak_ptr<imageSelectDelegate> selDelegate_;
};
