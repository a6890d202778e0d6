/*
 * Builds and runs the first asking screen: a text box of at most 500 UTF-16 units with a
 * placeholder, one picture slot and a round next button. Any picture, from the album, the camera
 * or a crop, is shown over the slot and uploaded at once. Each upload raises a counter that its
 * reply lowers, and the reply's ID becomes the attachment id. Next opens the subject screen with
 * the text and that id. If an upload is still pending, next is held and runs when the counter
 * falls to zero.
 */
#include "app/QA/AddQuestionViewController.h"

#include <random>

#include "app/Common/CommonData.h"
#include "app/Common/Utility.h"
#include "app/QA/QSubjectSelectViewController.h"
#include "app/Views/Camera/BRVCamaraViewController.h"
#include "app/Views/CustomerControl.h"
#include "app/Views/Style.h"
#include "platform/foundation/Utf16.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImagePicker.h"
#include "platform/ui/NavigationController.h"

namespace {

constexpr double kMargin = 20;
constexpr double kTextTop = 15, kTextHeight = 160;
constexpr double kSlotSide = 80;
constexpr double kNextSide = 60;

// An installed source wins over the default generator; an empty function counts as not installed.
std::function<uint32_t()>& randomSource() {
    static std::function<uint32_t()> source;
    return source;
}

uint32_t nextRandom() {
    if (randomSource()) return randomSource()();
    // Seeded once, on the first draw made without a source.
    static std::mt19937 generator{std::random_device{}()};
    return uint32_t(generator());
}

// The layout file "AddQuestionViewController": the question box with its placeholder, the picture
// slot under it and the round next button at the bottom.
std::shared_ptr<ui::View> buildAddQuestionView(ui::Responder* owner) {
    // The page is the screen less 64 points, so the next button sits 40 points above that page's
    // bottom.
    const auto screen = ui::Screen::bounds();
    const double w = screen.width(), h = screen.height() - 64;
    auto view = std::make_shared<ui::View>(ui::Rect{0, 0, w, h});
    view->setBackgroundColor(style::kPageBackground);

    auto text = std::make_shared<ui::TextView>(ui::Rect{kMargin, kTextTop, w - 2 * kMargin, kTextHeight});
    text->setFont(ui::Font::systemFont(16));
    text->setTextContainerInset({8, 5, 8, 5});
    text->setBackgroundColor(ui::Color::whiteColor());
    text->layer().cornerRadius = 4;
    auto placeholder = std::make_shared<ui::Label>(ui::Rect{kMargin + 5, kTextTop + 8, w - 2 * kMargin - 10, 40});
    placeholder->setFont(ui::Font::systemFont(16));
    placeholder->setTextColor(ui::Color::rgba(0.7, 0.7, 0.7));
    placeholder->setNumberOfLines(2);
    placeholder->setText("写下你的问题，学长学姐来为你解答");
    placeholder->setUserInteractionEnabled(false);

    auto slot = std::make_shared<ui::ImageView>(ui::Rect{kMargin, kTextTop + kTextHeight + 15, kSlotSide, kSlotSide});
    slot->setBackgroundColor(ui::Color::whiteColor());
    slot->layer().borderWidth = 1;
    slot->layer().borderColor = ui::Color::rgba(0.8, 0.8, 0.8);
    slot->setUserInteractionEnabled(true);
    auto plus = std::make_shared<ui::Label>(slot->bounds());
    plus->setText("+");
    plus->setFont(ui::Font::systemFont(40));
    plus->setTextColor(ui::Color::rgba(0.7, 0.7, 0.7));
    plus->setTextAlignment(ui::TextAlignment::Center);
    plus->setUserInteractionEnabled(false);
    slot->addSubview(plus);

    auto next = ui::Button::withType(ui::ButtonType::Custom);
    next->setFrame({(w - kNextSide) / 2, h - kNextSide - 40, kNextSide, kNextSide});
    next->setTitle("下一步");
    next->setTitleColor(ui::Color::whiteColor());
    next->setBackgroundColor(style::kBrandOrange);

    view->addSubview(text);
    view->addSubview(placeholder);
    view->addSubview(slot);
    view->addSubview(next);
    // Controls reach the controller only when the owner is this controller; with any other owner
    // the view is built but nothing is wired.
    if (auto ask = dynamic_cast<AddQuestionViewController*>(owner)) {
        ask->setTextViewContent(text);
        ask->setLabPlaceholder(placeholder);
        ask->setImageViewPic(slot);
        ask->setBtNext(next);
        // shared_from_this needs the controller to be owned by a shared_ptr already when the
        // layout is loaded.
        auto self = std::static_pointer_cast<AddQuestionViewController>(ask->shared_from_this());
        next->addTarget(self, &AddQuestionViewController::btClickNext, ui::TouchUpInside);
    }
    return view;
}

// Runs during static initialisation; the constructor names this variable so the registration stays
// linked in.
const bool layoutsAddQuestionViewControllerRegistered = [] {
    ui::LayoutRegistry::add("AddQuestionViewController", buildAddQuestionView);
    return true;
}();

bool textIsEmpty(const std::string& text) { return Utility::stringIsNull(platform::Value(text)); }

}  // namespace

