/*
 * Builds the wish overlay in code, registers it under its layout name, and runs its
 * submit-and-close cycle. build centres a card holding a tip and two buttons and wires the buttons
 * to btClickSubmit and btClickCancel; initView then styles the buttons and card. A submit sets
 * submitting_ and sends the four search ids through bLL(). responseUpdateData clears submitting_;
 * on a SubmitSeniorWish reply it sets bSubmitFlag_ and then either closes at once, when the
 * overlay is hidden, or schedules close after kCloseDelay. close cancels any pending timer,
 * toggles the owner only while shown, and posts the tip notification once for each success.
 */
#include "app/Seniors/SeniorSubmitDeamandView.h"

#include "app/Views/Style.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

// The lambda runs during static initialisation, so the layout name maps to build before any load;
// loadFromNib reads the flag, which ties the lookup to this initialiser.
const bool layoutsSeniorSubmitDeamandViewRegistered = [] {
    ui::LayoutRegistry::add("SeniorSubmitDeamandView", SeniorSubmitDeamandView::build);
    return true;
}();

}  // namespace

std::shared_ptr<ui::View> SeniorSubmitDeamandView::build(ui::Responder*) {
    const auto screen = ui::Screen::bounds();
    // The card sits 30 points in from each side and is centred vertically: on a 375 by 667 screen,
    // cardWidth is 315 and the card's top is (667 - 190) / 2 = 238.5.
    const double w = screen.width(), cardWidth = w - 60, cardHeight = 190;
    auto overlay = std::make_shared<SeniorSubmitDeamandView>(screen);
    auto card = std::make_shared<ui::View>(ui::Rect{30, (screen.height() - cardHeight) / 2, cardWidth, cardHeight});
    card->setBackgroundColor(ui::Color::whiteColor());
    card->addSubview(
        style::label({0, 20, cardWidth, 22}, 18, style::kTitleText, "暂时没有找到学长", ui::TextAlignment::Center));
    auto tip = style::label({20, 52, cardWidth - 40, 60}, 15, ui::Color::gray(0.4),
                            "提交您的需求，Brevano君会尽快为您找到这样的学长。", ui::TextAlignment::Center);
    tip->setNumberOfLines(0);
    card->addSubview(tip);
    // The margins are 20 on the left, 20 between the buttons and 20 on the right. With cardWidth
    // 315, buttonWidth is 127.5, cancel starts at x 20 and submit at x 167.5, so submit ends 20
    // points short of 315.
    const double buttonWidth = (cardWidth - 60) / 2;
    auto cancel = ui::Button::withType(ui::ButtonType::Custom);
    cancel->setFrame({20, cardHeight - 55, buttonWidth, 36});
    cancel->setTitle("取消");
    cancel->setTitleColor(ui::Color::gray(0.4));
    cancel->setBackgroundColor(ui::Color::gray(0.9));
    auto submit = ui::Button::withType(ui::ButtonType::Custom);
    submit->setFrame({40 + buttonWidth, cardHeight - 55, buttonWidth, 36});
    submit->setTitle("提交需求");
    submit->setTitleColor(ui::Color::whiteColor());
    card->addSubview(cancel);
    card->addSubview(submit);
    overlay->addSubview(card);
    // These members are weak; initView and the getters reach the views only by locking them.
    overlay->btCancel_ = cancel;
    overlay->btSubmit_ = submit;
    overlay->viewSubmitTip_ = card;
    auto self = overlay;
    submit->addTarget(self, &SeniorSubmitDeamandView::btClickSubmit, ui::TouchUpInside);
    cancel->addTarget(self, &SeniorSubmitDeamandView::btClickCancel, ui::TouchUpInside);
    return overlay;
}

std::shared_ptr<SeniorSubmitDeamandView> SeniorSubmitDeamandView::loadFromNib() {
    (void)layoutsSeniorSubmitDeamandViewRegistered;
    return std::dynamic_pointer_cast<SeniorSubmitDeamandView>(
        ui::LayoutRegistry::load("SeniorSubmitDeamandView", nullptr));
}

SeniorSubmitDeamandView::~SeniorSubmitDeamandView() {
    if (closeTimer_) closeTimer_->cancel();
}

void SeniorSubmitDeamandView::initView() {
    setBackgroundColor(ui::Color::rgba(0, 0, 0, 0.45));
    initCommonBll();
    // A button that cannot be locked is skipped, so the styling tolerates a layout without it.
    for (const auto& button : {btCancel(), btSubmit()}) {
        if (!button) continue;
        button->layer().cornerRadius = 3;
        button->layer().masksToBounds = true;
    }
    if (auto submit = btSubmit()) submit->setBackgroundColor(ui::Color::rgb255(233, 133, 37));
    if (auto card = viewSubmitTip()) {
        card->layer().cornerRadius = 8;
        card->layer().masksToBounds = true;
    }
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->addTarget(std::static_pointer_cast<SeniorSubmitDeamandView>(self()),
                   &SeniorSubmitDeamandView::hideSeniorDemandView);
    addGestureRecognizer(tap);
}

void SeniorSubmitDeamandView::btClickSubmit(ui::Control&) {
    // No indicator covers the card: a second tap must not send a second wish or start a second close.
    if (submitting_ || bSubmitFlag_) return;
    // submitting_ stays true until responseUpdateData, which clears it on every reply, including
    // errors.
    submitting_ = true;
    bLL()->searchSenior_seniorSubmitDemand(sProvince_, sUniversity_, sCollege_, sSpecialit_);
}

void SeniorSubmitDeamandView::btClickCancel(ui::Control&) { close(); }

void SeniorSubmitDeamandView::close() {
    // The timer is cancelled first, so a cancel tap during the delay is not followed by a second
    // close from the timer.
    if (closeTimer_) {
        closeTimer_->cancel();
        closeTimer_.reset();
    }
    // Closing is a toggle of the owner: only a shown overlay is toggled, so a late close never reopens it.
    if (!isHidden())
        if (auto owner = delegate()) owner->changeDemandView();
    // The flag is cleared before the post, so a later close posts nothing more for the same
    // success.
    if (bSubmitFlag_) {
        bSubmitFlag_ = false;
        platform::NotificationCenter::defaultCenter().post(kShowTipNotification);
    }
}

void SeniorSubmitDeamandView::responseUpdateData(std::shared_ptr<ResponseData> response,
                                                 std::shared_ptr<KVError> error) {
    // The flag is cleared before the error check, so a failed wish can be sent again.
    submitting_ = false;
    if (error && error->foundError()) {
        showError(error->no(), error->message());
        return;
    }
    // A reply for any other action leaves the flags and the overlay as they are.
    if (!response || response->dataType() != ApiAction::SubmitSeniorWish) return;
    bSubmitFlag_ = true;
    // Example: the user taps cancel while the wish is pending. The overlay is now hidden, so close
    // skips changeDemandView but still posts the tip at once.
    if (isHidden()) {
        // Cancelled while the wish was on its way: thank at once, nothing to close.
        close();
        return;
    }
    std::weak_ptr<SeniorSubmitDeamandView> weak = std::static_pointer_cast<SeniorSubmitDeamandView>(self());
    // The callback captures a weak pointer, so the timer does not keep the overlay alive; if the
    // overlay is gone, nothing runs. Holding closeTimer_ lets close and the destructor cancel the
    // timer.
    closeTimer_ = platform::dispatch::Timer::once(kCloseDelay, platform::dispatch::Queue::main(), [weak] {
        if (auto overlay = weak.lock()) overlay->close();
    });
}
