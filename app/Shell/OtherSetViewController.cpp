/*
 * Shows the settings page with the stored contact number, opens the phone or password change when
 * their rows are tapped, and logs out after a confirmation. The registered layout builds two
 * tappable rows and a log-out button and binds them as weak outlets. viewDidLoad styles them, tags
 * the rows, and routes each tap to btClickSet, which pushes the screen chosen by the tag. The
 * table form keeps its menu in groupList_ as sections of [title, tag, picture] rows. Its
 * data-source methods read them through rowsOf and rowAt, and didSelectRow opens the same screens
 * by the row's tag.
 */
#include "app/Shell/OtherSetViewController.h"

#include "app/Class/NavController/CustomerUITab.h"
#include "app/Common/DataModel.h"
#include "app/Common/Utility.h"
#include "app/Shell/ModifyPasswordViewController.h"
#include "app/Shell/ModifyPhoneViewController.h"
#include "app/Views/CustomerControl.h"
#include "app/Views/Style.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"

namespace {

// Tags of the accessory arrow and the separator line placed in each table cell.
constexpr int64_t kAccessoryTag = 1001, kLineTag = 1002;
// The alert lists "取消" as the cancel button and "确定" as its only other button, and the
// confirmation is matched by this index.
constexpr int64_t kConfirmIndex = 1;

// A white entry row with its title and the accessory arrow.
std::shared_ptr<ui::View> entryRow(double y, double width, const std::string& title) {
    // Every row is 50 high, with the title 15 from the left edge and the arrow 27 from the right
    // edge.
    auto row = std::make_shared<ui::View>(ui::Rect{0, y, width, 50});
    row->setBackgroundColor(ui::Color::whiteColor());
    auto label = std::make_shared<ui::Label>(ui::Rect{15, 15, 120, 20});
    label->setText(title);
    label->setFont(ui::Font::systemFont(15));
    label->setTextColor(style::kTitleText);
    row->addSubview(label);
    auto arrow = std::make_shared<ui::ImageView>(ui::Rect{width - 27, 18, 8, 14});
    arrow->setImage(Utility::getImageFromNamed("settings_accessory"));
    row->addSubview(arrow);
    row->setUserInteractionEnabled(true);
    return row;
}

// The layout file "OtherSetViewController": the contact-number entry with its label, the
// password entry and the log-out button (no table). The view extends under the bars, so the
// content starts below them.
std::shared_ptr<ui::View> buildOtherSetView(ui::Responder* owner) {
    auto screen = dynamic_cast<OtherSetViewController*>(owner);
    const double width = ui::Screen::bounds().width();
    auto view = std::make_shared<ui::View>(ui::Screen::bounds());
    view->setBackgroundColor(style::kPageBackground);
    // With top at 64, the phone row starts at 79 and ends at 129. The password row starts at 130,
    // and the log-out button at 214.
    const double top = 64;
    auto phoneRow = entryRow(top + 15, width, "联系号码");
    // The number is right-aligned and ends at width − 35, leaving 8 points before the arrow at
    // width − 27.
    auto phone = std::make_shared<ui::Label>(ui::Rect{width - 200, 15, 165, 20});
    phone->setFont(ui::Font::systemFont(15));
    phone->setTextColor(ui::Color::grayColor());
    phone->setTextAlignment(ui::TextAlignment::Right);
    phoneRow->addSubview(phone);
    auto passwordRow = entryRow(top + 66, width, "修改密码");
    auto logout = ui::Button::withType(ui::ButtonType::Custom);
    logout->setFrame({20, top + 150, width - 40, 44});
    logout->setTitle("退出登录");
    logout->setTitleColor(ui::Color::whiteColor());
    for (const std::shared_ptr<ui::View>& v :
         std::initializer_list<std::shared_ptr<ui::View>>{phoneRow, passwordRow, logout})
        view->addSubview(v);
    // Without an owning screen the controls are shown but nothing is bound, so taps do nothing.
    if (!screen) return view;

    auto self = std::static_pointer_cast<OtherSetViewController>(screen->shared_from_this());
    logout->addTarget(self, &OtherSetViewController::btClickLogout, ui::TouchUpInside);
    screen->setLabPhone(phone);
    screen->setViewModifyPhone(phoneRow);
    screen->setViewModifyPassword(passwordRow);
    screen->setBtLogout(logout);
    return view;
}

const bool layoutsOtherSetViewControllerRegistered = [] {
    ui::LayoutRegistry::add("OtherSetViewController", buildOtherSetView);
    return true;
}();

}  // namespace

