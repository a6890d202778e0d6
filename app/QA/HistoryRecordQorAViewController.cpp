/*
 * Shows the member's history under two tabs, the questions they asked and the answers they gave,
 * as a single page per tab. Changing tab or refreshing empties the list and asks for that tab's
 * page. A reply is kept only if its action matches the tab now shown, and it replaces the whole
 * list. Rows are drawn with QorACellView, and taps open the question detail or the tapped picture.
 * When nothing is asked for, the pull header is folded on the next main-queue turn.
 */
#include "app/QA/HistoryRecordQorAViewController.h"

#include "app/Class/NavController/CustomerUITab.h"
#include "app/Common/DataModel.h"
#include "app/Common/Utility.h"
#include "app/QA/QorACellView.h"
#include "app/QA/QuestionDetailViewController.h"
#include "app/Views/CustomerControl.h"
#include "app/Views/Style.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/ValueHelpers.h"
#include "platform/ui/NavigationController.h"

namespace {

// The layout file "HistoryRecordQorAViewController": the list below the tab strip.
std::shared_ptr<ui::View> buildHistoryView(ui::Responder* owner) {
    const auto screen = ui::Screen::bounds();
    const double height = screen.height() - 64;
    const double strip = HistoryRecordQorAViewController::kTabStripHeight;
    auto view = std::make_shared<ui::View>(ui::Rect{0, 0, screen.width(), height});
    view->setBackgroundColor(style::kPageBackground);
    // The table fills the page below the tab strip and grows with the page's height.
    auto table =
        std::make_shared<ui::TableView>(ui::Rect{0, strip, screen.width(), height - strip}, ui::TableViewStyle::Plain);
    table->setBackgroundColor(style::kPageBackground);
    table->setAutoresizingMask(ui::FlexibleHeight);
    view->addSubview(table);
    if (auto history = dynamic_cast<HistoryRecordQorAViewController*>(owner)) history->setTableViewQorAHistory(table);
    return view;
}

const bool layoutsHistoryRecordQorAViewControllerRegistered = [] {
    ui::LayoutRegistry::add("HistoryRecordQorAViewController", buildHistoryView);
    return true;
}();

bool isLoggedIn() {
    auto& model = DataModel::getModel();
    // Both the user id and the session key must be present.
    return !Utility::stringIsNull(model.UserId()) && !Utility::stringIsNull(model.sessionKey());
}

}  // namespace

HistoryRecordQorAViewController::HistoryRecordQorAViewController(std::string nibName)
    : UIBaseViewController(std::move(nibName)) {
    (void)layoutsHistoryRecordQorAViewControllerRegistered;
    backButton_ = ui::Button::withType(ui::ButtonType::Custom);
    backButton_->setImage(Utility::getImageFromNamed("Nav_back"), ui::StateNormal);
    backButton_->setFrame({0, 0, 40, 28});
    CustomerControl::setNavBar("历史记录", navigationItem(), backButton_, nullptr);
}

std::shared_ptr<HistoryRecordQorAViewController> HistoryRecordQorAViewController::selfHistory() {
    return std::static_pointer_cast<HistoryRecordQorAViewController>(self());
}

void HistoryRecordQorAViewController::viewDidLoad() {
    UIBaseViewController::viewDidLoad();
    auto me = selfHistory();
    backButton_->addTarget(me, &HistoryRecordQorAViewController::clickLeftBt, ui::TouchUpInside);

    // Set before the table is adopted, so the first data request sees zero rows instead of an
    // empty value.
    groupList_ = platform::Value::array();
    if (auto table = tableViewQorAHistory()) adoptTable(*table, me, view()->frame().width());

    auto strip = std::make_shared<ui::View>(ui::Rect{0, 0, ui::Screen::bounds().width(), kTabStripHeight});
    view()->addSubview(strip);
    tabBarView_ = BRVTabBarView::loadFromLayout();
    if (tabBarView_) {
        tabBarView_->registerBtClickEvent(std::static_pointer_cast<BRVTabBarViewDelegate>(me),
                                          {"我的提问", "我的回答"});
        tabBarView_->setFrame(strip->bounds());
        strip->addSubview(tabBarView_);
    }

    // Opens on the first tab before anything is loaded.
    nCurTagIndex_ = 0;
    refreshData();
}

void HistoryRecordQorAViewController::clickLeftBt(ui::Control&) {
    if (auto nav = navigationController()) nav->popViewController(true);
}

// ---- Loading

std::optional<ApiAction> HistoryRecordQorAViewController::typeOfTab(int64_t tab) {
    if (tab == 0) return ApiAction::MyQuestions;
    if (tab == 1) return ApiAction::MyAnswers;
    // Any other index has no list, so refreshData asks for nothing.
    return std::nullopt;
}

void HistoryRecordQorAViewController::BRVTabBarCurIndex(int64_t index) {
    nCurTagIndex_ = index;
    refreshData();
}

