/*
 * Shows one trend with its replies and lets the user reply, delete their own replies, praise,
 * share, and open pictures or the author's page. The layout builder makes a table over a 50-point
 * input bar and hands both to the controller. viewDidLoad wires them, builds the table header from
 * the trend (a TrendsCellView plus a browse-and-praise line) and asks for the replies. Server
 * answers come back through responseUpdateData, which replaces groupList_ (the rows the data
 * source reads) or, after a reply or a deletion, asks for the list again. Keyboard events and the
 * hide-keyboard tap move the bar by changing layoutConstSendViewBottom_ and re-running
 * viewDidLayoutSubviews.
 */
#include "app/Seniors/SeniorsShared.h"
#include "app/Seniors/TrendsDetailsViewController.h"

#include <cmath>

#include "app/Class/NavController/CustomerUITab.h"
#include "app/Common/DataModel.h"
#include "app/Common/Utility.h"
#include "app/QA/QARows.h"
#include "app/Seniors/SeniorPersonPageInfoViewController.h"
#include "app/Seniors/TrendsReplyCellView.h"
#include "app/Views/CustomerControl.h"
#include "app/Views/ImgShowOpener.h"
#include "app/Views/Style.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ValueHelpers.h"
#include "platform/ui/Alert.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/NavigationController.h"

namespace {

constexpr double kReplyBarHeight = 50;
const ui::Color kGreyText = ui::Color::gray(0.4);

// Runs once during static initialisation, so the layout name resolves to build before any detail
// screen loads its layout.
const bool layoutsTrendsDetailsViewControllerRegistered = [] {
    ui::LayoutRegistry::add("TrendsDetailsViewController", TrendsDetailsViewController::build);
    return true;
}();

using seniors::userId;

using seniors::member;

// The width a reply's text is laid out in: the row less its left part and 45 points.
double replyTextWidth() { return std::trunc(ui::Screen::bounds().width() - 87 - 45); }

// Uses the same font, wrapping and width as the label cellForRow adds, so a row's height matches
// its text. With width 375, the text is laid out 243 points wide.
int64_t replyTextHeight(const std::string& text) {
    SHLUILabel label;
    label.setText(text);
    label.setFont(ui::Font::systemFont(14));
    label.setLineBreakMode(ui::LineBreakMode::WordWrap);
    label.setNumberOfLines(0);
    return label.getAttributedStringHeightWidthValue(int64_t(replyTextWidth()));
}

}  // namespace

// Builds only the back button and the nav bar title. Its tap target is added in viewDidLoad, where
// selfDetail can be used.
TrendsDetailsViewController::TrendsDetailsViewController(std::string nibName)
    : UIBaseViewController(std::move(nibName)) {
    (void)layoutsTrendsDetailsViewControllerRegistered;
    leftBtn_ = ui::Button::withType(ui::ButtonType::Custom);
    leftBtn_->setImage(Utility::getImageFromNamed("Nav_back"), ui::StateNormal);
    leftBtn_->setFrame({0, 0, 40, 28});
    CustomerControl::setNavBar("动态详情", navigationItem(), leftBtn_, nullptr);
}

