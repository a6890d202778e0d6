#pragma once
// The view of one answer row ("AddAskCellView" layout file): the answerer's avatar, name and time,
// the answer's text and first picture, and for the asker a bar of three buttons (chat with the
// answerer, thanks, adopt). Filled by the question detail and the chat screen's question panel.
#include <memory>

#include "app/Views/KVLazyImageView.h"
#include "app/Views/SHLUILabel.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

class AddAskCellView : public ui::View {
public:
    // The layout file's own height (with the asker's bar) and its description's height within it.
    static constexpr double kNibHeight = 148, kNibContentHeight = 56;
    static constexpr double kAskViewHeight = 29;
    static constexpr double kContentTop = 46, kContentLeft = 44, kGap = 6;

    using ui::View::View;
    // Builds a new row view from its layout file.
    static std::shared_ptr<AddAskCellView> loadFromNib();
    // The layout file's builder.
    static std::shared_ptr<ui::View> build(ui::Responder*);
    // Places the description, the picture area, the asker's bar and the bottom line from the
    // constraints.
    void layoutSubviews() override;

    std::shared_ptr<KVLazyImageView> kvLazyHead() const { return kvLazyHead_.lock(); }
    std::shared_ptr<ui::Label> labName() const { return labName_.lock(); }
    std::shared_ptr<ui::Label> labTime() const { return labTime_.lock(); }
    std::shared_ptr<SHLUILabel> shlabContent() const { return shlabContent_.lock(); }
    std::shared_ptr<ui::View> viewAnswerPicBk() const { return viewAnswerPicBk_.lock(); }
    std::shared_ptr<ui::View> viewMyAsk() const { return viewMyAsk_.lock(); }
    std::shared_ptr<ui::Button> btLeft() const { return btLeft_.lock(); }
    std::shared_ptr<ui::Button> btMiddle() const { return btMiddle_.lock(); }
    std::shared_ptr<ui::Button> btRight() const { return btRight_.lock(); }
    std::shared_ptr<ui::View> viewBottomSeparatorLine() const { return viewBottomSeparatorLine_.lock(); }
    ui::LayoutConstraint& layoutConstNameWidth() { return layoutConstNameWidth_; }
    ui::LayoutConstraint& layoutConstContentHeight() { return layoutConstContentHeight_; }
    ui::LayoutConstraint& layoutConstAnswerPicBkHeight() { return layoutConstAnswerPicBkHeight_; }
    ui::LayoutConstraint& layoutConstAskViewHeight() { return layoutConstAskViewHeight_; }

private:
    std::weak_ptr<KVLazyImageView> kvLazyHead_;
    std::weak_ptr<ui::Label> labName_, labTime_;
    std::weak_ptr<SHLUILabel> shlabContent_;
    std::weak_ptr<ui::View> viewAnswerPicBk_, viewMyAsk_, viewBottomSeparatorLine_;
    std::weak_ptr<ui::Button> btLeft_, btMiddle_, btRight_;
    ui::LayoutConstraint layoutConstNameWidth_{"labName.width", 30};
    ui::LayoutConstraint layoutConstContentHeight_{"shlabContent.height", kNibContentHeight};
    ui::LayoutConstraint layoutConstAnswerPicBkHeight_{"viewAnswerPicBk.height", 0};
    ui::LayoutConstraint layoutConstAskViewHeight_{"viewMyAsk.height", kAskViewHeight};
};
