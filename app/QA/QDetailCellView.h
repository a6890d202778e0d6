#pragma once
// The question's header ("QDetailCellView" layout file): the asker's avatar and name, the subject
// line, the bounty on the right, the description, the first picture and the time at the bottom.
// Filled by the question detail and the chat screen's question panel.
#include <memory>

#include "app/Views/KVLazyImageView.h"
#include "app/Views/SHLUILabel.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

class QDetailCellView : public ui::View {
public:
    // The layout file's own height, and its description's height within it: a header is as tall as
    // its description plus the difference, plus its picture.
    static constexpr double kNibHeight = 154, kNibContentHeight = 56;
    static constexpr double kContentTop = 66, kContentLeft = 44, kPictureGap = 2;
    // The subject line is wrapped at the width less this, and grows to two lines past this height.
    static constexpr double kSubjectInset = 93, kSubjectLineHeight = 18, kSubjectTwoLineHeight = 36;

    using ui::View::View;
    // Builds a new header view from its layout file.
    static std::shared_ptr<QDetailCellView> loadFromNib();
    // The layout file's builder.
    static std::shared_ptr<ui::View> build(ui::Responder*);
    // Places the subject line, the description, the picture area and the bottom line from the
    // constraints.
    void layoutSubviews() override;

    std::shared_ptr<KVLazyImageView> kvLazyHead() const { return kvLazyHead_.lock(); }
    std::shared_ptr<ui::Label> labName() const { return labName_.lock(); }
    std::shared_ptr<ui::Label> labProfessional() const { return labProfessional_.lock(); }
    std::shared_ptr<ui::Label> labTime() const { return labTime_.lock(); }
    std::shared_ptr<ui::Label> labForce() const { return labForce_.lock(); }
    std::shared_ptr<ui::ImageView> imagViewPrizeFlag() const { return imagViewPrizeFlag_.lock(); }
    std::shared_ptr<SHLUILabel> shlabContent() const { return shlabContent_.lock(); }
    std::shared_ptr<ui::View> viewPicBk() const { return viewPicBk_.lock(); }
    std::shared_ptr<ui::View> viewBottomSeparatorLine() const { return viewBottomSeparatorLine_.lock(); }
    ui::LayoutConstraint& layoutConstNameWidth() { return layoutConstNameWidth_; }
    ui::LayoutConstraint& layoutContraintLabProf() { return layoutContraintLabProf_; }
    ui::LayoutConstraint& layoutConstProfressNameWidth() { return layoutConstProfressNameWidth_; }
    ui::LayoutConstraint& layoutConstContentHeight() { return layoutConstContentHeight_; }
    ui::LayoutConstraint& layoutConstQuestionPicHeight() { return layoutConstQuestionPicHeight_; }

private:
    std::weak_ptr<KVLazyImageView> kvLazyHead_;
    std::weak_ptr<ui::Label> labName_, labProfessional_, labTime_, labForce_;
    std::weak_ptr<ui::ImageView> imagViewPrizeFlag_;
    std::weak_ptr<SHLUILabel> shlabContent_;
    std::weak_ptr<ui::View> viewPicBk_, viewBottomSeparatorLine_;
    ui::LayoutConstraint layoutConstNameWidth_{"labName.width", 30};
    ui::LayoutConstraint layoutContraintLabProf_{"labProfessional.height", kSubjectLineHeight};
    ui::LayoutConstraint layoutConstProfressNameWidth_{"labProfessional.width", 227};
    ui::LayoutConstraint layoutConstContentHeight_{"shlabContent.height", kNibContentHeight};
    ui::LayoutConstraint layoutConstQuestionPicHeight_{"viewPicBk.height", 0};
};
