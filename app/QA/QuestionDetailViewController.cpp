/*
 * Runs the question detail screen: a header drawn from the question record, a table of answers
 * from the server's list, and an answer bar at the bottom with a text input, a picture upload and
 * a send button. In viewDidLoad, a normal entry draws the header and asks for answers at once. A
 * system-message entry first asks for the question by id, and that reply redraws the header,
 * redoes the ownership test and then asks for answers. Every server reply comes back through
 * responseUpdateData, which dispatches on the action type; answer, bounty, adoption and thanks
 * replies show the server's message and then reload the list after kActionDelaySeconds. Whether
 * the user owns the question (bIsMyAsk_) decides whether the bar is shown, which sheet the right
 * bar button opens, and the per-answer actions. An answer with a picture waits on
 * uploadsOutstanding_ and sendPending_, so it goes out only after the picture's id arrives.
 */
#include "app/QA/QAShared.h"
#include "app/QA/QuestionDetailViewController.h"

#include <algorithm>

#include "app/Chat/ChatViewController.h"
#include "app/Common/CommonData.h"
#include "app/Common/DaoUtils.h"
#include "app/Common/DataModel.h"
#include "app/Common/Utility.h"
#include "app/QA/AddAskCellView.h"
#include "app/QA/QARows.h"
#include "app/QA/QDetailCellView.h"
#include "app/Seniors/SeniorScreens.h"
#include "app/Views/Camera/BRVCamaraViewController.h"
#include "app/Views/CustomerControl.h"
#include "app/Views/ImgShowOpener.h"
#include "app/Views/Style.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ValueHelpers.h"
#include "platform/ui/ImagePicker.h"
#include "platform/ui/NavigationController.h"

namespace {

// Shown instead of the bounty sheet once an answer has been adopted.
constexpr const char* kPrizeRefused = "问题已经被采纳了,不能再悬赏！";
// The header's layout height before it is measured.
constexpr double kHeaderNibHeight = 175;
// The description's width is the screen's less this.
constexpr double kContentInset = 54;
// Row heights besides the description and the picture: with the asker's bar, and without.
constexpr double kAskerRowBase = 148, kOtherRowBase = 119;
// Height of the answer bar, which is taken off the table's height in the layout.
constexpr double kSendBarHeight = 50;

// Kinds of the image views, told apart when one is tapped.
constexpr int64_t kAskerAvatar = 0, kAnswererAvatar = 1, kQuestionPicture = 2, kAnswerPicture = 3;

// Grey for the photo title, the placeholder and the disabled send button.
const ui::Color kGrey = ui::Color::rgb255(153, 153, 153);

// Flags in the records arrive as text and are read through textBoolValue.
bool flag(const platform::Value& record, const char* key) {
    return platform::textBoolValue(platform::stringOr(record, key));
}

// Empty text means no URL, so the image view keeps its default image.
std::optional<std::string> optionalURL(const std::string& url) {
    return url.empty() ? std::nullopt : std::optional<std::string>(url);
}

// The record's first thumbnail in a cached image view sized as the thumbnail itself and as tall as
// the picture it shows at once; its height goes to `height`.
std::shared_ptr<KVLazyImageView> pictureView(const platform::Value& record, int64_t kind, int64_t tag,
                                             std::weak_ptr<KVLazyImageViewSingleClickDelegate> delegate,
                                             double& height) {
    // The height is reset first, so a record without pictures reports 0 and gets null.
    height = 0;
    if (!QARows::hasPictures(record)) return nullptr;
    const std::string thumb = QARows::firstThumbnail(record);
    const ui::Size natural = QARows::thumbnailSize(thumb);
    auto picture = std::make_shared<KVLazyImageView>(ui::Rect{0, 0, natural.width, natural.height});
    picture->setDefaultImage(Utility::getImageFromNamed("default_big"));
    picture->setImageURL(optionalURL(thumb));
    picture->setNKvIamgeType(kind);
    picture->setTag(tag);
    picture->setSelDelegate(std::move(delegate));
    auto shown = picture->lazyImageView()->image();
    // With no image at all, the view is zero in height but keeps the thumbnail's width.
    height = shown ? shown->size().height : 0;
    picture->setFrame({0, 0, natural.width, height});
    picture->lazyImageView()->setFrame(picture->bounds());
    return picture;
}

// The radius is half the current frame height, so the avatar's frame must be set before this call
// to come out round.
void roundAvatar(KVLazyImageView& head, const std::string& url, int64_t kind, int64_t tag,
                 std::weak_ptr<KVLazyImageViewSingleClickDelegate> delegate) {
    head.setDefaultImage(Utility::getImageFromNamed("common_defaultHeadPic"));
    head.layer().cornerRadius = head.frame().height() / 2;
    head.layer().masksToBounds = true;
    head.setNKvIamgeType(kind);
    head.setTag(tag);
    head.setSelDelegate(std::move(delegate));
    head.setImageURL(optionalURL(url));
}

// The description label filled and sized for the width; its height is returned.
double fillDescription(SHLUILabel& label, const std::string& description, double width) {
    QARows::styleDescription(label, description);
    // The label measures itself at the width cut to an integer, so fractions of a point are
    // dropped.
    const double h = double(label.getAttributedStringHeightWidthValue(int64_t(width)));
    label.setFrame({label.frame().x(), label.frame().y(), width, h});
    return h;
}

// The layout file "QuestionDetailViewController": the table over the whole screen and the answer
// bar at its bottom (the input with the photo and send buttons, and the follow-up button).
std::shared_ptr<ui::View> buildQuestionDetailView(ui::Responder* owner) {
    // The view is the screen less 64 points, and the table ends kSendBarHeight above its bottom.
    // For example, a 667-tall screen gives a 603 view, a 553 table, and the bar at y 553.
    const auto screen = ui::Screen::bounds();
    const double w = screen.width(), height = screen.height() - 64;
    auto view = std::make_shared<ui::View>(ui::Rect{0, 0, w, height});
    view->setBackgroundColor(style::kPageBackground);
    auto table = std::make_shared<ui::TableView>(ui::Rect{0, 0, w, height - kSendBarHeight}, ui::TableViewStyle::Plain);
    auto bar = std::make_shared<ui::View>(ui::Rect{0, height - kSendBarHeight, w, kSendBarHeight});
    bar->setBackgroundColor(ui::Color::rgb255(240, 240, 240));
    // The content holds the input row; applyAnswers hides it as a whole when the member has
    // already answered, leaving only addAnswer in the bar.
    auto content = std::make_shared<ui::View>(bar->bounds());
    auto photo = ui::Button::withType(ui::ButtonType::Custom);
    photo->setFrame({8, 10, 30, 30});
    photo->setImage(Utility::getImageFromNamed("QuestionOrAnswer_Photo"), ui::StateNormal);
    photo->setTitle("图片");
    photo->setTitleColor(kGrey);
    auto input = std::make_shared<ui::TextView>(ui::Rect{44, 7, w - 110, 36});
    input->setFont(ui::Font::systemFont(15));
    // The placeholder is a separate label over the input that ignores touches, so taps reach the
    // text view; setSendEnabled hides and shows it.
    auto placeholder = std::make_shared<ui::Label>(ui::Rect{50, 7, w - 120, 36});
    placeholder->setFont(ui::Font::systemFont(15));
    placeholder->setTextColor(kGrey);
    placeholder->setText("写下你的回答");
    placeholder->setUserInteractionEnabled(false);
    auto send = ui::Button::withType(ui::ButtonType::Custom);
    send->setFrame({w - 60, 9, 52, 32});
    send->setTitle("发送");
    send->setTitleColor(ui::Color::whiteColor());
    for (const std::shared_ptr<ui::View>& v :
         std::initializer_list<std::shared_ptr<ui::View>>{photo, input, placeholder, send})
        content->addSubview(v);
    auto addAnswer = ui::Button::withType(ui::ButtonType::Custom);
    addAnswer->setFrame({(w - 200) / 2, 7, 200, 36});
    addAnswer->setTitle("向提问者追问");
    addAnswer->setTitleColor(ui::Color::whiteColor());
    addAnswer->setBackgroundColor(style::kBrandOrange);
    // The follow-up button starts hidden; applyAnswers shows it once the user's own answer is in
    // the list.
    addAnswer->setHidden(true);
    bar->addSubview(content);
    bar->addSubview(addAnswer);
    view->addSubview(table);
    view->addSubview(bar);
    // Outlets and targets are wired only when the owner is this controller; any other owner gets
    // an unwired view.
    if (auto detail = dynamic_cast<QuestionDetailViewController*>(owner)) {
        detail->setOutlets(table, bar, content, input, placeholder, send, photo, addAnswer);
        // shared_from_this requires the controller to be owned by a shared_ptr by the time its
        // layout is loaded.
        auto self = std::static_pointer_cast<QuestionDetailViewController>(detail->shared_from_this());
        send->addTarget(self, &QuestionDetailViewController::btClickSend, ui::TouchUpInside);
        photo->addTarget(self, &QuestionDetailViewController::btClickPhoto, ui::TouchUpInside);
        addAnswer->addTarget(self, &QuestionDetailViewController::btClickAddAnswer, ui::TouchUpInside);
    }
    return view;
}

// Registers the layout builder while this file's statics are initialized.
const bool layoutsQuestionDetailViewControllerRegistered = [] {
    ui::LayoutRegistry::add("QuestionDetailViewController", buildQuestionDetailView);
    return true;
}();

}  // namespace

