// The chat screen's question panel: the question or answer the conversation is about, over the
// table, expanded or collapsed to the banner's strip. Filled from the record the question detail
// hands over, or from the newest received message of a load that carries a question or answer.
#include <algorithm>

#include "app/Chat/ChatConventions.h"
#include "app/Chat/ChatViewController.h"
#include "app/Common/Utility.h"
#include "app/QA/AddAskCellView.h"
#include "app/QA/QARows.h"
#include "app/QA/QDetailCellView.h"
#include "platform/foundation/ValueHelpers.h"
#include "platform/ui/ImageView.h"

namespace {

constexpr double kQuestionBaseHeight = 104, kAnswerBaseHeight = 84;
// The layouts' own bottom margin that the panel does without; the strip is added instead.
constexpr double kLayoutBottomTrim = 21;
constexpr double kTextInset = 54;
constexpr double kHandleWidth = 40, kHandlePictureWidth = 27, kHandlePictureHeight = 15;
constexpr double kToggleSeconds = 0.3;
constexpr int64_t kQuestionType = 0, kAnswerType = 1;

// The banner's toggle and the panel picture's arrival reach the screen while it exists.
class TopChatForwarder final : public CommonshowOrHideTopChatViewDelegate, public KVLazyImageViewSingleClickDelegate {
public:
    explicit TopChatForwarder(std::weak_ptr<ChatViewController> screen) : screen_(std::move(screen)) {}
    bool respondsToShowOrHideTopChatView() const override { return true; }
    void showOrHideTopChatView() override {
        if (auto screen = screen_.lock()) screen->showOrHideTopChatView();
    }
    // Laid out again from the main queue, not from inside the picture view's download completion.
    void downLoadFinished() override {
        platform::dispatch::Queue::main()->async([screen = screen_] {
            if (auto s = screen.lock()) s->topChatPictureArrived();
        });
    }

private:
    std::weak_ptr<ChatViewController> screen_;
};

bool hasQuestionRecord(const platform::Value& record) { return record.is_object() && !record.empty(); }

std::optional<std::string> questionURL(const std::string& url) {
    return url.empty() ? std::nullopt : std::optional<std::string>(url);
}

// The record's first thumbnail in a lazy image view as large as the picture it shows at once (the
// cached one, else "default_big"), no wider than the area; the download lays the panel out again.
std::shared_ptr<KVLazyImageView> questionPicture(const platform::Value& record, double areaWidth,
                                                 std::weak_ptr<KVLazyImageViewSingleClickDelegate> watcher) {
    const std::string url = QARows::firstThumbnail(record);
    auto shown = QARows::pictureShownAtOnce(url, Utility::getImageFromNamed("default_big"));
    const ui::Size size = shown ? shown->size() : ui::Size{};
    auto picture = std::make_shared<KVLazyImageView>(ui::Rect{0, 0, std::min(size.width, areaWidth), size.height});
    picture->setDefaultImage(Utility::getImageFromNamed("default_big"));
    picture->setSelDelegate(std::move(watcher));
    picture->setImageURL(questionURL(url));
    return picture;
}

// The description styled and sized in the width; its height.
double fillDescription(SHLUILabel* label, const std::string& text, double width) {
    if (!label) return 0;
    QARows::styleDescription(*label, text);
    const double height = double(label->getAttributedStringHeightWidthValue(int64_t(width)));
    label->setFrame({label->frame().x(), label->frame().y(), width, height});
    return height;
}

// The picture area: the picture view in it and the area as tall as the picture shown.
double fillPictureArea(ui::View* area, const platform::Value& record, double width,
                       std::weak_ptr<KVLazyImageViewSingleClickDelegate> watcher) {
    if (!area || !QARows::hasPictures(record)) return 0;
    auto picture = questionPicture(record, width, std::move(watcher));
    area->addSubview(picture);
    return picture->frame().height();
}

// What both layouts show alike: the round avatar, the name, the time and the description, with no
// bottom line.
template <class Layout>
void fillAuthorAndText(Layout& cell, const platform::Value& record, double width) {
    if (auto head = cell.kvLazyHead()) {
        head->setDefaultImage(Utility::getImageFromNamed("common_defaultHeadPic"));
        head->layer().cornerRadius = head->frame().height() / 2;
        head->layer().masksToBounds = true;
        head->setImageURL(questionURL(platform::stringOr(record, "sAvatar")));
    }
    const std::string name = platform::stringOr(record, "sName");
    if (auto label = cell.labName()) label->setText(name);
    cell.layoutConstNameWidth().constant = QARows::shortLabelWidth(name);
    if (auto time = cell.labTime()) time->setText(platform::stringOr(record, "dNewDate"));
    cell.layoutConstContentHeight().constant =
        fillDescription(cell.shlabContent().get(), platform::stringOr(record, "sDescription"), width - kTextInset);
    if (auto line = cell.viewBottomSeparatorLine()) line->setHidden(true);
}

std::shared_ptr<ui::View> questionLayout(const platform::Value& record, double width,
                                         std::weak_ptr<KVLazyImageViewSingleClickDelegate> watcher) {
    auto cell = QDetailCellView::loadFromNib();
    if (!cell) return nullptr;
    fillAuthorAndText(*cell, record, width);
    const std::string speciality = platform::stringOr(record, "sSpeciality");
    if (auto subject = cell->labProfessional()) {
        subject->setText(speciality);
        subject->setFont(ui::Font::systemFont(15));
    }
    cell->layoutConstProfressNameWidth().constant = QARows::shortLabelWidth(speciality);
    const std::string prize = platform::stringOr(record, "lPrize");
    if (auto force = cell->labForce()) {
        force->setText(prize);
        force->setHidden(prize.empty());
    }
    if (auto mark = cell->imagViewPrizeFlag()) mark->setHidden(prize.empty());
    cell->layoutConstQuestionPicHeight().constant =
        fillPictureArea(cell->viewPicBk().get(), record, width - kTextInset, std::move(watcher));
    return cell;
}

std::shared_ptr<ui::View> answerLayout(const platform::Value& record, double width,
                                       std::weak_ptr<KVLazyImageViewSingleClickDelegate> watcher) {
    auto cell = AddAskCellView::loadFromNib();
    if (!cell) return nullptr;
    if (auto bar = cell->viewMyAsk()) bar->setHidden(true);
    cell->layoutConstAskViewHeight().constant = 0;
    fillAuthorAndText(*cell, record, width);
    cell->layoutConstAnswerPicBkHeight().constant =
        fillPictureArea(cell->viewAnswerPicBk().get(), record, width - kTextInset, std::move(watcher));
    return cell;
}

// The strip's handle at the bottom middle of the panel: it takes the touches there.
std::shared_ptr<ui::View> stripHandle(double width, double height) {
    const double strip = TopChatQuestionView::kStripHeight;
    auto handle = std::make_shared<ui::View>(ui::Rect{(width - kHandleWidth) / 2, height - strip, kHandleWidth, strip});
    handle->setUserInteractionEnabled(true);
    auto picture = std::make_shared<ui::ImageView>(ui::Rect{(kHandleWidth - kHandlePictureWidth) / 2,
                                                            (strip - kHandlePictureHeight) / 2, kHandlePictureWidth,
                                                            kHandlePictureHeight});
    picture->setImage(Utility::getImageFromNamed("QuestionOrAnswer_skipDetail"));
    handle->addSubview(picture);
    return handle;
}

}  // namespace

