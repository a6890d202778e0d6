/*
 * Builds and runs the first certification form. build lays out four value rows, the name field and
 * a next button for any owner, and hands weak references to the widgets only when the owner is
 * this controller. viewDidLoad fills the name and university from DataModel, adds a speciality
 * line when there is one, sizes the university row and makes the sex, birthday and date rows open
 * pickers by tag. The picker callbacks write the labels and sexId_, and btClickNext copies the
 * values into a new BecomeSeniorViewController and pushes it.
 */
#include "app/Seniors/BecomeSeniorFirstViewController.h"

#include "app/Common/CommonData.h"
#include "app/Common/DataModel.h"
#include "app/Common/Utility.h"
#include "app/Seniors/BecomeSeniorViewController.h"
#include "app/Views/CustomerControl.h"
#include "app/Views/Style.h"
#include "platform/ui/NavigationController.h"

namespace {

// Row metrics in points: a value label starts at screen width minus 200 minus 40, so on a 375-wide
// screen it spans x 135 to 335.
constexpr double kRowHeight = 45, kMargin = 15, kValueWidth = 200, kValueRight = 40;

// Runs once while this file's statics are initialised and registers build under the constructor's
// default nib name; the constructor names the flag so it counts as used.
const bool layoutsBecomeSeniorFirstViewControllerRegistered = [] {
    ui::LayoutRegistry::add("BecomeSeniorFirstViewController", BecomeSeniorFirstViewController::build);
    return true;
}();

// One form row: its caption on the left, a value label right-aligned before the row's arrow.
std::shared_ptr<ui::View> formRow(ui::View& parent, double y, const std::string& caption,
                                  std::shared_ptr<ui::Label>* value) {
    const double w = ui::Screen::bounds().width();
    auto row = std::make_shared<ui::View>(ui::Rect{0, y, w, kRowHeight});
    row->setBackgroundColor(ui::Color::whiteColor());
    row->addSubview(style::label({kMargin, 12, 90, 21}, 15, style::kTitleText, caption));
    if (value) {
        *value = style::label({w - kValueWidth - kValueRight, 12, kValueWidth, 21}, 15, ui::Color::gray(0.4), "",
                              ui::TextAlignment::Right);
        row->addSubview(*value);
    }
    // A one-point separator inset by kMargin; the flexible top margin keeps it on the row's bottom
    // edge when layoutCollege changes the row's height.
    auto line = std::make_shared<ui::View>(ui::Rect{kMargin, kRowHeight - 1, w - kMargin, 1});
    line->setBackgroundColor(style::kLine);
    line->setAutoresizingMask(ui::FlexibleTopMargin);
    row->addSubview(line);
    parent.addSubview(row);
    return row;
}

}  // namespace

std::shared_ptr<ui::View> BecomeSeniorFirstViewController::build(ui::Responder* owner) {
    const double w = ui::Screen::bounds().width();
    auto view = std::make_shared<ui::View>(ui::Screen::bounds());
    view->setBackgroundColor(style::kPageBackground);
    // Rows sit at y 10, 55, 100 and 145; the university row starts 10 points lower at 200, so next
    // starts at 245 + 30 = 275.
    auto nameRow = formRow(*view, 10, "真实姓名", nullptr);
    auto name = std::make_shared<ui::TextField>(ui::Rect{w - kValueWidth - kValueRight, 8, kValueWidth, 29});
    name->setTextAlignment(ui::TextAlignment::Right);
    name->setPlaceholder("请输入真实姓名");
    nameRow->addSubview(name);
    std::shared_ptr<ui::Label> sex, birthday, date, university;
    auto sexRow = formRow(*view, 10 + kRowHeight, "性别", &sex);
    auto birthdayRow = formRow(*view, 10 + 2 * kRowHeight, "出生日期", &birthday);
    auto dateRow = formRow(*view, 10 + 3 * kRowHeight, "入学时间", &date);
    auto college = formRow(*view, 20 + 4 * kRowHeight, "录取院校", &university);
    // Clipping hides the speciality label that viewDidLoad may add at y 38 to 59 until the row
    // grows past its 45 points.
    college->setClipsToBounds(true);
    auto next = ui::Button::withType(ui::ButtonType::Custom);
    next->setFrame({kMargin, college->frame().maxY() + 30, w - 2 * kMargin, 40});
    next->setTitle("下一步");
    next->setTitleColor(ui::Color::whiteColor());
    view->addSubview(next);
    // Any other owner, or null, gets the bare view with no target on next; the controller keeps
    // only weak references to what it is given.
    if (auto step = dynamic_cast<BecomeSeniorFirstViewController*>(owner)) {
        step->textFieldName_ = name;
        step->labSex_ = sex;
        step->labBirthDay_ = birthday;
        step->labDate_ = date;
        step->labSeniorUniversity_ = university;
        step->viewSex_ = sexRow;
        step->viewBirthDay_ = birthdayRow;
        step->viewDate_ = dateRow;
        step->viewCollege_ = college;
        step->btNext_ = next;
        next->addTarget(std::static_pointer_cast<BecomeSeniorFirstViewController>(step->shared_from_this()),
                        &BecomeSeniorFirstViewController::btClickNext, ui::TouchUpInside);
    }
    return view;
}