AddQuestionViewController::AddQuestionViewController(std::string nibName) : UIBaseViewController(std::move(nibName)) {
    (void)layoutsAddQuestionViewControllerRegistered;
    backButton_ = ui::Button::withType(ui::ButtonType::Custom);
    backButton_->setImage(Utility::getImageFromNamed("Nav_back"), ui::StateNormal);
    backButton_->setFrame({0, 0, 40, 28});
    CustomerControl::setNavBar("添加问题", navigationItem(), backButton_, nullptr);
}

void AddQuestionViewController::setRandomSource(std::function<uint32_t()> source) {
    randomSource() = std::move(source);
}

std::shared_ptr<AddQuestionViewController> AddQuestionViewController::selfAsk() {
    return std::static_pointer_cast<AddQuestionViewController>(self());
}

void AddQuestionViewController::viewDidLoad() {
    UIBaseViewController::viewDidLoad();
    auto me = selfAsk();
    backButton_->addTarget(me, &AddQuestionViewController::clickLeftBt, ui::TouchUpInside);

    if (auto next = btNext()) {
        // Half the height makes the square button round: a 60-point side gives a radius of 30.
        next->layer().cornerRadius = next->frame().height() / 2;
        next->layer().masksToBounds = true;
    }
    // The taps still reach the controls and the text box beneath.
    auto hideKeyboard = std::make_shared<ui::TapGestureRecognizer>();
    hideKeyboard->setCancelsTouchesInView(false);
    hideKeyboard->addTarget(me, &AddQuestionViewController::btClickHideKeyboard);
    view()->addGestureRecognizer(hideKeyboard);

    auto slot = imageViewPic();
    if (slot) {
        auto tap = std::make_shared<ui::TapGestureRecognizer>();
        tap->addTarget(me, &AddQuestionViewController::imageSingleClick);
        slot->addGestureRecognizer(tap);
    }
    // With no slot the picture area gets height 0 at the top and shows nothing.
    const double slotY = slot ? slot->frame().y() : 0, slotH = slot ? slot->frame().height() : 0;
    // The picture area spans the screen width less both margins at the slot's height, so a picture
    // covers the whole row.
    imageViewBk_ =
        std::make_shared<ui::ImageView>(ui::Rect{kMargin, slotY, ui::Screen::bounds().width() - 2 * kMargin, slotH});
    imageViewBk_->setClipsToBounds(true);
    view()->addSubview(imageViewBk_);

    if (auto text = textViewContent()) text->setDelegate(std::static_pointer_cast<ui::TextViewDelegate>(me));

    const auto& samples = CommonData::getCommonData().arrayQuestionBaseData();
    if (samples && samples->is_array() && !samples->empty()) {
        // The sample is picked by remainder: with 5 samples and a draw of 12 it is sample 2.
        const auto& sample = (*samples)[nextRandom() % samples->size()];
        const std::string text = sample.is_string() ? sample.get<std::string>() : std::string();
        // A sample that is not a string or is empty keeps the layout's own placeholder text.
        if (auto placeholder = labPlaceholder(); placeholder && !text.empty()) placeholder->setText(text);
    }
}

