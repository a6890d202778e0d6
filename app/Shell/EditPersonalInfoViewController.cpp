/*
 * Loads the signed-in member's profile, shows it as one table section of editable rows, and sends
 * the edited values back. Each row is a record in groupList_ keyed by itemIndex: buildRows fills
 * the records from the profile reply, cells are rebuilt from them, and each picker writes its
 * chosen names and ids into them before reloadRows. keepTypedTexts copies the name, phone and
 * signature inputs into the records before every rebuild, save and profile write, so saving reads
 * only the records. Replies arrive in responseUpdateData. It feeds the school picker one level at
 * a time, builds the rows on the profile reply, and after a successful edit stores the profile
 * locally and closes the screen after a delay.
 */
#include "app/Shell/EditPersonalInfoViewController.h"

#include <algorithm>

#include "app/Common/CommonData.h"
#include "app/Common/DaoUtils.h"
#include "app/Common/DataModel.h"
#include "app/Common/ResponseData.h"
#include "app/Common/Utility.h"
#include "app/Shell/AccountForm.h"
#include "app/Views/CustomerControl.h"
#include "app/Views/Style.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/Logging.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImagePicker.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"

namespace {

using Item = EditPersonalInfoViewController::Item;

// kValueX is the left edge of every value control, and each value is width - 171 wide. On a
// 375-wide screen that is 204, so values run from 144 to 348.
constexpr double kRowHeight = 50, kAvatarRowHeight = 60, kTwoLineRowHeight = 78, kValueX = 144;
// Seconds taken to shrink the table when the keyboard appears.
constexpr double kKeyboardAnimation = 0.75;
const ui::Color kValueColor = ui::Color::rgb255(153, 153, 153);
// Image shown until a download ends or when there is no avatar. avatarForSave compares against it
// so that this image is never uploaded.
const char* const kDefaultHead = "common_defaultHeadPic";

// A reply value as text: a text itself, a number as its decimal text (ids can come as numbers),
// anything else the empty text.
std::string replyText(const platform::Value& info, const char* key) {
    // A reply that is not an object or lacks the key gives empty text, so a partial reply still
    // builds every row.
    if (!info.is_object() || !info.contains(key)) return "";
    const auto& value = info[key];
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number()) return Utility::convertToString(value);
    return "";
}

// Null row, missing key and non-text value all give empty text. Callers can therefore pass a
// rowRecord result without checking it for null.
std::string field(const platform::Value* row, const char* key) {
    if (!row || !row->is_object() || !row->contains(key) || !(*row)[key].is_string()) return "";
    return (*row)[key].get<std::string>();
}

// Compares the stored student type's text. buildRows uses the result to choose the identity text
// and the graduate row's title.
bool isSenior() { return Utility::convertToString(DataModel::getModel().studentTypeID()) == "senior"; }

// A record without itemIndex gets -1, which matches no item, so it falls to the default cases
// everywhere.
int64_t itemOf(const platform::Value& row) { return row.value("itemIndex", int64_t(-1)); }

// The avatar row is taller, and the graduate school's row has a second line for the speciality.
double rowHeight(const platform::Value& row) {
    // For example, a graduate row with a speciality is 78 high and one without is 50; every row
    // other than the avatar and graduate rows is 50.
    switch (itemOf(row)) {
        case Item::kAvatar:
            return kAvatarRowHeight;
        case Item::kGraduate:
            return field(&row, "speciality").empty() ? kRowHeight : kTwoLineRowHeight;
        default:
            return kRowHeight;
    }
}

// Builds the view registered under the screen's layout name: full screen width, 64 shorter than
// the screen, holding one plain table. The empty footer view is set so that no separators are
// drawn below the last row.
std::shared_ptr<ui::View> buildEditorView(ui::Responder* owner) {
    const auto screen = ui::Screen::bounds().size;
    auto view = std::make_shared<ui::View>(ui::Rect{0, 0, screen.width, screen.height - 64});
    view->setBackgroundColor(ui::Color::whiteColor());
    auto table = std::make_shared<ui::TableView>(view->bounds(), ui::TableViewStyle::Plain);
    table->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    table->setTableFooterView(std::make_shared<ui::View>());
    view->addSubview(table);
    // Only an editor owner becomes the table's data source and delegate and is given the table.
    // Any other owner gets a bare table.
    if (auto editor = dynamic_cast<EditPersonalInfoViewController*>(owner)) {
        auto self = std::static_pointer_cast<EditPersonalInfoViewController>(editor->shared_from_this());
        table->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
        table->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
        editor->setTableViewPersonalInfo(table);
    }
    return view;
}

// Runs during static initialisation, so the layout is registered before any editor loads its view.
const bool layoutsEditPersonalInfoViewControllerRegistered = [] {
    ui::LayoutRegistry::add("EditPersonalInfoViewController", buildEditorView);
    return true;
}();