// Only a back button is set; the navigation bar has no right button.
OtherSetViewController::OtherSetViewController(std::string nibName) : ui::ViewController(std::move(nibName)) {
    backButton_ = ui::Button::withType(ui::ButtonType::Custom);
    backButton_->setImage(Utility::getImageFromNamed("Nav_back"), ui::StateNormal);
    backButton_->setFrame({0, 0, 40, 28});
    CustomerControl::setNavBar("设置", navigationItem(), backButton_, nullptr);
}

void OtherSetViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    auto screen = std::static_pointer_cast<OtherSetViewController>(self());
    // The button holds only a weak pointer, so it does not keep the screen alive, and a tap after
    // the screen is gone does nothing.
    std::weak_ptr<OtherSetViewController> weak = screen;
    backButton_->addTarget(
        weak,
        [weak](ui::Control& sender) {
            if (auto s = weak.lock()) s->clickLeftBt(&sender);
        },
        ui::TouchUpInside);
    if (auto logout = btLogout()) {
        logout->layer().cornerRadius = 3;
        logout->layer().masksToBounds = true;
        logout->setBackgroundColor(style::kBrandOrange);
    }
    // btClickSet reads these tags to choose the screen to open.
    const std::pair<std::shared_ptr<ui::View>, int64_t> entries[] = {{viewModifyPhone(), kModifyPhoneTag},
                                                                     {viewModifyPassword(), kModifyPasswordTag}};
    for (const auto& [entry, tag] : entries) {
        // A row missing from the layout is skipped and gets no tap.
        if (!entry) continue;
        entry->setTag(tag);
        auto tap = std::make_shared<ui::TapGestureRecognizer>();
        tap->addTarget(screen, &OtherSetViewController::btClickSet);
        entry->addGestureRecognizer(tap);
    }
    // Filled once: a phone changed meanwhile shows when the screen is opened again.
    if (auto phone = labPhone()) phone->setText(Utility::convertToString(DataModel::getModel().userPhone()));
}

// doLogOut also ends here, so logging out returns to the previous screen.
void OtherSetViewController::clickLeftBt(ui::Control*) {
    if (auto nav = navigationController()) nav->popViewController(true);
}

void OtherSetViewController::btClickSet(ui::GestureRecognizer& gesture) {
    if (auto tapped = gesture.view()) openModifyScreen(tapped->tag());
}

void OtherSetViewController::openModifyScreen(int64_t tag) {
    std::shared_ptr<ui::ViewController> screen;
    // A tag other than the two known ones leaves screen null, and nothing is pushed.
    if (tag == kModifyPhoneTag)
        screen = std::make_shared<ModifyPhoneViewController>("ModifyPhoneViewController");
    else if (tag == kModifyPasswordTag)
        screen = std::make_shared<ModifyPasswordViewController>("ModifyPasswordViewController");
    auto nav = navigationController();
    if (!screen || !nav) return;
    // The tab bar stays hidden while the pushed screen is shown.
    screen->setHidesBottomBarWhenPushed(true);
    nav->pushViewController(screen, true);
}

void OtherSetViewController::btClickLogout(ui::Control&) {
    // The screen itself is the alert's delegate, so the answer arrives in clickedButtonAtIndex.
    auto alert = std::make_shared<ui::AlertView>("", "请确定是否退出？",
                                                 std::dynamic_pointer_cast<ui::AlertViewDelegate>(self()), "取消",
                                                 std::vector<std::string>{"确定"});
    alert->show();
}