BecomeSeniorFirstViewController::BecomeSeniorFirstViewController(std::string nibName)
    : UIBaseViewController(std::move(nibName)) {
    (void)layoutsBecomeSeniorFirstViewControllerRegistered;
    leftBtn_ = ui::Button::withType(ui::ButtonType::Custom);
    leftBtn_->setImage(Utility::getImageFromNamed("Nav_back"), ui::StateNormal);
    leftBtn_->setFrame({0, 0, 40, 28});
}

std::shared_ptr<BecomeSeniorFirstViewController> BecomeSeniorFirstViewController::selfStep() {
    return std::static_pointer_cast<BecomeSeniorFirstViewController>(self());
}

void BecomeSeniorFirstViewController::viewDidLoad() {
    UIBaseViewController::viewDidLoad();
    auto me = selfStep();
    leftBtn_->addTarget(me, &BecomeSeniorFirstViewController::clickLeftBt, ui::TouchUpInside);
    CustomerControl::setNavBar(kTitle, navigationItem(), leftBtn_, nullptr);
    if (auto next = btNext()) {
        next->layer().cornerRadius = next->frame().height() / 2;
        next->layer().masksToBounds = true;
        next->setBackgroundColor(ui::Color::rgb255(240, 133, 25));
    }
    auto& model = DataModel::getModel();
    if (auto name = textFieldName()) name->setText(Utility::convertToString(model.userName()));
    auto university = labSeniorUniversity();
    if (university) university->setText(Utility::convertToString(model.seniorUniversity()));
    // With a speciality, the row is set to grow and a label with the university label's width,
    // style and right edge goes 5 points under it.
    if (!Utility::stringIsNull(model.speciality()) && university) {
        layoutConstCollegeHeight_.constant = kCollegeHeightWithSpeciality;
        const auto u = university->frame();
        auto speciality = std::make_shared<ui::Label>(
            ui::Rect{ui::Screen::bounds().width() - u.width() - kValueRight, u.maxY() + 5, u.width(), u.height()});
        speciality->setText(Utility::convertToString(model.speciality()));
        speciality->setTextColor(university->textColor());
        speciality->setFont(university->font());
        speciality->setTextAlignment(university->textAlignment());
        if (auto college = viewCollege()) college->addSubview(speciality);
    }
    layoutCollege();
    const std::shared_ptr<ui::View> areas[] = {viewSex(), viewBirthDay(), viewDate()};
    // The tag is the index in areas, matching btClickPickerView's 0 sex, 1 birthday, 2 date; a
    // missing row is skipped without shifting the others.
    for (int64_t i = 0; i < 3; ++i) {
        if (!areas[i]) continue;
        areas[i]->setTag(i);
        auto tap = std::make_shared<ui::TapGestureRecognizer>();
        tap->addTarget(me, &BecomeSeniorFirstViewController::btClickPickerView);
        areas[i]->addGestureRecognizer(tap);
    }
}

