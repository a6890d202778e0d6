/*
 * A system picker subclass that serves as its own delegate. A pick either goes straight to
 * useImage or, when taken from the library without editing, through a pushed
 * ImagePreviewController that calls useImage back. useImage re-encodes the picture as JPEG,
 * derives a small and a big scale factor, and hands both copies to the weakly held delegate. It
 * then closes the picker.
 */
#include "app/Views/ImagePickerController.h"

#include <algorithm>

#include "app/Views/ImagePreviewController.h"
#include "platform/foundation/Logging.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace {
// Side in points of the square that the small copy must fit.
constexpr float kSmallSide = 98;
}

void ImagePickerController::viewDidLoad() {
    // Registers itself as delegate before the base class loads.
    setPickerDelegate(std::static_pointer_cast<ImagePickerController>(shared_from_this()));
    setAllowsEditing(true);
    ui::ImagePicker::viewDidLoad();
}

void ImagePickerController::lightStatusBar() {
    if (ui::Device::systemVersionAtLeast("7.0"))
        ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::LightContent);
}

void ImagePickerController::viewWillAppear(bool animated) {
    // The light status bar is set again after every appear and every disappear.
    ui::ImagePicker::viewWillAppear(animated);
    lightStatusBar();
}

void ImagePickerController::viewWillDisappear(bool animated) {
    ui::ImagePicker::viewWillDisappear(animated);
    lightStatusBar();
}

void ImagePickerController::didFinishPickingMedia(ui::ImagePicker&, const ui::PickedMedia& media) {
    // With editing on, the edited picture is used and the original is ignored.
    auto picture = allowsEditing() ? media.editedImage : media.originalImage;
    if (!picture) return;
    // The camera, or any editing pick, goes straight through. A library pick without editing is
    // shown for preview first.
    if (allowsEditing() || sourceType() != ui::ImagePickerSourceType::PhotoLibrary) {
        useImage(picture);
        return;
    }
    auto preview = std::make_shared<ImagePreviewController>();
    preview->setSelImage(picture);
    pushViewController(preview, true);
}

void ImagePickerController::useImage(const std::shared_ptr<ui::Image>& picture) {
    if (!picture) return;
    // Both copies come from the picture as it reads back from JPEG.
    auto p = ui::Image::fromBytes(picture->jpegData(0.8));
    if (!p) return;
    float w = float(p->size().width), h = float(p->size().height);
    // The smaller ratio makes the picture fit. 1000 x 500 gives 0.098, so the small copy is 98 x
    // 49. On a 320-point screen the big copy is 320 x 160. A 200 x 100 picture stays at ratio 1.
    float small = std::min(kSmallSide / w, kSmallSide / h);
    float screen = float(ui::Screen::bounds().width());
    float big = std::min(1.0f, std::min(screen / w, screen / h));
    auto keep = self();
    if (auto d = selDelegate()) d->selectedImage(scaleImage(p, small), scaleImage(p, big));
    dismissViewController(true);
}

std::shared_ptr<ui::Image> ImagePickerController::scaleImage(const std::shared_ptr<ui::Image>& picture, float scale) {
    if (!picture) return nullptr;
    return picture->scaledTo({picture->size().width * scale, picture->size().height * scale});
}

std::shared_ptr<ui::Image> ImagePickerController::scaleToSize(const std::shared_ptr<ui::Image>& picture,
                                                              ui::Size size) {
    if (!picture) return nullptr;
    ui::Size from = picture->size();
    // Turns the target to the picture's orientation. A 400 x 300 picture asked for 100 x 200 is
    // given 200 x 100.
    if ((from.width > from.height) != (size.width > size.height)) std::swap(size.width, size.height);
    std::shared_ptr<ui::Image> out;
    if (from.width == size.width && from.height == size.height) {
        out = picture->scaledTo(size);
    } else if (from.width > 0 && from.height > 0) {
        // Drawn at the larger ratio, centred along the axis that overflows, then cut to the size.
        double ratio = std::max(size.width / from.width, size.height / from.height);
        // For 400 x 300 into 200 x 100, the ratio is 0.5, giving 200 x 150. The crop then starts
        // 25 pixels down.
        auto drawn = picture->scaledTo({from.width * ratio, from.height * ratio});
        if (drawn) {
            int w = int(std::lround(size.width)), h = int(std::lround(size.height));
            out = drawn->cropped((drawn->pixelWidth() - w) / 2, (drawn->pixelHeight() - h) / 2, w, h);
        }
    }
    if (!out) platform::logInfo("could not scale image");
    return out;
}

void ImagePickerController::btClickCamera(ui::Control& button) {
    // Other tags do nothing.
    if (button.tag() == 0)
        dismissViewController(true);
    else if (button.tag() == 1)
        takePicture();
}