TrendsDetailsViewController::~TrendsDetailsViewController() {
    // A detail taken off its stack without its back button still stops listening.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

// Gives the shared pointer that delegates, targets and weak captures need. It is valid only once
// the controller is owned by a shared pointer.
std::shared_ptr<TrendsDetailsViewController> TrendsDetailsViewController::selfDetail() {
    return std::static_pointer_cast<TrendsDetailsViewController>(self());
}

// ---- Layout file: the list over the screen, the input bar at its bottom.

std::shared_ptr<ui::View> TrendsDetailsViewController::build(ui::Responder* owner) {
    const auto screen = ui::Screen::bounds();
    // Takes 64 points off the screen height to leave room for the status and navigation bars.
    const double w = screen.width(), h = screen.height() - 64;
    auto view = std::make_shared<ui::View>(ui::Rect{0, 0, w, h});
    view->setBackgroundColor(ui::Color::whiteColor());
    auto table = std::make_shared<ui::TableView>(ui::Rect{0, 0, w, h - kReplyBarHeight}, ui::TableViewStyle::Plain);
    auto bar = std::make_shared<ui::View>(ui::Rect{0, h - kReplyBarHeight, w, kReplyBarHeight});
    bar->setBackgroundColor(style::kPageBackground);
    auto input = std::make_shared<ui::TextView>(ui::Rect{10, 8, w - 90, 34});
    input->setFont(ui::Font::systemFont(15));
    input->setBackgroundColor(ui::Color::whiteColor());
    // The placeholder sits over the input and ignores touches, so taps still reach the text view
    // below it.
    auto placeholder = style::label({16, 15, w - 100, 20}, 14, ui::Color::gray(0.7), "写下你的回复…");
    placeholder->setUserInteractionEnabled(false);
    auto send = ui::Button::withType(ui::ButtonType::Custom);
    send->setFrame({w - 70, 8, 60, 34});
    send->setTitle("发送");
    send->setTitleColor(ui::Color::whiteColor());
    bar->addSubview(input);
    bar->addSubview(placeholder);
    bar->addSubview(send);
    view->addSubview(table);
    view->addSubview(bar);
    // The views are handed over only when the owner is a detail controller; for any other owner
    // they stay unreachable through its accessors.
    if (auto detail = dynamic_cast<TrendsDetailsViewController*>(owner)) {
        detail->tableViewComment_ = table;
        detail->viewContentSend_ = bar;
        detail->textViewSend_ = input;
        detail->labPlaceholder_ = placeholder;
        detail->btSend_ = send;
        input->setDelegate(std::static_pointer_cast<ui::TextViewDelegate>(detail->selfDetail()));
    }
    return view;
}

void TrendsDetailsViewController::viewDidLayoutSubviews() {
    UIBaseViewController::viewDidLayoutSubviews();
    auto bar = viewContentSend();
    if (!bar || !isViewLoaded()) return;
    const double height = view()->bounds().height();
    // Puts the bar above the keyboard inset and makes the table end at the bar's top. For example,
    // with a view height of 603, a bar height of 50 and a 216-point keyboard, top is 337 and the
    // table is 337 high.
    const double top = height - bar->frame().height() - layoutConstSendViewBottom_.constant;
    bar->setFrame({bar->frame().x(), top, bar->frame().width(), bar->frame().height()});
    if (auto table = tableViewComment()) table->setFrame({0, 0, table->frame().width(), top});
}

// ---- Loading

void TrendsDetailsViewController::viewDidLoad() {
    UIBaseViewController::viewDidLoad();
    auto me = selfDetail();
    leftBtn_->addTarget(me, &TrendsDetailsViewController::clickLeftBt, ui::TouchUpInside);
    auto table = tableViewComment();
    if (table) {
        table->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
        table->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(me));
        table->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(me));
    }
    if (auto input = textViewSend()) {
        input->layer().cornerRadius = 4;
        input->layer().masksToBounds = true;
        input->layer().borderWidth = 1;
        input->layer().borderColor = style::kLine;
    }
    if (auto send = btSend()) {
        send->layer().cornerRadius = 4;
        send->layer().masksToBounds = true;
        send->setBackgroundColor(style::kBrandOrange);
        // Send starts disabled; the text view callbacks enable it.
        send->setEnabled(false);
        send->addTarget(me, &TrendsDetailsViewController::btClickSend, ui::TouchUpInside);
    }
    std::weak_ptr<TrendsDetailsViewController> weak = me;
    // The block holds the controller weakly and the controller itself is the observer token, so
    // removeObserver(this) in clickLeftBt or the destructor ends it.
    platform::NotificationCenter::defaultCenter().addObserver(
        ui::KeyboardDidShowNotification, nullptr,
        [weak](const platform::Notification& note) {
            if (auto detail = weak.lock()) detail->keyboardDidShow(note.userInfo);
        },
        this);
    if (table) {
        auto tap = std::make_shared<ui::TapGestureRecognizer>();
        // Touches still pass through to the rows, so a row's delete button keeps working while the
        // tap hides the keyboard.
        tap->setCancelsTouchesInView(false);
        tap->addTarget(me, &TrendsDetailsViewController::btClickHideKeyboard);
        table->addGestureRecognizer(tap);
    }
    // Starts with an empty list so the table shows no rows until the first answer arrives.
    groupList_ = platform::Value::array();
    initTableHeaderView();
    requestReplies();
}

