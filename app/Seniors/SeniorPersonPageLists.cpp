// The member page's lists: the rows of its three tabs, their heights, and the taps inside them
// (a trend's detail, a question, praise, share, delete and pictures).
#include <cmath>

#include "app/Seniors/SeniorsShared.h"
#include "app/Class/NavController/CustomerUITab.h"
#include "app/Common/DataModel.h"
#include "app/Common/Utility.h"
#include "app/QA/AnswersCellView.h"
#include "app/QA/QARows.h"
#include "app/QA/QorACellView.h"
#include "app/QA/QuestionDetailViewController.h"
#include "app/Seniors/SeniorPersonPageInfoViewController.h"
#include "app/Seniors/TrendsDetailsViewController.h"
#include "app/Views/ImgShowOpener.h"
#include "app/Views/Style.h"
#include "platform/foundation/ValueHelpers.h"
#include "platform/ui/Alert.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/NavigationController.h"

namespace {

// Height of the answers tab's first row, the totals strip. rowHeight returns it for row 0, and
// answerSummaryView fits its labels and its bottom line into it; the line sits at y 32, which is
// the last point of the 33.
constexpr double kSummaryHeight = 33;

using seniors::userId;

std::string firstThumbnail(const platform::Value& record) { return QARows::firstThumbnail(record); }

// The first picture of a row, as wide as the row's text, as high as what it shows at once.
std::shared_ptr<KVLazyImageView> firstPictureView(const platform::Value& record) {
    // Starts 40 points narrower than the screen and 0 high, so a record without pictures comes
    // back as an empty, zero-high view.
    auto picture = std::make_shared<KVLazyImageView>(ui::Rect{0, 0, ui::Screen::bounds().width() - 40, 0});
    if (!QARows::hasPictures(record)) return picture;
    picture->setDefaultImage(Utility::getImageFromNamed("default_big"));
    const std::string thumb = firstThumbnail(record);
    picture->setImageURL(thumb.empty() ? std::nullopt : std::optional<std::string>(thumb));
    // The height is that of whatever image the lazy view holds at this moment. If it holds none
    // yet, the picture is 0 high and takes no room in the row.
    auto shown = picture->lazyImageView()->image();
    const double height = shown ? shown->size().height : 0;
    picture->setFrame({0, 0, picture->frame().width(), height});
    picture->lazyImageView()->setFrame(picture->bounds());
    return picture;
}

int64_t answerTextHeight(const std::string& text, double fontSize) {
    return TrendsCellView::textHeight(text, fontSize);
}

}  // namespace

// ---- Rows

const platform::Value* SeniorPersonPageInfoViewController::rowAt(int64_t row) const {
    // Negative rows and rows past the list give null. Heights, row views, selection and the
    // tag-based taps then do nothing for them.
    if (row < 0 || size_t(row) >= groupList_.size()) return nullptr;
    return &groupList_[size_t(row)];
}

// Every tab counts all of groupList_, including the answers tab. There, row 0's record still takes
// a row but is drawn as the totals strip from answerSummary_.
int64_t SeniorPersonPageInfoViewController::numberOfRows(ui::TableView&, int64_t) { return int64_t(groupList_.size()); }

std::optional<double> SeniorPersonPageInfoViewController::heightForHeader(ui::TableView&, int64_t) {
    return kTabBarHeight;
}

// The table asks for this single header each time, and the tab bar is rebuilt on every call so it
// reflects the current tab.
std::shared_ptr<ui::View> SeniorPersonPageInfoViewController::viewForHeader(ui::TableView&, int64_t) {
    rebuildTabBar();
    return tabBar_;
}

// The height depends on the current tab, and any tab index other than 0 to 2 gives 0. rowAt comes
// first, so rows past the list are 0 in every tab.
double SeniorPersonPageInfoViewController::rowHeight(int64_t row) const {
    const auto* record = rowAt(row);
    if (!record) return 0;
    switch (curTagIndex_) {
        case 0:
            return TrendsCellView::height(*record, 16);
        case 1:
            if (row == 0) return kSummaryHeight;
            // This is the same shape of sum as answerRowView's frame: 177 fixed points minus 21,
            // plus the question text, the shown picture and the answer text. For example, texts 40
            // and 20 high with no picture give 40 + 177 + 0 − 21 + 20 = 216.
            return double(answerTextHeight(platform::stringOr(*record, "sAskDescription"), 16)) + 177 +
                   QARows::shownPictureHeight(*record) - 21 +
                   double(answerTextHeight(platform::stringOr(*record, "sDescription"), 16));
        case 2:
            return QorACellView::rowHeight(*record);
        default:
            return 0;
    }
}

