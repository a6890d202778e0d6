/*
 * Runs the subject choice made before a question is posted: a two-column grid of round buttons for
 * the subjects the user is good at, then the user's own speciality, then "其他专业", which opens the
 * MajorCascade picker to choose any major. A tap chooses one subject; the picker's last column
 * retitles and chooses the last button. Submitting sends the question with the chosen subject id;
 * on success the screen waits, pops below itself and the question editor, and posts the refresh
 * notification.
 */
#include "app/QA/QAShared.h"
#include "app/QA/QSubjectSelectViewController.h"

#include "app/Common/CommonData.h"
#include "app/Common/DataModel.h"
#include "app/Common/Utility.h"
#include "app/QA/AddQuestionViewController.h"
#include "app/Shell/AccountForm.h"
#include "app/Views/CustomerControl.h"
#include "app/Views/Style.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ValueHelpers.h"
#include "platform/ui/NavigationController.h"

namespace {

// Title of the last grid entry; btClickCell recognises an unchosen "other" button by this title
// until a major replaces it.
constexpr const char* kOtherSpeciality = "其他专业";
constexpr double kSubmitSide = 60;

// The layout file "QSubjectSelectViewController": the grid's rows are added at load; the round post
// button sits at the bottom.
std::shared_ptr<ui::View> buildSubjectView(ui::Responder* owner) {
    const auto screen = ui::Screen::bounds();
    // The view is the screen height less 64; the round button sits 40 points above its bottom.
    const double w = screen.width(), h = screen.height() - 64;
    auto view = std::make_shared<ui::View>(ui::Rect{0, 0, w, h});
    view->setBackgroundColor(style::kPageBackground);
    auto submit = ui::Button::withType(ui::ButtonType::Custom);
    submit->setFrame({(w - kSubmitSide) / 2, h - kSubmitSide - 40, kSubmitSide, kSubmitSide});
    submit->setTitle("提交");
    submit->setTitleColor(ui::Color::whiteColor());
    submit->setBackgroundColor(style::kBrandOrange);
    view->addSubview(submit);
    // Only a QSubjectSelectViewController owner gets the button stored and wired to btClickSubmit;
    // shared_from_this needs that owner already held by a shared pointer.
    if (auto screenOwner = dynamic_cast<QSubjectSelectViewController*>(owner)) {
        screenOwner->setBtSubmit(submit);
        auto self = std::static_pointer_cast<QSubjectSelectViewController>(screenOwner->shared_from_this());
        submit->addTarget(self, &QSubjectSelectViewController::btClickSubmit, ui::TouchUpInside);
    }
    return view;
}

// The layout file "QSubjectSelectCellView": two buttons side by side in a 50-point row.
std::shared_ptr<ui::View> buildSubjectCell(ui::Responder*) {
    const double w = ui::Screen::bounds().width();
    auto cell = std::make_shared<QSubjectSelectCellView>(ui::Rect{0, 0, w, QSubjectSelectViewController::kRowHeight});
    auto left = ui::Button::withType(ui::ButtonType::Custom);
    auto right = ui::Button::withType(ui::ButtonType::Custom);
    // Two buttons with 20-point margins and a 20-point gap: on a 320-point screen each is 130
    // wide, the right one starting at 170.
    const double buttonW = (w - 60) / 2;
    left->setFrame({20, 8, buttonW, 34});
    right->setFrame({40 + buttonW, 8, buttonW, 34});
    left->setAutoresizingMask(ui::FlexibleWidth);
    right->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleWidth);
    cell->addSubview(left);
    cell->addSubview(right);
    cell->setBtLeft(left);
    cell->setBtRight(right);
    left->addTarget(cell, &QSubjectSelectCellView::btClickLeft, ui::TouchUpInside);
    right->addTarget(cell, &QSubjectSelectCellView::btClickRight, ui::TouchUpInside);
    return cell;
}

const bool layoutsQSubjectSelectViewControllerRegistered = [] {
    ui::LayoutRegistry::add("QSubjectSelectViewController", buildSubjectView);
    ui::LayoutRegistry::add("QSubjectSelectCellView", buildSubjectCell);
    return true;
}();

// Grid entries carry the shape buildGrid and btClickCell read: display name under "sName", id
// under "ID".
platform::Value entry(const platform::Value& name, const platform::Value& id) { return {{"sName", name}, {"ID", id}}; }

}  // namespace

std::shared_ptr<QSubjectSelectCellView> QSubjectSelectCellView::loadFromNib() {
    (void)layoutsQSubjectSelectViewControllerRegistered;
    return std::dynamic_pointer_cast<QSubjectSelectCellView>(
        ui::LayoutRegistry::load("QSubjectSelectCellView", nullptr));
}

