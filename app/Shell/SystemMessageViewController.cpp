/*
 * Shows the system messages as a table with one section. viewDidLoad requests them, and
 * responseUpdateData stores the reply's list as groupList_'s single section, then reloads. The
 * data-source methods read that list through messagesIn and recordAt, which return null for any
 * malformed or out-of-range position. A row's height is measured with an off-screen label styled
 * like the cell's content label, and fillCell sizes the visible label to the same measure.
 * Selecting a question-type message while logged in opens its question.
 */
#include "app/Shell/SystemMessageViewController.h"

#include "app/QA/QuestionDetailViewController.h"

#include "app/Class/NavController/CustomerUITab.h"
#include "app/Common/CommonData.h"
#include "app/Common/Utility.h"
#include "app/Shell/AccountForm.h"
#include "app/Views/CustomerControl.h"
#include "app/Views/Style.h"
#include "platform/foundation/ValueHelpers.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"

namespace {

constexpr double kContentFontSize = 16;
constexpr int64_t kContentLineSpacing = 5;
// The content label is as wide as the screen less this.
constexpr double kContentMargin = 85;
constexpr double kContentX = 45, kContentY = 40;

// The layout file "SysMsgCellView": the kind's icon and title, the time, the message text.
std::shared_ptr<ui::View> buildSysMsgCellView(ui::Responder*) {
    const double width = ui::Screen::bounds().width();
    auto cell = std::make_shared<SysMsgCellView>(ui::Rect{0, 0, width, 80});
    cell->setBackgroundColor(ui::Color::whiteColor());
    auto icon = std::make_shared<ui::ImageView>(ui::Rect{12, 12, 24, 24});
    auto name = std::make_shared<ui::Label>(ui::Rect{kContentX, 14, 150, 20});
    name->setFont(ui::Font::boldSystemFont(15));
    name->setTextColor(style::kTitleText);
    auto time = std::make_shared<ui::Label>(ui::Rect{width - 175, 14, 160, 20});
    time->setFont(ui::Font::systemFont(12));
    time->setTextColor(ui::Color::grayColor());
    time->setTextAlignment(ui::TextAlignment::Right);
    auto content = std::make_shared<SHLUILabel>(ui::Rect{kContentX, kContentY, width - kContentMargin, 20});
    content->setNumberOfLines(0);
    content->setTextColor(ui::Color::rgb255(80, 80, 80));
    // With a flexible top margin, the separator stays on the bottom edge when fillCell changes the
    // row's height.
    auto line = std::make_shared<ui::View>(ui::Rect{12, 79, width - 24, 1});
    line->setBackgroundColor(style::kSeparator);
    line->setAutoresizingMask(ui::FlexibleTopMargin | ui::FlexibleWidth);
    for (const std::shared_ptr<ui::View>& v :
         std::initializer_list<std::shared_ptr<ui::View>>{icon, name, time, content, line})
        cell->addSubview(v);
    cell->setImageViewMsgType(icon);
    cell->setLabName(name);
    cell->setLabTime(time);
    cell->setShLabContent(content);
    return cell;
}

// The layout file "SystemMessageViewController": the table over the whole view.
std::shared_ptr<ui::View> buildSystemMessageView(ui::Responder* owner) {
    auto view = std::make_shared<ui::View>(ui::Screen::bounds());
    view->setBackgroundColor(style::kPageBackground);
    auto table = std::make_shared<ui::TableView>(view->bounds(), ui::TableViewStyle::Plain);
    table->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    view->addSubview(table);
    auto screen = dynamic_cast<SystemMessageViewController*>(owner);
    if (!screen) return view;
    auto self = std::static_pointer_cast<SystemMessageViewController>(screen->shared_from_this());
    table->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    table->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    screen->setTableViewSysMsg(table);
    return view;
}

// Runs once during static initialisation, so both layouts can be loaded by name.
const bool layoutsSystemMessageViewControllerRegistered = [] {
    ui::LayoutRegistry::add("SysMsgCellView", buildSysMsgCellView);
    ui::LayoutRegistry::add("SystemMessageViewController", buildSystemMessageView);
    return true;
}();

// Used both for measuring and for the shown label, so a row's computed height matches its drawn
// text.
void styleContent(SHLUILabel& label, const std::string& text) {
    label.setText(text);
    label.setFont(ui::Font::systemFont(kContentFontSize));
    label.setLinesSpacing(kContentLineSpacing);
}

double contentWidth() { return ui::Screen::bounds().width() - kContentMargin; }

// The height a message text takes in its row.
int64_t contentHeight(const std::string& text) {
    SHLUILabel measure;
    styleContent(measure, text);
    // The width is truncated to whole points; for a screen width of 375 it is 290.
    return measure.getAttributedStringHeightWidthValue(int64_t(contentWidth()));
}

}  // namespace

