#pragma once
// A modal crop screen: the picture lies in a zooming scroll view and four lines (top, bottom, left,
// right) with a marker at each corner enclose the region to keep. A line drag moves one edge, a
// marker drag two; the picture zooms and scrolls while no line is dragged. Saving cuts the region
// out of the full-resolution picture and hands it to the delegate.
#include <map>
#include <memory>

#include "platform/dispatch/Timer.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

class RKCropImageViewDelegate {
public:
    virtual ~RKCropImageViewDelegate() = default;
    virtual void cropImageViewControllerDidFinished(const std::shared_ptr<ui::Image>& image) = 0;
};

class RKCropImageController : public ui::ViewController,
                              public ui::ScrollViewDelegate,
                              public ui::GestureRecognizerDelegate {
public:
    static constexpr double kMinimumZoom = 1.0, kMaximumZoom = 5.0;
    // Scrolling comes back this long after the last touch began on a line or a marker.
    static constexpr double kScrollingDelaySeconds = 0.2;
    static constexpr double kStartInset = 15;

    // Loads the view at once and shows the picture; present it modally.
    static std::shared_ptr<RKCropImageController> initWithImage(const std::shared_ptr<ui::Image>& image);
    RKCropImageController();
    ~RKCropImageController() override;

    void viewDidLoad() override;
    void setImage(const std::shared_ptr<ui::Image>& image);
    std::shared_ptr<ui::Image> image() const { return image_; }
    // Hands the cut picture to the delegate, then closes.
    void saveTapped(ui::Control&);
    void cancelTapped(ui::Control&);
    // The region between the lines' centres, in the image view's points.
    ui::Rect visibleRect() const;
    // The region cut out of the full-resolution picture.
    std::shared_ptr<ui::Image> cropImage() const;

    void configureInitialLinesAndCorners();
    void configureLinesAndCorners();
    // Moves the line from where the drag began by the translation, within the picture and at least
    // one line thickness from the opposite line.
    void moveLine(const std::shared_ptr<ui::View>& line, ui::Point translation);
    // The same from a given start origin of the line.
    void moveLine(const std::shared_ptr<ui::View>& line, ui::Point translation, ui::Point start);
    void lineMoved(ui::GestureRecognizer& recognizer);
    void cornerViewMoved(ui::GestureRecognizer& recognizer);
    void setLineGesturesEnabled(bool enabled);
    void setCornerGesturesEnabled(bool enabled);
    void allowScrollingAndZooming();

    const ui::EdgeInsets& startInset() const { return startInset_; }
    void setStartInset(const ui::EdgeInsets& inset) { startInset_ = inset; }
    std::shared_ptr<RKCropImageViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<RKCropImageViewDelegate> d) { delegate_ = std::move(d); }

    // Scroll view and recognisers.
    std::shared_ptr<ui::View> viewForZooming(ui::ScrollView&) override;
    void scrollViewDidEndZooming(ui::ScrollView&, ui::View* view, double scale) override;
    bool shouldReceiveTouch(ui::GestureRecognizer& recognizer, const ui::Touch&) override;

    // The views of the layout file.
    struct Views {
        std::shared_ptr<ui::ScrollView> scrollView;
        std::shared_ptr<ui::ImageView> imageView;
        // Zooms; carries the image view, the lines, the markers and the crop view.
        std::shared_ptr<ui::View> drawView;
        std::shared_ptr<ui::View> lineTop, lineBottom, lineLeft, lineRight;
        // Markers at top left, top right, bottom left and bottom right.
        std::shared_ptr<ui::ImageView> arrow1, arrow2, arrow3, arrow4;
        std::shared_ptr<ui::View> cropView;
        std::shared_ptr<ui::Button> cancelButton, saveButton;
    };
    const Views& views() const { return views_; }
    void setViews(Views views) { views_ = std::move(views); }
    ui::Point panGestureStartPoint() const { return panGestureStartPoint_; }

private:
    std::shared_ptr<RKCropImageController> selfCrop();
    static std::shared_ptr<ui::PanGestureRecognizer> firstPan(const std::shared_ptr<ui::View>& view);
    std::weak_ptr<RKCropImageViewDelegate> delegate_;
    std::shared_ptr<ui::Image> image_;
    ui::Point panGestureStartPoint_;
    Views views_;
    // Where each line stood when the current drag began.
    std::map<const ui::View*, ui::Point> lineStarts_;
    ui::EdgeInsets startInset_;
    std::shared_ptr<platform::dispatch::Timer> allowScrolling_;
};