void BecomeSeniorFirstViewController::layoutCollege() {
    auto college = viewCollege();
    auto next = btNext();
    // Needs both views; with the 75-point row the college row ends at 275 and next moves to 305.
    if (!college || !next) return;
    auto f = college->frame();
    college->setFrame({f.x(), f.y(), f.width(), layoutConstCollegeHeight_.constant});
    f = next->frame();
    next->setFrame({f.x(), college->frame().maxY() + 30, f.width(), f.height()});
}

void BecomeSeniorFirstViewController::clickLeftBt(ui::Control&) {
    if (auto nav = navigationController()) nav->popViewController(true);
}

// ---- Pickers

void BecomeSeniorFirstViewController::btClickPickerView(ui::GestureRecognizer& tap) {
    auto area = tap.view();
    if (!area) return;
    const int64_t tag = area->tag();
    if (tag == 0) {
        // An open picker of the same kind is cancelled before it is replaced, so at most one of
        // each is held.
        if (locateSectionPicker_) locateSectionPicker_->cancelPicker();
        locateSectionPicker_ =
            KLRSectionPickerView::initWithStyle(0, CommonData::getCommonData().getUserInfoSexData(),
                                                std::static_pointer_cast<KLRSectionPickerDelegate>(selfStep()));
        if (!locateSectionPicker_) return;
        locateSectionPicker_->setNPickerItemIndex(0);
        locateSectionPicker_->showInView(view());
    } else if (tag == 1 || tag == 2) {
        if (datePicker_) datePicker_->cancelPicker();
        datePicker_ =
            KLRDatePickerView::initWithStylePickerDate(std::static_pointer_cast<KLRDatePickerDelegate>(selfStep()), 1);
        if (!datePicker_) return;
        // The tag travels as nCurrType so the callback knows to write the birthday (1) or the date
        // (2).
        datePicker_->setNCurrType(tag);
        datePicker_->showInView(view());
    }
}

void BecomeSeniorFirstViewController::pickerDidChangeSectionStatus(KLRSectionPickerView& picker) {
    // Other indices are ignored; a missing name shows as an empty string, and sexId_ takes the key
    // as it is, which may be empty.
    if (picker.nPickerItemIndex() != 0) return;
    if (auto sex = labSex()) sex->setText(picker.locate().sectionOneName.value_or(""));
    sexId_ = picker.locate().sectionOneKey;
}

void BecomeSeniorFirstViewController::pickerDidChangeDateStatus(KLRDatePickerView& picker) {
    auto wheel = picker.locatePicker();
    // A date after now is refused with a message and no label changes; without a wheel the check
    // is skipped.
    if (wheel && wheel->date().timeIntervalSinceNow() > 0) {
        showCustomLoading("不能超过当前时间");
        return;
    }
    auto label = picker.nCurrType() == 1 ? labBirthDay() : picker.nCurrType() == 2 ? labDate() : nullptr;
    if (label) label->setText(picker.currentDate());
}

// ---- Step two

void BecomeSeniorFirstViewController::btClickNext(ui::Control&) {
    auto& model = DataModel::getModel();
    // Values are copied as they stand: a missing widget gives an empty string, and both ids come
    // from DataModel, not from the labels.
    auto next = std::make_shared<BecomeSeniorViewController>("BecomeSeniorViewController");
    next->setHidesBottomBarWhenPushed(true);
    auto name = textFieldName();
    next->setName(name ? name->text() : std::string());
    next->setSexId(sexId_);
    auto birthday = labBirthDay();
    next->setBirthDayDate(birthday ? birthday->text() : std::string());
    next->setUniversityId(Utility::convertToString(model.seniorUniversityId()));
    next->setSpecialityId(Utility::convertToString(model.specialityId()));
    auto date = labDate();
    next->setSeniorDate(date ? date->text() : std::string());
    if (auto nav = navigationController()) nav->pushViewController(next, true);
}
