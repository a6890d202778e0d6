/*
 * Runs the senior list screen. viewDidLoad wires the navigation buttons, hands the table that
 * build made to adoptTable, and requests data through bLL(). The reply comes back in
 * responseUpdateData, which replaces seniors_ and reloads the table. The filter panel and the wish
 * overlay are each created on first need, slid in and out by seniors::slideOverScreen, and read
 * for the current province, university, college and speciality. Rows are built once per position
 * by makeRowView and refilled from seniors_ by fillRowView each time cellForRow runs, and the row
 * index is kept in view tags so taps can find their record again.
 */
#include "app/Seniors/SeniorsInfoListViewController.h"

#include <cmath>

#include "app/Seniors/SeniorsShared.h"
#include "app/Common/Utility.h"
#include "app/Seniors/SeniorPersonPageInfoViewController.h"
#include "app/Views/CustomerControl.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ValueHelpers.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace {

// Runs once during static initialization and registers build under this class name in the layout
// registry. The constructor reads the flag only so that the flag is referenced.
const bool layoutsSeniorsInfoListViewControllerRegistered = [] {
    ui::LayoutRegistry::add("SeniorsInfoListViewController", SeniorsInfoListViewController::build);
    return true;
}();

// Joins university and speciality with a space, using a fallback text for each one the record
// lacks. Row sizing and the label both use this text, so the measured height matches what is
// shown.
std::string schoolText(const platform::Value& senior) {
    return platform::stringOr(senior, "sUniversity", "暂无院校") + " " +
           platform::stringOr(senior, "sSpeciality", "暂无专业");
}

// Measures the text at the label width, which is the screen width less 93, in the 14-point system
// font. A height above 18 points means the text wraps. On a 375-point screen the width is 282.
bool schoolTakesTwoLines(const std::string& text) {
    const int32_t width = int32_t(ui::Screen::bounds().width() - 93);
    return Utility::getTextSize(text, width, ui::Font::systemFont(14)).height > 18;
}

}  // namespace

SeniorsInfoListViewController::SeniorsInfoListViewController(std::string nibName)
    : UIBaseViewController(std::move(nibName)) {
    (void)layoutsSeniorsInfoListViewControllerRegistered;
    // Both buttons are 40 by 28 points. They get their targets in viewDidLoad, where selfList()
    // supplies the shared pointer.
    leftBtn_ = ui::Button::withType(ui::ButtonType::Custom);
    leftBtn_->setImage(Utility::getImageFromNamed("Nav_back"), ui::StateNormal);
    leftBtn_->setFrame({0, 0, 40, 28});
    rightBtn_ = ui::Button::withType(ui::ButtonType::Custom);
    rightBtn_->setFrame({0, 0, 40, 28});
    rightBtn_->setTitle("筛选");
    rightBtn_->setTitleColor(ui::Color::whiteColor());
    rightBtn_->titleLabel()->setFont(ui::Font::systemFont(17));
}

SeniorsInfoListViewController::~SeniorsInfoListViewController() {
    // Drops the block observer that viewDidLoad registered with this object as its owner.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    // The overlay lives in the window: it must not outlive the list there, covering every screen.
    if (submitDemandView_) {
        // Clears the delegate before detaching, so anything still holding the overlay no longer
        // calls into this controller.
        submitDemandView_->setDelegate({});
        submitDemandView_->removeFromSuperview();
    }
}

std::shared_ptr<SeniorsInfoListViewController> SeniorsInfoListViewController::selfList() {
    // static_pointer_cast assumes self() really is this class, which holds because only this
    // class's own methods call it.
    return std::static_pointer_cast<SeniorsInfoListViewController>(self());
}