QuestionDetailViewController::QuestionDetailViewController(std::string nibName)
    : UIBaseViewController(std::move(nibName)) {
    (void)layoutsQuestionDetailViewControllerRegistered;
    // The right button starts with the bounty image; applyOwnership switches it to the report
    // image for other users' questions.
    backBtn_ = barButton("Nav_back");
    rightBtn_ = barButton("Nav_Prize");
    rightBtn_->setTitleColor(ui::Color::whiteColor());
    CustomerControl::setNavBar("问题详情", navigationItem(), backBtn_, rightBtn_);
}

// The message's row is kept as the record, but viewDidLoad loads the question by objectId instead
// of drawing that row.
std::shared_ptr<QuestionDetailViewController> QuestionDetailViewController::forSystemMessage(
    const std::string& objectId, platform::Value messageRow) {
    auto detail = std::make_shared<QuestionDetailViewController>();
    detail->setDicQuestion(std::move(messageRow));
    detail->setBSystemMsgFlag(true);
    detail->setObjectId(objectId);
    detail->setHidesBottomBarWhenPushed(true);
    return detail;
}

QuestionDetailViewController::~QuestionDetailViewController() {
    // A screen taken off its stack without its back button still stops listening.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

std::shared_ptr<QuestionDetailViewController> QuestionDetailViewController::selfDetail() {
    return std::static_pointer_cast<QuestionDetailViewController>(self());
}

// Called by the layout builder. Every outlet is weak, and the view tree owns the views.
void QuestionDetailViewController::setOutlets(std::weak_ptr<ui::TableView> table, std::weak_ptr<ui::View> sendBk,
                                              std::weak_ptr<ui::View> content, std::weak_ptr<ui::TextView> text,
                                              std::weak_ptr<ui::Label> placeholder, std::weak_ptr<ui::Button> send,
                                              std::weak_ptr<ui::Button> photo, std::weak_ptr<ui::Button> addAnswer) {
    tableViewQuestion_ = std::move(table);
    viewSendBk_ = std::move(sendBk);
    viewContenSend_ = std::move(content);
    textViewSend_ = std::move(text);
    labPlaceholder_ = std::move(placeholder);
    btSend_ = std::move(send);
    btPhoto_ = std::move(photo);
    btAddAnswer_ = std::move(addAnswer);
}

// ---- Loading

void QuestionDetailViewController::viewDidLoad() {
    UIBaseViewController::viewDidLoad();
    auto me = selfDetail();
    backBtn_->addTarget(me, &QuestionDetailViewController::clickLeftBt, ui::TouchUpInside);
    rightBtn_->addTarget(me, &QuestionDetailViewController::clickRightBt, ui::TouchUpInside);

    // An empty group list makes the table show no rows until the answers arrive.
    groupList_ = platform::Value::array();
    // Ownership is settled before anything is drawn, so the first table load already uses the
    // right row heights and bar.
    checkOwnership();
    applyOwnership();

    std::weak_ptr<QuestionDetailViewController> weak = me;
    // Observed with this as the owner token, which leave and the destructor remove. The block
    // holds the controller weakly so it cannot keep it alive, and it forwards the keyboard's
    // did-show note to keyboardWillShow.
    platform::NotificationCenter::defaultCenter().addObserver(
        ui::KeyboardDidShowNotification, nullptr,
        [weak](const platform::Notification& note) {
            if (auto detail = weak.lock()) detail->keyboardWillShow(note.userInfo);
        },
        this);

    if (auto table = tableViewQuestion()) {
        table->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
        table->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(me));
        table->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(me));
        auto tap = std::make_shared<ui::TapGestureRecognizer>();
        tap->addTarget(me, &QuestionDetailViewController::btClickHideKeyboard);
        // The tap that hides the keyboard lets touches through, so buttons inside rows still work.
        tap->setCancelsTouchesInView(false);
        table->addGestureRecognizer(tap);
    }
    if (auto input = textViewSend()) {
        input->layer().cornerRadius = 4;
        input->layer().masksToBounds = true;
        input->layer().borderWidth = 1;
        input->layer().borderColor = style::kLine;
        input->setDelegate(std::static_pointer_cast<ui::TextViewDelegate>(me));
    }
    if (auto send = btSend()) {
        send->layer().cornerRadius = 4;
        send->layer().masksToBounds = true;
        send->setBackgroundColor(kGrey);
        // Send starts disabled and grey; the text view delegate methods turn it on.
        send->setEnabled(false);
    }
    if (auto addAnswer = btAddAnswer()) {
        addAnswer->layer().cornerRadius = addAnswer->frame().height() / 2;
        addAnswer->layer().masksToBounds = true;
    }

    if (bSystemMsgFlag_) {
        // The question comes by its id; nothing is drawn from the message's own record.
        if (!Utility::stringIsNull(platform::Value(objectId_))) bLL()->questionorAnswer_getDetails(objectId_);
        // Returns before the header and the answer list, which follow the question's reply.
        return;
    }
    initTableHeaderView();
    askId_ = platform::stringOr(dicQuestion_, "ID");
    askAnswers();
}