std::optional<double> SeniorPersonPageInfoViewController::heightForRow(ui::TableView&, ui::IndexPath indexPath) {
    return rowHeight(indexPath.row);
}

std::shared_ptr<ui::TableViewCell> SeniorPersonPageInfoViewController::cellForRow(ui::TableView&,
                                                                                  ui::IndexPath indexPath) {
    // A new cell is made on every call, with no reuse. The row view goes into its content view; a
    // null row view leaves the cell empty.
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    cell->setBackgroundColor(ui::Color::clearColor());
    if (auto rowView = getCellView(indexPath)) cell->contentView()->addSubview(rowView);
    return cell;
}

std::shared_ptr<ui::View> SeniorPersonPageInfoViewController::getCellView(ui::IndexPath indexPath) {
    const auto* found = rowAt(indexPath.row);
    if (!found) return nullptr;
    // Copies the record, so the row builders work on their own value rather than on a pointer into
    // groupList_.
    const platform::Value record = *found;
    switch (curTagIndex_) {
        case 0:
            // Trend rows get the edit mode, the senior-authentication flag and the member's sex,
            // with this page as their delegate. Taps in them come back to btPraise, btShare,
            // btClickDelTrend and imageSingleClick, which find the record by using the tapped
            // view's tag as a row index.
            return TrendsCellView::makeRow(
                record, indexPath.row,
                TrendsCellOptions::personalPage(bCurModeIsEdit_, bSeniorAuthentication_, userSexId_),
                std::static_pointer_cast<TrendsCellDelegate>(selfPage()));
        case 1:
            // In the answers tab, row 0 ignores its record and draws the totals; every other row
            // draws its own answer.
            return indexPath.row == 0 ? answerSummaryView() : answerRowView(record);
        case 2:
            return questionRowView(record, indexPath.row);
        default:
            return nullptr;
    }
}

std::shared_ptr<ui::View> SeniorPersonPageInfoViewController::answerSummaryView() const {
    const double w = ui::Screen::bounds().width();
    auto summary = std::make_shared<ui::View>(ui::Rect{0, 0, w, kSummaryHeight});
    const ui::Color grey = ui::Color::gray(0.4);
    summary->addSubview(style::label({0, 0, w / 2, kSummaryHeight}, 15, grey,
                                     "回答 " + platform::stringOr(answerSummary_, "lTotal"),
                                     ui::TextAlignment::Center));
    summary->addSubview(style::label({w / 2, 0, w / 2, kSummaryHeight}, 15, grey,
                                     "采纳 " + platform::stringOr(answerSummary_, "lAdopt"),
                                     ui::TextAlignment::Center));
    // A 1-point divider between the two halves, 15 high and centred vertically: (33 − 15) / 2 = 9
    // from the top.
    auto separator = std::make_shared<ui::View>(ui::Rect{w / 2 - 1, (kSummaryHeight - 15) / 2, 1, 15});
    auto line = std::make_shared<ui::View>(ui::Rect{20, 32, w - 40, 1});
    separator->setBackgroundColor(style::kLine);
    line->setBackgroundColor(style::kLine);
    summary->addSubview(separator);
    summary->addSubview(line);
    return summary;
}