// Layout builder called through the registry: a white full-screen view holding a plain table that
// resizes with it. The view tree owns the table; the owner keeps only a weak pointer, and only
// when the owner is this controller.
std::shared_ptr<ui::View> SeniorsInfoListViewController::build(ui::Responder* owner) {
    auto view = std::make_shared<ui::View>(ui::Screen::bounds());
    view->setBackgroundColor(ui::Color::whiteColor());
    auto table = std::make_shared<ui::TableView>(view->bounds(), ui::TableViewStyle::Plain);
    table->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    view->addSubview(table);
    if (auto list = dynamic_cast<SeniorsInfoListViewController*>(owner)) list->tabViewSeniors_ = table;
    return view;
}

void SeniorsInfoListViewController::viewDidLoad() {
    UIBaseViewController::viewDidLoad();
    // me is the strong self used as the button target and as the data source passed to adoptTable.
    auto me = selfList();
    leftBtn_->addTarget(me, &SeniorsInfoListViewController::clickLeftBt, ui::TouchUpInside);
    rightBtn_->addTarget(me, &SeniorsInfoListViewController::clickRightBt, ui::TouchUpInside);
    CustomerControl::setNavBar("找学长", navigationItem(), leftBtn_, rightBtn_);
    bIsSeniorViewShow_ = true;
    // Empties the list so the table shows zero rows until the first reply arrives.
    seniors_ = platform::Value::array();
    if (auto table = tabViewSeniors()) adoptTable(*table, me, view()->bounds().width());
    refreshData();
    // The notification block captures only a weak pointer, so the center does not keep the
    // controller alive. A thanks tip appears only while the controller still exists.
    std::weak_ptr<SeniorsInfoListViewController> weak = me;
    platform::NotificationCenter::defaultCenter().addObserver(
        SeniorSubmitDeamandView::kShowTipNotification, nullptr,
        [weak](const platform::Notification&) {
            if (auto list = weak.lock()) list->showCustomLoading(kThanks);
        },
        this);
}

void SeniorsInfoListViewController::clickLeftBt(ui::Control&) {
    if (auto nav = navigationController()) nav->popViewController(true);
}

// ---- Searching

void SeniorsInfoListViewController::refreshData() {
    showLoading();
    // With no panel, or with province, university and speciality all empty, this loads the
    // featured list. Choosing any one of them switches to the filtered search. A college alone
    // does not count.
    if (!seniorView_ ||
        (seniorView_->sProvince().empty() && seniorView_->sUniversity().empty() && seniorView_->sSpecialit().empty())) {
        bLL()->mainIndex_senior_getSeniorsData("");
        return;
    }
    searchFiltered();
}

void SeniorsInfoListViewController::searchFiltered() {
    // Always asks for page "0" and passes all four choices, including the college.
    bLL()->searchSeniors_senior_getSeniorListInfo("0", seniorView_->sProvince(), seniorView_->sUniversity(),
                                                  seniorView_->sCollege(), seniorView_->sSpecialit());
}

void SeniorsInfoListViewController::clickRightBt(ui::Control&) {
    const auto screen = ui::Screen::bounds();
    if (!seniorView_) {
        // Created on the first tap only, hidden, and parked one screen height above the view. If
        // loading fails the tap does nothing.
        seniorView_ = SeniorsFilterView::loadFromNib();
        if (!seniorView_) return;
        seniorView_->setFrame({0, -screen.height(), screen.width(), screen.height()});
        seniorView_->setDelegate(std::static_pointer_cast<SeniorsFileterDelegate>(selfList()));
        seniorView_->setHidden(true);
        view()->addSubview(seniorView_);
        seniorView_->initView();
    }
    // Opens on the first level still empty: list 0 for province, 1 for university, 2 for
    // speciality. When all three are chosen, the panel keeps whatever list it last showed.
    if (seniorView_->sProvince().empty())
        seniorView_->switchSearchList(0);
    else if (seniorView_->sUniversity().empty())
        seniorView_->switchSearchList(1);
    else if (seniorView_->sSpecialit().empty())
        seniorView_->switchSearchList(2);
    togglePanel();
    refreshRightTitle();
}

// Slides the panel in when it is hidden and out when it is shown. It needs seniorView_ to be set,
// which both callers ensure.
void SeniorsInfoListViewController::togglePanel() { seniors::slideOverScreen(seniorView_, seniorView_->isHidden()); }