// Owner only when a user id is known and equals the record's MemberID; an empty user id never
// counts as owner.
void QuestionDetailViewController::checkOwnership() {
    const std::string me = Utility::convertToString(DataModel::getModel().UserId());
    bIsMyAsk_ = !me.empty() && platform::stringOr(dicQuestion_, "MemberID") == me;
}

void QuestionDetailViewController::applyOwnership() {
    // Run again when a system message's question arrives, so either state may be undone.
    if (auto bar = viewSendBk()) {
        bar->setHidden(bIsMyAsk_);
        // For the owner, the bar is hidden and its bottom offset set to minus its height, so top =
        // height − barHeight + barHeight puts it just below the view. Other users get offset 0.
        moveSendBar(bIsMyAsk_ ? -bar->frame().height() : 0, false);
    }
    rightBtn_->setImage(Utility::getImageFromNamed(bIsMyAsk_ ? "Nav_Prize" : "Nav_Report"), ui::StateNormal);
    if (auto table = tableViewQuestion()) table->reloadData();
}

void QuestionDetailViewController::askAnswers() {
    showLoading();
    bLL()->questionorAnswer_getanswerList(askId_, "");
    // The own-answer flag is cleared at each list request; applyAnswers sets it again.
    bMyAswerFlag_ = false;
}

void QuestionDetailViewController::refreshData() { askAnswers(); }

// Replaces the record and rebuilds the header from it.
void QuestionDetailViewController::refreshquestionHeadInfo(const platform::Value& question) {
    dicQuestion_ = question;
    initTableHeaderView();
}

