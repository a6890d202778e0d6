/*
 * Builds the question-row view in code and registers the builder under the layout name
 * "QorACellView" during static initialization, so loadFromNib can fetch it from the layout
 * registry. fillQuestion sizes and fills the row from a question record and stores the measured
 * description height, subject width and picture height in three layout constraints. layoutSubviews
 * then stacks the description, picture area and bottom line from those constants. rowHeight
 * computes the same total from the record alone, so a table can size a row before filling it. Taps
 * on the status area push the question's detail, and taps on the avatar or picture are sorted by
 * openTappedImage according to the image view's kind.
 */
#include "app/QA/QorACellView.h"

#include "app/Common/Utility.h"
#include "app/QA/QuestionDetailViewController.h"
#include "app/Shell/AppDelegate.h"
#include "app/QA/QARows.h"
#include "app/Seniors/SeniorScreens.h"
#include "app/Views/ImgShowOpener.h"
#include "app/Views/Style.h"
#include "platform/foundation/ValueHelpers.h"
#include "platform/ui/NavigationController.h"

namespace {

// Height of the bottom line below the picture area; kContentTop + kPictureGap + this gives
// kFixedHeight (48 + 5 + 36 = 89).
constexpr double kBottomLineHeight = 36;
// The separator under the bottom line, found again by its tag when the row is laid out.
constexpr int64_t kBottomLineTag = -1;

// Builds the row at the screen's width and kFixedHeight; the owner argument is unused. Each child
// is added as a subview before the outlets are set, and since most outlets are weak, the subview
// list is what keeps those children alive.
std::shared_ptr<ui::View> buildQorACellView(ui::Responder*) {
    const double w = ui::Screen::bounds().width();
    auto cell = std::make_shared<QorACellView>(ui::Rect{0, 0, w, QorACellView::kFixedHeight});
    cell->setBackgroundColor(ui::Color::whiteColor());

    auto head = std::make_shared<KVLazyImageView>(ui::Rect{10, 10, 30, 30});
    auto name = style::label({48, 10, w - 150, 15}, 14, style::kNameText);
    auto time = style::label({48, 27, w - 150, 13}, 11, ui::Color::grayColor());
    auto prizeFlag = std::make_shared<ui::ImageView>(ui::Rect{w - 76, 15, 16, 16});
    prizeFlag->setImage(Utility::getImageFromNamed("QuestionOrAnswer_Prize"));
    auto force = style::label({w - 56, 15, 46, 16}, 14, style::kBrandOrange);

    // The content label starts 20 tall at kContentTop; fillQuestion resizes it to its text.
    auto content = std::make_shared<SHLUILabel>(ui::Rect{20, QorACellView::kContentTop, w - 40, 20});
    // The picture area sits 20 below the content top with zero height; clipping keeps a larger
    // picture inside it.
    auto picBk = std::make_shared<ui::View>(ui::Rect{20, QorACellView::kContentTop + 20, w - 40, 0});
    picBk->setClipsToBounds(true);
    // The inner picture view fills the area; layoutSubviews keeps it matched to the area's bounds.
    auto questionPic = std::make_shared<ui::View>(picBk->bounds());
    picBk->addSubview(questionPic);

    // The bottom-line controls start at y 0; layoutSubviews moves them below the picture area.
    auto professional = style::label({20, 0, 30, 20}, 15, style::kBrandOrange, {}, ui::TextAlignment::Center);
    auto answers = style::label({w - 150, 0, 70, 20}, 13, ui::Color::grayColor(), {}, ui::TextAlignment::Right);
    auto status = std::make_shared<ui::View>(ui::Rect{w - 75, 0, 65, 30});
    auto statusImage = std::make_shared<ui::ImageView>(ui::Rect{0, 7, 16, 16});
    auto statusText = style::label({20, 5, 45, 20}, 13, ui::Color::grayColor());
    status->addSubview(statusImage);
    status->addSubview(statusText);
    auto line = std::make_shared<ui::View>(ui::Rect{0, QorACellView::kFixedHeight - 1, w, 1});
    line->setBackgroundColor(style::kLine);
    line->setTag(kBottomLineTag);

    for (const std::shared_ptr<ui::View>& v : std::initializer_list<std::shared_ptr<ui::View>>{
             head, name, time, prizeFlag, force, content, picBk, professional, answers, status, line})
        cell->addSubview(v);
    cell->setKvLazyHead(head);
    cell->setLabName(name);
    cell->setLabTime(time);
    cell->setImagViewPrizeFlag(prizeFlag);
    cell->setLabForce(force);
    cell->setShlabContent(content);
    cell->setViewPicBk(picBk);
    cell->setViewQuestionPic(questionPic);
    cell->setLabProfessional(professional);
    cell->setLabAnswerNum(answers);
    cell->setViewQuestionStatus(status);
    cell->setImageViewStatus(statusImage);
    cell->setLabQuestionStatus(statusText);
    // One layout pass right away gives a fresh row the stacked positions for the default
    // constants: a 20-tall description, a 30-wide subject and no picture.
    cell->layoutSubviews();
    return cell;
}

// Registers the builder while this file's statics are initialized; the flag gives loadFromNib
// something to refer to.
const bool layoutsQorACellViewRegistered = [] {
    ui::LayoutRegistry::add("QorACellView", buildQorACellView);
    return true;
}();

}  // namespace