QSubjectSelectViewController::QSubjectSelectViewController(std::string nibName)
    : UIBaseViewController(std::move(nibName)) {
    (void)layoutsQSubjectSelectViewControllerRegistered;
    backButton_ = ui::Button::withType(ui::ButtonType::Custom);
    backButton_->setImage(Utility::getImageFromNamed("Nav_back"), ui::StateNormal);
    backButton_->setFrame({0, 0, 40, 28});
    CustomerControl::setNavBar("选择科目", navigationItem(), backButton_, nullptr);
}

std::shared_ptr<QSubjectSelectViewController> QSubjectSelectViewController::selfSubject() {
    return std::static_pointer_cast<QSubjectSelectViewController>(self());
}

void QSubjectSelectViewController::viewDidLoad() {
    UIBaseViewController::viewDidLoad();
    backButton_->addTarget(selfSubject(), &QSubjectSelectViewController::clickLeftBt, ui::TouchUpInside);
    if (auto submit = btSubmit()) {
        submit->layer().cornerRadius = submit->frame().height() / 2;
        submit->layer().masksToBounds = true;
    }
    // Entries are the good-at subjects, then the user's speciality (an empty object when none,
    // which draws an untitled button), then "其他专业" last.
    mbtArray_.clear();
    arraySpecify_ = CommonData::getCommonData().getSeniorGoodatInfo();
    const auto& model = DataModel::getModel();
    if (Utility::stringIsNull(model.speciality()))
        arraySpecify_.push_back(platform::Value::object());
    else
        arraySpecify_.push_back(entry(*model.speciality(), model.specialityId().value_or(platform::Value())));
    arraySpecify_.push_back(
        entry(kOtherSpeciality, otherSpecialityId_ ? platform::Value(*otherSpecialityId_) : platform::Value()));
    buildGrid();
}

void QSubjectSelectViewController::buildGrid() {
    const double w = ui::Screen::bounds().width();
    const size_t n = arraySpecify_.size();
    // (n + 1) / 2 rows: five entries make three rows, the last with a hidden right button.
    for (size_t j = 0; j < (n + 1) / 2; ++j) {
        auto row = std::make_shared<ui::View>(ui::Rect{0, kRowHeight * double(j), w, kRowHeight});
        view()->addSubview(row);
        auto cell = QSubjectSelectCellView::loadFromNib();
        if (!cell) continue;
        cell->setFrame({0, 0, w, kRowHeight});
        row->addSubview(cell);
        const size_t i = 2 * j;
        auto left = cell->btLeft(), right = cell->btRight();
        if (!left || !right) continue;
        left->setTitle(platform::stringOr(arraySpecify_[i], "sName"));
        // Tags run from kFirstTag in entry order, so a tag less kFirstTag is the entry index
        // btClickCell reads.
        styleButton(*left, kFirstTag + int64_t(i));
        mbtArray_.push_back(left);
        // The right button is tagged and wired even when hidden; only shown buttons enter
        // mbtArray_, so a button's position there matches its entry index.
        styleButton(*right, left->tag() + 1);
        if (i + 1 < n) {
            right->setTitle(platform::stringOr(arraySpecify_[i + 1], "sName"));
            mbtArray_.push_back(right);
        } else {
            right->setHidden(true);
        }
    }
}

void QSubjectSelectViewController::styleButton(ui::Button& button, int64_t tag) {
    button.layer().cornerRadius = button.frame().height() / 2;
    button.layer().masksToBounds = true;
    button.layer().borderWidth = 1;
    button.layer().borderColor = style::kBrandOrange;
    button.setTitleColor(style::kBrandOrange);
    button.setTag(tag);
    // shared_from_this needs the button already owned by a shared pointer.
    auto weakButton = std::static_pointer_cast<ui::Button>(button.shared_from_this());
    weakButton->addTarget(selfSubject(), &QSubjectSelectViewController::btClickCell, ui::TouchUpInside);
}

void QSubjectSelectViewController::drawChosen(ui::Button& button, bool chosen) {
    button.setBackgroundColor(chosen ? style::kBrandOrange : ui::Color::clearColor());
    button.setTitleColor(chosen ? ui::Color::whiteColor() : style::kBrandOrange);
}

// ---- Choice