// Builds a new header container and cell each time. A null or empty record gets a bare header
// kHeaderNibHeight tall; otherwise the height is measured from the record.
void QuestionDetailViewController::initTableHeaderView() {
    const double w = ui::Screen::bounds().width();
    auto container = std::make_shared<ui::View>(ui::Rect{0, 0, w, kHeaderNibHeight});
    container->setBackgroundColor(ui::Color::clearColor());
    qDetailCell_ = QDetailCellView::loadFromNib();
    // Without the cell, no header is set at all.
    if (!qDetailCell_) return;
    qDetailCell_->setFrame(container->frame());
    container->addSubview(qDetailCell_);
    if (dicQuestion_.is_null() || (dicQuestion_.is_object() && dicQuestion_.empty())) {
        if (auto table = tableViewQuestion()) table->setTableHeaderView(container);
        return;
    }
    auto me = std::static_pointer_cast<KVLazyImageViewSingleClickDelegate>(selfDetail());
    const double contentWidth = w - kContentInset;
    const std::string description = platform::stringOr(dicQuestion_, "sDescription");
    double pictureHeight = 0;
    auto picture = pictureView(dicQuestion_, kQuestionPicture, 0, me, pictureHeight);
    // The cell's own content height is swapped for the measured description: height = description
    // + (kNibHeight − kNibContentHeight) + picture.
    const double headerHeight = double(QARows::descriptionHeight(description, contentWidth)) +
                                QDetailCellView::kNibHeight - QDetailCellView::kNibContentHeight + pictureHeight;
    Utility::setViewFrame(container, 0, 0, w, headerHeight);
    qDetailCell_->setFrame(container->bounds());

    if (auto head = qDetailCell_->kvLazyHead())
        roundAvatar(*head, platform::stringOr(dicQuestion_, "sAvatar"), kAskerAvatar, 0, me);
    const std::string name = platform::stringOr(dicQuestion_, "sName");
    if (auto label = qDetailCell_->labName()) label->setText(name);
    qDetailCell_->layoutConstNameWidth().constant = QARows::shortLabelWidth(name);
    if (auto subject = qDetailCell_->labProfessional()) {
        const std::string line =
            platform::stringOr(dicQuestion_, "sUniversity") + " " + platform::stringOr(dicQuestion_, "sSpeciality");
        subject->setText(line);
        const ui::Font font = ui::Font::systemFont(14);
        subject->setFont(font);
        // If the "university speciality" line at 14 points, measured at the screen width less
        // kSubjectInset, is taller than one line, the label gets two lines and its constraint the
        // two-line height.
        const auto size = Utility::getTextSize(line, int32_t(w - QDetailCellView::kSubjectInset), font);
        if (size.height > QDetailCellView::kSubjectLineHeight) {
            subject->setNumberOfLines(2);
            qDetailCell_->layoutContraintLabProf().constant = QDetailCellView::kSubjectTwoLineHeight;
        }
    }
    if (auto time = qDetailCell_->labTime()) time->setText(platform::stringOr(dicQuestion_, "dNewDate"));
    const std::string prize = platform::stringOr(dicQuestion_, "lPrize");
    const bool noPrize = Utility::stringIsNull(platform::Value(prize));
    // Without a bounty, both its amount and its flag are hidden.
    if (auto force = qDetailCell_->labForce()) {
        force->setHidden(noPrize);
        force->setText(prize);
    }
    if (auto mark = qDetailCell_->imagViewPrizeFlag()) mark->setHidden(noPrize);
    if (auto content = qDetailCell_->shlabContent())
        qDetailCell_->layoutConstContentHeight().constant = fillDescription(*content, description, contentWidth);
    qDetailCell_->layoutConstQuestionPicHeight().constant = pictureHeight;
    // The picture is added only when both the area and a picture exist; its height was already
    // counted in the header.
    if (auto area = qDetailCell_->viewPicBk(); area && picture) area->addSubview(picture);
    qDetailCell_->layoutSubviews();
    if (auto table = tableViewQuestion()) table->setTableHeaderView(container);
}

// ---- Replies

void QuestionDetailViewController::responseUpdateData(std::shared_ptr<ResponseData> response,
                                                      std::shared_ptr<KVError> error) {
    // The spinner is hidden for every reply, success or error, before anything else.
    hiddenLoading();
    if (error && error->foundError()) {
        const ApiAction type = error->dataType();
        showError(error->no(), error->message());
        if (type == ApiAction::UploadPicture) {
            // Each upload reply, failed or not, takes one off the outstanding count.
            --uploadsOutstanding_;
            // The answer waited for this picture: it is not sent without it.
            if (uploadsOutstanding_ == 0) sendPending_ = false;
        } else if (type == ApiAction::Answer) {
            sendPending_ = false;
        } else if (type == ApiAction::QuestionDetails) {
            // A question that cannot be loaded leaves the screen after kActionDelaySeconds; the
            // weak pointer lets a screen that is already gone skip it.
            std::weak_ptr<QuestionDetailViewController> weak = selfDetail();
            platform::dispatch::Queue::main()->after(kActionDelaySeconds, [weak] {
                if (auto detail = weak.lock()) detail->leave();
            });
        }
        return;
    }
    if (!response) return;
    const auto& data = response->data();
    // The static empty object keeps the reference below valid when the data has no info.
    static const platform::Value empty = platform::Value::object();
    const platform::Value& info = data.is_object() && data.contains("info") ? data["info"] : empty;
    switch (response->dataType()) {
        case ApiAction::QuestionDetails:
            // A non-object info rebuilds the header from an empty record.
            refreshquestionHeadInfo(info.is_object() ? info : empty);
            askId_ = platform::stringOr(dicQuestion_, "ID");
            // The question's own asker decides what this screen offers.
            checkOwnership();
            applyOwnership();
            // Answers are asked for only after the ownership test, since row heights and actions
            // depend on it.
            askAnswers();
            break;
        case ApiAction::AnswerList:
            applyAnswers(info);
            break;
        case ApiAction::UploadPicture:
            --uploadsOutstanding_;
            // The id of the latest upload becomes the answer's attachment, replacing any earlier
            // one.
            attachId_ = platform::stringOr(info, "ID");
            // A send tapped during the upload goes out here, once the last outstanding upload has
            // replied.
            if (uploadsOutstanding_ == 0 && sendPending_) {
                sendPending_ = false;
                sendAnswer();
            }
            break;
        case ApiAction::Answer:
            afterAction(data, true);
            // After a sent answer, the attachment id and picture data are cleared. The emptied
            // input then runs the end-editing path, so send turns grey and the placeholder
            // returns.
            attachId_ = "";
            dataObj_.reset();
            if (auto input = textViewSend()) {
                input->setText("");
                textViewDidEndEditing(*input);
            }
            break;
        case ApiAction::AdoptAnswer:
            afterAction(data, true);
            // Adoption is marked at once, so the bounty sheet and further adoption taps are
            // refused before the list reloads.
            bAdopted_ = true;
            break;
        case ApiAction::SetPrize:
            afterAction(data, true);
            // The header's amount is raised here on the screen, because the reload that follows
            // fetches the answers and not the header.
            raisePrizeShown();
            break;
        case ApiAction::ReportQuestion:
            // A report shows the server's message and reloads nothing.
            afterAction(data, false);
            break;
        case ApiAction::ThankAnswer:
            afterAction(data, true);
            break;
        default:
            break;
    }
}