std::shared_ptr<QorACellView> QorACellView::loadFromNib() {
    (void)layoutsQorACellViewRegistered;
    // The dynamic cast yields null if the registry's view is not a QorACellView.
    return std::dynamic_pointer_cast<QorACellView>(ui::LayoutRegistry::load("QorACellView", nullptr));
}

// The measuring width is the screen's less 40, the same as the content label's in fillQuestion.
// For example, a description measuring 40 with a picture shown 100 tall gives 40 + 89 + 100 = 229.
double QorACellView::rowHeight(const platform::Value& question) {
    const double width = ui::Screen::bounds().width() - 40;
    return double(QARows::descriptionHeight(platform::stringOr(question, "sDescription"), width)) + kFixedHeight +
           QARows::shownPictureHeight(question);
}

// Each call adds a tap recognizer to the status area and, when there are pictures, a new image
// view to the picture area; nothing removes the ones added by earlier calls.
void QorACellView::fillQuestion(const platform::Value& question, int64_t row,
                                std::weak_ptr<KVLazyImageViewSingleClickDelegate> delegate, PictureWidth pictureWidth) {
    const double w = ui::Screen::bounds().width();
    // The frame height comes from rowHeight, so it agrees with the height the table was given.
    setFrame({0, 0, w, rowHeight(question)});
    registerQorAEvent();
    setDicQuestion(question);

    if (auto subject = labProfessional()) {
        const std::string text = platform::stringOr(question, "sSpeciality");
        subject->setText(text);
        subject->setFont(ui::Font::systemFont(15));
        // The subject label's width follows its text, through the constraint that layoutSubviews
        // reads.
        layoutConstProfressNameWidth_.constant = QARows::shortLabelWidth(text);
    }
    if (auto time = labTime()) time->setText(platform::stringOr(question, "dNewDate"));

    const std::string prize = platform::stringOr(question, "lPrize");
    if (auto force = labForce()) {
        // An empty bounty hides both the amount and its flag.
        force->setHidden(prize.empty());
        force->setText(prize);
    }
    if (auto flag = imagViewPrizeFlag()) flag->setHidden(prize.empty());

    if (shlabContent_) {
        const std::string text = platform::stringOr(question, "sDescription");
        QARows::styleDescription(*shlabContent_, text);
        // Measured at the screen width less 40, the same width rowHeight uses, so the stored
        // height matches the row's frame.
        const double h = double(QARows::descriptionHeight(text, w - 40));
        shlabContent_->setFrame({shlabContent_->frame().x(), shlabContent_->frame().y(), w - 40, h});
        layoutConstContentHeight_.constant = h;
    }

    double pictureHeight = 0;
    // Runs only while the outlet exists and the record has pictures; otherwise the picture height
    // stays 0 and the area collapses.
    if (auto area = viewPicBk(); area && QARows::hasPictures(question)) {
        const std::string thumb = QARows::firstThumbnail(question);
        auto picture = std::make_shared<KVLazyImageView>();
        picture->setDefaultImage(Utility::getImageFromNamed("default_big"));
        // An empty thumbnail becomes no URL, so the view shows only default_big.
        picture->setImageURL(thumb.empty() ? std::nullopt : std::optional<std::string>(thumb));
        picture->setNKvIamgeType(kPictureKind);
        // The row index as tag lets the delegate tell which row's picture was tapped.
        picture->setTag(row);
        picture->setSelDelegate(delegate);
        auto shown = picture->lazyImageView()->image();
        // The height is that of the image the view holds at once (cached or default), not the
        // thumbnail's stated size; no image gives 0.
        pictureHeight = shown ? shown->size().height : 0;
        // Row width fills the row less its 20-point margins on each side; Thumbnail keeps the
        // thumbnail's own width.
        const double width = pictureWidth == PictureWidth::Row ? w - 40 : QARows::thumbnailSize(thumb).width;
        picture->setFrame({0, 0, width, pictureHeight});
        picture->lazyImageView()->setFrame(picture->bounds());
        area->addSubview(picture);
    }
    // Stored even when it is 0, so a record without pictures collapses the area.
    layoutConstQuestionPicHeight_.constant = pictureHeight;

    if (auto head = kvLazyHead()) {
        head->setDefaultImage(Utility::getImageFromNamed("common_defaultHeadPic"));
        // A corner radius of half the height makes the square avatar round: 30 tall gives a radius
        // of 15.
        head->layer().cornerRadius = head->frame().height() / 2;
        head->layer().masksToBounds = true;
        const std::string avatar = platform::stringOr(question, "sAvatar");
        head->setImageURL(avatar.empty() ? std::nullopt : std::optional<std::string>(avatar));
        head->setNKvIamgeType(kAvatarKind);
        head->setTag(row);
        head->setSelDelegate(delegate);
    }
    if (auto name = labName()) name->setText(platform::stringOr(question, "sName"));
    // A missing count shows as "回答 0".
    if (auto answers = labAnswerNum()) answers->setText("回答 " + platform::stringOr(question, "lAnswer", "0"));
    // Applies the new constraint constants to the frames.
    layoutSubviews();
}