// The first time, the existing label is styled in place, and the same text again is a no-op. New
// text gets a fresh label with the old frame, line count and color. It is put in the old label's
// place, and the content reference then points to it.
void SysMsgCellView::setContentText(const std::string& text) {
    auto current = shLabContent();
    if (!current) return;
    if (!current->attributedString()) return styleContent(*current, text);
    if (current->text() == text) return;
    auto label = std::make_shared<SHLUILabel>(current->frame());
    label->setNumberOfLines(current->numberOfLines());
    label->setTextColor(current->textColor());
    styleContent(*label, text);
    if (auto parent = current->superview()) {
        parent->insertSubviewAbove(label, current);
        current->removeFromSuperview();
    }
    shLabContent_ = label;
}

SystemMessageViewController::SystemMessageViewController(std::string nibName)
    : UIBaseViewController(std::move(nibName)) {
    // Both buttons are bound in viewDidLoad, but only the back button is handed to the navigation
    // bar here.
    backButton_ = accountform::navButton("Nav_back");
    saveButton_ = accountform::navButton("Nav_Save");
    CustomerControl::setNavBar("系统消息", navigationItem(), backButton_, nullptr);
}

std::shared_ptr<SystemMessageViewController> SystemMessageViewController::selfList() {
    return std::static_pointer_cast<SystemMessageViewController>(self());
}

void SystemMessageViewController::viewDidLoad() {
    UIBaseViewController::viewDidLoad();
    auto screen = selfList();
    accountform::bindNavButton(*backButton_, screen, &SystemMessageViewController::clickLeftBt);
    accountform::bindNavButton(*saveButton_, screen, &SystemMessageViewController::clickRightBt);
    // An empty group list before the first reply makes every section report zero rows.
    groupList_ = platform::Value::array();
    // The built-in separators are off because each cell draws its own line.
    if (auto table = tableViewSysMsg()) table->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
    createRefreshViews();
    refreshData();
}

void SystemMessageViewController::viewDidAppear(bool animated) {
    UIBaseViewController::viewDidAppear(animated);
    // The footer is placed again after the view appears, from the table's current height and
    // content size.
    setFooterRefreshViewFrame();
}

void SystemMessageViewController::createRefreshViews() {
    auto table = tableViewSysMsg();
    if (!table) return;
    auto delegate = std::static_pointer_cast<ui::RefreshTableHeaderDelegate>(selfList());
    // The header is added on every call; the footer is created only once. Both report to this
    // screen.
    addRefreshHeader(*table, view()->frame().width(), delegate);
    // The lower view gets no scrolling, so it never asks for anything. It is made as large as it
    // will be: its texts are laid out inside it once, at its making.
    if (!refreshFooterView_) {
        refreshFooterView_ = std::make_shared<ui::RefreshTableHeaderView>(
            ui::Rect{0, 0, view()->frame().width(), table->frame().height()});
        refreshFooterView_->setDelegate(delegate);
        table->addSubview(refreshFooterView_);
        setFooterRefreshViewFrame();
    }
    // The footer's date text is refreshed on every call, not only when it is created.
    refreshFooterView_->refreshLastUpdatedDate();
}

