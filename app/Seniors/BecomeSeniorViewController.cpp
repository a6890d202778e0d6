/*
 * Runs the second certification form in a scroll view: an identity card panel, a diploma panel and
 * a confirm button. An upload button's tag becomes nImageClickType_, and the action sheet and
 * image picker lead to selectedImage, which shows the picture at once, records the kind and the
 * earlier picture, and uploads it. responseUpdateData uses those records to store the returned ID
 * or put the old picture back, and after a successful request waits kCloseDelay before leaving
 * both steps.
 */
#include "app/Seniors/BecomeSeniorViewController.h"

#include <algorithm>

#include "app/Seniors/SeniorsShared.h"
#include "app/Common/Utility.h"
#include "app/Seniors/BecomeSeniorFirstViewController.h"
#include "app/Views/CustomerControl.h"
#include "platform/foundation/ValueHelpers.h"
#include "platform/ui/NavigationController.h"

namespace {

// The registered layout is only an empty white full-screen view; viewDidLoad builds all the
// content.
const bool layoutsBecomeSeniorViewControllerRegistered = [] {
    ui::LayoutRegistry::add("BecomeSeniorViewController", [](ui::Responder*) {
        auto view = std::make_shared<ui::View>(ui::Screen::bounds());
        view->setBackgroundColor(ui::Color::whiteColor());
        return view;
    });
    return true;
}();

bool isCertificationStep(const std::shared_ptr<ui::ViewController>& screen) {
    return std::dynamic_pointer_cast<BecomeSeniorViewController>(screen) ||
           std::dynamic_pointer_cast<BecomeSeniorFirstViewController>(screen);
}

}  // namespace

BecomeSeniorViewController::BecomeSeniorViewController(std::string nibName) : UIBaseViewController(std::move(nibName)) {
    (void)layoutsBecomeSeniorViewControllerRegistered;
    leftBtn_ = ui::Button::withType(ui::ButtonType::Custom);
    leftBtn_->setImage(Utility::getImageFromNamed("Nav_back"), ui::StateNormal);
    leftBtn_->setFrame({0, 0, 40, 28});
}

BecomeSeniorViewController::~BecomeSeniorViewController() {
    // Stops a close still pending when the controller is destroyed.
    if (closeTimer_) closeTimer_->cancel();
}

std::shared_ptr<BecomeSeniorViewController> BecomeSeniorViewController::selfStep() {
    return std::static_pointer_cast<BecomeSeniorViewController>(self());
}

void BecomeSeniorViewController::viewDidLoad() {
    UIBaseViewController::viewDidLoad();
    leftBtn_->addTarget(selfStep(), &BecomeSeniorViewController::clickLeftBt, ui::TouchUpInside);
    CustomerControl::setNavBar(BecomeSeniorFirstViewController::kTitle, navigationItem(), leftBtn_, nullptr);
    const auto screen = ui::Screen::bounds();
    const double w = screen.width();
    scrollVSendiorBk_ = std::make_shared<ui::ScrollView>(ui::Rect{0, 0, w, screen.height() - 64});
    view()->addSubview(scrollVSendiorBk_);

    cardView_ = IDCardSeniorView::loadFromNib();
    diplomaView_ = DiplomaSeniorView::loadFromNib();
    if (!cardView_ || !diplomaView_) return;
    auto f = cardView_->frame();
    cardView_->setFrame({f.x(), f.y(), w, f.height()});
    scrollVSendiorBk_->addSubview(cardView_);
    // setUpPanel resizes the card panel, and the diploma panel is placed at the card's new height,
    // so this call must come first.
    setUpPanel(*cardView_, IDCardSeniorView::kRemark, 0);
    f = diplomaView_->frame();
    diplomaView_->setFrame({f.x(), cardView_->frame().height(), w, f.height()});
    scrollVSendiorBk_->addSubview(diplomaView_);
    setUpPanel(*diplomaView_, DiplomaSeniorView::kRemark, 1);

    confirmButton_ = ui::Button::withType(ui::ButtonType::Custom);
    // The 35-point button gets a 17.5 radius, half its height; the content ends 20 points under it
    // so it can scroll fully into view.
    confirmButton_->setFrame({10, diplomaView_->frame().maxY() + 20, w - 20, 35});
    confirmButton_->setBackgroundColor(ui::Color::rgb255(233, 133, 37));
    confirmButton_->layer().cornerRadius = 17.5;
    confirmButton_->layer().masksToBounds = true;
    confirmButton_->setTitle("确认");
    confirmButton_->titleLabel()->setFont(ui::Font::systemFont(19));
    confirmButton_->setTitleColor(ui::Color::whiteColor(), ui::StateNormal);
    confirmButton_->setTitleColor(ui::Color::whiteColor(), ui::StateHighlighted);
    confirmButton_->addTarget(selfStep(), &BecomeSeniorViewController::btClickConfirmAction, ui::TouchUpInside);
    scrollVSendiorBk_->addSubview(confirmButton_);
    scrollVSendiorBk_->setContentSize({w, confirmButton_->frame().maxY() + 20});
}