// The table's keyboard-hiding tap leaves the taps on a text input to the input, so that the
// signature's text view (which is no control) can be edited at all.
class InputTapsPassThrough : public ui::GestureRecognizerDelegate {
public:
    // Walks from the view under the finger up to the table. If any view on that path is a text
    // input, the hide-keyboard tap does not begin. Taps elsewhere, or on a recognizer with no
    // view, begin as usual.
    bool gestureRecognizerShouldBegin(ui::GestureRecognizer& gesture) override {
        auto table = gesture.view();
        if (!table) return true;
        for (auto hit = table->hitTest(gesture.locationInView(table.get())); hit && hit != table;
             hit = hit->superview())
            if (dynamic_cast<ui::TextInput*>(hit.get())) return false;
        return true;
    }
};

// A 40 by 28 custom button showing the named image, used for both navigation bar buttons.
std::shared_ptr<ui::Button> barButton(const std::string& image) {
    auto button = ui::Button::withType(ui::ButtonType::Custom);
    button->setImage(Utility::getImageFromNamed(image), ui::StateNormal);
    button->setFrame({0, 0, 40, 28});
    return button;
}

}  // namespace

// The buttons are created here, but their targets are added in viewDidLoad, where selfEditor
// supplies the shared owner the weak captures need.
EditPersonalInfoViewController::EditPersonalInfoViewController(std::string nibName)
    : UIBaseViewController(std::move(nibName)), inputTaps_(std::make_shared<InputTapsPassThrough>()) {
    backButton_ = barButton("Nav_back");
    saveButton_ = barButton("Nav_Save");
    saveButton_->setTitleColor(ui::Color::whiteColor());
    CustomerControl::setNavBar("编辑个人信息", navigationItem(), backButton_, saveButton_);
}