void SystemMessageViewController::setFooterRefreshViewFrame() {
    auto table = tableViewSysMsg();
    if (!refreshFooterView_ || !table) return;
    const double height = table->frame().height();
    // The footer sits just below whichever is taller, the table or its content. With a table 600
    // tall, content 240 tall puts it at y 600, and content 900 tall puts it at 900. It is always
    // as tall as the table.
    refreshFooterView_->setFrame({0, std::max(height, table->contentSize().height), view()->frame().width(), height});
}

void SystemMessageViewController::clickLeftBt(ui::Control*) {
    if (auto nav = navigationController()) nav->popViewController(true);
}

void SystemMessageViewController::refreshData() {
    showLoading();
    bLL()->systemMessage_getChatSysMsg("0");
}

void SystemMessageViewController::responseUpdateData(std::shared_ptr<ResponseData> response,
                                                     std::shared_ptr<KVError> error) {
    hiddenLoading();
    auto table = tableViewSysMsg();
    if (error && error->foundError()) {
        showError(error->no(), error->message());
        // A pulled header folds back after a failure too; the rows stay as they were.
        closeRefreshHeader(table);
        return;
    }
    // Replies of other kinds are ignored.
    if (!response || response->dataType() != ApiAction::SystemMessages) return;
    const auto& data = response->data();
    platform::Value messages = platform::Value::array();
    // A reply without a list of messages shows an empty list.
    if (data.is_object() && data.contains("info") && data["info"].is_object() &&
        data["info"].contains("arrSystemMessage") && data["info"]["arrSystemMessage"].is_array())
        messages = data["info"]["arrSystemMessage"];
    groupList_ = platform::Value::array();
    // Exactly one section. messagesIn reads only element 0 of an entry, the message array.
    groupList_.push_back(platform::Value::array({messages, 0}));
    if (table) table->reloadData();
    // The lower view stays below the new content.
    setFooterRefreshViewFrame();
    // The header is closed after the rows and footer are updated.
    refreshLoaded(table);
}

// ---- Table

const platform::Value* SystemMessageViewController::messagesIn(int64_t section) const {
    // Any section outside the array, or one whose first element is not an array, yields null.
    if (!groupList_.is_array() || section < 0 || size_t(section) >= groupList_.size()) return nullptr;
    const auto& entry = groupList_[size_t(section)];
    if (!entry.is_array() || entry.empty() || !entry[0].is_array()) return nullptr;
    return &entry[0];
}

const platform::Value* SystemMessageViewController::recordAt(ui::IndexPath indexPath) const {
    const auto* messages = messagesIn(indexPath.section);
    if (!messages || indexPath.row < 0 || size_t(indexPath.row) >= messages->size()) return nullptr;
    return &(*messages)[size_t(indexPath.row)];
}

// A missing record gives height 0. Otherwise the measured text height plus kRowPadding.
double SystemMessageViewController::rowHeight(ui::IndexPath indexPath) const {
    const auto* record = recordAt(indexPath);
    if (!record) return 0;
    return double(contentHeight(platform::stringOr(*record, "sContent")) + kRowPadding);
}

int64_t SystemMessageViewController::numberOfRows(ui::TableView&, int64_t section) {
    const auto* messages = messagesIn(section);
    return messages ? int64_t(messages->size()) : 0;
}

std::optional<double> SystemMessageViewController::heightForRow(ui::TableView&, ui::IndexPath indexPath) {
    return rowHeight(indexPath);
}

// The cell view is tagged with row + kCellViewTagBase so cellForRow can find it again. If the
// layout fails to load, the row gets an empty container.
std::shared_ptr<ui::View> SystemMessageViewController::getCellView(ui::IndexPath indexPath) {
    const ui::Rect frame{0, 0, ui::Screen::bounds().width(), rowHeight(indexPath)};
    auto container = std::make_shared<ui::View>(frame);
    if (auto cellView = ui::LayoutRegistry::load("SysMsgCellView", this)) {
        cellView->setTag(indexPath.row + kCellViewTagBase);
        cellView->setFrame(frame);
        container->addSubview(cellView);
    }
    return container;
}

