/*
 * Declares the step-one controller, which is its own section and date picker delegate: build wires
 * the form's widgets into the weak fields, viewDidLoad fills and lays them out, the picker
 * callbacks update the labels and sexId_, and btClickNext passes the values on.
 */
#pragma once
// Step one of the request to be certified as a senior: the applicant's name, sex, birthday and
// senior date, with the profile's university and speciality shown for confirmation; "next" opens
// step two with them.
#include <memory>
#include <optional>
#include <string>

#include "app/Views/BaseViewController.h"
#include "app/Views/KLRSectionPickerView.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextInput.h"

class BecomeSeniorFirstViewController : public UIBaseViewController,
                                        public KLRSectionPickerDelegate,
                                        public KLRDatePickerDelegate {
public:
    // Also the title of step two's navigation bar.
    static constexpr const char* kTitle = "申请研究生认证";
    // The university row's height with a speciality line: the 45-point row plus room for the label
    // placed at y 38 to 59.
    static constexpr double kCollegeHeightWithSpeciality = 75;

    // The default nib name is the key build is registered under.
    explicit BecomeSeniorFirstViewController(std::string nibName = "BecomeSeniorFirstViewController");

    void viewDidLoad() override;
    void clickLeftBt(ui::Control&);
    // A tap on the sex (0), birthday (1) or senior date (2) area opens its picker.
    void btClickPickerView(ui::GestureRecognizer& tap);
    void pickerDidChangeSectionStatus(KLRSectionPickerView& picker) override;
    void pickerDidChangeDateStatus(KLRDatePickerView& picker) override;
    void btClickNext(ui::Control&);
    void responseUpdateData(std::shared_ptr<ResponseData>, std::shared_ptr<KVError>) override {}

    // Each widget accessor locks a weak reference and returns null once the widget is gone or when
    // build ran for another owner.
    std::shared_ptr<ui::TextField> textFieldName() const { return textFieldName_.lock(); }
    std::shared_ptr<ui::Label> labSeniorUniversity() const { return labSeniorUniversity_.lock(); }
    std::shared_ptr<ui::Label> labSex() const { return labSex_.lock(); }
    std::shared_ptr<ui::Button> btNext() const { return btNext_.lock(); }
    std::shared_ptr<ui::View> viewCollege() const { return viewCollege_.lock(); }
    std::shared_ptr<ui::Label> labDate() const { return labDate_.lock(); }
    std::shared_ptr<ui::Label> labBirthDay() const { return labBirthDay_.lock(); }
    // Changing the constant moves nothing by itself; only layoutCollege, run once from
    // viewDidLoad, applies it to the row's frame.
    ui::LayoutConstraint& layoutConstCollegeHeight() { return layoutConstCollegeHeight_; }
    const std::shared_ptr<KLRSectionPickerView>& locateSectionPicker() const { return locateSectionPicker_; }
    const std::shared_ptr<KLRDatePickerView>& datePicker() const { return datePicker_; }
    std::shared_ptr<ui::View> viewSex() const { return viewSex_.lock(); }
    std::shared_ptr<ui::View> viewBirthDay() const { return viewBirthDay_.lock(); }
    std::shared_ptr<ui::View> viewDate() const { return viewDate_.lock(); }
    // Stays empty until a sex is picked.
    const std::optional<std::string>& sexId() const { return sexId_; }
    const std::shared_ptr<ui::Button>& leftBtn() const { return leftBtn_; }

    static std::shared_ptr<ui::View> build(ui::Responder* owner);

private:
    std::shared_ptr<BecomeSeniorFirstViewController> selfStep();
    // The university area takes its height, and "next" stays under it.
    void layoutCollege();

    std::weak_ptr<ui::TextField> textFieldName_;
    std::weak_ptr<ui::Label> labSeniorUniversity_, labSex_, labDate_, labBirthDay_;
    std::weak_ptr<ui::Button> btNext_;
    std::weak_ptr<ui::View> viewCollege_, viewSex_, viewBirthDay_, viewDate_;
    // Starts at 45, the built row height, so layoutCollege changes nothing without a speciality.
    ui::LayoutConstraint layoutConstCollegeHeight_{"viewCollege.height", 45};
    // Held strongly, unlike the widgets, and replaced on each tap after the old one is cancelled.
    std::shared_ptr<KLRSectionPickerView> locateSectionPicker_;
    std::shared_ptr<KLRDatePickerView> datePicker_;
    std::optional<std::string> sexId_;
    std::shared_ptr<ui::Button> leftBtn_;
};