// Shows the reply's status message. With reload, it asks for the answer list again after
// kActionDelaySeconds through a weak pointer, so a closed screen is skipped.
void QuestionDetailViewController::afterAction(const platform::Value& data, bool reload) {
    const platform::Value status = data.is_object() && data.contains("status") ? data["status"] : platform::Value();
    showCustomLoading(platform::stringOr(status, "message"));
    if (!reload) return;
    std::weak_ptr<QuestionDetailViewController> weak = selfDetail();
    platform::dispatch::Queue::main()->after(kActionDelaySeconds, [weak] {
        if (auto detail = weak.lock()) detail->refreshData();
    });
}

// Adds kPrizeStep to the integer at the start of the shown amount: "20" becomes 20 plus
// kPrizeStep. bModifyPrize_ then makes leave post the refresh notification.
void QuestionDetailViewController::raisePrizeShown() {
    nPrizeVal_ = kPrizeStep;
    if (qDetailCell_) {
        if (auto force = qDetailCell_->labForce()) {
            const int64_t shown = DaoUtils::leadingInteger(force->text());
            force->setText(std::to_string(shown + nPrizeVal_));
            force->setHidden(false);
        }
        if (auto mark = qDetailCell_->imagViewPrizeFlag()) mark->setHidden(false);
    }
    bModifyPrize_ = true;
}

// A missing or non-array arrAnswer gives an empty list.
void QuestionDetailViewController::applyAnswers(const platform::Value& info) {
    platform::Value answers = platform::Value::array();
    if (info.is_object() && info.contains("arrAnswer") && info["arrAnswer"].is_array()) answers = info["arrAnswer"];
    // One page holder [answers, 0]: only the first page is ever asked for.
    groupList_ = platform::Value::array();
    groupList_.push_back(platform::Value::array({answers, 0}));
    if (auto table = tableViewQuestion()) table->reloadData();
    const std::string me = Utility::convertToString(DataModel::getModel().UserId());
    // Any answer by the current user puts away the input row and shows the follow-up button in its
    // place.
    for (const auto& answer : answers) {
        if (me.empty() || platform::stringOr(answer, "MemberID") != me) continue;
        bMyAswerFlag_ = true;
        if (auto content = viewContenSend()) content->setHidden(true);
        if (auto bar = viewSendBk()) bar->setBackgroundColor(ui::Color::clearColor());
        if (auto addAnswer = btAddAnswer()) addAnswer->setHidden(false);
    }
    // A hidden input keeps the focus it has, and the keyboard with it: once the member's own answer
    // has put the input away, the focus leaves it as a tap on the table takes it, and no later list
    // gives it back.
    auto content = viewContenSend();
    if (content && content->isHidden())
        hideKeyboard();
    else if (bEditContent_)
        if (auto input = textViewSend()) input->becomeFirstResponder();
}

// Reads groupList_[0][0]; any other shape yields a static empty array, so callers never index an
// invalid value.
const platform::Value& QuestionDetailViewController::answerRows() const {
    static const platform::Value none = platform::Value::array();
    if (groupList_.empty() || !groupList_[0].is_array() || groupList_[0].empty()) return none;
    const auto& answers = groupList_[0][0];
    return answers.is_array() ? answers : none;
}

const platform::Value* QuestionDetailViewController::answerAt(int64_t row) const {
    const auto& answers = answerRows();
    // Negative or past-the-end rows give null, which the callers here check.
    if (row < 0 || size_t(row) >= answers.size()) return nullptr;
    return &answers[size_t(row)];
}

// ---- Answer rows

int64_t QuestionDetailViewController::numberOfRows(ui::TableView&, int64_t) { return int64_t(answerRows().size()); }

// The base is kAskerRowBase for the owner, whose rows carry the action bar, else kOtherRowBase,
// and the row view's own content height is replaced by the measured description. For example, for
// the owner, a 40-tall description and no picture give 40 + 148 − kNibContentHeight.
double QuestionDetailViewController::rowHeight(const platform::Value& answer) const {
    const double w = ui::Screen::bounds().width();
    const double base = bIsMyAsk_ ? kAskerRowBase : kOtherRowBase;
    return double(QARows::descriptionHeight(platform::stringOr(answer, "sDescription"), w - kContentInset)) + base -
           AddAskCellView::kNibContentHeight + QARows::shownPictureHeight(answer);
}

std::optional<double> QuestionDetailViewController::heightForRow(ui::TableView&, ui::IndexPath indexPath) {
    const auto* answer = answerAt(indexPath.row);
    // A row without an answer gets height 0.
    return answer ? rowHeight(*answer) : 0;
}

std::shared_ptr<ui::TableViewCell> QuestionDetailViewController::cellForRow(ui::TableView&, ui::IndexPath indexPath) {
    // Builds a new cell and row view on every call; nothing is reused.
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    if (auto rowView = getCellView(indexPath.row)) {
        auto container = std::make_shared<ui::View>(rowView->frame());
        container->addSubview(rowView);
        // The adoption mark sits on the container, over the row view.
        for (std::shared_ptr<ui::View> mark : rowView->subviews())
            if (mark->tag() == -1) {
                mark->removeFromSuperview();
                container->addSubview(mark);
                break;
            }
        cell->contentView()->addSubview(container);
    }
    return cell;
}

