#pragma once
// The view of one trend ("TrendsCellView" layout file): the author's avatar, name, badges and
// schools, the date, the text, one row of picture tiles, and a bottom bar with the view, praise,
// reply and share areas. The trends circle, a member's page and the trend detail show it; the
// screen that shows it receives every tap (TrendsCellDelegate) and tells the rows apart by tags.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/Views/KVLazyImageView.h"
#include "app/Views/SHLUILabel.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

// The screen that shows trends: avatar and picture taps come as imageSingleClick (kind 0 avatar,
// kind 1 picture with its place in the row), the others with the row index as the sender's tag.
class TrendsCellDelegate : public KVLazyImageViewSingleClickDelegate {
public:
    virtual void btClickDelTrend(ui::Control&) {}
    virtual void btPraise(ui::GestureRecognizer&) {}
    virtual void btShare(ui::GestureRecognizer&) {}
};

// What differs between the screens that show a trend.
struct TrendsCellOptions {
    enum class Delete { Never, Always, WhenAuthor };

    // The senior flag over the avatar's bottom-right corner: its side and how far it reaches in
    // from the avatar's right edge; side 0 adds no flag.
    double seniorFlagSide = 0, seniorFlagInset = 0;
    // The page owner's certified flag and sex, shown in place of the record's own.
    std::optional<std::string> ownerCertified, ownerSexId;
    Delete deleteShown = Delete::Never;
    // The whole view carries the row index as its tag.
    bool tagView = false;
    // The view-count icon and number; the detail shows its own count line instead.
    bool showViewCount = true;

    // The trends circle: an 18-point flag, the record's badges, delete on the user's own trends.
    static TrendsCellOptions circle();
    // A member's page: a 22-point flag, the owner's badge flag and sex, delete on the own page only.
    static TrendsCellOptions personalPage(bool ownPage, std::string certified, std::string sexId);
    // The detail's header: no flag, no delete, no view count.
    static TrendsCellOptions detail();
};

class TrendsCellView : public ui::View {
public:
    static constexpr double kFixedHeight = 124;
    static constexpr double kContentTop = 62;
    static constexpr int64_t kAvatarKind = 0, kPictureKind = 1;

    using ui::View::View;
    static std::shared_ptr<TrendsCellView> loadFromNib();

    // The whole-number height of a text in the trend's style (line spacing 5) at `fontSize`, laid
    // out in the width int(screen width - 40).
    static int64_t textHeight(const std::string& text, double fontSize = 15);
    // The text, word wrapped at `width` in the system font of `fontSize`, takes more than one line.
    static bool wrapsPastOneLine(const std::string& text, double width, double fontSize);
    // The trend's text style: grey 0.4, line spacing 5, word wrapping, no line limit.
    static void styleText(SHLUILabel& label, const std::string& text, double fontSize = 15);
    // The height of one tile row: (screen width - 44) / 3.
    static double pictureRowHeight();
    static bool hasPictures(const platform::Value& trend);
    // The trend's height: its text at `fontSize`, the fixed part, and a tile row with pictures.
    static double height(const platform::Value& trend, double fontSize = 15);

    // Fills the view with the trend of row `row`, sized to the screen's width and the trend's height.
    void fill(const platform::Value& trend, int64_t row, const TrendsCellOptions& options,
              const std::shared_ptr<TrendsCellDelegate>& delegate);
    // A new view filled so, inside a container of its frame (a table row's content).
    static std::shared_ptr<ui::View> makeRow(const platform::Value& trend, int64_t row,
                                             const TrendsCellOptions& options,
                                             const std::shared_ptr<TrendsCellDelegate>& delegate);

    void layoutSubviews() override;

    std::shared_ptr<KVLazyImageView> kvImageHead() const { return kvImageHead_.lock(); }
    std::shared_ptr<KVLazyImageView> viewTrendsPic() const { return viewTrendsPic_.lock(); }
    std::shared_ptr<SHLUILabel> shlabContent() const { return shlabContent_.lock(); }
    std::shared_ptr<ui::ImageView> imageViewSex() const { return imageViewSex_.lock(); }
    std::shared_ptr<ui::View> viewShowPicBk() const { return viewShowPicBk_.lock(); }
    std::shared_ptr<ui::Button> btDelTrend() const { return btDelTrend_.lock(); }
    std::shared_ptr<ui::Label> labZanNum() const { return labZanNum_.lock(); }
    std::shared_ptr<ui::Label> labMessageCount() const { return labMessageCount_.lock(); }
    std::shared_ptr<ui::Label> labDate() const { return labDate_.lock(); }
    std::shared_ptr<ui::View> viewPraise() const { return viewPraise_.lock(); }
    std::shared_ptr<ui::View> viewShare() const { return viewShare_.lock(); }
    std::shared_ptr<ui::Label> labCollege() const { return labCollege_.lock(); }
    std::shared_ptr<ui::Label> labSpeciality() const { return labSpeciality_.lock(); }
    std::shared_ptr<ui::View> viewCollege() const { return viewCollege_.lock(); }
    std::shared_ptr<ui::Label> labName() const { return labName_.lock(); }
    std::shared_ptr<ui::ImageView> imageViewLevel() const { return imageViewLevel_.lock(); }
    std::shared_ptr<ui::Label> labBrowserNum() const { return labBrowserNum_.lock(); }
    std::shared_ptr<ui::ImageView> imageViewBrowser() const { return imageViewBrowser_.lock(); }
    // The senior flag the filling added, if any.
    std::shared_ptr<ui::ImageView> seniorFlag() const { return seniorFlag_.lock(); }
    ui::LayoutConstraint& layoutconstPicBkHeight() { return layoutconstPicBkHeight_; }
    ui::LayoutConstraint& layoutConstNameWidth() { return layoutConstNameWidth_; }
    ui::LayoutConstraint& layoutConstContentHeight() { return layoutConstContentHeight_; }
    ui::LayoutConstraint& layoutCollegeWidth() { return layoutCollegeWidth_; }

    // The layout file's builder.
    static std::shared_ptr<ui::View> build(ui::Responder*);

private:
    void fillAuthor(const platform::Value& trend, int64_t row, const TrendsCellOptions& options,
                    const std::shared_ptr<TrendsCellDelegate>& delegate);
    void fillPictures(const platform::Value& trend, int64_t row, const std::shared_ptr<TrendsCellDelegate>& delegate);
    void fillBar(const platform::Value& trend, int64_t row, const TrendsCellOptions& options,
                 const std::shared_ptr<TrendsCellDelegate>& delegate);

    std::weak_ptr<KVLazyImageView> kvImageHead_, viewTrendsPic_;
    std::weak_ptr<SHLUILabel> shlabContent_;
    std::weak_ptr<ui::ImageView> imageViewSex_, imageViewLevel_, imageViewBrowser_, seniorFlag_;
    std::weak_ptr<ui::View> viewShowPicBk_, viewPraise_, viewShare_, viewCollege_;
    std::weak_ptr<ui::Button> btDelTrend_;
    std::weak_ptr<ui::Label> labZanNum_, labMessageCount_, labDate_, labCollege_, labSpeciality_, labName_,
        labBrowserNum_;
    ui::LayoutConstraint layoutconstPicBkHeight_{"viewShowPicBk.height", 0};
    ui::LayoutConstraint layoutConstNameWidth_{"labName.width", 60};
    ui::LayoutConstraint layoutConstContentHeight_{"shlabContent.height", 120};
    ui::LayoutConstraint layoutCollegeWidth_{"labCollege.width", 60};
};