// Removes the keyboard observer added with this as its owner token.
EditPersonalInfoViewController::~EditPersonalInfoViewController() {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

// Casts the base self() to this type. The weak captures and delegate casts below all depend on it
// being the screen's shared owner.
std::shared_ptr<EditPersonalInfoViewController> EditPersonalInfoViewController::selfEditor() {
    return std::static_pointer_cast<EditPersonalInfoViewController>(self());
}

void EditPersonalInfoViewController::viewDidLoad() {
    UIBaseViewController::viewDidLoad();
    auto screen = selfEditor();
    std::weak_ptr<EditPersonalInfoViewController> weak = screen;
    // Both button targets capture the screen weakly, so the buttons never keep it alive.
    backButton_->addTarget(
        weak,
        [weak](ui::Control& sender) {
            if (auto s = weak.lock()) s->clickLeftBt(&sender);
        },
        ui::TouchUpInside);
    saveButton_->addTarget(
        weak,
        [weak](ui::Control& sender) {
            if (auto s = weak.lock()) s->clickRightBt(&sender);
        },
        ui::TouchUpInside);
    // The list stays empty until the profile reply arrives; clickRightBt does nothing while it is
    // empty.
    groupList_ = platform::Value::array();
    initMenu();
    nCurItemIndex_ = kUndergraduate;
    if (auto table = tableViewPersonalInfo()) {
        // Tapping the table ends editing. inputTaps_ lets taps on text inputs reach the inputs
        // instead.
        auto tap = std::make_shared<ui::TapGestureRecognizer>();
        tap->addTarget(screen, &EditPersonalInfoViewController::btClickHideKeyboard);
        tap->setDelegate(inputTaps_);
        table->addGestureRecognizer(tap);
    }
    // The loading indicator stays until responseUpdateData handles the profile reply, which builds
    // the rows.
    showLoading();
    auto& profile = DataModel::getModel();
    bLL()->personalCenter_getPersonalInfo(Utility::convertToString(profile.UserId()),
                                          Utility::convertToString(profile.loginName()));
    registerForKeyboardNotifications();
}

void EditPersonalInfoViewController::initMenu() {
    if (auto table = tableViewPersonalInfo()) table->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
}

// ---- Keyboard

void EditPersonalInfoViewController::registerForKeyboardNotifications() {
    // Removed with the screen (destructor); the block never keeps the screen alive.
    std::weak_ptr<EditPersonalInfoViewController> weak = selfEditor();
    // Observes the keyboard's did-show notification with this as owner token; the destructor
    // removes that token.
    platform::NotificationCenter::defaultCenter().addObserver(
        ui::KeyboardDidShowNotification, nullptr,
        [weak](const platform::Notification& n) {
            if (auto s = weak.lock()) s->keyboardWillShow(n);
        },
        this);
}

// Reads the keyboard height from frameEnd.height (0 when absent), shrinks the table by that
// amount, then scrolls the content up.
void EditPersonalInfoViewController::keyboardWillShow(const platform::Notification& notification) {
    const auto& info = notification.userInfo;
    double height = 0;
    // A notification without an object frameEnd leaves the height 0, so the table keeps its full
    // height.
    if (info.is_object() && info.contains("frameEnd") && info["frameEnd"].is_object())
        height = info["frameEnd"].value("height", 0.0);
    platform::logInfo("hight_hitht:%f", height);
    auto table = tableViewPersonalInfo();
    if (!table) return;
    std::weak_ptr<ui::TableView> weakTable = table;
    auto root = view();
    ui::View::animate(kKeyboardAnimation, [&] {
        layoutConstTableViewBottom_.constant = height;
        table->setFrame({table->frame().origin, {table->frame().width(), root->bounds().height() - height}});
        root->layoutIfNeeded();
    });
    // Toward the bottom, but never so far that the input being edited leaves the screen (its row
    // would be rebuilt and the typing would end).
    double offset = table->contentSize().height - table->frame().height();
    // Example: content 600 high in a 400-high frame gives offset 200. If the name field is being
    // edited and its row starts at y 50, the offset drops to 50. The max below keeps short content
    // at the top.
    const std::pair<int64_t, bool> inputs[] = {{kName, textFieldName_ && textFieldName_->isFirstResponder()},
                                               {kPhone, textFieldPhone_ && textFieldPhone_->isFirstResponder()}};
    for (const auto& [item, editing] : inputs)
        if (editing && size_t(item) < groupList_.size()) offset = std::min(offset, table->rectForRow({0, item}).y());
    table->setContentOffset({0, std::max(0.0, offset)}, true);
}

// Ends editing in the key window, resets the bottom constraint and gives the table the view's full
// height back.
void EditPersonalInfoViewController::btClickHideKeyboard(ui::GestureRecognizer&) {
    if (auto window = ui::Application::shared().keyWindow()) window->endEditing(true);
    layoutConstTableViewBottom_.constant = 0;
    auto table = tableViewPersonalInfo();
    if (!table) return;
    table->setFrame({table->frame().origin, {table->frame().width(), view()->bounds().height()}});
    // Taller again: no scrolling past the last row.
    const double last = std::max(0.0, table->contentSize().height - table->frame().height());
    // Example: content 600 high in a frame now 500 high gives last = 100, so an offset of 200 is
    // pulled back to 100.
    if (table->contentOffset().y > last) table->setContentOffset({0, last});
}

// ---- Rows

const platform::Value* EditPersonalInfoViewController::rowRecord(int64_t item) const {
    // Linear search that returns the first record with that item. It returns null before the
    // profile reply arrives or when the item is absent.
    for (const auto& row : groupList_)
        if (itemOf(row) == item) return &row;
    return nullptr;
}

// Same search, but the result can be written. The pointer stays valid only until buildRows
// replaces groupList_.
platform::Value* EditPersonalInfoViewController::mutableRow(int64_t item) {
    for (auto& row : groupList_)
        if (itemOf(row) == item) return &row;
    return nullptr;
}

// Replaces every record in a fixed order. Single-value rows keep display text in content and,
// where needed, the id in contentId. The graduate row keeps its own four keys, and subjects keep
// their ids in beGoodAtId.
void EditPersonalInfoViewController::buildRows(const platform::Value& info) {
    const bool senior = isSenior();
    std::string signature = replyText(info, "sSignature");
    // A reply without a signature falls back to the signature stored in the profile.
    if (signature.empty()) signature = Utility::convertToString(DataModel::getModel().signature());
    // The sex row's text is looked up from this id in common data. The id itself is kept in
    // contentId for saving.
    const std::string sexId = replyText(info, "SexID");
    groupList_ = platform::Value::array({
        {{"itemIndex", kAvatar}, {"title", "头像"}, {"content", replyText(info, "sAvatar")}},
        {{"itemIndex", kName}, {"title", "昵称"}, {"content", replyText(info, "sName")}},
        {{"itemIndex", kSex},
         {"title", "性别"},
         {"content", CommonData::getCommonData().getUserSexForKey(sexId)},
         {"contentId", sexId}},
        {{"itemIndex", kIdentity},
         {"title", "当前身份"},
         {"content", senior ? "研究生" : "考生"},
         {"studentTypeID", Utility::convertToString(DataModel::getModel().studentTypeID())}},
        {{"itemIndex", kPhone}, {"title", "联系电话"}, {"content", replyText(info, "sPhone")}},
        {{"itemIndex", kUndergraduate},
         {"title", "本科院校"},
         {"content", replyText(info, "sNowUniversity")},
         {"contentId", replyText(info, "NowUniversityID")}},
        {{"itemIndex", kGraduate},
         {"title", senior ? "就读研校" : "目标研校"},
         {"seniorUniversity", replyText(info, "sUniversity")},
         {"seniorUniversityId", replyText(info, "UniversityID")},
         {"speciality", replyText(info, "sSpeciality")},
         {"specialityId", replyText(info, "SpecialityID")}},
        {{"itemIndex", kSubjects},
         {"title", "擅长学科"},
         {"content", replyText(info, "sBeGoodAt")},
         {"beGoodAtId", replyText(info, "BeGoodAtID")}},
        {{"itemIndex", kSignature}, {"title", "个性签名"}, {"content", signature}},
    });
}

// Every input named here is the one most recently built for its row, because getCellView replaces
// these members on each build.
void EditPersonalInfoViewController::keepTypedTexts() {
    // What was typed lives in the records too, so that rebuilding the rows keeps it.
    auto keep = [this](int64_t item, const std::string& typed) {
        if (auto row = mutableRow(item)) (*row)["content"] = typed;
    };
    if (textFieldName_) keep(kName, textFieldName_->text());
    if (textFieldPhone_) keep(kPhone, textFieldPhone_->text());
    if (textViewSignature_) keep(kSignature, textViewSignature_->text());
}

// Typed texts are saved first so that the rebuilt inputs show them.
void EditPersonalInfoViewController::reloadRows() {
    keepTypedTexts();
    if (auto table = tableViewPersonalInfo()) table->reloadData();
}

// Only section 0 has rows, one per record.
int64_t EditPersonalInfoViewController::numberOfRows(ui::TableView&, int64_t section) {
    return section == 0 ? int64_t(groupList_.size()) : 0;
}

// An out-of-range row gets the standard height rather than an error.
std::optional<double> EditPersonalInfoViewController::heightForRow(ui::TableView&, ui::IndexPath indexPath) {
    if (indexPath.row < 0 || size_t(indexPath.row) >= groupList_.size()) return kRowHeight;
    return rowHeight(groupList_[size_t(indexPath.row)]);
}

// The tag holds the row's position; btClickLab uses it to find the record and open its picker.
std::shared_ptr<ui::Label> EditPersonalInfoViewController::valueLabel(double width, int64_t position) {
    auto label = CustomerControl::initLabelWithFrame({kValueX, 11, width - 171, 28}, std::nullopt,
                                                     ui::Font::systemFont(16), kValueColor, ui::TextAlignment::Right);
    label->setTag(position);
    label->setUserInteractionEnabled(true);
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->addTarget(selfEditor(), &EditPersonalInfoViewController::btClickLab);
    label->addGestureRecognizer(tap);
    return label;
}

// Builds a right-aligned grey text input in the value column, already filled with the record's
// text.
std::shared_ptr<ui::TextField> EditPersonalInfoViewController::textField(double width, const std::string& placeholder,
                                                                         const std::string& text) {
    auto input = std::make_shared<ui::TextField>(ui::Rect{kValueX, 11, width - 171, 28});
    input->setTextAlignment(ui::TextAlignment::Right);
    input->setFont(ui::Font::systemFont(16));
    input->setTextColor(kValueColor);
    input->setPlaceholder(placeholder);
    input->setText(text);
    return input;
}

// Builds a fresh content view for the row on every call. For editable and value rows it also
// replaces the matching member (input, label or avatar view), so those members always point to the
// latest build.
std::shared_ptr<ui::View> EditPersonalInfoViewController::getCellView(ui::IndexPath indexPath) {
    if (indexPath.row < 0 || size_t(indexPath.row) >= groupList_.size()) return nullptr;
    const auto& row = groupList_[size_t(indexPath.row)];
    const int64_t item = itemOf(row);
    const double width = ui::Screen::bounds().width();
    const double height = item == kSignature ? kRowHeight : rowHeight(row);
    auto content = std::make_shared<ui::View>(ui::Rect{0, 0, width, height});
    auto title = CustomerControl::initLabelWithFrame({27, 11, 90, 28}, std::nullopt, ui::Font::systemFont(16),
                                                     ui::Color::blackColor(), ui::TextAlignment::Left);
    title->setText(field(&row, "title"));
    content->addSubview(title);
    const std::string text = field(&row, "content");
    switch (item) {
        case kAvatar: {
            // A new avatar view is built on each call. A picture chosen in this edit takes
            // precedence over the record's URL.
            kvlUserHead_ = std::make_shared<KVLazyImageView>(ui::Rect{width - 70, 10, 40, 40});
            kvlUserHead_->setDefaultImage(ui::Image::named(kDefaultHead));
            kvlUserHead_->setSelDelegate(std::static_pointer_cast<KVLazyImageViewSingleClickDelegate>(selfEditor()));
            kvlUserHead_->layer().cornerRadius = 20;
            kvlUserHead_->layer().masksToBounds = true;
            // A picture chosen in this edit stays on show across rebuilds.
            if (chosenAvatar_)
                kvlUserHead_->lazyImageView()->setImage(chosenAvatar_);
            else
                kvlUserHead_->setImageURL(text);
            content->addSubview(kvlUserHead_);
            break;
        }
        case kName:
            textFieldName_ = textField(width, "姓名", text);
            content->addSubview(textFieldName_);
            break;
        case kPhone:
            textFieldPhone_ = textField(width, "联系电话", text);
            content->addSubview(textFieldPhone_);
            break;
        case kSex:
        case kIdentity:
        case kUndergraduate: {
            auto label = valueLabel(width, indexPath.row);
            label->setText(text);
            content->addSubview(label);
            (item == kSex ? labSex_ : item == kIdentity ? labIdentity_ : labUndergraduateCollege_) = label;
            break;
        }
        case kGraduate: {
            labSeniorCollege_ = valueLabel(width, indexPath.row);
            labSeniorCollege_->setText(field(&row, "seniorUniversity"));
            content->addSubview(labSeniorCollege_);
            const std::string speciality = field(&row, "speciality");
            if (!speciality.empty()) {
                // The speciality's line sits at y 39, which fits inside the 78-high two-line row.
                auto second = CustomerControl::initLabelWithFrame({kValueX, 39, width - 171, 28}, std::nullopt,
                                                                  ui::Font::systemFont(16), kValueColor,
                                                                  ui::TextAlignment::Right);
                second->setText(speciality);
                content->addSubview(second);
            }
            break;
        }
        case kSubjects:
            labGooddiscipLine_ = valueLabel(width, indexPath.row);
            // Shows the subject names, the separator, then the graduate row's speciality. For
            // example, content "A" and speciality "B" give "A、B".
            labGooddiscipLine_->setText(
                std::string(text).append("、").append(field(rowRecord(kGraduate), "speciality")));
            content->addSubview(labGooddiscipLine_);
            break;
        case kSignature:
            // The text view is 56 high, taller than the 50-high content view it sits in.
            textViewSignature_ = std::make_shared<ui::TextView>(ui::Rect{kValueX, 11, width - 171, 56});
            textViewSignature_->setFont(ui::Font::systemFont(16));
            textViewSignature_->setTextColor(kValueColor);
            textViewSignature_->setText(text);
            content->addSubview(textViewSignature_);
            break;
        default:
            break;
    }
    return content;
}

std::shared_ptr<ui::TableViewCell> EditPersonalInfoViewController::cellForRow(ui::TableView&, ui::IndexPath indexPath) {
    // A row that scrolls back into sight is built anew: what was typed must not go with the old one.
    keepTypedTexts();
    // Each call makes a new cell with no reuse identifier, so no old inputs are carried over.
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "");
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    const double width = ui::Screen::bounds().width();
    auto background = std::make_shared<ui::View>(ui::Rect{0, 0, width, kRowHeight});
    background->setBackgroundColor(ui::Color::clearColor());
    cell->setBackgroundView(background);
    // An out-of-range row gets a blank cell.
    if (indexPath.row < 0 || size_t(indexPath.row) >= groupList_.size()) return cell;
    const auto& row = groupList_[size_t(indexPath.row)];
    // The signature's separator lies below its row, where its text view reaches too.
    const double height = itemOf(row) == kSignature ? kTwoLineRowHeight : rowHeight(row);
    // A 1-point line, inset 27 on each side, drawn on the row's last point.
    auto separator = std::make_shared<ui::View>(ui::Rect{27, height - 1, width - 54, 1});
    separator->setTag(kSeparatorTag);
    separator->setBackgroundColor(style::kLine);
    // One section: every row shows its separator.
    cell->contentView()->addSubview(separator);
    if (auto content = getCellView(indexPath)) cell->contentView()->addSubview(content);
    return cell;
}