std::shared_ptr<AddAskCellView> QuestionDetailViewController::getCellView(int64_t row) {
    const auto* found = answerAt(row);
    if (!found) return nullptr;
    const platform::Value answer = *found;
    auto rowView = AddAskCellView::loadFromNib();
    if (!rowView) return nullptr;
    const double w = ui::Screen::bounds().width();
    // The same height heightForRow gives, so the frame matches the table row.
    const double height = rowHeight(answer);
    rowView->setFrame({0, 0, w, height});
    auto me = std::static_pointer_cast<KVLazyImageViewSingleClickDelegate>(selfDetail());

    if (auto head = rowView->kvLazyHead())
        roundAvatar(*head, platform::stringOr(answer, "sAvatar"), kAnswererAvatar, row, me);
    const std::string name = platform::stringOr(answer, "sName");
    if (auto label = rowView->labName()) label->setText(name);
    rowView->layoutConstNameWidth().constant = QARows::shortLabelWidth(name);
    if (auto time = rowView->labTime()) time->setText(platform::stringOr(answer, "dNewDate"));
    if (auto content = rowView->shlabContent())
        rowView->layoutConstContentHeight().constant =
            fillDescription(*content, platform::stringOr(answer, "sDescription"), w - kContentInset);
    double pictureHeight = 0;
    auto picture = pictureView(answer, kAnswerPicture, row, me, pictureHeight);
    rowView->layoutConstAnswerPicBkHeight().constant = pictureHeight;
    if (auto area = rowView->viewAnswerPicBk(); area && picture) area->addSubview(picture);

    // The mark is built for every row: 66 square, 20 from the right edge and centred vertically.
    // It is added only for an answer that is adopted or system-adopted.
    auto mark = std::make_shared<ui::ImageView>(ui::Rect{w - 66 - 20, (height - 66) / 2, 66, 66});
    mark->setImage(Utility::getImageFromNamed("QuestionOrAnswer_Detail_Adopt"));
    // Tag -1 is how cellForRow finds the mark to lift onto the container.
    mark->setTag(-1);
    auto target = selfDetail();
    auto left = rowView->btLeft(), middle = rowView->btMiddle(), right = rowView->btRight();
    // The row index as tag lets the tap handlers look the answer up with answerAt.
    for (auto& button : {left, middle, right})
        if (button) button->setTag(row);
    if (left) left->addTarget(target, &QuestionDetailViewController::btClickAddQuestion, ui::TouchUpInside);
    if (right) right->addTarget(target, &QuestionDetailViewController::btClickAccpet, ui::TouchUpInside);
    if (middle) middle->addTarget(target, &QuestionDetailViewController::btClickThanks, ui::TouchUpInside);

    const bool adopted = flag(answer, "bAdopt");
    if (adopted) {
        if (right) right->setTitle("已采纳");
        rowView->addSubview(mark);
        // Any adopted answer in the list marks the question adopted, which blocks further adoption
        // and the bounty sheet.
        bAdopted_ = true;
    }
    if (flag(answer, "bThanks") && middle) middle->setTitle("已感谢");
    // Other users get no action bar: it is hidden and its height constraint set to 0.
    if (!bIsMyAsk_) {
        if (auto bar = rowView->viewMyAsk()) bar->setHidden(true);
        rowView->layoutConstAskViewHeight().constant = 0;
    }
    // System adoption is shown, with its own image, only when the asker has not adopted the
    // answer.
    if (flag(answer, "bSysAdopt") && !adopted) {
        mark->setImage(Utility::getImageFromNamed("QuestionOrAnswer_Detail_SystemAdopt"));
        rowView->addSubview(mark);
    }
    rowView->layoutSubviews();
    return rowView;
}

// ---- Answer bar and keyboard

void QuestionDetailViewController::setSendEnabled(bool enabled) {
    // Enabling colours send orange and hides the placeholder; disabling does the reverse.
    if (auto send = btSend()) {
        send->setEnabled(enabled);
        send->setBackgroundColor(enabled ? style::kBrandOrange : kGrey);
    }
    if (auto placeholder = labPlaceholder()) placeholder->setHidden(enabled);
}

// Focus alone enables send, even with an empty input; btClickSend still refuses an answer that has
// neither text nor a picture.
void QuestionDetailViewController::textViewDidBeginEditing(ui::TextView&) { setSendEnabled(true); }

void QuestionDetailViewController::textViewDidEndEditing(ui::TextView& view) { setSendEnabled(!view.text().empty()); }

void QuestionDetailViewController::textViewDidChange(ui::TextView& view) { setSendEnabled(!view.text().empty()); }

void QuestionDetailViewController::moveSendBar(double bottom, bool animated) {
    // Stores the bar's distance from the view's bottom and lays out again, animated over
    // kKeyboardAnimationSeconds when asked.
    layoutConstSendViewBottom_.constant = bottom;
    std::weak_ptr<QuestionDetailViewController> weak = selfDetail();
    // The block holds the controller weakly, so a pending animation does not keep it alive.
    auto layout = [weak] {
        if (auto detail = weak.lock()) detail->viewDidLayoutSubviews();
    };
    if (animated)
        ui::View::animate(kKeyboardAnimationSeconds, layout);
    else
        layout();
}