void SeniorsInfoListViewController::refreshRightTitle() {
    // The title follows the panel's hidden flag, so it shows the second label while the panel is
    // open.
    rightBtn_->setTitle(seniorView_ && !seniorView_->isHidden() ? "完成" : "筛选");
}

// Slides the panel fully into view without touching its hidden flag. The animation block holds its
// own copy of the pointer.
void SeniorsInfoListViewController::showViewFrame() {
    if (!seniorView_) return;
    const auto screen = ui::Screen::bounds();
    auto panel = seniorView_;
    ui::View::animate(0.3, [panel, screen] { panel->setFrame({0, 0, screen.width(), screen.height()}); });
}

// Called by the panel when its choices are done. It marks the content as edited, toggles the
// panel, updates the title and runs the filtered search with the panel's current choices.
void SeniorsInfoListViewController::changeViewFrame() {
    if (!seniorView_) return;
    bContentIsEdit_ = true;
    togglePanel();
    refreshRightTitle();
    showLoading();
    searchFiltered();
}

void SeniorsInfoListViewController::responseUpdateData(std::shared_ptr<ResponseData> response,
                                                       std::shared_ptr<KVError> error) {
    // Hides the loading indicator first, so it clears on errors and on ignored replies too.
    hiddenLoading();
    if (error && error->foundError()) {
        showError(error->no(), error->message());
        return;
    }
    if (!response) return;
    const auto type = response->dataType();
    // Only the two list replies change the table; any other reply type is ignored.
    if (type != ApiAction::SeniorList && type != ApiAction::HomeSeniors) return;
    // seniors::member yields a null value for a missing key, so a reply without info or arrSenior
    // leaves an empty list instead of throwing.
    const auto& list = seniors::member(seniors::member(response->data(), "info"), "arrSenior");
    seniors_ = list.is_array() ? list : platform::Value::array();
    auto table = tabViewSeniors();
    if (table) table->reloadData();
    // Only a list that came and is empty means nobody was found.
    if (type == ApiAction::SeniorList && list.is_array() && list.empty()) openDemandView();
    refreshLoaded(table);
}

// ---- Wish

void SeniorsInfoListViewController::openDemandView() {
    const auto screen = ui::Screen::bounds();
    // The overlay is made once, starts hidden one screen height up, and is then reused.
    if (!submitDemandView_) {
        submitDemandView_ = SeniorSubmitDeamandView::loadFromNib();
        if (!submitDemandView_) return;
        submitDemandView_->setDelegate(std::static_pointer_cast<SeniorsSubmitDemandDelegate>(selfList()));
        submitDemandView_->initView();
        submitDemandView_->setFrame({0, -screen.height(), screen.width(), screen.height()});
        submitDemandView_->setHidden(true);
        // Over the navigation bar too.
        if (auto window = view()->window()) window->addSubview(submitDemandView_);
    }
    // Copies the filter's current choices each time, so the overlay describes the search that just
    // came back empty.
    if (seniorView_) {
        submitDemandView_->setSProvince(seniorView_->sProvince());
        submitDemandView_->setSUniversity(seniorView_->sUniversity());
        submitDemandView_->setSCollege(seniorView_->sCollege());
        submitDemandView_->setSSpecialit(seniorView_->sSpecialit());
    }
    // Slides in only when hidden, because changeDemandView toggles. A second empty result
    // therefore leaves an open overlay open.
    if (submitDemandView_->isHidden()) changeDemandView();
}

void SeniorsInfoListViewController::changeDemandView() {
    if (!submitDemandView_) return;
    // Toggles the overlay. When showing, it brings the overlay to the front of the window so views
    // added to the window later do not cover it.
    const bool show = submitDemandView_->isHidden();
    seniors::slideOverScreen(submitDemandView_, show);
    if (auto window = submitDemandView_->superview(); window && show) window->bringSubviewToFront(submitDemandView_);
}

// ---- Rows