void ChatViewController::getQuestionOrAnswerViewHeight() {
    if (!hasQuestionRecord(dicQuestion_)) return;
    const double width = ui::Screen::bounds().width();
    double height = nAnswerType_ == kQuestionType ? kQuestionBaseHeight : kAnswerBaseHeight;
    height += QARows::shownPictureHeight(dicQuestion_);
    height += double(QARows::descriptionHeight(platform::stringOr(dicQuestion_, "sDescription"), width - kTextInset));
    fTopChatViewHeight_ = height - kLayoutBottomTrim + TopChatQuestionView::kStripHeight;
}

void ChatViewController::initTopChatView() {
    getQuestionOrAnswerViewHeight();
    if (!topChatQView_) {
        topChatQView_ = TopChatQuestionView::loadFromNib();
        if (!topChatQView_) return;
        auto forwarder = std::make_shared<TopChatForwarder>(selfChat());
        topChatDelegate_ = forwarder;
        topChatPictureWatcher_ = forwarder;
        topChatQView_->setFrame({0, -fTopChatViewHeight_, ui::Screen::bounds().width(), fTopChatViewHeight_});
        topChatQView_->setHidden(true);
        topChatQView_->setDelegate(topChatDelegate_);
        topChatQView_->initView();
        // Under the input bar: with the keyboard up a tall panel must not hide what is typed.
        if (chatToolBar_)
            view()->insertSubviewBelow(topChatQView_, chatToolBar_);
        else
            view()->addSubview(topChatQView_);
    }
    bShowTopChat_ = false;
}

void ChatViewController::showOrHideTopChatView() {
    if (!topChatQView_) return;
    getQuestionOrAnswerViewHeight();
    bShowTopChat_ = !bShowTopChat_;
    topChatCollapsedForBar_ = false;  // the user's choice stands
    ui::View::animate(kToggleSeconds, [this] {
        topChatQView_->setHidden(false);
        placeTopChatView();
    });
}

void ChatViewController::btClickTapGest(ui::GestureRecognizer&) { showOrHideTopChatView(); }