void QuestionDetailViewController::viewDidLayoutSubviews() {
    UIBaseViewController::viewDidLayoutSubviews();
    auto bar = viewSendBk();
    // Skipped until the view is loaded and the bar exists.
    if (!bar || !isViewLoaded()) return;
    const auto f = bar->frame();
    const double height = view()->bounds().height();
    // The bar's top is the view height less the bar height less the offset: a 603 view, a 50 bar
    // and a 216 keyboard give 603 − 50 − 216 = 337.
    const double top = height - f.height() - layoutConstSendViewBottom_.constant;
    bar->setFrame({f.x(), top, f.width(), f.height()});
    // The table ends where the bar begins, or at the screen's bottom while the bar is hidden.
    if (auto table = tableViewQuestion()) {
        const auto t = table->frame();
        const double bottom = bar->isHidden() ? height : std::min(top, height);
        table->setFrame({t.x(), t.y(), t.width(), bottom - t.y()});
    }
}

void QuestionDetailViewController::keyboardWillShow(const platform::Value& userInfo) {
    double height = 0;
    if (userInfo.is_object() && userInfo.contains("frameEnd"))
        height = platform::doubleOr(userInfo["frameEnd"], "height");
    moveSendBar(height, true);
    // With two answers or fewer, the table stays where it is; otherwise it scrolls to its end, so
    // the last answers sit above the raised bar.
    if (answerRows().size() <= 2) return;
    if (auto table = tableViewQuestion())
        table->setContentOffset({0, table->contentSize().height - table->bounds().height()}, true);
}

void QuestionDetailViewController::btClickHideKeyboard(ui::GestureRecognizer&) { hideKeyboard(); }

// Also used when the user's own answer hides the input, so the bar drops back to the bottom.
void QuestionDetailViewController::hideKeyboard() {
    if (auto input = textViewSend()) input->resignFirstResponder();
    moveSendBar(0, true);
}

// ---- Leaving

void QuestionDetailViewController::clickLeftBt(ui::Control&) { leave(); }

// Stops observing before popping. The refresh notification goes out only when bAdopted_ (also set
// by an adopted answer in the list) or bModifyPrize_ is true.
void QuestionDetailViewController::leave() {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    if (bAdopted_ || bModifyPrize_) platform::NotificationCenter::defaultCenter().post(kRefreshNotification);
    if (auto nav = navigationController()) nav->popViewController(true);
}

// ---- Taps on avatars and pictures

void QuestionDetailViewController::openMemberPage(const platform::Value& record) {
    auto page = std::make_shared<SeniorPersonPageInfoViewController>();
    page->setHidesBottomBarWhenPushed(true);
    page->setMemberId(platform::stringOr(record, "MemberID"));
    page->setMemberName(platform::stringOr(record, "sName"));
    page->setMemberPhone(platform::stringOr(record, "sLoginName"));
    page->setDicHeadInfo(record);
    if (auto nav = navigationController()) nav->pushViewController(page, true);
}

// Kinds 0 and 2 use the question record; kinds 1 and 3 look the answer up by the view's tag, which
// is its row.
void QuestionDetailViewController::imageSingleClick(KVLazyImageView& view) {
    const auto pictures = [](const platform::Value& record) {
        return record.is_object() && record.contains("arrPic") ? record["arrPic"] : platform::Value::array();
    };
    switch (view.nKvIamgeType()) {
        case kAskerAvatar:
            openMemberPage(dicQuestion_);
            break;
        case kAnswererAvatar:
            if (const auto* answer = answerAt(view.tag())) openMemberPage(*answer);
            break;
        case kQuestionPicture:
            ImgShowOpener::showPictures(self(), pictures(dicQuestion_), 0);
            break;
        case kAnswerPicture:
            if (const auto* answer = answerAt(view.tag())) ImgShowOpener::showPictures(self(), pictures(*answer), 0);
            break;
        default:
            break;
    }
}

// ---- Sheets: picture source, bounty, report

void QuestionDetailViewController::clickRightBt(ui::Control& sender) {
    // The sheet kind is written into the sender's tag and also remembered, since
    // clickedButtonAtIndex receives the sheet and not the button.
    sender.setTag(bIsMyAsk_ ? kPrizeSheet : kReportSheet);
    nCurSheetType_ = sender.tag();
    btClickAcSheet(sender);
}

void QuestionDetailViewController::btClickPhoto(ui::Control& sender) {
    sender.setTag(kPictureSheet);
    nCurSheetType_ = kPictureSheet;
    btClickAcSheet(sender);
}

// The picture sheet offers the camera only where one exists; the bounty sheet after an adoption
// shows kPrizeRefused instead; any other tag shows nothing.
void QuestionDetailViewController::btClickAcSheet(ui::View& sender) {
    std::vector<std::string> buttons;
    switch (sender.tag()) {
        case kPictureSheet:
            buttons.push_back("从相册里选择");
            if (ui::ImagePicker::isSourceTypeAvailable(ui::ImagePickerSourceType::Camera)) buttons.push_back("拍照");
            break;
        case kPrizeSheet:
            if (bAdopted_) {
                showCustomLoading(kPrizeRefused);
                return;
            }
            buttons.push_back("悬赏值+5");
            break;
        case kReportSheet:
            buttons.push_back("举报该问题");
            break;
        default:
            return;
    }
    auto sheet = std::make_shared<ui::ActionSheet>("", std::static_pointer_cast<ui::ActionSheetDelegate>(selfDetail()),
                                                   std::string("取消"), std::nullopt, std::move(buttons));
    sheet->showInView(view());
}