// A row tap opens the same pickers as a value-label tap, but with fromLabel false.
void EditPersonalInfoViewController::didSelectRow(ui::TableView& tableView, ui::IndexPath indexPath) {
    tableView.deselectRow(indexPath, true);
    if (indexPath.row < 0 || size_t(indexPath.row) >= groupList_.size()) return;
    openPicker(itemOf(groupList_[size_t(indexPath.row)]), false);
}

// ---- Pickers

void EditPersonalInfoViewController::btClickLab(ui::GestureRecognizer& gesture) {
    // The label's tag is its row position. A missing view or an out-of-range tag opens nothing.
    auto label = gesture.view();
    if (!label || label->tag() < 0 || size_t(label->tag()) >= groupList_.size()) return;
    openPicker(itemOf(groupList_[size_t(label->tag())]), true);
}

// Records the item in nCurItemIndex_, which showSchoolPicker reads to choose its mode. Name,
// phone, avatar and signature rows open no picker.
void EditPersonalInfoViewController::openPicker(int64_t item, bool fromLabel) {
    switch (item) {
        case kSex:
        case kIdentity:
            nCurItemIndex_ = item;
            return openSectionPicker(item);
        case kUndergraduate:
        case kGraduate:
            nCurItemIndex_ = item;
            return openSchoolPicker(item);
        case kSubjects:
            nCurItemIndex_ = item;
            // From a label, subjects need a speciality first; otherwise only a message is shown.
            // From a row, the sheet opens without the current subjects marked.
            if (fromLabel && field(rowRecord(kGraduate), "speciality").empty()) return showCustomLoading("请选择专业");
            return openSubjectPicker(fromLabel);
        default:
            return;
    }
}