void BecomeSeniorViewController::setUpPanel(SeniorCertificationPanel& panel, const std::string& remark, int64_t tag) {
    const double w = ui::Screen::bounds().width();
    double h = 0;
    if (auto label = panel.shlabIdCardRemark()) {
        label->setText(remark);
        label->setFont(ui::Font::systemFont(14));
        label->setLinesSpacing(3);
        label->setTextColor(ui::Color::rgba(0.4, 0.4, 0.4));
        label->setLineBreakMode(ui::LineBreakMode::WordWrap);
        label->setNumberOfLines(0);
        // The text is measured at the screen width less the label's inset on both sides, e.g. 375
        // - 2 × 15 = 345, cut to a whole number.
        h = double(label->getAttributedStringHeightWidthValue(int64_t(w - 2 * label->frame().x())));
        const auto f = label->frame();
        label->setFrame({f.x(), f.y(), w - 2 * f.x(), h});
    }
    if (auto upload = panel.btUpload()) {
        upload->layer().cornerRadius = upload->frame().height() / 2;
        upload->layer().masksToBounds = true;
        upload->setBackgroundColor(ui::Color::rgb255(240, 133, 25));
        upload->setTag(tag);
        upload->addTarget(selfStep(), &BecomeSeniorViewController::btClickUploadPic, ui::TouchUpInside);
    }
    const auto f = panel.frame();
    panel.setFrame({f.x(), f.y(), f.width(), h + SeniorCertificationPanel::kFixedHeight});
    panel.layoutSubviews();
}

// ---- Pictures

std::shared_ptr<ui::ImageView> BecomeSeniorViewController::pictureViewOf(int64_t kind) const {
    // Kinds 0 and 1 map to the two panels' image views; anything else, or a panel not loaded,
    // gives null.
    if (kind == 0) return cardView_ ? cardView_->imageViewIDCard() : nullptr;
    if (kind == 1) return diplomaView_ ? diplomaView_->imageViewDiploma() : nullptr;
    return nullptr;
}

void BecomeSeniorViewController::btClickUploadPic(ui::Control& button) {
    nImageClickType_ = button.tag();
    imageSingleClick();
}

void BecomeSeniorViewController::imageSingleClick() {
    std::vector<std::string> buttons = {"从相册里选择"};
    // The album is always index 0; the camera entry is added only when the device offers one.
    if (ui::ImagePicker::isSourceTypeAvailable(ui::ImagePickerSourceType::Camera)) buttons.push_back("拍照");
    auto sheet = std::make_shared<ui::ActionSheet>("", std::static_pointer_cast<ui::ActionSheetDelegate>(selfStep()),
                                                   "取消", std::nullopt, buttons);
    sheet->showInView(view());
}

void BecomeSeniorViewController::clickedButtonAtIndex(ui::ActionSheet& sheet, int64_t buttonIndex) {
    if (buttonIndex == 0)
        showImagePicker(ui::ImagePickerSourceType::PhotoLibrary);
    else if (buttonIndex == 1 && sheet.numberOfButtons() == 3)
        showImagePicker(ui::ImagePickerSourceType::Camera);
}