void HistoryRecordQorAViewController::refreshData() {
    // Emptied and reloaded before the request, so the previous tab's rows are gone while the
    // request is pending.
    groupList_ = platform::Value::array();
    if (auto table = tableViewQorAHistory()) table->reloadData();
    const auto type = typeOfTab(nCurTagIndex_);
    if (!type || !isLoggedIn()) {
        // Nothing asked: a pulled header must not wait for a reply that never comes.
        foldRefreshHeader();
        return;
    }
    const std::string memberId = Utility::convertToString(DataModel::getModel().UserId());
    showLoading();
    // One page only: the reply's cursor is never read.
    if (*type == ApiAction::MyQuestions)
        bLL()->questionorAnswer_getMyaskList(memberId, "0");
    else
        bLL()->questionorAnswer_getMyanswerList(memberId, "0");
}

void HistoryRecordQorAViewController::foldRefreshHeader() {
    // After the current turn: a pull that triggers the refresh is still opening the header.
    std::weak_ptr<HistoryRecordQorAViewController> weak = selfHistory();
    platform::dispatch::Queue::main()->async([weak] {
        if (auto history = weak.lock()) history->closeRefreshHeader(history->tableViewQorAHistory());
    });
}

void HistoryRecordQorAViewController::responseUpdateData(std::shared_ptr<ResponseData> response,
                                                         std::shared_ptr<KVError> error) {
    hiddenLoading();
    if (error && error->foundError()) {
        showError(error->no(), error->message());
        foldRefreshHeader();
        return;
    }
    if (!response) return;
    const ApiAction type = response->dataType();
    // Replies for other actions, such as another screen's requests, are ignored.
    if (type != ApiAction::MyQuestions && type != ApiAction::MyAnswers) return;
    // A reply for the tab that is no longer shown would put the other tab's rows under this one.
    if (typeOfTab(nCurTagIndex_) != type) return;

    const platform::Value empty = platform::Value::object();
    const auto& data = response->data();
    const platform::Value& info = data.is_object() && data.contains("info") ? data["info"] : empty;
    const char* key = type == ApiAction::MyQuestions ? "arrAsk" : "arrAnswer";
    platform::Value rows = platform::Value::array();
    // A missing info or list key, or a non-array list, gives an empty list and no error.
    if (info.is_object() && info.contains(key) && info[key].is_array()) rows = info[key];
    // A reply replaces what is shown: two replies of one tab (a pull during a load) show one list.
    groupList_ = platform::Value::array({std::move(rows), 0});
    if (auto table = tableViewQorAHistory()) table->reloadData();
    refreshLoaded(tableViewQorAHistory());
}

// ---- Rows

const platform::Value& HistoryRecordQorAViewController::rows() const {
    static const platform::Value none = platform::Value::array();
    // Before the first load the list is empty and this static empty array stands in.
    return groupList_.empty() ? none : groupList_[0];
}

const platform::Value* HistoryRecordQorAViewController::rowAt(int64_t row) const {
    const auto& held = rows();
    // Negative or out-of-range rows give null, and every caller checks for it.
    if (row < 0 || size_t(row) >= held.size()) return nullptr;
    return &held[size_t(row)];
}

int64_t HistoryRecordQorAViewController::numberOfRows(ui::TableView&, int64_t) { return int64_t(rows().size()); }

std::optional<double> HistoryRecordQorAViewController::heightForRow(ui::TableView&, ui::IndexPath indexPath) {
    const auto* question = rowAt(indexPath.row);
    // A row that no longer exists gets height 0.
    return question ? QorACellView::rowHeight(*question) : 0;
}

std::shared_ptr<ui::TableViewCell> HistoryRecordQorAViewController::cellForRow(ui::TableView&,
                                                                               ui::IndexPath indexPath) {
    // A fresh cell is made for each row, so no earlier row's view is left behind.
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    const auto* found = rowAt(indexPath.row);
    if (!found) return cell;
    // The row is copied so the view gets data that a later reply replacing the list cannot change.
    const platform::Value question = *found;
    auto rowView = QorACellView::loadFromNib();
    if (!rowView) return cell;
    rowView->fillQuestion(question, indexPath.row,
                          std::static_pointer_cast<KVLazyImageViewSingleClickDelegate>(selfHistory()),
                          QorACellView::PictureWidth::Row);
    rowView->showSolvedState(question);
    // The row view is wrapped in a container of its own frame before it goes into the cell.
    auto container = std::make_shared<ui::View>(rowView->frame());
    container->addSubview(rowView);
    cell->contentView()->addSubview(container);
    return cell;
}

void HistoryRecordQorAViewController::didSelectRow(ui::TableView& table, ui::IndexPath indexPath) {
    table.deselectRow(indexPath, true);
    auto tab = CustomerUITab::sharedTabControl();
    // Nothing opens without the shared tab control or when its login check fails.
    if (!tab || !tab->checkIsLogined()) return;
    const auto* question = rowAt(indexPath.row);
    auto nav = navigationController();
    if (!question || !nav) return;
    auto detail = std::make_shared<QuestionDetailViewController>();
    detail->setDicQuestion(*question);
    detail->setHidesBottomBarWhenPushed(true);
    nav->pushViewController(detail, true);
}

void HistoryRecordQorAViewController::imageSingleClick(KVLazyImageView& view) {
    // The tapped view's tag is used as its row index; a tag outside the list is ignored.
    const auto* found = rowAt(view.tag());
    if (!found) return;
    const platform::Value question = *found;
    QorACellView::openTappedImage(view, question, self());
}