void OtherSetViewController::clickedButtonAtIndex(ui::AlertView&, int64_t buttonIndex) {
    // Cancel or any other index closes the alert without logging out.
    if (buttonIndex == kConfirmIndex) doLogOut();
}

void OtherSetViewController::doLogOut() {
    // The model is reset before it is saved, so the file written holds the reset profile rather
    // than the logged-in one.
    DataModel::setDefaultData();
    DataModel::saveData();
    // The phone must stop receiving the old account's chats and pushes.
    CustomerUITab::NimbrelLogoff();
    // clickLeftBt does not read its sender, so null is passed.
    clickLeftBt(nullptr);
}

// ---- The table form

void OtherSetViewController::initMenu() {
    // Each row is [title, tag, picture name], and the one section is [rows, 0]. rowsOf reads a
    // section's rows from index 0, and didSelectRow reads a row's tag from index 1.
    platform::Value rows = platform::Value::array();
    rows.push_back(platform::Value::array({"联系号码", kModifyPhoneTag, "PersonalCenter_senior"}));
    rows.push_back(platform::Value::array({"密码设置", kModifyPasswordTag, "PersonalCenter_taskCenter"}));
    groupList_ = platform::Value::array();
    groupList_.push_back(platform::Value::array({rows, 0}));
    // The table's own separators are turned off; cellForRow adds its own lines.
    if (auto table = tabviewOtherSet()) table->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
}

void OtherSetViewController::initTableFooterView() {
    const double width = ui::Screen::bounds().width();
    // Kept as a strong member, and the button is created anew on each call.
    btnLogOut_ = ui::Button::withType(ui::ButtonType::Custom);
    btnLogOut_->setFrame({10, 20, width - 20, 35});
    btnLogOut_->setBackgroundColor(style::kAccountOrange);
    btnLogOut_->layer().cornerRadius = 3;
    btnLogOut_->layer().masksToBounds = true;
    btnLogOut_->setTitle("退出登录");
    btnLogOut_->titleLabel()->setFont(ui::Font::systemFont(19));
    btnLogOut_->setTitleColor(ui::Color::whiteColor(), ui::StateNormal);
    btnLogOut_->setTitleColor(ui::Color::whiteColor(), ui::StateHighlighted);
    btnLogOut_->addTarget(std::static_pointer_cast<OtherSetViewController>(self()),
                          &OtherSetViewController::loginOutAction, ui::TouchUpInside);
    // The footer is 75 high, so the 35-high button at y 20 leaves 20 below it.
    auto footer = std::make_shared<ui::View>(ui::Rect{0, 0, width, 75});
    footer->setBackgroundColor(ui::Color::clearColor());
    footer->addSubview(btnLogOut_);
    // Without a bound table the footer is built but never shown.
    if (auto table = tabviewOtherSet()) table->setTableFooterView(footer);
}

// Unlike the layout's button, this logs out at once, with no confirmation alert.
void OtherSetViewController::loginOutAction(ui::Control&) { doLogOut(); }

void OtherSetViewController::showLogin() {
    // Pops without animation, unlike clickLeftBt.
    if (auto nav = navigationController()) nav->popViewController(false);
}

namespace {

// The rows of a section of the table form; null when there is none.
const platform::Value* rowsOf(const platform::Value& groupList, int64_t section) {
    // A negative or too large section, or a section that is not an array with an array first,
    // yields null, which numberOfRows turns into 0. For example, after initMenu, section 0 gives
    // the two rows and section 1 gives null.
    if (!groupList.is_array() || section < 0 || size_t(section) >= groupList.size()) return nullptr;
    const auto& entry = groupList[size_t(section)];
    if (!entry.is_array() || entry.empty() || !entry[0].is_array()) return nullptr;
    return &entry[0];
}

const platform::Value* rowAt(const platform::Value& groupList, ui::IndexPath indexPath) {
    const auto* rows = rowsOf(groupList, indexPath.section);
    // The same bounds check, applied to the row inside the section.
    if (!rows || indexPath.row < 0 || size_t(indexPath.row) >= rows->size()) return nullptr;
    return &(*rows)[size_t(indexPath.row)];
}

}  // namespace

