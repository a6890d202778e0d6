/*
 * Shows the question list: a layout builder makes the table and ask button, and viewDidLoad adds
 * the tab strip, footer, filter panel and refresh observer before asking the first page. Each page
 * goes out through askPage, which counts outstanding requests, and returns through
 * responseUpdateData; applyPage keeps the cursor and stores rows in groupList_ as [rows, 0],
 * replacing them on a first load and appending otherwise. The title opens the subject panel; its
 * choice sets typeSelectId_ and reloads, while the "其他专业" row instead opens the major picker,
 * whose final key then becomes the filter.
 */
#include "app/QA/QAShared.h"
#include "app/QA/RequestAnswerViewController.h"

#include <cmath>

#include "app/Class/NavController/CustomerUITab.h"
#include "app/Common/CommonData.h"
#include "app/Common/DataModel.h"
#include "app/Common/Utility.h"
#include "app/QA/AddQuestionViewController.h"
#include "app/QA/HistoryRecordQorAViewController.h"
#include "app/QA/QorACellView.h"
#include "app/QA/QuestionDetailViewController.h"
#include "app/Views/CustomerControl.h"
#include "app/Views/Style.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/ValueHelpers.h"
#include "platform/ui/NavigationController.h"

namespace {

constexpr double kTabStripHeight = 48;
constexpr double kTitleHeight = 30;
constexpr double kArrowWidth = 10, kArrowHeight = 8, kArrowGap = 3;
// Between the list's end and the ask button above which it comes to rest.
constexpr double kAskButtonGap = 8;

// The layout file "RequestAnswerViewController": the list below the tab strip and the round ask
// button at the bottom right.
std::shared_ptr<ui::View> buildRequestAnswerView(ui::Responder* owner) {
    const auto screen = ui::Screen::bounds();
    const double height = screen.height() - 64;
    auto view = std::make_shared<ui::View>(ui::Rect{0, 0, screen.width(), height});
    view->setBackgroundColor(style::kPageBackground);
    // The table starts below the 48-point tab strip added in viewDidLoad and fills the rest of the
    // view.
    auto table = std::make_shared<ui::TableView>(ui::Rect{0, kTabStripHeight, screen.width(), height - kTabStripHeight},
                                                 ui::TableViewStyle::Plain);
    table->setBackgroundColor(style::kPageBackground);
    table->setAutoresizingMask(ui::FlexibleHeight);
    auto ask = ui::Button::withType(ui::ButtonType::Custom);
    // A 54-point square that viewDidLoad rounds into a circle with its corner radius.
    ask->setFrame({screen.width() - 70, height - 80, 54, 54});
    ask->setTitle("提问");
    ask->setTitleColor(ui::Color::whiteColor());
    ask->setBackgroundColor(style::kBrandOrange);
    view->addSubview(table);
    view->addSubview(ask);
    // Only a RequestAnswerViewController owner gets the table and button bound; any other owner
    // gets the bare view.
    if (auto list = dynamic_cast<RequestAnswerViewController*>(owner)) {
        list->setTableViewAnswer(table);
        list->setBtQuestion(ask);
        auto self = std::static_pointer_cast<RequestAnswerViewController>(list->shared_from_this());
        ask->addTarget(self, &RequestAnswerViewController::btClickQuestion, ui::TouchUpInside);
    }
    return view;
}

const bool layoutsRequestAnswerViewControllerRegistered = [] {
    ui::LayoutRegistry::add("RequestAnswerViewController", buildRequestAnswerView);
    return true;
}();

// The title label's width for its text: 20 points per two display units.
double titleWidth(const std::string& text) { return 20 * std::ceil(Utility::convertToInt(text) / 2.0); }

}  // namespace

RequestAnswerViewController::RequestAnswerViewController(std::string nibName)
    : UIBaseViewController(std::move(nibName)) {
    (void)layoutsRequestAnswerViewControllerRegistered;
    // The title view is built here so it exists before viewDidLoad attaches its tap.
    backButton_ = barButton("Nav_back");
    historyButton_ = barButton("Nav_QorA");
    historyButton_->setTitleColor(ui::Color::whiteColor());
    CustomerControl::setNavBar("", navigationItem(), backButton_, historyButton_);
    buildTitleView();
}

