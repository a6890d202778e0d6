/*
 * Declares the subject-choosing controller and the two-button row view its grid is built from. The
 * controller holds the question's text and optional attachment id through its setters, the chosen
 * subject and speciality as optional strings, and a speciality cascade whose picker it exposes as
 * locatePicker. As a KLRPickerDelegate it receives the cascade picker's choices, and server
 * replies arrive through responseUpdateData.
 */
#pragma once
// The second asking screen: a grid of subject buttons, two to a row (the four common subjects, the
// user's own speciality and "其他专业", which opens the speciality cascade), and the post.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/QA/MajorCascade.h"
#include "app/Views/BaseViewController.h"
#include "app/Views/KLRPickerView.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Control.h"
#include "platform/ui/View.h"

// One row of the grid: two subject buttons.
class QSubjectSelectCellView : public ui::View {
public:
    using ui::View::View;
    // Builds one row from its layout file.
    static std::shared_ptr<QSubjectSelectCellView> loadFromNib();

    // The buttons are held weakly, so these return null once nothing else owns them.
    std::shared_ptr<ui::Button> btLeft() const { return btLeft_.lock(); }
    std::shared_ptr<ui::Button> btRight() const { return btRight_.lock(); }
    void setBtLeft(std::weak_ptr<ui::Button> v) { btLeft_ = std::move(v); }
    void setBtRight(std::weak_ptr<ui::Button> v) { btRight_ = std::move(v); }
    void btClickLeft(ui::Control&) {}
    void btClickRight(ui::Control&) {}

private:
    std::weak_ptr<ui::Button> btLeft_, btRight_;
};

class QSubjectSelectViewController : public UIBaseViewController, public KLRPickerDelegate {
public:
    // Tag value the grid's buttons start from.
    static constexpr int64_t kFirstTag = 1000;
    // Height of one grid row of two buttons.
    static constexpr double kRowHeight = 50;
    // Seconds waited before the screen leaves.
    static constexpr double kLeaveDelaySeconds = 1.0;

    // The default name selects the layout file of the same name.
    explicit QSubjectSelectViewController(std::string nibName = "QSubjectSelectViewController");

    void viewDidLoad() override;
    void responseUpdateData(std::shared_ptr<ResponseData> response, std::shared_ptr<KVError> error) override;

    // No attachment is an empty optional, not an empty string.
    void setQAttachId(std::optional<std::string> id) { qAttachId_ = std::move(id); }
    const std::optional<std::string>& qAttachId() const { return qAttachId_; }
    void setQContent(std::string content) { qContent_ = std::move(content); }
    const std::string& qContent() const { return qContent_; }

    // Runs for a tap on any grid button; the tapped button is the argument.
    void btClickCell(ui::Control& button);
    void btClickSubmit(ui::Control&);
    // Leaves below both asking screens and tells the question list to reload.
    void intoQuestionDetails();
    void clickLeftBt(ui::Control&);

    void CommonPickerSelectData(KLRPickerView& picker) override;
    void KLRPickerDidChangeDataStatus(KLRPickerView& picker) override;

    std::shared_ptr<ui::Button> btSubmit() const { return btSubmit_.lock(); }
    void setBtSubmit(std::weak_ptr<ui::Button> v) { btSubmit_ = std::move(v); }
    // The grid's buttons are owned here, while layout outlets such as btSubmit are only weak
    // references.
    const std::vector<std::shared_ptr<ui::Button>>& mbtArray() const { return mbtArray_; }
    // The chosen subject's id and name, empty until set.
    const std::optional<std::string>& subjectTypeId() const { return subjectTypeId_; }
    const std::optional<std::string>& subjectType() const { return subjectType_; }
    const platform::Value& arraySpecify() const { return arraySpecify_; }
    const std::shared_ptr<KLRPickerView>& locatePicker() const { return cascade_.picker(); }
    const std::optional<std::string>& otherSpecify() const { return otherSpecify_; }
    const std::optional<std::string>& otherSpecifyId() const { return otherSpecifyId_; }

private:
    std::shared_ptr<QSubjectSelectViewController> selfSubject();
    void buildGrid();
    void styleButton(ui::Button& button, int64_t tag);
    // Static, so it draws a button as chosen or not from its arguments alone and reads no
    // controller state.
    static void drawChosen(ui::Button& button, bool chosen);

    std::optional<std::string> qAttachId_;
    std::string qContent_;
    std::weak_ptr<ui::Button> btSubmit_;
    std::vector<std::shared_ptr<ui::Button>> mbtArray_;
    std::optional<std::string> subjectTypeId_, subjectType_;
    std::optional<std::string> otherSpecialityId_;  // never set: "其他专业" has no id
    platform::Value arraySpecify_ = platform::Value::array();
    // Constructed with this controller while otherSpecify_, otherSpecifyId_ and backButton_ are
    // not yet built, so the cascade's constructor must not touch them.
    MajorCascade cascade_{*this};  // holds `locatePicker`
    std::optional<std::string> otherSpecify_, otherSpecifyId_;
    // Held strongly, unlike btSubmit_.
    std::shared_ptr<ui::Button> backButton_;
};