void QSubjectSelectViewController::btClickCell(ui::Control& tapped) {
    // k is the tapped entry's index; for the last entry the id and name stored come from the major
    // chosen in the picker, not from the entry.
    const int64_t k = tapped.tag() - kFirstTag;
    const int64_t entries = int64_t(arraySpecify_.size());
    const bool last = k == entries - 1;
    // A tap that draws every button unchosen ("其他专业" before a speciality is saved) leaves no
    // subject chosen, so the question never goes out under a subject the grid does not show.
    subjectTypeId_.reset();
    subjectType_.reset();
    for (size_t p = 0; p < mbtArray_.size(); ++p) {
        auto& button = *mbtArray_[p];
        // A button is chosen only if it is the tapped one and its title is not still "其他专业";
        // tapping that button before a major is picked draws every button unchosen.
        const bool chosen = int64_t(p) == k && k < entries && button.title().value_or("") != kOtherSpeciality;
        if (chosen) {
            const auto& picked = arraySpecify_[size_t(k)];
            subjectTypeId_ = last ? otherSpecifyId_ : platform::stringOr(picked, "ID");
            subjectType_ = last ? otherSpecify_ : platform::stringOr(picked, "sName");
        }
        drawChosen(button, chosen);
    }
    // Tag - (kFirstTag - 1) equals the button count only for the last button (with 4 buttons, tag
    // kFirstTag + 3), so only it opens the cascade.
    if (tapped.tag() - (kFirstTag - 1) == int64_t(mbtArray_.size()))
        cascade_.open(std::static_pointer_cast<KLRPickerDelegate>(selfSubject()));
}

// Each column chosen asks the next level; the replies come back through responseUpdateData.
void QSubjectSelectViewController::CommonPickerSelectData(KLRPickerView& picker) { cascade_.askNextLevel(picker); }

void QSubjectSelectViewController::KLRPickerDidChangeDataStatus(KLRPickerView& picker) {
    // The fourth column's key is the major; without one the user is asked to choose and nothing
    // changes.
    const std::string key = picker.locate().sectionFourKey.value_or("");
    if (key.empty()) {
        showCustomLoading("请选择专业");
        return;
    }
    // The major is also kept as the "other" choice, so a later tap on the last button chooses it
    // again.
    subjectTypeId_ = otherSpecifyId_ = key;
    subjectType_ = otherSpecify_ = picker.locate().sectionFourName.value_or("");
    const size_t last = arraySpecify_.size() - 1;
    // Guards against mbtArray_ being shorter than the entries, as when a grid row failed to load.
    if (last < mbtArray_.size()) {
        auto& button = *mbtArray_[last];
        drawChosen(button, true);
        button.setTitle(otherSpecify_);
    }
}

// ---- Posting

void QSubjectSelectViewController::btClickSubmit(ui::Control&) {
    // An unset id is passed as no value, which Utility::stringIsNull checks like any other null.
    if (Utility::stringIsNull(subjectTypeId_ ? std::optional<platform::Value>(*subjectTypeId_) : std::nullopt)) {
        showCustomLoading("请选择专业");
        return;
    }
    showLoading();
    // The attachment id defaults to ""; the last argument is always sent empty.
    bLL()->questionorAnswer_publishAsk(qContent_, qAttachId_.value_or(""), *subjectTypeId_, "");
}

void QSubjectSelectViewController::responseUpdateData(std::shared_ptr<ResponseData> response,
                                                      std::shared_ptr<KVError> error) {
    hiddenLoading();
    // Loading is hidden for every reply; an error shows its number and message and ends there.
    if (error && error->foundError()) {
        showError(error->no(), error->message());
        return;
    }
    if (!response) return;
    const ApiAction type = response->dataType();
    const auto& data = response->data();
    if (type == ApiAction::Ask) {
        showCustomLoading(accountform::statusMessage(data));
        std::weak_ptr<QSubjectSelectViewController> weak = selfSubject();
        // The weak capture means a screen closed during kLeaveDelaySeconds does not navigate.
        platform::dispatch::after(kLeaveDelaySeconds, platform::dispatch::Queue::main(), [weak] {
            if (auto screen = weak.lock()) screen->intoQuestionDetails();
        });
    } else {
        const platform::Value empty = platform::Value::object();
        // Every other reply goes to the cascade; one without "info" passes an empty object, which
        // fills its level with an empty list.
        cascade_.applyReply(type, data.is_object() && data.contains("info") ? data["info"] : empty);
    }
}

void QSubjectSelectViewController::intoQuestionDetails() {
    if (auto nav = navigationController()) {
        const auto& stack = nav->viewControllers();
        // Walks down from the top, skipping this screen and the question editor, and pops to the
        // first other screen; with none, nothing pops.
        for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
            if (std::dynamic_pointer_cast<QSubjectSelectViewController>(*it) ||
                std::dynamic_pointer_cast<AddQuestionViewController>(*it))
                continue;
            auto below = *it;
            nav->popToViewController(below, true);
            break;
        }
    }
    // Posted even when nothing pops, so lists showing the question still reload.
    platform::NotificationCenter::defaultCenter().post(kRefreshNotification);
}

void QSubjectSelectViewController::clickLeftBt(ui::Control&) {
    if (auto nav = navigationController()) nav->popViewController(true);
}