void ChatViewController::showQuestiondetailView() {
    if (!topChatQView_ || !hasQuestionRecord(dicQuestion_)) return;
    const double width = ui::Screen::bounds().width(), height = fTopChatViewHeight_;
    for (const auto& subview : std::vector<std::shared_ptr<ui::View>>(topChatQView_->subviews()))
        subview->removeFromSuperview();
    auto container = std::make_shared<ui::View>(ui::Rect{0, 0, width, height});
    container->setBackgroundColor(ui::Color::whiteColor());
    std::shared_ptr<ui::View> layout;
    if (nAnswerType_ == kQuestionType)
        layout = questionLayout(dicQuestion_, width, topChatPictureWatcher_);
    else if (nAnswerType_ == kAnswerType)
        layout = answerLayout(dicQuestion_, width, topChatPictureWatcher_);
    if (layout) {
        layout->setFrame({0, 0, width, height - TopChatQuestionView::kStripHeight});
        layout->layoutSubviews();
        container->addSubview(layout);
    }
    container->addSubview(stripHandle(width, height));
    topChatQView_->addSubview(container);
    // One tap recogniser on the banner however often its contents are rebuilt.
    if (topChatQView_->gestureRecognizers().empty()) {
        auto tap = std::make_shared<ui::TapGestureRecognizer>();
        tap->addTarget(selfChat(), &ChatViewController::btClickTapGest);
        topChatQView_->addGestureRecognizer(tap);
    }
    placeTopChatView();
}

void ChatViewController::addQuestionContent(const std::string& content, const std::string& pic,
                                            const std::string& name) {
    fillTopChatView(kQuestionType, content, pic, name);
}

void ChatViewController::addAnswerContent(const std::string& content, const std::string& pic, const std::string& name) {
    fillTopChatView(kAnswerType, content, pic, name);
}

void ChatViewController::fillTopChatView(int64_t type, const std::string& content, const std::string& pic,
                                         const std::string& name) {
    platform::Value pictures = platform::Value::array();
    // The peer named the picture: one elsewhere than on our own hosts is not fetched, and its area
    // keeps the placeholder.
    if (!pic.empty()) pictures.push_back({{"sThumb", chatconventions::isOwnPictureHost(pic) ? pic : ""}});
    dicQuestion_ = {{"sDescription", content}, {"arrPic", pictures}, {"sName", name}};
    nAnswerType_ = type;
    if (!topChatQView_) return;
    // Shown expanded at the height of the new contents.
    getQuestionOrAnswerViewHeight();
    bShowTopChat_ = true;
    topChatCollapsedForBar_ = false;
    topChatQView_->setHidden(false);
    showQuestiondetailView();
    if (chatToolBar_) keepRowsInViewAboveBar(chatToolBar_->frame().height());
}

void ChatViewController::keepRowsInViewAboveBar(double barHeight) {
    if (!topChatQView_ || topChatQView_->isHidden()) return;
    // The bar at rest leaves the panel as the user put it.
    const bool roomy = barHeight <= DXMessageToolBar::defaultHeight() ||
                       view()->bounds().height() - barHeight - fTopChatViewHeight_ >= kFewRowsHeight;
    if (bShowTopChat_ && !roomy)
        topChatCollapsedForBar_ = true;
    else if (topChatCollapsedForBar_ && roomy)
        topChatCollapsedForBar_ = false;
    else
        return;
    bShowTopChat_ = roomy;
    placeTopChatView();
}

void ChatViewController::topChatPictureArrived() {
    getQuestionOrAnswerViewHeight();
    showQuestiondetailView();
}

void ChatViewController::placeTopChatView() {
    if (!topChatQView_) return;
    const double height = fTopChatViewHeight_;
    const double y = bShowTopChat_ ? 0 : TopChatQuestionView::kStripHeight - height;
    topChatQView_->setFrame({0, y, ui::Screen::bounds().width(), height});
    setTableFrame(tableFrameAboveBar(chatToolBar_ ? chatToolBar_->frame().height() : 0));
}

void ChatViewController::setTableFrame(const ui::Rect& frame) {
    if (!tableView_) return;
    const bool atEnd = tableView_->contentOffset().y >= tableView_->maximumContentOffset().y;
    tableView_->setFrame(frame);
    // A table showing its last row keeps showing it; and an offset past the end of a taller table
    // would leave its rows above its top.
    const ui::Point offset = tableView_->contentOffset(), most = tableView_->maximumContentOffset();
    if (atEnd || offset.y > most.y) tableView_->setContentOffset({offset.x, most.y});
}

ui::Rect ChatViewController::tableFrameAboveBar(double barHeight) {
    double top = 0;
    if (topChatQView_ && !topChatQView_->isHidden())
        top = bShowTopChat_ ? fTopChatViewHeight_ : TopChatQuestionView::kStripHeight;
    const ui::Rect bounds = view()->bounds();
    return {0, top, bounds.width(), std::max(0.0, bounds.height() - barHeight - top)};
}