void BecomeSeniorViewController::showImagePicker(ui::ImagePickerSourceType source) {
    auto picker = std::make_shared<ImagePickerController>();
    picker->setAllowsEditing(true);
    picker->setSelDelegate(std::static_pointer_cast<imageSelectDelegate>(selfStep()));
    picker->setSourceType(source);
    presentViewController(picker, true);
}

void BecomeSeniorViewController::selectedImage(const std::shared_ptr<ui::Image>& small,
                                               const std::shared_ptr<ui::Image>& big) {
    auto shown = pictureViewOf(nImageClickType_);
    // The big image is scaled to 200 × 200; without it the small one is used unscaled, and with
    // neither, or no panel for the kind, nothing changes.
    auto picture = big ? Utility::scaleToSize(big, {kPictureSide, kPictureSide}) : small;
    if (!shown || !picture) return;
    // The panel's current picture and the kind are kept so responseUpdateData can undo the preview
    // if the upload fails.
    pictureBeforeUpload_ = shown->image();
    uploadingKind_ = nImageClickType_;
    shown->setImage(picture);
    // Sent as maximum-quality JPEG in base64, under the upload kind kUploadKind.
    dataObj_ = picture->jpegData(1.0);
    showLoading();
    bLL()->mainIndex_personPage_upLoadPic(Utility::convertImageToBase64(dataObj_), kUploadKind);
}

// ---- Request

void BecomeSeniorViewController::btClickConfirmAction(ui::Control&) {
    // Either picture ID is enough; with none the tap does nothing. An unpicked sex is sent as an
    // empty string.
    if (idCardPicId_.empty() && diplomaPicId_.empty()) return;
    showLoading();
    bLL()->personalCenter_applySenior(idCardPicId_, diplomaPicId_, name_, SexId_.value_or(""), birthDayDate_,
                                      UniversityId_, SpecialityId_, seniorDate_);
}

void BecomeSeniorViewController::responseUpdateData(std::shared_ptr<ResponseData> response,
                                                    std::shared_ptr<KVError> error) {
    hiddenLoading();
    // The kind is taken and cleared first, so a later response, such as the request's, is never
    // read as this upload's.
    const auto uploadedKind = uploadingKind_;
    uploadingKind_.reset();
    const bool failed = (error && error->foundError()) || !response;
    // Only an upload response is searched for data.info.ID; any other type leaves pictureId empty.
    const std::string pictureId = !failed && response->dataType() == ApiAction::UploadPicture
                                      ? platform::stringOr(seniors::member(response->data(), "info"), "ID")
                                      : std::string();
    if (uploadedKind && (failed || pictureId.empty())) {
        // The panel shows what a request would carry: the picture before this one, or none.
        if (auto shown = pictureViewOf(*uploadedKind)) shown->setImage(pictureBeforeUpload_);
    }
    pictureBeforeUpload_.reset();
    if (failed) {
        if (error) showError(error->no(), error->message());
        return;
    }
    switch (response->dataType()) {
        case ApiAction::UploadPicture:
            if (pictureId.empty() || !uploadedKind) break;
            (*uploadedKind == 0 ? idCardPicId_ : diplomaPicId_) = pictureId;
            break;
        case ApiAction::ApplySenior: {
            // The response's status.message is shown; the weak capture lets the controller be
            // freed before the timer fires, after which the callback does nothing.
            showCustomLoading(platform::stringOr(seniors::member(response->data(), "status"), "message"));
            std::weak_ptr<BecomeSeniorViewController> weak = selfStep();
            closeTimer_ = platform::dispatch::Timer::once(kCloseDelay, platform::dispatch::Queue::main(), [weak] {
                if (auto step = weak.lock()) step->leaveBothSteps();
            });
            break;
        }
        default:
            break;
    }
}

void BecomeSeniorViewController::clickLeftBt(ui::Control&) { leaveBothSteps(); }

void BecomeSeniorViewController::leaveBothSteps() {
    auto nav = navigationController();
    if (!nav) return;
    const auto stack = nav->viewControllers();
    // Scans from the top for the first screen that is neither step: with A, B, step one, step two
    // it pops to B; when every screen is a step nothing happens.
    auto below = std::find_if(stack.rbegin(), stack.rend(), [](const auto& s) { return !isCertificationStep(s); });
    if (below == stack.rend()) return;
    nav->popToViewController(*below, true);
}