// Index 0 is taken as the first option. On the picture sheet, index 1 counts as the camera only
// when the sheet has three buttons, which is the sheet built with the camera.
void QuestionDetailViewController::clickedButtonAtIndex(ui::ActionSheet& sheet, int64_t index) {
    switch (nCurSheetType_) {
        case kReportSheet:
            // Nothing is sent without a question id.
            if (index == 0 && !askId_.empty()) {
                showLoading();
                bLL()->questionorAnswer_report(askId_);
            }
            break;
        case kPrizeSheet:
            // The server raises by its own step; the new amount is not sent.
            if (index == 0 && !askId_.empty()) {
                showLoading();
                bLL()->questionorAnswer_modifyPrize(askId_, "");
            }
            break;
        case kPictureSheet:
            if (index == 0)
                showImagePicker(0);
            else if (index == 1 && sheet.numberOfButtons() == 3)
                showImagePicker(1);
            break;
        default:
            break;
    }
}

// ---- The answer's picture

void QuestionDetailViewController::showImagePicker(int64_t sourceType) {
    // 0 presents the photo library with editing; 1 pushes the camera screen onto the navigation
    // stack; other values do nothing.
    if (sourceType == 0) {
        auto picker = std::make_shared<ImagePickerController>();
        picker->setAllowsEditing(true);
        picker->setSelDelegate(std::static_pointer_cast<imageSelectDelegate>(selfDetail()));
        picker->setSourceType(ui::ImagePickerSourceType::PhotoLibrary);
        presentViewController(picker, true);
    } else if (sourceType == 1) {
        auto camera = std::make_shared<BRVCamaraViewController>();
        camera->setDelegate(std::static_pointer_cast<BRVcamaraViewgate>(selfDetail()));
        if (auto nav = navigationController()) nav->pushViewController(camera, true);
    }
}

void QuestionDetailViewController::selectedImage(const std::shared_ptr<ui::Image>& small,
                                                 const std::shared_ptr<ui::Image>& big) {
    // When the large image is given, it is scaled to a kAnswerPictureSide square; otherwise the
    // small one is sent as is.
    uploadPicture(big ? Utility::scaleToSize(big, {kAnswerPictureSide, kAnswerPictureSide}) : small);
}

void QuestionDetailViewController::captureImage(const std::shared_ptr<ui::Image>& image) { uploadPicture(image); }

void QuestionDetailViewController::uploadImage(const std::shared_ptr<ui::Image>& image) { uploadPicture(image); }

// Keeps the full-quality JPEG in dataObj_, which lets btClickSend accept an answer without text,
// and counts the upload before asking for it. A null picture or empty JPEG sends nothing.
void QuestionDetailViewController::uploadPicture(const std::shared_ptr<ui::Image>& picture) {
    if (!picture) return;
    platform::Bytes jpeg = picture->jpegData(1.0);
    if (jpeg.empty()) return;
    dataObj_ = jpeg;
    ++uploadsOutstanding_;
    showLoading();
    bLL()->mainIndex_personPage_upLoadPic(Utility::convertImageToBase64(dataObj_), "Ask");
}

// ---- Answering

void QuestionDetailViewController::btClickSend(ui::Control&) {
    auto input = textViewSend();
    const std::string answer = input ? input->text() : "";
    // An answer needs a question, and a text or a picture.
    if (askId_.empty() || (answer.empty() && !dataObj_)) return;
    if (uploadsOutstanding_ > 0) {
        // Sent once the picture's id is known, so the answer never goes without its picture; the
        // upload's spinner stays until then.
        sendPending_ = true;
        return;
    }
    sendAnswer();
}

// Sends the input's current text with the latest upload's id, or empty text when there is none.
void QuestionDetailViewController::sendAnswer() {
    auto input = textViewSend();
    showLoading();
    bLL()->questionorAnswer_answer(askId_, attachId_.value_or(""), input ? input->text() : "");
}

// ---- Adoption and thanks

void QuestionDetailViewController::btClickAccpet(ui::Control& sender) {
    const auto* answer = answerAt(sender.tag());
    // Only the owner may adopt, and only once: an answer already adopted or system-adopted, or any
    // adoption on the screen, stops it.
    if (!answer || flag(*answer, "bAdopt") || !bIsMyAsk_ || flag(*answer, "bSysAdopt") || bAdopted_) return;
    showLoading();
    bLL()->questionorAnswer_adopt(askId_, platform::stringOr(*answer, "ID"));
}

void QuestionDetailViewController::btClickThanks(ui::Control& sender) {
    const auto* answer = answerAt(sender.tag());
    // Thanks are for the owner only, once per answer.
    if (!answer || flag(*answer, "bThanks") || !bIsMyAsk_) return;
    showLoading();
    bLL()->questionorAnswer_thanks(askId_, platform::stringOr(*answer, "ID"));
}

// ---- Chats about the question or an answer

void QuestionDetailViewController::btClickAddAnswer(ui::Control&) {
    // The follow-up chat goes to the asker with answer type 0; a chat about an answer uses type 1.
    if (dicQuestion_.is_null()) return;
    openChat(dicQuestion_, 0);
}

void QuestionDetailViewController::btClickAddQuestion(ui::Control& sender) {
    if (const auto* answer = answerAt(sender.tag())) openChat(*answer, 1);
}

void QuestionDetailViewController::openChat(const platform::Value& record, int64_t answerType) {
    const std::string memberId = platform::stringOr(record, "MemberID"), name = platform::stringOr(record, "sName"),
                      loginName = platform::stringOr(record, "sLoginName");
    // Records the chat partner's phone, name and id in the shared data before the chat opens.
    CommonData::getCommonData().addUserPhoneMapping({{"phone", loginName}, {"name", name}, {"userId", memberId}});
    auto chat = std::make_shared<ChatViewController>(loginName, false);
    chat->setTitle(name);
    chat->setUserId(memberId);
    chat->setDicQuestion(record);
    chat->setNAnswerType(answerType);
    chat->setBQuestionDetail(true);
    chat->setHidesBottomBarWhenPushed(true);
    if (auto nav = navigationController()) nav->pushViewController(chat, true);
}