const platform::Value* SeniorsInfoListViewController::rowAt(int64_t row) const {
    // A negative row or a row past the end gives null. Tags taken from views are checked here
    // before any record is read.
    if (row < 0 || size_t(row) >= seniors_.size()) return nullptr;
    return &seniors_[size_t(row)];
}

double SeniorsInfoListViewController::rowHeight(const platform::Value& senior) {
    return schoolTakesTwoLines(schoolText(senior)) ? kTallRowHeight : kRowHeight;
}

int64_t SeniorsInfoListViewController::numberOfRows(ui::TableView&, int64_t) { return int64_t(seniors_.size()); }

std::optional<double> SeniorsInfoListViewController::heightForRow(ui::TableView&, ui::IndexPath indexPath) {
    const auto* senior = rowAt(indexPath.row);
    // A row outside the list gets height 0.
    return senior ? rowHeight(*senior) : 0.0;
}

std::shared_ptr<ui::TableViewCell> SeniorsInfoListViewController::cellForRow(ui::TableView& table,
                                                                             ui::IndexPath indexPath) {
    // A cell per position, filled again from the row's record every time it shows.
    const std::string identifier = "Cell" + std::to_string(indexPath.section) + std::to_string(indexPath.row);
    // The identifier is unique per position, so a reused cell always holds the row view made for
    // this same row, tagged row plus 1091.
    auto cell = table.dequeueReusableCell(identifier);
    if (!cell) {
        cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, identifier);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        cell->setBackgroundColor(ui::Color::clearColor());
        // If the row view cannot be made, the cell stays empty, and the lookup below finds nothing
        // to fill.
        if (auto rowView = makeRowView(indexPath.row)) cell->contentView()->addSubview(rowView);
    }
    // For row 3 the lookup tag is 1094. The same cell is refilled from the current record on every
    // display, after reloads too.
    if (auto view = std::dynamic_pointer_cast<SeniorsInfoCellView>(
            cell->contentView()->viewWithTag(indexPath.row + kCellViewTag)))
        fillRowView(*view, indexPath.row);
    return cell;
}

std::shared_ptr<ui::View> SeniorsInfoListViewController::makeRowView(int64_t row) {
    const auto* senior = rowAt(row);
    auto view = SeniorsInfoCellView::loadFromNib();
    if (!senior || !view) return nullptr;
    // The container starts at the record's height at creation time; fillRowView resizes it later
    // when the record changes.
    auto container = std::make_shared<ui::View>(ui::Rect{0, 0, ui::Screen::bounds().width(), rowHeight(*senior)});
    view->setFrame(container->frame());
    view->setTag(row + kCellViewTag);
    container->addSubview(view);
    if (auto head = view->kvImageHead()) {
        head->setDefaultImage(Utility::getImageFromNamed("common_defaultHeadPic"));
        head->layer().cornerRadius = head->frame().height() / 2;
        head->layer().masksToBounds = true;
        // An avatar tap goes to imageSingleClick, which accepts only type 0 and finds the record
        // through the row stored in the tag.
        head->setSelDelegate(std::static_pointer_cast<KVLazyImageViewSingleClickDelegate>(selfList()));
        head->setNKvIamgeType(0);
        head->setTag(row);
    }
    return container;
}

