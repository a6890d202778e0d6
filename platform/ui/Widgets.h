#pragma once
// Switches, page controls, activity indicators and progress panels (HUDs).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/Label.h"

namespace ui {

// On/off; a tap flips it and sends ValueChanged.
class Switch : public Control {
public:
    explicit Switch(const Rect& frame = {0, 0, 51, 31}) : Control(Rect{frame.origin, {51, 31}}) {}
    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false);
    std::optional<Color> onTintColor() const { return onTint_; }
    void setOnTintColor(std::optional<Color> c) { onTint_ = c; }
    void touchesEnded(const Touch& touch) override;

private:
    bool on_ = false;
    std::optional<Color> onTint_;
};

// Dots for pages; a tap on the left or right half moves one page and sends ValueChanged.
class PageControl : public Control {
public:
    using Control::Control;
    int64_t numberOfPages() const { return pages_; }
    void setNumberOfPages(int64_t n);
    int64_t currentPage() const { return current_; }
    void setCurrentPage(int64_t p);
    bool hidesForSinglePage() const { return hidesSingle_; }
    void setHidesForSinglePage(bool h) { hidesSingle_ = h; }
    std::optional<Color> pageIndicatorTintColor() const { return tint_; }
    void setPageIndicatorTintColor(std::optional<Color> c) { tint_ = c; }
    std::optional<Color> currentPageIndicatorTintColor() const { return currentTint_; }
    void setCurrentPageIndicatorTintColor(std::optional<Color> c) { currentTint_ = c; }
    // Hidden for a single page when asked to be.
    bool isShowingDots() const { return !(hidesSingle_ && pages_ <= 1); }
    Size sizeForNumberOfPages(int64_t n) const { return {double(n) * 16, 37}; }
    void touchesEnded(const Touch& touch) override;

private:
    int64_t pages_ = 0, current_ = 0;
    bool hidesSingle_ = false;
    std::optional<Color> tint_, currentTint_;
};

enum class ActivityIndicatorStyle { WhiteLarge, White, Gray };

class ActivityIndicatorView : public View {
public:
    explicit ActivityIndicatorView(ActivityIndicatorStyle style = ActivityIndicatorStyle::White);
    ActivityIndicatorStyle style() const { return style_; }
    void setStyle(ActivityIndicatorStyle s) { style_ = s; }
    std::optional<Color> color() const { return color_; }
    void setColor(std::optional<Color> c) { color_ = c; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool h);
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }

private:
    ActivityIndicatorStyle style_;
    std::optional<Color> color_;
    bool hidesWhenStopped_ = true, animating_ = false;
};

enum class ProgressHUDMode { Indeterminate, Determinate, AnnularDeterminate, CustomView, Text };

// A panel over a view: a spinner, a progress value, a custom view or text only, with a label and
// a details label. It covers its view (and takes its touches unless told not to).
class ProgressHUD : public View {
public:
    explicit ProgressHUD(const Rect& frame);
    // A new panel over the view, shown at once.
    static std::shared_ptr<ProgressHUD> showHUDAddedTo(const std::shared_ptr<View>& view, bool animated);
    // Hides the most recent shown panel of the view; false when it has none.
    static bool hideHUDForView(const std::shared_ptr<View>& view, bool animated);
    static std::vector<std::shared_ptr<ProgressHUD>> allHUDsForView(const std::shared_ptr<View>& view);

    ProgressHUDMode mode() const { return mode_; }
    void setMode(ProgressHUDMode m) { mode_ = m; }
    const std::string& labelText() const { return labelText_; }
    void setLabelText(const std::string& t) { labelText_ = t; }
    const std::string& detailsLabelText() const { return detailsText_; }
    void setDetailsLabelText(const std::string& t) { detailsText_ = t; }
    const Font& labelFont() const { return labelFont_; }
    void setLabelFont(const Font& f) { labelFont_ = f; }
    double margin() const { return margin_; }
    void setMargin(double m) { margin_ = m; }
    double xOffset() const { return xOffset_; }
    void setXOffset(double x) { xOffset_ = x; }
    double yOffset() const { return yOffset_; }
    void setYOffset(double y) { yOffset_ = y; }
    std::shared_ptr<View> customView() const { return customView_; }
    void setCustomView(std::shared_ptr<View> v) { customView_ = std::move(v); }
    double progress() const { return progress_; }
    void setProgress(double p) { progress_ = p; }
    bool dimBackground() const { return dim_; }
    void setDimBackground(bool d) { dim_ = d; }
    bool removeFromSuperViewOnHide() const { return removeOnHide_; }
    void setRemoveFromSuperViewOnHide(bool r) { removeOnHide_ = r; }
    void setCompletionBlock(std::function<void()> b) { completion_ = std::move(b); }

    bool isShown() const { return shown_; }
    void show(bool animated);
    // Hides it (removing it when asked to, once the fade is over).
    void hide(bool animated);
    void hide(bool animated, double afterDelay);

private:
    ProgressHUDMode mode_ = ProgressHUDMode::Indeterminate;
    std::string labelText_, detailsText_;
    Font labelFont_ = Font::boldSystemFont(16);
    double margin_ = 20, xOffset_ = 0, yOffset_ = 0, progress_ = 0;
    std::shared_ptr<View> customView_;
    bool dim_ = false, removeOnHide_ = false, shown_ = false;
    uint64_t generation_ = 0;  // a show cancels an earlier delayed hide
    std::function<void()> completion_;
};

}  // namespace ui
