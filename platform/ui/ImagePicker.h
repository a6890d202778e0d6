#pragma once
// The system picture chooser: the photo library (the picture files of a folder) or the camera, with
// an optional editing step that keeps the square in the middle of the chosen picture. The camera
// also records movies when the picker's media types include them. It is a navigation controller,
// presented modally by its opener, and reports to its delegate.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/NavigationController.h"

namespace ui {

class Image;
class ImagePicker;

enum class ImagePickerSourceType { PhotoLibrary = 0, Camera = 1 };

// The kinds of media a picker offers and hands over.
inline constexpr const char* kMediaTypeImage = "public.image";
inline constexpr const char* kMediaTypeMovie = "public.movie";

// What one pick hands over: a picture, or the file of a movie.
struct PickedMedia {
    std::string mediaType = kMediaTypeImage;
    std::shared_ptr<Image> originalImage;
    std::shared_ptr<Image> editedImage;  // only with editing on
    std::string mediaURL;                // a movie's file, the receiver's to keep or delete
};

class ImagePickerDelegate {
public:
    virtual ~ImagePickerDelegate() = default;
    virtual void didFinishPickingMedia(ImagePicker&, const PickedMedia&) {}
    // Without a delegate of its own for this, the picker closes itself.
    virtual bool didCancel(ImagePicker&) { return false; }
};

// Where the pictures come from. The default: the library is the picture files (PNG, JPEG) of the
// folder in BREVANO_PHOTO_LIBRARY (none when unset); there is a camera only while
// BREVANO_CAMERA_PICTURE names a picture file, and every shot is that picture. The camera records
// movies only while BREVANO_CAMERA_MOVIE names a file: every recording is a fresh copy of it in a
// temporary folder of its own.
class PictureSource {
public:
    virtual ~PictureSource() = default;
    virtual bool hasCamera() const;
    virtual std::vector<std::shared_ptr<Image>> library() const;
    // The picture the camera takes now; null without a camera.
    virtual std::shared_ptr<Image> takePicture();
    // What the camera's live preview shows (taking no picture); null for a black preview.
    virtual std::shared_ptr<Image> previewPicture() const;
    // What the preview shows while the camera records movies: the first frame of the movie it
    // records; null for a black preview.
    virtual std::shared_ptr<Image> moviePreviewPicture() const;
    virtual bool canRecordMovie() const;
    // The file of a movie the camera recorded now; none without one.
    virtual std::optional<std::string> recordMovie();
};

class ImagePicker : public NavigationController {
public:
    ImagePicker();
    static bool isSourceTypeAvailable(ImagePickerSourceType type);
    // The source every picker uses (tests put a double here); null restores the default.
    static void setPictureSource(std::shared_ptr<PictureSource> source);
    static std::shared_ptr<PictureSource> pictureSource();

    ImagePickerSourceType sourceType() const { return source_; }
    // Shows that source's screen.
    void setSourceType(ImagePickerSourceType type);
    // What the picker offers: pictures (the default), movies (the camera's only: the library holds
    // pictures), or both (the camera then takes pictures).
    const std::vector<std::string>& mediaTypes() const { return mediaTypes_; }
    void setMediaTypes(std::vector<std::string> types);
    bool allowsEditing() const { return editing_; }
    void setAllowsEditing(bool e) { editing_ = e; }
    void setPickerDelegate(std::weak_ptr<ImagePickerDelegate> d) { pickerDelegate_ = std::move(d); }
    std::shared_ptr<ImagePickerDelegate> pickerDelegate() const { return pickerDelegate_.lock(); }

    // The camera takes a picture, which is then picked (nothing without a camera).
    void takePicture();
    // The camera records a movie, which is then picked (nothing when it records none).
    void startVideoCapture();
    // The user chose this picture (a library tile or the camera's shot).
    void pick(const std::shared_ptr<Image>& picture);
    void cancel();

    void viewDidLoad() override;

    // The square in the middle of the picture (the editing step's frame).
    static std::shared_ptr<Image> centreSquare(const Image& picture);

private:
    void showSourceScreen();
    void showCameraScreen(View& root);
    bool offers(const char* mediaType) const;
    ImagePickerSourceType source_ = ImagePickerSourceType::PhotoLibrary;
    std::vector<std::string> mediaTypes_{kMediaTypeImage};
    bool editing_ = false;
    std::weak_ptr<ImagePickerDelegate> pickerDelegate_;
};

}  // namespace ui