void SeniorsInfoListViewController::fillRowView(SeniorsInfoCellView& view, int64_t row) {
    const auto* found = rowAt(row);
    if (!found) return;
    const platform::Value& senior = *found;
    const double height = rowHeight(senior);
    // Resizes both the container and the cell view, because a reload can put a record with a
    // different height at this position.
    for (auto v : {view.superview(), view.self()}) {
        if (!v) continue;
        auto f = v->frame();
        v->setFrame({f.x(), f.y(), f.width(), height});
    }
    auto head = view.kvImageHead();
    if (head) {
        const std::string avatar = platform::stringOr(senior, "sAvatar");
        // An empty avatar passes no URL, so the default head picture stays.
        head->setImageURL(avatar.empty() ? std::nullopt : std::optional<std::string>(avatar));
    }
    // The flag shows exactly when the row's record is a senior, also on a cell made for another.
    const bool isSenior = platform::stringOr(senior, "StudentTypeID") == "senior";
    // The flag is found by the tag row plus 1092 and is created only the first time a senior
    // record needs it.
    auto flag = std::dynamic_pointer_cast<ui::ImageView>(view.viewWithTag(row + kFlagTag));
    if (!flag && isSenior && head) {
        const auto a = head->frame();
        // A 22-point square at the avatar's bottom-right corner, with its left edge 55/3 (about
        // 18.3) points inside the avatar's right edge.
        flag = std::make_shared<ui::ImageView>(ui::Rect{a.maxX() - 55.0 / 3, a.maxY() - 22, 22, 22});
        flag->setImage(Utility::getImageFromNamed("MainIndex_Senior_Flage"));
        flag->setTag(row + kFlagTag);
        view.addSubview(flag);
    }
    if (flag) flag->setHidden(!isSenior);

    const std::string name = platform::stringOr(senior, "sName", "暂无用户名");
    if (auto label = view.labUserName()) label->setText(name);
    // Gives 17 points per two display units, rounded up. With the unit count from
    // Utility::convertToInt, 5 units give ceil(2.5) = 3, so 51 points.
    view.layoutContraintLabName().constant = std::ceil(Utility::convertToInt(name) / 2.0) * 17;
    const std::string school = schoolText(senior);
    const bool twoLines = schoolTakesTwoLines(school);
    if (auto label = view.labProfessional()) {
        label->setText(school);
        label->setNumberOfLines(twoLines ? 2 : 1);
    }
    // Matches the label's line count: 36 points for two lines, 18 for one.
    view.layoutContraintLabProf().constant = twoLines ? 36 : 18;
    if (auto label = view.labContent()) label->setText(platform::stringOr(senior, "sSignature", "暂无内容"));
    std::string level = platform::stringOr(senior, "lLevel", "0");
    // A present but empty level also becomes "0", so the image name ends in "level_0".
    if (level.empty()) level = "0";
    // Certification chooses between the active and the expired VIP image for the same level.
    const bool certified = platform::textBoolValue(platform::stringOr(senior, "bSeniorAuthentication"));
    if (auto vip = view.imgViewVip())
        vip->setImage(Utility::getImageFromNamed(
            (certified ? "MainIndex_VipFlag_level_" : "MainIndex_VipFlagExpire_level_") + level));
    const std::string sex = platform::stringOr(senior, "SexID", "male");
    if (auto icon = view.imageViewSex())
        icon->setImage(
            Utility::getImageFromNamed(sex.empty() || sex == "male" ? "UserInfo_Sex_male" : "UserInfo_Sex_female"));
    view.setNeedsLayout();
}

void SeniorsInfoListViewController::didSelectRow(ui::TableView& table, ui::IndexPath indexPath) {
    table.deselectRow(indexPath, true);
    // A row tap keeps the bottom bar; an avatar tap hides it.
    if (const auto* senior = rowAt(indexPath.row)) openPage(*senior, false);
}

void SeniorsInfoListViewController::imageSingleClick(KVLazyImageView& view) {
    if (view.nKvIamgeType() != 0) return;
    if (const auto* senior = rowAt(view.tag())) openPage(*senior, true);
}

void SeniorsInfoListViewController::openPage(const platform::Value& senior, bool hideBottomBar) {
    auto page = std::make_shared<SeniorPersonPageInfoViewController>("SeniorPersonPageInfoViewController");
    // The page gets the record's ID, its name, its login name as the phone, and the whole record
    // as head info.
    page->setMemberId(platform::stringOr(senior, "ID"));
    page->setMemberName(platform::stringOr(senior, "sName"));
    page->setDicHeadInfo(senior);
    page->setMemberPhone(platform::stringOr(senior, "sLoginName"));
    if (hideBottomBar) page->setHidesBottomBarWhenPushed(true);
    if (auto nav = navigationController()) nav->pushViewController(page, true);
}