// Makes the sheet's cancel button clear the held member, but only while that member still holds
// this sheet. A newer sheet opened since then is kept. Both captures are weak.
template <class Sheet>
void EditPersonalInfoViewController::dropOnCancel(const std::shared_ptr<Sheet>& sheet,
                                                  std::shared_ptr<Sheet> EditPersonalInfoViewController::*held) {
    auto cancel = sheet->cancelButton();
    if (!cancel) return;
    std::weak_ptr<EditPersonalInfoViewController> weak = selfEditor();
    std::weak_ptr<Sheet> weakSheet = sheet;
    cancel->addTarget(
        weak,
        [weak, weakSheet, held](ui::Control&) {
            auto screen = weak.lock();
            // Comparing against the locked weak sheet means a sheet already released matches only
            // a member that is also empty.
            if (screen && (*screen).*held == weakSheet.lock()) ((*screen).*held).reset();
        },
        ui::TouchUpInside);
}

void EditPersonalInfoViewController::openSectionPicker(int64_t item) {
    // Any section sheet on show is cancelled before a new one replaces it.
    if (locateSectionPicker_) locateSectionPicker_->cancelPicker();
    locateSectionPicker_.reset();
    auto& common = CommonData::getCommonData();
    auto picker =
        KLRSectionPickerView::initWithStyle(0, item == kSex ? common.getUserInfoSexData() : common.getstudentTypeData(),
                                            std::static_pointer_cast<KLRSectionPickerDelegate>(selfEditor()));
    if (!picker) return;
    // 0 marks sex and 1 identity; pickerDidChangeSectionStatus reads this value back to choose the
    // record.
    picker->setNPickerItemIndex(item == kSex ? 0 : 1);
    dropOnCancel(picker, &EditPersonalInfoViewController::locateSectionPicker_);
    locateSectionPicker_ = picker;
    picker->showInView(view());
}