void AddQuestionViewController::viewWillAppear(bool animated) {
    UIBaseViewController::viewWillAppear(animated);
    // imageQuestion_ is not cleared here, so the same crop is shown and uploaded again on each
    // appearance.
    if (imageQuestion_) captureImage(imageQuestion_);
}

// ---- Picture

void AddQuestionViewController::imageSingleClick(ui::GestureRecognizer&) {
    std::vector<std::string> buttons = {"从相册里选择"};
    // The camera choice is offered only when the device has a camera.
    if (ui::ImagePicker::isSourceTypeAvailable(ui::ImagePickerSourceType::Camera)) buttons.push_back("拍照");
    auto sheet = std::make_shared<ui::ActionSheet>("", std::static_pointer_cast<ui::ActionSheetDelegate>(selfAsk()),
                                                   "取消", std::nullopt, buttons);
    sheet->showInView(view());
}

void AddQuestionViewController::clickedButtonAtIndex(ui::ActionSheet& sheet, int64_t buttonIndex) {
    if (buttonIndex == 0)
        showImagePicker(0);
    else if (buttonIndex == 1 && sheet.numberOfButtons() == 3)
        showImagePicker(1);
}

void AddQuestionViewController::showImagePicker(int64_t sourceType) {
    if (sourceType == 0) {
        auto picker = std::make_shared<ImagePickerController>();
        picker->setAllowsEditing(true);
        picker->setSelDelegate(std::static_pointer_cast<imageSelectDelegate>(selfAsk()));
        picker->setSourceType(ui::ImagePickerSourceType::PhotoLibrary);
        presentViewController(picker, true);
    } else if (sourceType == 1) {
        openCamera();
    }
}

void AddQuestionViewController::openCamera() {
    auto camera = std::make_shared<BRVCamaraViewController>();
    camera->setDelegate(std::static_pointer_cast<BRVcamaraViewgate>(selfAsk()));
    if (auto nav = navigationController()) nav->pushViewController(camera, true);
}

void AddQuestionViewController::captureImage(const std::shared_ptr<ui::Image>& picture) {
    // The slot is hidden so its plus sign does not show through the picture.
    if (auto slot = imageViewPic()) slot->setHidden(true);
    imageViewBk_->setContentMode(ui::ContentMode::ScaleAspectFill);
    imageViewBk_->setImage(picture);
    upload();
}

void AddQuestionViewController::selectedImage(const std::shared_ptr<ui::Image>& small,
                                              const std::shared_ptr<ui::Image>& big) {
    imageViewBk_->setContentMode(ui::ContentMode::ScaleToFill);
    // The large picture is scaled to a 450 x 450 square and stretched over the area; without it
    // the small one is shown as it is.
    imageViewBk_->setImage(big ? Utility::scaleToSize(big, {kAlbumPictureSide, kAlbumPictureSide}) : small);
    upload();
}

void AddQuestionViewController::upload() {
    auto shown = imageViewBk_->image();
    // No picture shown: the previous bytes stay and nothing is sent.
    if (!shown) return;
    auto data = shown->jpegData(1.0);
    if (data.empty()) {  // shown, but nothing to upload
        dataObj_.reset();
        return;
    }
    // The bytes are kept because next accepts a picture alone, without any text, once they are
    // present.
    dataObj_ = std::move(data);
    showLoading();
    // Raised before the request, so a reply that arrives at once still finds the count it lowers.
    ++uploadsOutstanding_;
    bLL()->mainIndex_personPage_upLoadPic(Utility::convertImageToBase64(dataObj_), kUploadKind);
}