std::shared_ptr<ui::View> SeniorPersonPageInfoViewController::answerRowView(const platform::Value& answer) const {
    const double w = ui::Screen::bounds().width();
    // If the nib fails to load, null is returned and cellForRow leaves the cell empty.
    auto row = AnswersCellView::loadFromNib();
    if (!row) return nullptr;
    const double textWidth = std::trunc(w - 40);
    double hq = 0, ha = 0;
    if (auto question = row->shlabContent()) {
        const std::string text = platform::stringOr(answer, "sAskDescription");
        TrendsCellView::styleText(*question, text);
        hq = double(answerTextHeight(text, 15));
        question->setFrame({question->frame().x(), question->frame().y(), textWidth, hq});
    }
    // Each measured height is written into the nib's matching constraint, so the nib's layout
    // follows the text and the picture.
    row->layoutConstContentHeight().constant = hq;
    double pictureHeight = 0;
    // The picture area is filled only when the answer has pictures; otherwise its constraint stays
    // at 0.
    if (auto area = row->viewPicBk(); area && QARows::hasPictures(answer)) {
        auto picture = firstPictureView(answer);
        pictureHeight = picture->frame().height();
        area->addSubview(picture);
    }
    row->layoutConstAnswerPicHeight().constant = pictureHeight;
    if (auto reply = row->shLabAnswerContent()) {
        const std::string text = platform::stringOr(answer, "sDescription");
        TrendsCellView::styleText(*reply, text);
        ha = double(answerTextHeight(text, 15));
        reply->setFrame({reply->frame().x(), reply->frame().y(), textWidth, ha});
    }
    row->layoutConstAnswerContentHeight().constant = ha;
    if (auto head = row->kvLazyHead()) {
        head->setDefaultImage(Utility::getImageFromNamed("common_defaultHeadPic"));
        head->layer().cornerRadius = head->frame().height() / 2;
        head->layer().masksToBounds = true;
        const std::string avatar = platform::stringOr(answer, "sAvatar");
        head->setImageURL(avatar.empty() ? std::nullopt : std::optional<std::string>(avatar));
    }
    if (auto subject = row->labProfessional()) {
        const std::string text = platform::stringOr(answer, "sSpeciality");
        subject->setText(text);
        subject->setFont(ui::Font::systemFont(14));
        row->layoutConstProfressNameWidth().constant = QARows::shortLabelWidth(text);
    }
    if (auto time = row->labTime()) time->setText(platform::stringOr(answer, "dAskNewDate"));
    if (auto date = row->labDate()) date->setText(platform::stringOr(answer, "dNewDate"));
    // Fixed offsets of the nib: the question block ends 81 points below its text plus picture, and
    // the answer background is 69 points more than its text.
    row->layoutConstQuestionBottom().constant = hq + pictureHeight + 81;
    row->layoutConttraintAnswerBkHeight().constant = ha + 69;
    // For example, hq 40, a 100-point picture and ha 20 give 40 + 177 + 100 − 21 + 20 = 316.
    const double height = hq + 177 + pictureHeight - 21 + ha;
    row->setFrame({0, 0, w, height});
    row->layoutSubviews();
    // The laid-out row is wrapped in a plain view of the same frame, and that wrapper becomes the
    // cell's content.
    auto container = std::make_shared<ui::View>(row->frame());
    container->addSubview(row);
    return container;
}

std::shared_ptr<ui::View> SeniorPersonPageInfoViewController::questionRowView(const platform::Value& question,
                                                                              int64_t row) {
    auto rowView = QorACellView::loadFromNib();
    if (!rowView) return nullptr;
    // The page is passed as the image-tap delegate, so taps on a question's pictures arrive at
    // imageSingleClick.
    rowView->fillQuestion(question, row, std::static_pointer_cast<KVLazyImageViewSingleClickDelegate>(selfPage()),
                          QorACellView::PictureWidth::Row);
    rowView->showSolvedState(question);
    auto container = std::make_shared<ui::View>(rowView->frame());
    container->addSubview(rowView);
    return container;
}

// Only the questions tab (2) and the trends tab (0) open a detail page. Answer rows, rows past the
// list, and a page with no navigation controller do nothing beyond the deselection.
void SeniorPersonPageInfoViewController::didSelectRow(ui::TableView& table, ui::IndexPath indexPath) {
    table.deselectRow(indexPath, true);
    const auto* record = rowAt(indexPath.row);
    auto nav = navigationController();
    if (!record || !nav) return;
    if (curTagIndex_ == 2) {
        auto detail = std::make_shared<QuestionDetailViewController>("QuestionDetailViewController");
        detail->setHidesBottomBarWhenPushed(true);
        detail->setDicQuestion(*record);
        nav->pushViewController(detail, true);
    } else if (curTagIndex_ == 0) {
        auto detail = std::make_shared<TrendsDetailsViewController>("TrendsDetailsViewController");
        detail->setTrendsId(platform::stringOr(*record, "ID"));
        detail->setDicTrend(*record);
        detail->setMemberId(memberId_);
        detail->setMemberName(memberName_);
        nav->pushViewController(detail, true);
    }
}