void TrendsDetailsViewController::requestReplies() {
    showLoading();
    // Shows the loading view; responseUpdateData hides it when an answer or error arrives.
    bLL()->mainIndex_personPage_replyList(trendsId_, "0");
}

void TrendsDetailsViewController::initTableHeaderView() {
    const double w = ui::Screen::bounds().width();
    // Kept as the trend author's ID, which replies are sent to and the author's page is opened
    // with.
    memberId_ = platform::stringOr(dicTrend_, "MemberID");
    // Measured at the default font size before the view is loaded; the header is sized from this
    // value, not from the filled view.
    const double t = TrendsCellView::height(dicTrend_);
    trendView_ = TrendsCellView::loadFromNib();
    // If the layout fails to load, no header is set and the screen shows only the replies.
    if (!trendView_) return;
    trendView_->fill(dicTrend_, 0, TrendsCellOptions::detail(),
                     std::static_pointer_cast<TrendsCellDelegate>(selfDetail()));
    trendView_->setFrame({0, 0, w, t});
    // Starts one point above the trend view's bottom, so the line covers its last point.
    auto line = praiseLine(t - 1);
    auto header = std::make_shared<ui::View>(ui::Rect{0, 0, w, t + line->frame().height()});
    header->setBackgroundColor(ui::Color::clearColor());
    header->addSubview(trendView_);
    header->addSubview(line);
    if (auto table = tableViewComment()) table->setTableHeaderView(header);
}

std::shared_ptr<ui::View> TrendsDetailsViewController::praiseLine(double top) {
    const double w = ui::Screen::bounds().width();
    auto line = std::make_shared<ui::View>(ui::Rect{0, top, w, kPraiseLineHeight});
    line->setBackgroundColor(ui::Color::whiteColor());
    auto browse = std::make_shared<ui::ImageView>(ui::Rect{25, 10, 14, 8});
    browse->setImage(Utility::getImageFromNamed("MainIndex_TrendsDetailBrowse"));
    // Falls back to "0" when the trend has no view count.
    labBrowse_ = style::label({48, 10, 140, 8}, 14, style::kBrandOrange,
                              "浏览" + platform::stringOr(dicTrend_, "lView", "0") + "次");
    auto praise = std::make_shared<ui::ImageView>(ui::Rect{25, 27, 14, 14});
    praise->setImage(Utility::getImageFromNamed("MainIndex_TrendsDetailPraise"));
    const std::string praised = platform::stringOr(dicTrend_, "sZan");
    labPraise_ = style::label({48, 27, w - 61, 14}, 14, style::kBrandOrange, praised);
    // A praise text of more than one line grows the line and the header with it.
    if (TrendsCellView::wrapsPastOneLine(praised, w - 61, 14)) {
        // Measured at the label's own width and font. The line's height becomes 32 points more
        // than the text; for example, a 34-point text gives a 66-point line.
        const double height = Utility::getTextSize(praised, int32_t(w - 61), ui::Font::systemFont(14)).height;
        labPraise_->setNumberOfLines(0);
        labPraise_->setFrame({48, 27, w - 61, height});
        line->setFrame({0, top, w, 27 + 14 + height - 9});
    }
    // A one-point rule along the line's bottom edge, inset 22 points on each side, so it follows a
    // grown line.
    auto rule = std::make_shared<ui::View>(ui::Rect{22, line->frame().height() - 1, w - 44, 1});
    rule->setBackgroundColor(style::kLine);
    for (const std::shared_ptr<ui::View>& v :
         std::initializer_list<std::shared_ptr<ui::View>>{browse, labBrowse_, praise, labPraise_, rule})
        line->addSubview(v);
    return line;
}

void TrendsDetailsViewController::clickLeftBt(ui::Control&) {
    // Stops keyboard notifications before leaving, because the observer block would otherwise keep
    // reaching this controller while it lives.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    if (auto nav = navigationController()) nav->popViewController(true);
}