RequestAnswerViewController::~RequestAnswerViewController() {
    // Matches the observer registered with `this` as its token in viewDidLoad.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

std::shared_ptr<RequestAnswerViewController> RequestAnswerViewController::selfList() {
    return std::static_pointer_cast<RequestAnswerViewController>(self());
}

void RequestAnswerViewController::buildTitleView() {
    viewTitle_ = std::make_shared<ui::View>(ui::Rect{0, 0, 80, kTitleHeight});
    labTitle_ = std::make_shared<ui::Label>();
    labTitle_->setFont(ui::Font::boldSystemFont(20));
    labTitle_->setTextColor(ui::Color::whiteColor());
    labTitle_->setTextAlignment(ui::TextAlignment::Right);
    labTitle_->setText("全部");
    // If convertToInt gives 4 for the text, the label is 20 × ceil(4 / 2) = 40 wide; the arrow
    // then sits at x 43 and the title view is 53 wide.
    labTitle_->setFrame({0, 0, titleWidth("全部"), kTitleHeight});
    imageViewTitle_ = std::make_shared<ui::ImageView>(
        ui::Rect{labTitle_->frame().maxX() + kArrowGap, (kTitleHeight - kArrowHeight) / 2, kArrowWidth, kArrowHeight});
    imageViewTitle_->setImage(Utility::getImageFromNamed("QuestionOrAnswer_Arrow"));
    viewTitle_->addSubview(labTitle_);
    viewTitle_->addSubview(imageViewTitle_);
    viewTitle_->setFrame({0, 0, labTitle_->frame().width() + kArrowGap + kArrowWidth, kTitleHeight});
    navigationItem().setTitleView(viewTitle_);
}

void RequestAnswerViewController::viewDidLoad() {
    UIBaseViewController::viewDidLoad();
    auto me = selfList();
    backButton_->addTarget(me, &RequestAnswerViewController::clickLeftBt, ui::TouchUpInside);
    historyButton_->addTarget(me, &RequestAnswerViewController::clickRightBt, ui::TouchUpInside);
    auto titleTap = std::make_shared<ui::TapGestureRecognizer>();
    titleTap->addTarget(me, &RequestAnswerViewController::btClickTitle);
    viewTitle_->addGestureRecognizer(titleTap);

    bFirstLoad_ = true;
    groupList_ = platform::Value::array();
    if (auto table = tableViewAnswer()) adoptTable(*table, me, view()->frame().width());

    auto strip = std::make_shared<ui::View>(ui::Rect{0, 0, ui::Screen::bounds().width(), kTabStripHeight});
    view()->addSubview(strip);
    tabBarView_ = BRVTabBarView::loadFromLayout();
    if (tabBarView_) {
        tabBarView_->setFrame(strip->bounds());
        // Tab 0 maps to type "1" and tab 1 to "2" through currentType.
        tabBarView_->registerBtClickEvent(std::static_pointer_cast<BRVTabBarViewDelegate>(me), {"待解答", "悬赏区"});
        strip->addSubview(tabBarView_);
    }
    // Matches the first tab, so the first request below asks type "1".
    nCurTagIndex_ = 0;

    if (auto ask = btQuestion()) {
        ask->layer().cornerRadius = ask->frame().height() / 2;
        ask->layer().masksToBounds = true;
        // The last row and the footer scroll clear of the button that floats over the list.
        if (auto table = tableViewAnswer()) {
            ui::EdgeInsets inset = table->contentInset();
            // The table ends at the view's bottom and the button's top is 80 above it, so the
            // inset is 80 + 8 = 88 points.
            inset.bottom = table->frame().maxY() - ask->frame().minY() + kAskButtonGap;
            table->setContentInset(inset);
        }
    }

    // Added last, so the parked panel lies above the table, strip and button.
    initQorATypeSelectView();

    // The first page is asked whether or not anyone is logged in.
    showLoading();
    // typeSelectId_ is still empty here, so this asks every subject; refreshData and tab switches
    // instead skip the request when logged out.
    askPage("", "1");

    std::weak_ptr<RequestAnswerViewController> weak = me;
    platform::NotificationCenter::defaultCenter().addObserver(
        kRefreshNotification, nullptr,
        [weak](const platform::Notification&) {
            // The weak capture keeps the observer from holding the controller alive.
            if (auto list = weak.lock()) list->refreshData();
        },
        this);
    // The id given to the "其他专业" row, and the value changeTypeSelectContent compares against to
    // open the picker.
    otherSpecialityId_ = std::string(1, '0');  // (a plain literal assignment trips a false -Wstringop-overflow)
    buildFooter();
}

void RequestAnswerViewController::buildFooter() {
    auto table = tableViewAnswer();
    if (!table) return;
    const double w = ui::Screen::bounds().width();
    auto footer = std::make_shared<ui::View>(ui::Rect{0, 0, w, 40});
    footer->setBackgroundColor(ui::Color::clearColor());
    auto label = std::make_shared<ui::Label>(ui::Rect{(w - 130) / 2, 12.5, 130, 15});
    label->setFont(ui::Font::systemFont(15));
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setTextColor(ui::Color::rgba(0.6, 0.6, 0.6));
    label->setText("加载更多...");
    footer->addSubview(label);
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->addTarget(selfList(), &RequestAnswerViewController::btClickGestureReg);
    // The footer's tap asks the next page; the footer is hidden when a failed request leaves the
    // list empty and shown again by each page.
    footer->addGestureRecognizer(tap);
    table->setTableFooterView(footer);
}

// ---- Paging

std::string RequestAnswerViewController::currentType() const {
    switch (nCurTagIndex_) {
        case 0:
            return "1";
        case 1:
            return "2";
        default:
            return "";
    }
}

bool RequestAnswerViewController::isLoggedIn() {
    auto& model = DataModel::getModel();
    // Both the user id and the session key must be present.
    return !Utility::stringIsNull(model.UserId()) && !Utility::stringIsNull(model.sessionKey());
}

void RequestAnswerViewController::askPage(const std::string& paginationId, const std::string& type) {
    // Each request adds one here; each QuestionList reply or error takes one away, and the header
    // folds only at zero or below.
    ++pageRequestsOutstanding_;
    bLL()->questionorAnswer_getAskList(typeSelectId_, paginationId, type);
}

void RequestAnswerViewController::foldRefreshHeaderWhenIdle() {
    // After the current turn: a pull that asks nothing is still opening the header.
    std::weak_ptr<RequestAnswerViewController> weak = selfList();
    // Deferred to the next turn of the main queue, after the pull that started the header has run.
    platform::dispatch::Queue::main()->async([weak] {
        auto list = weak.lock();
        if (list && list->pageRequestsOutstanding_ <= 0) list->closeRefreshHeader(list->tableViewAnswer());
    });
}

void RequestAnswerViewController::refreshData() {
    // Old rows disappear at once, even when nothing is then asked.
    groupList_ = platform::Value::array();
    if (auto table = tableViewAnswer()) table->reloadData();
    bFirstLoad_ = true;
    const std::string type = currentType();
    // The type is empty only for a tab index other than 0 or 1.
    if (type.empty() || !isLoggedIn()) {
        // Nothing asked: a pulled header must not wait for a reply that never comes.
        foldRefreshHeaderWhenIdle();
        return;
    }
    showLoading();
    askPage("", type);
}

void RequestAnswerViewController::BRVTabBarCurIndex(int64_t index) {
    nCurTagIndex_ = index;
    // The rows stay until the new tab's first page replaces them; when logged out, they remain.
    bFirstLoad_ = true;
    const std::string type = currentType();
    if (type.empty() || !isLoggedIn()) return;
    showLoading();
    askPage("", type);
}

void RequestAnswerViewController::btClickGestureReg(ui::GestureRecognizer&) {
    // Set when the last page was full, so more may follow.
    if (!bNoMoreData_) {
        showCustomLoading("没有更多数据");
        return;
    }
    showLoading();
    // Continues from the cursor of the last page; any index other than 1 asks type "1".
    askPage(paginationID_, nCurTagIndex_ == 1 ? "2" : "1");
}

void RequestAnswerViewController::responseUpdateData(std::shared_ptr<ResponseData> response,
                                                     std::shared_ptr<KVError> error) {
    // Every reply hides the spinner first, error or not.
    hiddenLoading();
    if (error && error->foundError()) {
        const std::string reason = sessionCheckedErrorMessage(error->no(), error->message());
        showCustomLoading(reason);
        // Only a page error releases an outstanding count; errors of the picker's requests leave
        // it.
        if (error->dataType() == ApiAction::QuestionList) {
            --pageRequestsOutstanding_;
            // An empty list keeps saying why until a page arrives; "load more" has nothing to add to.
            if (auto table = tableViewAnswer(); table && questionRows().empty()) {
                showEmptyReason(*table, reason);
                if (auto footer = table->tableFooterView()) footer->setHidden(true);
            }
        }
        // The list, cursor and flags stay; only a pulled header folds once nothing is outstanding.
        foldRefreshHeaderWhenIdle();
        return;
    }
    if (!response) return;
    const ApiAction type = response->dataType();
    const platform::Value empty = platform::Value::object();
    const auto& data = response->data();
    // A reply without an "info" object reads as an empty object, giving an empty cursor and no
    // rows.
    const platform::Value& info = data.is_object() && data.contains("info") ? data["info"] : empty;
    if (type == ApiAction::QuestionList) {
        --pageRequestsOutstanding_;
        applyPage(info);
    } else {
        // Every other reply feeds the major picker's levels.
        cascade_.applyReply(type, info);
    }
}

void RequestAnswerViewController::applyPage(const platform::Value& info) {
    // Replaced even by an empty page, so "load more" continues from the newest cursor.
    paginationID_ = platform::stringOr(info, "PaginationID");
    refreshLoaded(tableViewAnswer());
    if (auto table = tableViewAnswer(); table && table->tableFooterView()) table->tableFooterView()->setHidden(false);
    platform::Value rows = platform::Value::array();
    if (info.is_object() && info.contains("arrAsk") && info["arrAsk"].is_array()) rows = info["arrAsk"];
    // A page of 20 rows lets the footer ask again; a page of 7 makes the footer show "没有更多数据".
    bNoMoreData_ = rows.size() == kPageSize;
    if (bFirstLoad_ || groupList_.empty()) {
        bFirstLoad_ = false;
        // The page holder is [rows, 0]; questionRows reads index 0.
        groupList_ = platform::Value::array({std::move(rows), 0});
    } else {
        auto& held = groupList_[0];
        for (auto& row : rows) held.push_back(std::move(row));
    }
    if (auto table = tableViewAnswer()) table->reloadData();
}

const platform::Value& RequestAnswerViewController::questionRows() const {
    static const platform::Value none = platform::Value::array();
    // The static empty array keeps the returned reference valid while the list is empty.
    return groupList_.empty() ? none : groupList_[0];
}

const platform::Value* RequestAnswerViewController::rowAt(int64_t row) const {
    const auto& rows = questionRows();
    // Negative or past-the-end rows give null, so heightForRow returns 0 and cellForRow leaves the
    // cell empty.
    if (row < 0 || size_t(row) >= rows.size()) return nullptr;
    return &rows[size_t(row)];
}

// ---- Table

int64_t RequestAnswerViewController::numberOfRows(ui::TableView&, int64_t) { return int64_t(questionRows().size()); }

std::shared_ptr<ui::TableViewCell> RequestAnswerViewController::cellForRow(ui::TableView&, ui::IndexPath indexPath) {
    // A new cell each time, with a freshly built row view inside.
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    if (auto rowView = getCellView(indexPath.row)) cell->contentView()->addSubview(rowView);
    return cell;
}

std::optional<double> RequestAnswerViewController::heightForRow(ui::TableView&, ui::IndexPath indexPath) {
    const auto* question = rowAt(indexPath.row);
    return question ? QorACellView::rowHeight(*question) : 0;
}

std::shared_ptr<QorACellView> RequestAnswerViewController::getCellView(int64_t row) {
    const auto* found = rowAt(row);
    if (!found) return nullptr;
    // The question is copied before the row view is filled.
    const platform::Value question = *found;
    auto cellView = QorACellView::loadFromNib();
    if (!cellView) return nullptr;
    cellView->fillQuestion(question, row, std::static_pointer_cast<KVLazyImageViewSingleClickDelegate>(selfList()),
                           QorACellView::PictureWidth::Thumbnail);
    return cellView;
}

void RequestAnswerViewController::downLoadFinished() {
    // Arrivals within one turn set this once, so only one relayout runs for them.
    if (relayoutPending_) return;
    relayoutPending_ = true;
    std::weak_ptr<RequestAnswerViewController> weak = selfList();
    platform::dispatch::Queue::main()->async([weak] {
        if (auto list = weak.lock()) {
            list->relayoutPending_ = false;
            list->relayoutChangedRows();
        }
    });
}

void RequestAnswerViewController::relayoutChangedRows() {
    auto table = tableViewAnswer();
    if (!table) return;
    const auto& rows = questionRows();
    for (size_t row = 0; row < rows.size(); ++row) {
        // The first row whose laid-out height differs from its current height reloads the whole
        // table and ends the scan.
        if (table->rectForRow(ui::IndexPath::forRow(int64_t(row), 0)).height() != QorACellView::rowHeight(rows[row])) {
            table->reloadData();
            return;
        }
    }
}

// ---- Taps

void RequestAnswerViewController::didSelectRow(ui::TableView& table, ui::IndexPath indexPath) {
    table.deselectRow(indexPath, true);
    auto tab = CustomerUITab::sharedTabControl();
    // Without the shared tab control or a logged-in user, the tap opens nothing.
    if (!tab || !tab->checkIsLogined()) return;
    if (const auto* question = rowAt(indexPath.row)) openQuestionDetail(*question);
}

void RequestAnswerViewController::openQuestionDetail(const platform::Value& question) {
    auto detail = std::make_shared<QuestionDetailViewController>();
    detail->setDicQuestion(question);
    detail->setHidesBottomBarWhenPushed(true);
    if (auto nav = navigationController()) nav->pushViewController(detail, true);
}

void RequestAnswerViewController::btClickQuestion(ui::Control&) {
    auto ask = std::make_shared<AddQuestionViewController>();
    ask->setHidesBottomBarWhenPushed(true);
    if (auto nav = navigationController()) nav->pushViewController(ask, true);
}

void RequestAnswerViewController::clickRightBt(ui::Control&) {
    auto history = std::make_shared<HistoryRecordQorAViewController>();
    history->setHidesBottomBarWhenPushed(true);
    if (auto nav = navigationController()) nav->pushViewController(history, true);
}

void RequestAnswerViewController::clickLeftBt(ui::Control&) {
    if (auto nav = navigationController()) nav->popViewController(true);
}

void RequestAnswerViewController::imageSingleClick(KVLazyImageView& view) {
    // The image view's tag is read as the row index.
    const auto* found = rowAt(view.tag());
    if (!found) return;
    // Copied before the picture is opened, so the row's data stays as it was.
    const platform::Value question = *found;
    QorACellView::openTappedImage(view, question, self());
}

// ---- Subject filter

void RequestAnswerViewController::initQorATypeSelectView() {
    // Created hidden and parked one screen height above the view; togglePanel slides it in and
    // out.
    questionTypeView_ = QuestionOrAnswerTypeSelectView::loadFromNib();
    if (!questionTypeView_) return;
    questionTypeView_->setDelegate(std::static_pointer_cast<QuestionOrAnswerTypeSelectDelegate>(selfList()));
    questionTypeView_->initView();
    const auto screen = ui::Screen::bounds();
    questionTypeView_->setHidden(true);
    questionTypeView_->setFrame({0, -screen.height(), screen.width(), screen.height()});
    view()->addSubview(questionTypeView_);
}

void RequestAnswerViewController::togglePanel() {
    if (!questionTypeView_) return;
    if (questionTypeView_->isHidden()) {
        // The panel's rows are the stored subjects plus "专业课", with the user's speciality id or a
        // null value, and "其他专业" with otherSpecialityId_; the panel puts "全部" before them.
        platform::Value entries = CommonData::getCommonData().getSeniorGoodatInfo();
        const auto& speciality = DataModel::getModel().specialityId();
        entries.push_back({{"sName", "专业课"}, {"ID", speciality ? *speciality : platform::Value()}});
        entries.push_back({{"sName", "其他专业"}, {"ID", otherSpecialityId_}});
        questionTypeView_->createDataList(0, entries);
    }
    auto panel = questionTypeView_;
    ui::View::animate(kPanelAnimationSeconds, [panel] {
        const auto screen = ui::Screen::bounds();
        // Hidden flips first; the frame then follows the new state: y 0 when shown, one screen
        // height above when hidden.
        panel->setHidden(!panel->isHidden());
        const double y = panel->isHidden() ? -screen.height() : 0;
        panel->setFrame({0, y, screen.width(), screen.height()});
    });
}

void RequestAnswerViewController::btClickTitle(ui::GestureRecognizer&) { togglePanel(); }

void RequestAnswerViewController::changeTypeSelectView() {
    // The panel toggles first, so changeTypeSelectContent sees whether this tap closed it.
    togglePanel();
    changeTypeSelectContent();
}

void RequestAnswerViewController::changeTypeSelectContent() {
    if (!questionTypeView_) return;
    const std::string& subject = questionTypeView_->selectSubject();
    // An empty subject, before any row was chosen, shows "全部".
    labTitle_->setText(subject.empty() ? "全部" : subject);
    const bool closed = questionTypeView_->isHidden();
    imageViewTitle_->setImage(
        Utility::getImageFromNamed(closed ? "QuestionOrAnswer_Arrow_up" : "QuestionOrAnswer_Arrow"));
    // The "全部" row gives an empty id, which askPage sends as the filter.
    typeSelectId_ = questionTypeView_->typeSelectId();

    const auto label = labTitle_->frame();
    // The label keeps its x and height and takes the width of the new text; the arrow and the
    // title view follow it.
    labTitle_->setFrame({label.x(), label.y(), titleWidth(labTitle_->text()), label.height()});
    const auto arrow = imageViewTitle_->frame();
    const double arrowX = label.x() + labTitle_->frame().width() + kArrowGap;
    imageViewTitle_->setFrame({arrowX, arrow.y(), arrow.width(), arrow.height()});
    const auto title = viewTitle_->frame();
    viewTitle_->setFrame({title.x(), title.y(), std::round(arrowX + arrow.width() - label.x()), title.height()});
    if (auto bar = viewTitle_->superview()) bar->setNeedsLayout();  // centred again

    // The "其他专业" row opens the picker instead of reloading; its final key is applied in
    // KLRPickerDidChangeDataStatus. Any other choice reloads once the panel is closed, including a
    // background tap with the choice unchanged.
    if (typeSelectId_ == otherSpecialityId_) {
        cascade_.open(std::static_pointer_cast<KLRPickerDelegate>(selfList()));
    } else if (closed) {
        refreshData();
    }
}

// Each choice in the picker asks the next level through the cascade.
void RequestAnswerViewController::CommonPickerSelectData(KLRPickerView& picker) { cascade_.askNextLevel(picker); }

void RequestAnswerViewController::KLRPickerDidChangeDataStatus(KLRPickerView& picker) {
    const std::string key = picker.locate().sectionFourKey.value_or("");
    // Without a fourth-level key, the user is asked to pick a major and the filter stays as it
    // was.
    if (key.empty()) {
        showCustomLoading("请选择专业");
        return;
    }
    // The chosen major's key becomes the filter for the reload.
    typeSelectId_ = key;
    refreshData();
}
