/*
 * Presents a picture picker as a navigation stack rebuilt by showSourceScreen: either a grid of
 * library tiles, or a camera screen with a preview, a shutter and a cancel button. Pictures,
 * movies and the library come from a process-wide PictureSource, whose default reads files named
 * by environment variables. The buttons hold the picker weakly and end in pick, startVideoCapture
 * or cancel. These hand the result to the picker delegate while a strong reference keeps the
 * picker alive through the call. Changing the source type or the media types rebuilds the screen
 * once the view is loaded.
 */
#include "platform/ui/ImagePicker.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/foundation/HomeFolder.h"
#include "platform/media/Video.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"

namespace ui {

namespace {

// A library tile and the gap around it: each tile advances 80 points across and down.
constexpr double kTile = 78;
constexpr double kGap = 2;
// The camera's bottom bar, its shutter (a white ring round a disc, white for pictures and red for
// movies) and the cancel button in it.
constexpr double kCameraBarHeight = 96;
constexpr double kShutterSide = 66, kShutterRing = 4, kShutterGap = 3;
constexpr double kCancelWidth = 64, kCancelHeight = 44;

// One source shared by every picker in the process, so setPictureSource on one picker affects all
// of them.
std::shared_ptr<PictureSource>& currentSource() {
    static std::shared_ptr<PictureSource> source;
    return source;
}

// The extension is lower-cased first, so ".JPG" counts as a picture file.
bool isPictureFile(const std::filesystem::path& p) {
    auto ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg";
}

// The camera picture is the file the environment variable names, if it decodes; an unset or empty
// variable gives null.
std::shared_ptr<Image> cameraPicture() {
    const char* path = std::getenv("BREVANO_CAMERA_PICTURE");
    return path && *path ? Image::fromFile(path) : nullptr;
}

std::optional<std::filesystem::path> cameraMovie() {
    const char* path = std::getenv("BREVANO_CAMERA_MOVIE");
    std::error_code ec;
    // A variable that is unset, empty or not naming a regular file means no movie; filesystem
    // errors are swallowed by ec.
    if (!path || !*path || !std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    return std::filesystem::path(path);
}

std::shared_ptr<Button> shutterButton(bool records) {
    auto shutter = Button::withType(ButtonType::Custom);
    shutter->setBackgroundColor(Color::clearColor());
    shutter->layer().cornerRadius = kShutterSide / 2;
    shutter->layer().borderWidth = kShutterRing;
    shutter->layer().borderColor = Color::whiteColor();
    // The ring is 4 points wide and a 3-point gap follows, so the disc starts 7 points in and is
    // 52 points across, rounded into a circle of radius 26.
    const double inset = kShutterRing + kShutterGap, disc = kShutterSide - 2 * inset;
    auto middle = std::make_shared<View>(Rect{inset, inset, disc, disc});
    middle->setBackgroundColor(records ? Color::rgb255(255, 59, 48) : Color::whiteColor());
    middle->layer().cornerRadius = disc / 2;
    // Touches pass through the disc to the button under it.
    middle->setUserInteractionEnabled(false);
    shutter->addSubview(middle);
    return shutter;
}

}  // namespace

bool PictureSource::hasCamera() const { return cameraPicture() != nullptr; }

std::shared_ptr<Image> PictureSource::takePicture() { return cameraPicture(); }

std::shared_ptr<Image> PictureSource::previewPicture() const { return cameraPicture(); }

// The movie's first frame; null when there is no movie, or it does not open, or it has no frame.
std::shared_ptr<Image> PictureSource::moviePreviewPicture() const {
    auto movie = cameraMovie();
    auto asset = movie ? platform::media::VideoAsset::open(movie->string()) : nullptr;
    auto frame = asset ? asset->frameAt(0) : nullptr;
    return frame ? Image::fromPixels(frame->width(), frame->height(), frame->pixels()) : nullptr;
}

bool PictureSource::canRecordMovie() const { return cameraMovie().has_value(); }

std::optional<std::string> PictureSource::recordMovie() {
    auto movie = cameraMovie();
    if (!movie) return std::nullopt;
    std::error_code ec;
    // mkdtemp replaces the trailing XXXXXX in place, hence the writable string; each recording
    // gets a fresh folder.
    std::string folder = (std::filesystem::temp_directory_path(ec) / "capture-XXXXXX").string();
    if (ec || !::mkdtemp(folder.data())) return std::nullopt;
    const auto copy = std::filesystem::path(folder) / movie->filename();
    // The movie is copied rather than moved, so the same file can be recorded again, and the
    // caller owns the copy.
    if (!platform::copyFilePrivately(*movie, copy.string())) return std::nullopt;
    return copy.string();
}

std::vector<std::shared_ptr<Image>> PictureSource::library() const {
    std::vector<std::shared_ptr<Image>> out;
    const char* dir = std::getenv("BREVANO_PHOTO_LIBRARY");
    std::error_code ec;
    // No variable, or no such folder, gives an empty library.
    if (!dir || !std::filesystem::is_directory(dir, ec)) return out;
    std::vector<std::filesystem::path> files;
    for (auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.is_regular_file(ec) && isPictureFile(e.path())) files.push_back(e.path());
    // Sorted by path so the tiles keep a stable order; files that do not decode are skipped.
    std::sort(files.begin(), files.end());
    for (auto& f : files)
        if (auto image = Image::fromFile(f.string())) out.push_back(image);
    return out;
}

ImagePicker::ImagePicker() = default;

void ImagePicker::setPictureSource(std::shared_ptr<PictureSource> source) { currentSource() = std::move(source); }

std::shared_ptr<PictureSource> ImagePicker::pictureSource() {
    // Created lazily, so pickers work without any source being set.
    if (!currentSource()) currentSource() = std::make_shared<PictureSource>();
    return currentSource();
}

bool ImagePicker::isSourceTypeAvailable(ImagePickerSourceType type) {
    // The library is always reported available; any other type depends on the camera picture.
    return type == ImagePickerSourceType::PhotoLibrary || pictureSource()->hasCamera();
}

void ImagePicker::setMediaTypes(std::vector<std::string> types) {
    mediaTypes_ = std::move(types);
    if (isViewLoaded()) showSourceScreen();
}

bool ImagePicker::offers(const char* mediaType) const {
    // An exact string match against the offered media types.
    return std::find(mediaTypes_.begin(), mediaTypes_.end(), mediaType) != mediaTypes_.end();
}

void ImagePicker::setSourceType(ImagePickerSourceType type) {
    source_ = type;
    if (isViewLoaded()) showSourceScreen();
}

void ImagePicker::viewDidLoad() {
    NavigationController::viewDidLoad();
    showSourceScreen();
}

// The library's tiles, or the camera's screen.
void ImagePicker::showSourceScreen() {
    // Each call builds a new root screen and replaces the whole stack, dropping any screen pushed
    // on top of it.
    auto screen = std::make_shared<ViewController>();
    screen->setEdgesForExtendedLayout(RectEdgeNone);
    // Button actions hold the picker weakly and do nothing once it is gone.
    auto weak = std::weak_ptr<ImagePicker>(std::static_pointer_cast<ImagePicker>(shared_from_this()));
    auto root = screen->view();
    if (source_ == ImagePickerSourceType::Camera) {
        setNavigationBarHidden(true, false);
        showCameraScreen(*root);
    } else {
        setNavigationBarHidden(false, false);
        auto cancelItem = BarButtonItem::withTitle("取消");
        cancelItem->setTarget(std::weak_ptr<void>(self()), [weak](BarButtonItem&) {
            if (auto p = weak.lock()) p->cancel();
        });
        screen->navigationItem().setRightBarButtonItem(cancelItem);
        root->setBackgroundColor(Color::whiteColor());
        screen->setTitle("照片");
        auto grid = std::make_shared<ScrollView>(root->bounds());
        // The library holds pictures only.
        auto pictures = offers(kMediaTypeImage) ? pictureSource()->library() : std::vector<std::shared_ptr<Image>>{};
        // At least one tile per row. A 320-point width gives 4 per row, so tile 5 sits in column
        // 1, row 1, at (82, 82).
        int perRow = std::max(1, int(root->bounds().width() / (kTile + kGap)));
        for (size_t i = 0; i < pictures.size(); ++i) {
            auto tile = Button::withType(ButtonType::Custom);
            tile->setFrame({kGap + double(i % size_t(perRow)) * (kTile + kGap),
                            kGap + double(i / size_t(perRow)) * (kTile + kGap), kTile, kTile});
            // Tiles show the middle square, as the editing step keeps it.
            if (auto square = centreSquare(*pictures[i])) tile->setImage(square->scaledTo({kTile, kTile}));
            tile->setTag(int64_t(i));
            auto picture = pictures[i];
            tile->addTarget(
                std::weak_ptr<void>(self()),
                [weak, picture](Control&) {
                    if (auto p = weak.lock()) p->pick(picture);
                },
                TouchUpInside);
            grid->addSubview(tile);
            // Updated for each tile, so the content ends one gap below the last tile's bottom
            // edge.
            grid->setContentSize({root->bounds().width(), tile->frame().maxY() + kGap});
        }
        root->addSubview(grid);
    }
    setViewControllers({screen}, false);
}

// The camera's live picture over the screen between the status bar and the black bottom bar,
// which holds the shutter in the middle and the cancel button at the left.
void ImagePicker::showCameraScreen(View& root) {
    auto weak = std::weak_ptr<ImagePicker>(std::static_pointer_cast<ImagePicker>(shared_from_this()));
    // Pictures come first where both are offered.
    const bool records = !offers(kMediaTypeImage) && offers(kMediaTypeMovie);
    const Rect bounds = root.bounds();
    root.setBackgroundColor(Color::blackColor());
    // The status bar stands on black above the picture.
    const double top = Application::kStatusBarHeight;
    // The preview fills the space between the status bar and the bottom bar, and grows with the
    // root view.
    auto preview = std::make_shared<ImageView>(Rect{0, top, bounds.width(), bounds.height() - kCameraBarHeight - top});
    preview->setContentMode(ContentMode::ScaleAspectFill);
    preview->setClipsToBounds(true);
    preview->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    // A movie-only picker previews the movie's first frame instead of the camera picture.
    preview->setImage(records ? pictureSource()->moviePreviewPicture() : pictureSource()->previewPicture());
    root.addSubview(preview);

    auto bar = std::make_shared<View>(Rect{0, bounds.height() - kCameraBarHeight, bounds.width(), kCameraBarHeight});
    bar->setBackgroundColor(Color::blackColor());
    bar->setAutoresizingMask(FlexibleWidth | FlexibleTopMargin);
    auto shutter = shutterButton(records);
    // Centred in the bar: at (127, 15) on a 320-point width.
    shutter->setFrame(
        {(bounds.width() - kShutterSide) / 2, (kCameraBarHeight - kShutterSide) / 2, kShutterSide, kShutterSide});
    shutter->setTag(1);
    shutter->addTarget(
        std::weak_ptr<void>(self()),
        [weak, records](Control&) {
            auto p = weak.lock();
            if (p && records)
                p->startVideoCapture();
            else if (p)
                p->takePicture();
        },
        TouchUpInside);
    bar->addSubview(shutter);
    auto cancel = Button::withType(ButtonType::Custom);
    cancel->setTitle("取消");
    cancel->setTitleColor(Color::whiteColor());
    cancel->titleLabel()->setFont(Font::systemFont(17));
    // Vertically centred in the bar at y 26, 8 points from the left edge.
    cancel->setFrame({8, (kCameraBarHeight - kCancelHeight) / 2, kCancelWidth, kCancelHeight});
    cancel->addTarget(
        std::weak_ptr<void>(self()),
        [weak](Control&) {
            if (auto p = weak.lock()) p->cancel();
        },
        TouchUpInside);
    bar->addSubview(cancel);
    root.addSubview(bar);
}

void ImagePicker::takePicture() {
    // Does nothing unless the picker shows the camera and offers pictures; a null shot picks
    // nothing.
    if (source_ != ImagePickerSourceType::Camera || !offers(kMediaTypeImage)) return;
    if (auto shot = pictureSource()->takePicture()) pick(shot);
}

void ImagePicker::startVideoCapture() {
    if (source_ != ImagePickerSourceType::Camera || !offers(kMediaTypeMovie)) return;
    auto movie = pictureSource()->recordMovie();
    if (!movie) return;
    PickedMedia media;
    media.mediaType = kMediaTypeMovie;
    media.mediaURL = *movie;
    // Keeps the picker alive while the delegate may dismiss and release it.
    auto keep = self();
    if (auto d = pickerDelegate()) {
        d->didFinishPickingMedia(*this, media);
    } else {
        std::error_code ec;  // nobody takes the recording
        std::filesystem::remove(*movie, ec);
    }
}

void ImagePicker::pick(const std::shared_ptr<Image>& picture) {
    if (!picture) return;
    // The edited picture is the centre square only while editing is on, and null otherwise;
    // without a delegate the pick is dropped.
    PickedMedia media{kMediaTypeImage, picture, editing_ ? centreSquare(*picture) : nullptr, ""};
    auto keep = self();
    if (auto d = pickerDelegate()) d->didFinishPickingMedia(*this, media);
}

void ImagePicker::cancel() {
    auto keep = self();
    auto d = pickerDelegate();
    // The picker dismisses itself unless a delegate exists and its didCancel returns true.
    if (!d || !d->didCancel(*this)) dismissViewController(true);
}

std::shared_ptr<Image> ImagePicker::centreSquare(const Image& picture) {
    int w = picture.pixelWidth(), h = picture.pixelHeight();
    // The shorter side sets the square: a 400 x 300 picture gives cropped(50, 0, 300, 300), while
    // an empty picture gets null from cropped.
    int side = std::min(w, h);
    return picture.cropped((w - side) / 2, (h - side) / 2, side, side);
}

}  // namespace ui