// ---- Replies

const platform::Value* TrendsDetailsViewController::rowAt(int64_t row) const {
    // Returns null for a negative or too-large index. The pointer points into groupList_ and is
    // valid only until the list is replaced.
    if (row < 0 || size_t(row) >= groupList_.size()) return nullptr;
    return &groupList_[size_t(row)];
}

std::string TrendsDetailsViewController::shownReplyText(const platform::Value& reply) {
    const std::string writer = platform::stringOr(reply, "MemberID");
    const std::string text = platform::stringOr(reply, "sContent");
    // A reply the user wrote to someone other than themselves gets a prefix naming the recipient
    // from "to". Other replies, including one the user wrote to themselves, show only their text.
    if (writer == userId() && writer != platform::stringOr(reply, "ToMemberID"))
        return "回复" + platform::stringOr(reply, "to") + ": " + text;
    return text;
}

double TrendsDetailsViewController::replyRowHeight(const platform::Value& reply) {
    // Measured on the text shown, prefix included, so that a long reply is never cut.
    const double h = double(replyTextHeight(shownReplyText(reply)));
    // A text shorter than 15 points (one line) takes the reply cell's minimum height; otherwise
    // the row adds 40 points, for example 34 becomes 74.
    return h < 15 ? TrendsReplyCellView::kMinHeight : h + 40;
}

int64_t TrendsDetailsViewController::numberOfRows(ui::TableView&, int64_t) { return int64_t(groupList_.size()); }

std::optional<double> TrendsDetailsViewController::heightForRow(ui::TableView&, ui::IndexPath indexPath) {
    const auto* reply = rowAt(indexPath.row);
    // A row outside the list gets zero height.
    return reply ? replyRowHeight(*reply) : 0;
}

std::shared_ptr<ui::TableViewCell> TrendsDetailsViewController::cellForRow(ui::TableView&, ui::IndexPath indexPath) {
    // A new cell is built for each call, with no reuse. A missing reply or a failed layout leaves
    // it empty.
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    const auto* found = rowAt(indexPath.row);
    auto row = TrendsReplyCellView::loadFromNib();
    if (!found || !row) return cell;
    const platform::Value reply = *found;
    const double w = ui::Screen::bounds().width();
    auto container = std::make_shared<ui::View>(ui::Rect{0, 0, w, replyRowHeight(reply)});
    row->setFrame(container->frame());
    if (auto head = row->kvHeadImage()) {
        head->setDefaultImage(Utility::getImageFromNamed("common_defaultHeadPic"));
        // A corner radius of half the height turns the square avatar into a circle.
        head->layer().cornerRadius = head->frame().height() / 2;
        head->layer().masksToBounds = true;
        const std::string avatar = platform::stringOr(reply, "sAvatar");
        // An empty avatar field passes no URL at all instead of an empty one.
        head->setImageURL(avatar.empty() ? std::nullopt : std::optional<std::string>(avatar));
    }
    const std::string writerName = platform::stringOr(reply, "from");
    if (auto name = row->labName()) name->setText(writerName);
    // Widens the name label in 16-point steps. For example, a convertToInt value of 5 gives
    // ceil(2.5) = 3, so the width is 48.
    row->layoutConstNameWidth().constant = 16 * std::ceil(Utility::convertToInt(writerName) / 2.0);
    const auto f = row->labContent()->frame();
    auto text = std::make_shared<SHLUILabel>();
    text->setText(shownReplyText(reply));
    text->setFont(ui::Font::systemFont(14));
    text->setTextColor(kGreyText);
    text->setLineBreakMode(ui::LineBreakMode::WordWrap);
    text->setNumberOfLines(0);
    // The text is laid out 45 points short of the right edge, starting at the content label's x.
    // It matches the width replyRowHeight measured with only while that x is 87.
    const double textWidth = w - f.x() - 45;
    text->setFrame({f.x(), f.y(), textWidth, double(text->getAttributedStringHeightWidthValue(int64_t(textWidth)))});
    row->addSubview(text);
    if (auto del = row->btDelOrEdit()) {
        // The tag carries the row index, which btClickEditOrDel turns back into the reply through
        // rowAt.
        del->setTag(indexPath.row);
        del->addTarget(selfDetail(), &TrendsDetailsViewController::btClickEditOrDel, ui::TouchUpInside);
        const bool own = platform::stringOr(reply, "MemberID") == userId();
        // Only the user's own replies show the button, titled for deletion.
        del->setTitle(own ? std::optional<std::string>("删除") : std::nullopt);
        del->setHidden(!own);
    }
    // Applies the changed name-width constant before the row is shown.
    row->layoutSubviews();
    container->addSubview(row);
    cell->contentView()->addSubview(container);
    return cell;
}