std::shared_ptr<ui::TableViewCell> SystemMessageViewController::cellForRow(ui::TableView& tableView,
                                                                           ui::IndexPath indexPath) {
    // Every row position has a cell of its own.
    const std::string identifier =
        std::string("Cell").append(std::to_string(indexPath.section)).append(std::to_string(indexPath.row));
    // The view is built only when the cell is first created. A reused cell keeps it and is
    // refilled below.
    auto cell = tableView.dequeueReusableCell(identifier);
    if (!cell) {
        cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, identifier);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        cell->setAccessoryType(ui::TableViewCellAccessory::None);
        cell->contentView()->addSubview(getCellView(indexPath));
    }
    const auto* record = recordAt(indexPath);
    // The lookup uses the same tag that getCellView set; a missing view or record leaves the cell
    // unfilled.
    auto cellView = std::dynamic_pointer_cast<SysMsgCellView>(cell->viewWithTag(indexPath.row + kCellViewTagBase));
    if (record && cellView) fillCell(*cellView, *record);
    return cell;
}

// The message kind selects both entries from CommonData: index 1 for the name (empty if absent)
// and index 0 for the icon (no image if absent).
void SystemMessageViewController::fillCell(SysMsgCellView& cellView, const platform::Value& record) {
    const std::string kind = platform::stringOr(record, "sMessageType");
    const auto& codes = CommonData::getCommonData();
    if (auto name = cellView.labName()) name->setText(codes.getSysMessageIcon(kind, 1).value_or(""));
    if (auto time = cellView.labTime()) time->setText(platform::stringOr(record, "dNewDate"));
    if (auto icon = cellView.imageViewMsgType()) {
        const auto picture = codes.getSysMessageIcon(kind, 0);
        icon->setImage(picture ? Utility::getImageFromNamed(*picture) : nullptr);
    }
    cellView.setContentText(platform::stringOr(record, "sContent"));
    auto content = cellView.shLabContent();
    if (!content) return;
    // Measured again on the label actually shown, because setContentText may have replaced it.
    const int64_t height = content->getAttributedStringHeightWidthValue(int64_t(contentWidth()));
    cellView.layoutconstContentHeight().constant = double(height);
    // No layout engine reads the constraint: the label and the row's views take the height here.
    auto frame = content->frame();
    content->setFrame({frame.x(), frame.y(), frame.width(), double(height)});
    ui::Rect rowFrame = cellView.frame();
    rowFrame.size.height = double(height + kRowPadding);
    cellView.setFrame(rowFrame);
    // The row's container takes the same height, so the whole row matches the height rowHeight
    // reported.
    if (auto container = cellView.superview()) container->setFrame(rowFrame);
}

void SystemMessageViewController::didSelectRow(ui::TableView& tableView, ui::IndexPath indexPath) {
    tableView.deselectRow(indexPath, true);
    auto tab = CustomerUITab::sharedTabControl();
    // The row is deselected first, so a tap ends visibly even when nothing opens. Logged-out users
    // and non-question messages go no further.
    if (!tab || !tab->checkIsLogined()) return;
    const auto* record = recordAt(indexPath);
    if (!record) return;
    if (!CommonData::getCommonData().sysMessageTypeIsQuestion(platform::stringOr(*record, "sMessageType"))) return;
    showQuestionDetail(*record, platform::stringOr(*record, "ObjectID"));
}

void SystemMessageViewController::showQuestionDetail(const platform::Value& record, const std::string& objectId) {
    // Without a navigation controller the detail screen is not shown.
    if (auto nav = navigationController())
        nav->pushViewController(QuestionDetailViewController::forSystemMessage(objectId, record), true);
}