void AddQuestionViewController::responseUpdateData(std::shared_ptr<ResponseData> response,
                                                   std::shared_ptr<KVError> error) {
    hiddenLoading();
    const bool failed = error && error->foundError();
    // On a failure the action type comes from the error, so a failed upload still lowers the
    // count.
    const ApiAction type = failed ? error->dataType() : response ? response->dataType() : ApiAction{};
    // Only picture replies lower the count, and never below zero.
    if (type == ApiAction::UploadPicture && uploadsOutstanding_ > 0) --uploadsOutstanding_;
    if (failed) {
        // A next that waited goes no further: the user sees the error and decides again.
        nextWaitsForUpload_ = false;
        showError(error->no(), error->message());
        return;
    }
    if (!response || type != ApiAction::UploadPicture) return;
    const auto& data = response->data();
    // The id is read from info.ID; a number is stored as its text, so 42 becomes "42". A reply
    // without it keeps the earlier id.
    if (data.is_object() && data.contains("info") && data["info"].is_object() && data["info"].contains("ID")) {
        const auto& id = data["info"]["ID"];
        if (id.is_string())
            attachId_ = id.get<std::string>();
        else if (id.is_number())
            attachId_ = id.dump();
    }
    // The held next runs only once no upload is pending, so with two uploads out it waits for the
    // second reply.
    if (nextWaitsForUpload_ && uploadsOutstanding_ == 0) {
        nextWaitsForUpload_ = false;
        goNext();
    }
}

// ---- Text

void AddQuestionViewController::textViewDidBeginEditing(ui::TextView&) {
    // The placeholder hides as soon as editing starts, even while the box is still empty.
    if (auto placeholder = labPlaceholder()) placeholder->setHidden(true);
}

void AddQuestionViewController::textViewDidEndEditing(ui::TextView& textView) {
    // After editing the placeholder shows again only when the box is empty.
    if (auto placeholder = labPlaceholder()) placeholder->setHidden(!textView.text().empty());
}

void AddQuestionViewController::textViewDidChange(ui::TextView& textView) {
    if (auto placeholder = labPlaceholder()) placeholder->setHidden(!textView.text().empty());
}

bool AddQuestionViewController::shouldChangeText(ui::TextView& textView, ui::TextRange range,
                                                 const std::string& replacement) {
    // The text after the edit is measured in UTF-16 units: 498 units plus a 5-unit paste gives
    // 503.
    const std::string changed = platform::utf16Replaced(textView.text(), range.location, range.length, replacement);
    if (platform::utf16Length(changed) <= kMaxLength) return true;
    // An edit that goes too long is applied cut to 500 units and the user is told; returning false
    // stops the text view from applying the edit a second time.
    textView.setText(platform::utf16Truncate(changed, kMaxLength));
    showCustomLoading("字符限制在500字");
    return false;
}

// ---- Next

void AddQuestionViewController::btClickNext(ui::Control&) {
    auto text = textViewContent();
    // Next needs text or the bytes of a picture; whitespace alone counts as empty when
    // stringIsNull treats it so.
    if ((!text || textIsEmpty(text->text())) && !dataObj_) {
        showCustomLoading("请填写问题内容");
        return;
    }
    // The picture's id must reach the question: next waits for the outstanding upload.
    if (uploadsOutstanding_ > 0) {
        nextWaitsForUpload_ = true;
        return;
    }
    goNext();
}

void AddQuestionViewController::goNext() {
    auto text = textViewContent();
    // Empty text falls back to the placeholder, which may hold the random sample question.
    std::string content = text ? text->text() : std::string();
    if (textIsEmpty(content))
        if (auto placeholder = labPlaceholder()) content = placeholder->text();
    auto subject = std::make_shared<QSubjectSelectViewController>();
    subject->setHidesBottomBarWhenPushed(true);
    // The attachment id may be absent when no picture was sent or its reply carried no id.
    subject->setQAttachId(attachId_);
    subject->setQContent(content);
    if (auto nav = navigationController()) nav->pushViewController(subject, true);
}

void AddQuestionViewController::btClickHideKeyboard(ui::GestureRecognizer& tap) {
    auto text = textViewContent();
    if (!text) return;
    // A tap on the text box itself puts the caret there.
    const ui::Point at = tap.locationInView(text.get());
    if (text->bounds().contains(at)) return;
    text->resignFirstResponder();
}

void AddQuestionViewController::clickLeftBt(ui::Control&) {
    if (auto nav = navigationController()) nav->popViewController(true);
}
