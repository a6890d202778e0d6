#pragma once
// The view of one reply to a trend ("TrendsReplyCellView" layout file): the writer's picture and
// name, the reply text, and a delete button for the user's own replies.
#include <memory>

#include "app/Views/KVLazyImageView.h"
#include "app/Views/SHLUILabel.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

class TrendsReplyCellView : public ui::View {
public:
    static constexpr double kMinHeight = 61;

    using ui::View::View;
    static std::shared_ptr<TrendsReplyCellView> loadFromNib();
    static std::shared_ptr<ui::View> build(ui::Responder*);
    void layoutSubviews() override;

    std::shared_ptr<KVLazyImageView> kvHeadImage() const { return kvHeadImage_.lock(); }
    std::shared_ptr<ui::Label> labName() const { return labName_.lock(); }
    std::shared_ptr<ui::Label> labContentFirstRow() const { return labContentFirstRow_.lock(); }
    std::shared_ptr<ui::Button> btDelOrEdit() const { return btDelOrEdit_.lock(); }
    // Places the reply text; the text itself is drawn by a label the screen adds at its frame.
    const std::shared_ptr<SHLUILabel>& labContent() const { return labContent_; }
    ui::LayoutConstraint& layoutConstContentHeight() { return layoutConstContentHeight_; }
    ui::LayoutConstraint& layoutConstNameWidth() { return layoutConstNameWidth_; }

private:
    std::weak_ptr<KVLazyImageView> kvHeadImage_;
    std::weak_ptr<ui::Label> labName_, labContentFirstRow_;
    std::weak_ptr<ui::Button> btDelOrEdit_;
    std::shared_ptr<SHLUILabel> labContent_;
    ui::LayoutConstraint layoutConstContentHeight_{"labContent.height", 14};
    ui::LayoutConstraint layoutConstNameWidth_{"labName.width", 60};
};