void EditPersonalInfoViewController::openSchoolPicker(int64_t) {
    const auto& provinces = CommonData::getCommonData().arrayProvince();
    // An empty list (a reply without provinces) is fetched again.
    if (provinces && provinces->is_array() && !provinces->empty()) return showSchoolPicker(*provinces);
    showLoading();
    bLL()->searchSeniors_senior_getProvinceListInfo();
}

void EditPersonalInfoViewController::showSchoolPicker(const platform::Value& provinces) {
    if (locatePicker_) locatePicker_->cancelPicker();
    locatePicker_.reset();
    // The second argument is 0 for the undergraduate school and 1 for the graduate school.
    auto picker = KLRPickerView::initWithStylePickerDate(std::static_pointer_cast<KLRPickerDelegate>(selfEditor()),
                                                         nCurItemIndex_ == kUndergraduate ? 0 : 1);
    if (!picker) return;
    dropOnCancel(picker, &EditPersonalInfoViewController::locatePicker_);
    locatePicker_ = picker;
    picker->showInView(view());
    // Only the first level is filled here; each later level is filled from a reply after the
    // member chooses in the level before it.
    picker->createDataList(0, provinces);
}

void EditPersonalInfoViewController::openSubjectPicker(bool withChosen) {
    // From a value label the sheet on show is replaced; from a row it is left where it is.
    if (withChosen && locateMultPicker_) locateMultPicker_->cancelPicker();
    locateMultPicker_.reset();
    auto picker = CommonPickerMultSelectView::initWithStylePickerData(
        std::static_pointer_cast<CommonPickerMultSelectDelegate>(selfEditor()), 0);
    if (!picker) return;
    // Only from a label are the current subject ids passed as marked entries. They are set before
    // createDataList, as the sheet requires.
    if (withChosen) picker->setStrBeGoodat(field(rowRecord(kSubjects), "beGoodAtId"));
    dropOnCancel(picker, &EditPersonalInfoViewController::locateMultPicker_);
    locateMultPicker_ = picker;
    picker->showInView(view());
    auto subjects = CommonData::getCommonData().getSeniorGoodatInfo();
    // The member's own speciality closes the list, always marked and never in the result.
    subjects.push_back({{"sName", "专业课"}, {"ID", Utility::convertToString(DataModel::getModel().specialityId())}});
    picker->createDataList(0, subjects);
}

// The sheet asks for its next level. The level index chooses which list to fetch, using the key
// chosen one level up. For example, level 0 sends the province key, and the university reply then
// fills level 1 through responseUpdateData.
void EditPersonalInfoViewController::CommonPickerSelectData(KLRPickerView& picker) {
    auto& choice = picker.locate();
    switch (picker.nCurItemIndex()) {
        case 0:
            showLoading();
            return bLL()->searchSeniors_senior_getUniversityListInfo(choice.sectionOneKey.value_or(""));
        case 1:
            showLoading();
            return bLL()->searchSeniors_senior_getCollegeListInfo(choice.sectionTwoKey.value_or(""));
        case 2:
            showLoading();
            return bLL()->searchSeniors_senior_getSpecialityListInfo(choice.sectionThreeKey.value_or(""));
        default:
            return;
    }
}

// The choice is copied first, because resetting locatePicker_ may release the picker.
void EditPersonalInfoViewController::KLRPickerDidChangeDataStatus(KLRPickerView& picker) {
    const HZLocation choice = picker.locate();
    const int64_t mode = picker.nCurMode();
    locatePicker_.reset();
    // In graduate mode the school comes from level two and the speciality from level four.
    // Otherwise the undergraduate school takes the level-two choice.
    if (mode == 1) {
        if (auto row = mutableRow(kGraduate)) {
            (*row)["speciality"] = choice.sectionFourName.value_or("");
            (*row)["specialityId"] = choice.sectionFourKey.value_or("");
            (*row)["seniorUniversity"] = choice.sectionTwoName.value_or("");
            (*row)["seniorUniversityId"] = choice.sectionTwoKey.value_or("");
        }
    } else if (auto row = mutableRow(kUndergraduate)) {
        (*row)["content"] = choice.sectionTwoName.value_or("");
        (*row)["contentId"] = choice.sectionTwoKey.value_or("");
    }
    reloadRows();
}

