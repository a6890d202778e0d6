#pragma once
// The subject filter panel of the question list: a dimmed full-screen panel dropped from the top,
// one 40-point row per subject ("全部" first). A row's tap, or a tap on the dimmed background,
// tells the delegate, which closes the panel and applies the choice.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/Views/UIBRVBaseView.h"
#include "platform/foundation/Value.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

class QuestionOrAnswerTypeSelectDelegate {
public:
    virtual ~QuestionOrAnswerTypeSelectDelegate() = default;
    virtual void changeTypeSelectView() {}
};

class QuestionOrAnswerTypeSelectView : public UIBRVBaseView {
public:
    static constexpr double kRowHeight = 40;

    // One shown row: its label and its subject id.
    struct Row {
        std::shared_ptr<ui::Label> labText;
        std::string sid;
    };

    using UIBRVBaseView::UIBRVBaseView;
    // The panel as its layout file "QuestionOrAnswerTypeSelectView" builds it.
    static std::shared_ptr<QuestionOrAnswerTypeSelectView> loadFromNib();

    void responseUpdateData(std::shared_ptr<ResponseData>, std::shared_ptr<KVError>) override {}

    // Dims the background, makes the client and listens for taps on the background.
    void initView();
    // Rebuilds the rows from {"sName", "ID"} entries, with "全部" (empty id) first. `column` is unused.
    void createDataList(int64_t column, const platform::Value& dataArray);
    void btClickFirstGestureReg(ui::GestureRecognizer& recognizer);
    void hideSeniorDemandView(ui::GestureRecognizer& recognizer);

    std::shared_ptr<QuestionOrAnswerTypeSelectDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<QuestionOrAnswerTypeSelectDelegate> d) { delegate_ = std::move(d); }
    const std::string& selectSubject() const { return selectSubject_; }
    const std::string& typeSelectId() const { return typeSelectId_; }
    const std::string& typeSelect() const { return typeSelect_; }
    const std::vector<Row>& mtbArrayFirst() const { return mtbArrayFirst_; }
    std::shared_ptr<ui::View> viewTypeSelect() const { return viewTypeSelect_.lock(); }
    void setViewTypeSelect(std::weak_ptr<ui::View> v) { viewTypeSelect_ = std::move(v); }
    ui::LayoutConstraint& layoutConstSelectViewHeight() { return layoutConstSelectViewHeight_; }

private:
    std::weak_ptr<QuestionOrAnswerTypeSelectDelegate> delegate_;
    std::string selectSubject_;
    std::string typeSelectId_;
    std::vector<Row> mtbArrayFirst_;
    std::weak_ptr<ui::View> viewTypeSelect_;
    std::string typeSelect_;
    ui::LayoutConstraint layoutConstSelectViewHeight_{"viewTypeSelect.height", 0};
    std::shared_ptr<ui::GestureRecognizerDelegate> backgroundTapFilter_;
};