void QorACellView::showSolvedState(const platform::Value& question) {
    // bAnswered arrives as text and is read through textBoolValue.
    const bool solved = platform::textBoolValue(platform::stringOr(question, "bAnswered"));
    if (auto text = labQuestionStatus()) text->setText(solved ? "已解决" : "待解决");
    if (auto image = imageViewStatus())
        image->setImage(
            Utility::getImageFromNamed(solved ? "QuestionOrAnswer_Status_Solved" : "QuestionOrAnswer_Status_UnSolve"));
}

// Static and keyed only by the view's kind; any kind other than 0 or 1 does nothing.
void QorACellView::openTappedImage(const KVLazyImageView& view, const platform::Value& question,
                                   const std::shared_ptr<ui::ViewController>& opener) {
    if (view.nKvIamgeType() == kPictureKind) {
        platform::Value pictures =
            question.is_object() && question.contains("arrPic") ? question["arrPic"] : platform::Value::array();
        ImgShowOpener::showPictures(opener, pictures, 0);
    } else if (view.nKvIamgeType() == kAvatarKind) {
        auto page = std::make_shared<SeniorPersonPageInfoViewController>();
        page->setMemberId(platform::stringOr(question, "MemberID"));
        page->setMemberName(platform::stringOr(question, "sName"));
        page->setDicHeadInfo(question);
        page->setMemberPhone(platform::stringOr(question, "sLoginName"));
        page->setHidesBottomBarWhenPushed(true);
        // The page is pushed only when the opener has a navigation controller; otherwise it is
        // dropped.
        if (auto nav = opener->navigationController()) nav->pushViewController(page, true);
    }
}

// Uses shared_from_this for the tap's target, so the row must already be owned by a shared_ptr; a
// missing status area adds nothing.
void QorACellView::registerQorAEvent() {
    auto status = viewQuestionStatus();
    if (!status) return;
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->addTarget(std::static_pointer_cast<QorACellView>(shared_from_this()), &QorACellView::btClickStatus);
    status->addGestureRecognizer(tap);
}

// The question's detail with its answer box ready, on the selected tab; no login test.
void QorACellView::btClickStatus(ui::GestureRecognizer&) {
    auto detail = std::make_shared<QuestionDetailViewController>();
    // The detail gets the row's stored record, so a row that was never filled passes an empty
    // object.
    detail->setDicQuestion(dicQuestion_);
    detail->setBEditContent(true);
    detail->setHidesBottomBarWhenPushed(true);
    // Pushed through AppDelegate, since the row holds no view controller of its own.
    AppDelegate::pushViewController(detail, true);
}

// Stacks from kContentTop 48: the description, a 5 gap, the picture area, then the bottom-line
// controls 8 below it (the status area 3 below) and the separator 35 below. With a 40 description
// and no picture, the separator lands at 48 + 40 + 5 + 35 = 128, the last point of the 129-tall
// row.
void QorACellView::layoutSubviews() {
    const double w = frame().width();
    double y = kContentTop;
    if (shlabContent_) {
        auto f = shlabContent_->frame();
        shlabContent_->setFrame({f.x(), y, f.width(), layoutConstContentHeight_.constant});
        y += layoutConstContentHeight_.constant;
    }
    y += kPictureGap;
    if (auto pic = viewPicBk()) {
        pic->setFrame({pic->frame().x(), y, w - 40, layoutConstQuestionPicHeight_.constant});
        if (auto container = viewQuestionPic()) container->setFrame(pic->bounds());
    }
    y += layoutConstQuestionPicHeight_.constant;
    if (auto subject = labProfessional())
        subject->setFrame({subject->frame().x(), y + 8, layoutConstProfressNameWidth_.constant, 20});
    if (auto answers = labAnswerNum()) answers->setFrame({w - 150, y + 8, 70, 20});
    if (auto status = viewQuestionStatus()) status->setFrame({w - 75, y + 3, 65, 30});
    // The separator has no outlet, so it is found by its tag.
    for (auto& v : subviews())
        if (v->tag() == kBottomLineTag) v->setFrame({0, y + kBottomLineHeight - 1, w, 1});
}