void EditPersonalInfoViewController::pickerDidChangeSectionStatus(KLRSectionPickerView& picker) {
    const HZLocation choice = picker.locate();
    const int64_t which = picker.nPickerItemIndex();
    locateSectionPicker_.reset();
    // Only 0 (sex) and 1 (identity) change a record. Any other value leaves the records as they
    // are, but the rows are still reloaded.
    if (auto row = mutableRow(which == 0 ? kSex : kIdentity); row && (which == 0 || which == 1)) {
        (*row)["content"] = choice.sectionOneName.value_or("");
        (*row)[which == 0 ? "contentId" : "studentTypeID"] = choice.sectionOneKey.value_or("");
    }
    reloadRows();
}

// The sheet's joined names become the subjects' text, and its joined ids become beGoodAtId.
void EditPersonalInfoViewController::CommonPickerMultSelectStatus(CommonPickerMultSelectView& picker) {
    const HZLocation choice = picker.locate();
    locateMultPicker_.reset();
    if (auto row = mutableRow(kSubjects)) {
        (*row)["content"] = choice.sectionOneName.value_or("");
        (*row)["beGoodAtId"] = choice.sectionOneKey.value_or("");
    }
    reloadRows();
}

// ---- Avatar

void EditPersonalInfoViewController::imageSingleClick(KVLazyImageView&) {
    // The camera button is added only when a camera is available, so a three-button sheet means
    // the camera was offered.
    std::vector<std::string> buttons = {"从相册里选择"};
    if (ui::ImagePicker::isSourceTypeAvailable(ui::ImagePickerSourceType::Camera)) buttons.push_back("拍照");
    auto sheet = std::make_shared<ui::ActionSheet>("", std::static_pointer_cast<ui::ActionSheetDelegate>(selfEditor()),
                                                   "取消", std::nullopt, buttons);
    sheet->showInView(view());
}

// Index 0 opens the photo library. Index 1 opens the camera only when the sheet has three buttons.
void EditPersonalInfoViewController::clickedButtonAtIndex(ui::ActionSheet& sheet, int64_t buttonIndex) {
    if (sheet.numberOfButtons() == 3 && buttonIndex == 1)
        showImagePicker(1);
    else if (buttonIndex == 0)
        showImagePicker(0);
}

// 1 selects the camera and any other value the photo library; editing of the picked image is
// allowed.
void EditPersonalInfoViewController::showImagePicker(int64_t sourceType) {
    auto picker = std::make_shared<ImagePickerController>();
    picker->setAllowsEditing(true);
    picker->setSelDelegate(std::static_pointer_cast<imageSelectDelegate>(selfEditor()));
    picker->setSourceType(sourceType == 1 ? ui::ImagePickerSourceType::Camera
                                          : ui::ImagePickerSourceType::PhotoLibrary);
    presentViewController(picker, true);
}

// Prefers the big image scaled to a kAvatarSide square, falls back to the small one, and does
// nothing when neither exists.
void EditPersonalInfoViewController::selectedImage(const std::shared_ptr<ui::Image>& small,
                                                   const std::shared_ptr<ui::Image>& big) {
    auto picture = big ? Utility::scaleToSize(big, {kAvatarSide, kAvatarSide}) : small;
    if (!picture) return;
    chosenAvatar_ = picture;
    if (kvlUserHead_) {
        // A download still running must not cover the chosen picture when it ends.
        kvlUserHead_->cancelDownload();
        kvlUserHead_->lazyImageView()->setImage(picture);
    }
}

// Uses the picture chosen in this edit, else the downloaded image on show if it is not the
// default. With neither, it returns empty text; otherwise the JPEG at full quality is encoded as
// base64.
std::string EditPersonalInfoViewController::avatarForSave() const {
    std::shared_ptr<ui::Image> picture = chosenAvatar_;
    if (!picture && kvlUserHead_) {
        auto shown = kvlUserHead_->lazyImageView()->image();
        if (shown && shown != kvlUserHead_->defaultImage()) picture = shown;
    }
    if (!picture) return "";
    return Utility::convertImageToBase64(picture->jpegData(1.0));
}

// ---- Save and close