// ---- Reply input and keyboard

void TrendsDetailsViewController::setSendEnabled(bool enabled) {
    // The placeholder is hidden exactly while sending is enabled.
    if (auto send = btSend()) send->setEnabled(enabled);
    if (auto placeholder = labPlaceholder()) placeholder->setHidden(enabled);
}

// Starting to edit enables sending even with empty text, which hides the placeholder while typing.
void TrendsDetailsViewController::textViewDidBeginEditing(ui::TextView&) { setSendEnabled(true); }

void TrendsDetailsViewController::textViewDidEndEditing(ui::TextView& view) { setSendEnabled(!view.text().empty()); }

void TrendsDetailsViewController::textViewDidChange(ui::TextView& view) { setSendEnabled(!view.text().empty()); }

std::string TrendsDetailsViewController::trimmedReply(const std::string& input) {
    // Trims only space characters; newlines and tabs stay. For example, "  hi  " becomes "hi", and
    // a text of only spaces becomes empty.
    const size_t first = input.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return input.substr(first, input.find_last_not_of(' ') - first + 1);
}

void TrendsDetailsViewController::btClickSend(ui::Control&) {
    auto input = textViewSend();
    const std::string content = trimmedReply(input ? input->text() : std::string());
    // A reply that is empty after trimming is not sent, and no loading view is shown.
    if (content.empty()) return;
    showLoading();
    // The text stays in the input until the ReplyToTrend answer clears it.
    bLL()->mainIndex_personPage_reply(trendsId_, memberId_, content);
}

void TrendsDetailsViewController::moveSendBar(double bottom) {
    // Stores the bar's offset from the bottom, then animates viewDidLayoutSubviews so the bar and
    // table move to it. The weak capture keeps a closed screen from being held by the animation.
    layoutConstSendViewBottom_.constant = bottom;
    std::weak_ptr<TrendsDetailsViewController> weak = selfDetail();
    ui::View::animate(kKeyboardAnimationSeconds, [weak] {
        if (auto detail = weak.lock()) detail->viewDidLayoutSubviews();
    });
}

void TrendsDetailsViewController::keyboardDidShow(const platform::Value& userInfo) {
    double height = 0;
    if (userInfo.is_object() && userInfo.contains("frameEnd"))
        height = platform::doubleOr(userInfo["frameEnd"], "height");
    moveSendBar(height);
    // Scrolls so the table's last content lines up with its bottom edge, now shorter above the
    // raised bar.
    if (auto table = tableViewComment())
        table->setContentOffset({0, table->contentSize().height - table->bounds().height()}, true);
}

void TrendsDetailsViewController::btClickHideKeyboard(ui::GestureRecognizer&) {
    if (auto input = textViewSend()) input->resignFirstResponder();
    moveSendBar(0);
}

// ---- Delete, praise, share, pictures

void TrendsDetailsViewController::btClickEditOrDel(ui::Control& button) {
    // The button's tag is the row index set in cellForRow.
    const auto* reply = rowAt(button.tag());
    if (!reply) return;
    replyId_ = platform::stringOr(*reply, "ID");
    // The reply ID is kept in replyId_ for the alert's answer. Deletion is offered only for the
    // user's own reply with an ID.
    if (platform::stringOr(*reply, "MemberID") != userId() || replyId_.empty()) return;
    auto alert = std::make_shared<ui::AlertView>("", "请确定是否删除该信息！",
                                                 std::static_pointer_cast<ui::AlertViewDelegate>(selfDetail()), "取消",
                                                 std::vector<std::string>{"确定"});
    // Tag 0 marks the delete question; clickedButtonAtIndex ignores any alert with another tag.
    alert->setTag(0);
    alert->show();
}