// ---- Taps inside the trend rows

void SeniorPersonPageInfoViewController::btPraise(ui::GestureRecognizer& tap) {
    auto area = tap.view();
    const auto* trend = curTagIndex_ == 0 && area ? rowAt(area->tag()) : nullptr;
    if (!trend) return;
    const std::string id = platform::stringOr(*trend, "ID");
    // Praising is skipped when the trend has no ID or is the current user's own, judged by
    // MemberID equal to userId(). Otherwise loading is shown and the request is sent.
    if (id.empty() || platform::stringOr(*trend, "MemberID") == userId()) return;
    showLoading();
    bLL()->mainIndex_personPage_Zan(id);
}

void SeniorPersonPageInfoViewController::btShare(ui::GestureRecognizer& tap) {
    auto area = tap.view();
    const auto* trend = curTagIndex_ == 0 && area ? rowAt(area->tag()) : nullptr;
    auto root = CustomerUITab::sharedTabControl();
    if (!trend || !root) return;
    // Shares the trend's share URL with its first thumbnail as the picture. Nothing happens
    // outside the trends tab or without the root tab control.
    root->changeShareViewFrame("[Brevano] 动态分享", platform::stringOr(*trend, "sShareUrl"), firstThumbnail(*trend),
                               "[Brevano]");
}

void SeniorPersonPageInfoViewController::btClickDelTrend(ui::Control& button) {
    const auto* trend = curTagIndex_ == 0 ? rowAt(button.tag()) : nullptr;
    if (!trend) return;
    const std::string id = platform::stringOr(*trend, "ID");
    if (id.empty()) return;
    // The confirm button "确定" is button 1, and "取消" cancels. The ID is stored in delTrendId_ for
    // clickedButtonAtIndex to send.
    auto alert = std::make_shared<ui::AlertView>("", "请确定是否删除该信息！",
                                                 std::static_pointer_cast<ui::AlertViewDelegate>(selfPage()), "取消",
                                                 std::vector<std::string>{"确定"});
    alert->setTag(0);
    alert->show();
    delTrendId_ = id;
}

void SeniorPersonPageInfoViewController::clickedButtonAtIndex(ui::AlertView& alert, int64_t buttonIndex) {
    // Only alerts tagged 0 are handled here, the tag the delete alert sets.
    if (alert.tag() != 0) return;
    if (buttonIndex == 1 && !delTrendId_.empty()) {
        showLoading();
        bLL()->mainIndex_personPage_delTrend(delTrendId_);
    }
    // The pending ID is cleared whatever the answer, so a later alert can't delete a stale trend.
    delTrendId_.clear();
}

void SeniorPersonPageInfoViewController::imageSingleClick(KVLazyImageView& view) {
    if (view.nKvIamgeType() == TrendsCellView::kPictureKind) {
        const auto* record = rowAt(view.tag());
        if (!record || !record->is_object() || !record->contains("arrPic")) return;
        const auto& pictures = (*record)["arrPic"];
        const int64_t index = view.nNextImageIndex();
        // Opens the viewer on the record's arrPic at the tapped picture's index. A missing list or
        // an index outside it opens nothing.
        if (!pictures.is_array() || index < 0 || size_t(index) >= pictures.size()) return;
        ImgShowOpener::showPictures(self(), pictures, index);
    } else if (view.nKvIamgeType() == TrendsCellView::kAvatarKind) {
        auto head = basicInfoView_ ? basicInfoView_->kvLazyHead() : nullptr;
        const std::string url = head ? head->imageURL().value_or("") : std::string();
        // An avatar tap shows a one-picture list built from the header's current avatar URL, or an
        // empty URL when there is none.
        platform::Value avatar = platform::Value::array();
        avatar.push_back({{"sOrigPic", url}});
        ImgShowOpener::showPictures(self(), avatar, view.nNextImageIndex());
    }
}