void EditPersonalInfoViewController::clickRightBt(ui::Control*) {
    // An open picker sheet blocks saving; the member must confirm or cancel it first, and either
    // path clears the member.
    if (locateMultPicker_ || locatePicker_ || locateSectionPicker_) return showCustomLoading("请保存选择信息");
    // Nothing has loaded yet, so there is nothing to send.
    if (groupList_.empty()) return;
    // The records hold the typed texts from here on.
    keepTypedTexts();
    const auto* graduate = rowRecord(kGraduate);
    showLoading();
    // The arguments are, in order: avatar, name, sex id, phone, undergraduate school id, graduate
    // school id, speciality id, subject ids, student type and signature.
    bLL()->personalCenter_modifyPersonalInfo(
        avatarForSave(), field(rowRecord(kName), "content"), field(rowRecord(kSex), "contentId"),
        field(rowRecord(kPhone), "content"), field(rowRecord(kUndergraduate), "contentId"),
        field(graduate, "seniorUniversityId"), field(graduate, "specialityId"),
        field(rowRecord(kSubjects), "beGoodAtId"), field(rowRecord(kIdentity), "studentTypeID"),
        field(rowRecord(kSignature), "content"));
}

// kSavedCloseTag marks the close that follows a save, which makes the opener refresh before the
// screen is popped.
void EditPersonalInfoViewController::clickLeftBt(ui::Control* sender) {
    if (sender && sender->tag() == kSavedCloseTag)
        if (auto opener = delegate()) opener->refreshUserInfo();
    if (auto nav = navigationController()) nav->popViewController(true);
}

// Writes the records into the stored profile and persists it; it is called only after the server
// accepts the edit.
void EditPersonalInfoViewController::saveUserModifyInfo() {
    keepTypedTexts();
    auto& profile = DataModel::getModel();
    const auto* graduate = rowRecord(kGraduate);
    profile.setUserName(field(rowRecord(kName), "content"));
    profile.setUserSexId(field(rowRecord(kSex), "contentId"));
    // The school's name goes with its id, so that the stored profile never pairs a new id with
    // the old name.
    profile.setUniversity(field(rowRecord(kUndergraduate), "content"));
    profile.setUniversityId(field(rowRecord(kUndergraduate), "contentId"));
    profile.setSeniorUniversityId(field(graduate, "seniorUniversityId"));
    profile.setSeniorUniversity(field(graduate, "seniorUniversity"));
    profile.setSpecialityId(field(graduate, "specialityId"));
    profile.setSpeciality(field(graduate, "speciality"));
    // The stored subjects are the ids, not the names.
    profile.setBeGoodAt(field(rowRecord(kSubjects), "beGoodAtId"));
    profile.setStudentTypeID(field(rowRecord(kIdentity), "studentTypeID"));
    profile.setSignature(field(rowRecord(kSignature), "content"));
    DataModel::saveData();
}

// ---- Replies

void EditPersonalInfoViewController::responseUpdateData(std::shared_ptr<ResponseData> response,
                                                        std::shared_ptr<KVError> error) {
    // The loading indicator is hidden for every reply, including errors.
    hiddenLoading();
    if (error && error->foundError()) return showError(error->no(), error->message());
    if (!response) return;
    const auto& data = response->data();
    // A reply without an info object gives a null info, so every list below comes out empty.
    const platform::Value info = data.is_object() && data.contains("info") ? data["info"] : platform::Value();
    auto list = [&](const char* key) {
        return info.is_object() && info.contains(key) && info[key].is_array() ? info[key] : platform::Value::array();
    };
    switch (response->dataType()) {
        // This reply needs no handling here.
        case ApiAction::BeGoodAtList:
            return;
        case ApiAction::ProvinceList:
            // Caches the provinces so that later school picks skip the fetch, unless the list came
            // back empty.
            CommonData::getCommonData().setArrayProvince(list("arrProvince"));
            return showSchoolPicker(list("arrProvince"));
        case ApiAction::UniversityList:
            // Level replies are dropped when the school sheet has been closed in the meantime.
            if (locatePicker_) locatePicker_->createDataList(1, list("arrUniversity"));
            return;
        case ApiAction::CollegeList:
            if (locatePicker_) locatePicker_->createDataList(2, list("arrCollege"));
            return;
        case ApiAction::SpecialityList:
            if (locatePicker_) locatePicker_->createDataList(3, list("arrSpeciality"));
            return;
        case ApiAction::EditProfile: {
            // Shows the status message, drops the cached image for the old head picture path and
            // stores the new profile. The screen then closes after kCloseDelay.
            showCustomLoading(accountform::statusMessage(data));
            KVLazyImageView::deleteCatchImagePath(Utility::convertToString(DataModel::getModel().headPic()));
            saveUserModifyInfo();
            // The delayed close holds the screen until it has run.
            auto screen = selfEditor();
            platform::dispatch::Timer::once(kCloseDelay, platform::dispatch::Queue::main(), [screen] {
                // The throwaway tagged button tells clickLeftBt to refresh the opener before it
                // pops the screen.
                auto closing = ui::Button::withType(ui::ButtonType::Custom);
                closing->setTag(kSavedCloseTag);
                screen->clickLeftBt(closing.get());
            });
            return;
        }
        case ApiAction::Profile:
            // The rows are built from the reply and the table is reloaded directly, without
            // copying typed text from any earlier inputs.
            buildRows(info);
            if (auto table = tableViewPersonalInfo()) table->reloadData();
            return;
        default:
            return;
    }
}