int64_t OtherSetViewController::numberOfRows(ui::TableView&, int64_t section) {
    const auto* rows = rowsOf(groupList_, section);
    return rows ? int64_t(rows->size()) : 0;
}

std::shared_ptr<ui::TableViewCell> OtherSetViewController::cellForRow(ui::TableView& tableView,
                                                                      ui::IndexPath indexPath) {
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default);
    cell->textLabel()->setFont(ui::Font::systemFont(15));
    cell->textLabel()->setTextColor(ui::Color::blackColor());
    cell->textLabel()->setBackgroundColor(ui::Color::clearColor());
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);

    auto accessory = std::make_shared<ui::ImageView>(ui::Rect{});
    accessory->setImage(Utility::getImageFromNamed("settings_accessory.png"));
    const ui::Size size = accessory->image() ? accessory->image()->size() : ui::Size{};
    // The arrow is centred in the 56-high row and placed 27 from the table's right edge. An 8 × 14
    // image would sit at y 21 and at x equal to the table width less 35. Without an image its size
    // is zero.
    accessory->setFrame(
        {tableView.bounds().width() - 27 - size.width, (kRowHeight - size.height) / 2, size.width, size.height});
    accessory->setTag(kAccessoryTag);
    cell->contentView()->addSubview(accessory);

    const double width = ui::Screen::bounds().width();
    // A one-point line at y 55, the last point of the 56-high row, inset 27 on both sides like the
    // cell content.
    auto line = std::make_shared<ui::View>(ui::Rect{27, 55, width - 54, 1});
    line->setBackgroundColor(style::kSeparator);
    line->setTag(kLineTag);
    const int64_t lastSection = numberOfSections(tableView) - 1;
    const bool lastRow = indexPath.row == numberOfRows(tableView, indexPath.section) - 1;
    // Hidden only on the last row of a section that is not the last section. With numberOfSections
    // returning 1, lastSection is 0 and every line stays visible.
    line->setHidden(lastRow && indexPath.section != lastSection);
    cell->contentView()->addSubview(line);

    auto background = std::make_shared<ui::View>();
    background->setBackgroundColor(ui::Color::clearColor());
    cell->setBackgroundView(background);
    // A new cell and new subviews are built on every call; no cell is reused.
    cell->contentView()->addSubview(getCellView(indexPath));
    return cell;
}

std::shared_ptr<ui::View> OtherSetViewController::getCellView(ui::IndexPath indexPath) {
    const double width = ui::Screen::bounds().width();
    auto content = std::make_shared<ui::View>(ui::Rect{27, 0, width - 54, kRowHeight});
    const auto* row = rowAt(groupList_, indexPath);
    // A missing row or a title that is not a string gives an empty label.
    const std::string title = row && row->size() > 0 && (*row)[0].is_string() ? (*row)[0].get<std::string>() : "";
    auto label = style::label({10, 20.5, 170, 15}, 15, style::kTitleText, title, ui::TextAlignment::Left);
    content->addSubview(label);
    // The row's picture is loaded but never placed.
    const std::string picture = row && row->size() > 2 && (*row)[2].is_string() ? (*row)[2].get<std::string>() : "";
    auto icon = std::make_shared<ui::ImageView>(ui::Rect{});
    icon->setImage(Utility::getImageFromNamed(picture));
    return content;
}

void OtherSetViewController::didSelectRow(ui::TableView& tableView, ui::IndexPath indexPath) {
    // Deselected first so the row does not stay highlighted, even when nothing opens.
    tableView.deselectRow(indexPath, true);
    auto tab = CustomerUITab::sharedTabControl();
    // Nothing opens without a tab controller, before login, or outside section 0.
    if (!tab || !tab->checkIsLogined() || indexPath.section != 0) return;
    const auto* row = rowAt(groupList_, indexPath);
    // The tag in the row's second slot picks the screen, as the row tags do in the layout form.
    if (row && row->size() > 1 && (*row)[1].is_number_integer()) openModifyScreen((*row)[1].get<int64_t>());
}