void TrendsDetailsViewController::clickedButtonAtIndex(ui::AlertView& alert, int64_t buttonIndex) {
    // Index 1 is the confirm button, listed after cancel. The deletion uses replyId_ from the last
    // delete tap.
    if (alert.tag() != 0 || buttonIndex != 1) return;
    showLoading();
    bLL()->mainIndex_personPage_delReply(replyId_);
}

void TrendsDetailsViewController::btPraise(ui::GestureRecognizer&) {
    const std::string id = platform::stringOr(dicTrend_, "ID");
    // A trend with no ID, or one the user wrote, cannot be praised.
    if (id.empty() || platform::stringOr(dicTrend_, "MemberID") == userId()) return;
    showLoading();
    bLL()->mainIndex_personPage_Zan(id);
}

void TrendsDetailsViewController::btShare(ui::GestureRecognizer&) {
    // The share carries the trend's share URL and its first picture's thumbnail; without the tab
    // control nothing is shared.
    if (auto root = CustomerUITab::sharedTabControl())
        root->changeShareViewFrame("[Brevano] 动态分享", platform::stringOr(dicTrend_, "sShareUrl"),
                                   QARows::firstThumbnail(dicTrend_), "[Brevano]");
}

void TrendsDetailsViewController::imageSingleClick(KVLazyImageView& view) {
    // An avatar tap opens the author's page, filled from the trend record.
    if (view.nKvIamgeType() == TrendsCellView::kAvatarKind) {
        auto page = std::make_shared<SeniorPersonPageInfoViewController>("SeniorPersonPageInfoViewController");
        page->setHidesBottomBarWhenPushed(true);
        page->setMemberId(memberId_);
        page->setMemberName(platform::stringOr(dicTrend_, "sName"));
        page->setDicHeadInfo(dicTrend_);
        page->setMemberPhone(platform::stringOr(dicTrend_, "sLoginName"));
        if (auto nav = navigationController()) nav->pushViewController(page, true);
        return;
    }
    const auto& pictures = member(dicTrend_, "arrPic");
    const int64_t index = view.nNextImageIndex();
    // Other taps open the gallery only when they come from a picture with an index inside arrPic.
    if (view.nKvIamgeType() != TrendsCellView::kPictureKind || !pictures.is_array() || index < 0 ||
        size_t(index) >= pictures.size())
        return;
    // The gallery opens at the tapped picture.
    ImgShowOpener::showPictures(self(), pictures, index);
}

// ---- Server replies

void TrendsDetailsViewController::responseUpdateData(std::shared_ptr<ResponseData> response,
                                                     std::shared_ptr<KVError> error) {
    // The loading view is hidden before any check, so it never stays up after an error or an empty
    // answer.
    hiddenLoading();
    if (error && error->foundError()) {
        showError(error->no(), error->message());
        return;
    }
    if (!response) return;
    const auto& data = response->data();
    switch (response->dataType()) {
        case ApiAction::TrendReplies: {
            const auto& list = member(member(data, "info"), "arrMyDynamicReply");
            // A missing or non-array list empties the rows rather than keeping the old ones.
            groupList_ = list.is_array() ? list : platform::Value::array();
            if (auto table = tableViewComment()) table->reloadData();
            break;
        }
        case ApiAction::ReplyToTrend:
            showCustomLoading(platform::stringOr(member(data, "status"), "message"));
            // Clearing the text also brings the placeholder back, and the list is fetched again so
            // the new reply appears.
            if (auto input = textViewSend()) input->setText("");
            if (auto placeholder = labPlaceholder()) placeholder->setHidden(false);
            requestReplies();
            break;
        case ApiAction::DeleteTrendReply:
            showCustomLoading(platform::stringOr(member(data, "status"), "message"));
            requestReplies();
            break;
        default:
            break;
    }
}
