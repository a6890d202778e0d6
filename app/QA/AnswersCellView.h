#pragma once
// A row of a member's answers on the member's page ("AnswersCellView" layout file): the member's
// answer with its date, and below it the question asked (asker's avatar, subject, time, text and
// first picture) in a grey box.
#include <memory>

#include "app/Views/KVLazyImageView.h"
#include "app/Views/SHLUILabel.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

class AnswersCellView : public ui::View {
public:
    static constexpr double kNibHeight = 190, kContentTop = 46, kContentLeft = 10, kGap = 6;
    // The answer's area above the box is its height less this; the box is the question's part
    // less this.
    static constexpr double kAnswerAreaInset = 35, kQuestionPartInset = 29;

    using ui::View::View;
    static std::shared_ptr<AnswersCellView> loadFromNib();
    // The layout file's builder.
    static std::shared_ptr<ui::View> build(ui::Responder*);
    // Places the question box and the answer below it from the constraints.
    void layoutSubviews() override;

    std::shared_ptr<KVLazyImageView> kvLazyHead() const { return kvLazyHead_.lock(); }
    std::shared_ptr<ui::Label> labProfessional() const { return labProfessional_.lock(); }
    std::shared_ptr<ui::Label> labTime() const { return labTime_.lock(); }
    std::shared_ptr<SHLUILabel> shlabContent() const { return shlabContent_.lock(); }
    std::shared_ptr<ui::View> viewPicBk() const { return viewPicBk_.lock(); }
    std::shared_ptr<ui::View> viewQuestionBk() const { return viewQuestionBk_.lock(); }
    std::shared_ptr<SHLUILabel> shLabAnswerContent() const { return shLabAnswerContent_.lock(); }
    std::shared_ptr<ui::Label> labDate() const { return labDate_.lock(); }
    std::shared_ptr<ui::Label> labMyAnswer() const { return labMyAnswer_.lock(); }
    std::shared_ptr<SHLUILabel> shlabMyAnswerContent() const { return shlabMyAnswerContent_.lock(); }
    ui::LayoutConstraint& layoutConstProfressNameWidth() { return layoutConstProfressNameWidth_; }
    ui::LayoutConstraint& layoutConstContentHeight() { return layoutConstContentHeight_; }
    ui::LayoutConstraint& layoutConstAnswerPicHeight() { return layoutConstAnswerPicHeight_; }
    ui::LayoutConstraint& layoutConstQuestionBottom() { return layoutConstQuestionBottom_; }
    ui::LayoutConstraint& layoutConstAnswerContentHeight() { return layoutConstAnswerContentHeight_; }
    ui::LayoutConstraint& layoutConttraintAnswerBkHeight() { return layoutConttraintAnswerBkHeight_; }

private:
    std::weak_ptr<KVLazyImageView> kvLazyHead_;
    std::weak_ptr<ui::Label> labProfessional_, labTime_, labDate_, labMyAnswer_;
    std::weak_ptr<SHLUILabel> shlabContent_, shLabAnswerContent_, shlabMyAnswerContent_;
    std::weak_ptr<ui::View> viewPicBk_, viewQuestionBk_;
    ui::LayoutConstraint layoutConstProfressNameWidth_{"labProfessional.width", 30};
    ui::LayoutConstraint layoutConstContentHeight_{"shlabContent.height", 40};
    ui::LayoutConstraint layoutConstAnswerPicHeight_{"viewPicBk.height", 0};
    // The question's part of the row (its box plus the margin below it).
    ui::LayoutConstraint layoutConstQuestionBottom_{"viewQuestionBk.height", 40 + 81};
    ui::LayoutConstraint layoutConstAnswerContentHeight_{"shLabAnswerContent.height", 40};
    // The answer's part above the box.
    ui::LayoutConstraint layoutConttraintAnswerBkHeight_{"viewQuestionBk.top", 40 + 69};
};
