#pragma once
// The view of one question row ("QorACellView" layout file): the asker's avatar, name and the
// posting time on top, the bounty on the right, the description, the first picture, and a bottom
// line with the subject, the answer count and the status area. Filled by the question list, the
// history screen and a member's page.
#include <cstdint>
#include <memory>

#include "app/Views/KVLazyImageView.h"
#include "app/Views/SHLUILabel.h"
#include "platform/foundation/Value.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

class QorACellView : public ui::View {
public:
    // Fixed height of a row besides its description and its picture area.
    static constexpr double kFixedHeight = 89;
    // Top of the description, and the gap between the description and the picture area.
    static constexpr double kContentTop = 48;
    static constexpr double kPictureGap = 5;
    // Kinds of the row's image views, told apart when one is tapped.
    static constexpr int64_t kAvatarKind = 0, kPictureKind = 1;
    // How wide the row draws its first picture: as wide as the thumbnail itself, or as wide as the
    // row less its margins.
    enum class PictureWidth { Thumbnail, Row };

    using ui::View::View;
    // Builds a new row view from its layout file.
    static std::shared_ptr<QorACellView> loadFromNib();

    // The row's height for a question: its description, the fixed part, and its first picture as
    // an image view shows it at once (the cached thumbnail, else "default_big").
    static double rowHeight(const platform::Value& question);
    // Sizes the row to the screen's width and its height and fills it with the question of row
    // index `row`; taps on its picture and avatar go to `delegate`.
    void fillQuestion(const platform::Value& question, int64_t row,
                      std::weak_ptr<KVLazyImageViewSingleClickDelegate> delegate, PictureWidth pictureWidth);
    // "已解决" or "待解决" with its image, from the question's "bAnswered" text.
    void showSolvedState(const platform::Value& question);
    // A tap on one of a row's image views, for the row's question: its picture (kind 1) opens the
    // pictures that load in the picture browser over `opener`; its avatar (kind 0) pushes the
    // asker's page.
    static void openTappedImage(const KVLazyImageView& view, const platform::Value& question,
                                const std::shared_ptr<ui::ViewController>& opener);

    // A tap on the status area runs btClickStatus.
    void registerQorAEvent();
    void btClickStatus(ui::GestureRecognizer&);
    // Places the description, the picture area and the bottom line from the constraints.
    void layoutSubviews() override;

    std::shared_ptr<ui::Label> labProfessional() const { return labProfessional_.lock(); }
    void setLabProfessional(std::weak_ptr<ui::Label> v) { labProfessional_ = std::move(v); }
    std::shared_ptr<ui::Label> labTime() const { return labTime_.lock(); }
    void setLabTime(std::weak_ptr<ui::Label> v) { labTime_ = std::move(v); }
    std::shared_ptr<ui::Label> labForce() const { return labForce_.lock(); }
    void setLabForce(std::weak_ptr<ui::Label> v) { labForce_ = std::move(v); }
    std::shared_ptr<ui::ImageView> imagViewPrizeFlag() const { return imagViewPrizeFlag_.lock(); }
    void setImagViewPrizeFlag(std::weak_ptr<ui::ImageView> v) { imagViewPrizeFlag_ = std::move(v); }
    const std::shared_ptr<SHLUILabel>& shlabContent() const { return shlabContent_; }
    void setShlabContent(std::shared_ptr<SHLUILabel> v) { shlabContent_ = std::move(v); }
    std::shared_ptr<ui::View> viewPicBk() const { return viewPicBk_.lock(); }
    void setViewPicBk(std::weak_ptr<ui::View> v) { viewPicBk_ = std::move(v); }
    std::shared_ptr<ui::View> viewQuestionPic() const { return viewQuestionPic_.lock(); }
    void setViewQuestionPic(std::weak_ptr<ui::View> v) { viewQuestionPic_ = std::move(v); }
    std::shared_ptr<KVLazyImageView> kvLazyHead() const { return kvLazyHead_.lock(); }
    void setKvLazyHead(std::weak_ptr<KVLazyImageView> v) { kvLazyHead_ = std::move(v); }
    std::shared_ptr<ui::Label> labName() const { return labName_.lock(); }
    void setLabName(std::weak_ptr<ui::Label> v) { labName_ = std::move(v); }
    std::shared_ptr<ui::Label> labAnswerNum() const { return labAnswerNum_.lock(); }
    void setLabAnswerNum(std::weak_ptr<ui::Label> v) { labAnswerNum_ = std::move(v); }
    std::shared_ptr<ui::Label> labQuestionStatus() const { return labQuestionStatus_.lock(); }
    void setLabQuestionStatus(std::weak_ptr<ui::Label> v) { labQuestionStatus_ = std::move(v); }
    std::shared_ptr<ui::ImageView> imageViewStatus() const { return imageViewStatus_.lock(); }
    void setImageViewStatus(std::weak_ptr<ui::ImageView> v) { imageViewStatus_ = std::move(v); }
    std::shared_ptr<ui::View> viewQuestionStatus() const { return viewQuestionStatus_.lock(); }
    void setViewQuestionStatus(std::weak_ptr<ui::View> v) { viewQuestionStatus_ = std::move(v); }
    ui::LayoutConstraint& layoutConstContentHeight() { return layoutConstContentHeight_; }
    ui::LayoutConstraint& layoutConstProfressNameWidth() { return layoutConstProfressNameWidth_; }
    ui::LayoutConstraint& layoutConstQuestionPicHeight() { return layoutConstQuestionPicHeight_; }
    const platform::Value& dicQuestion() const { return dicQuestion_; }
    void setDicQuestion(platform::Value v) { dicQuestion_ = std::move(v); }

private:
    std::weak_ptr<ui::Label> labProfessional_, labTime_, labForce_;
    std::weak_ptr<ui::ImageView> imagViewPrizeFlag_;
    std::shared_ptr<SHLUILabel> shlabContent_;
    std::weak_ptr<ui::View> viewPicBk_, viewQuestionPic_;
    std::weak_ptr<KVLazyImageView> kvLazyHead_;
    std::weak_ptr<ui::Label> labName_, labAnswerNum_, labQuestionStatus_;
    std::weak_ptr<ui::ImageView> imageViewStatus_;
    std::weak_ptr<ui::View> viewQuestionStatus_;
    ui::LayoutConstraint layoutConstContentHeight_{"shlabContent.height", 20};
    ui::LayoutConstraint layoutConstProfressNameWidth_{"labProfessional.width", 30};
    ui::LayoutConstraint layoutConstQuestionPicHeight_{"viewPicBk.height", 0};
    platform::Value dicQuestion_ = platform::Value::object();
};
