/*
 * Makes an alert that is its own delegate and passes each button tap to the stored completion
 * block. showAlertWithTitle builds it, calls init to set the delegate, then shows it. init comes
 * after construction because it reaches the object through self(), which the header requires to be
 * owned by a shared pointer first.
 */
#include "app/Views/NBAlertView.h"

std::shared_ptr<NBAlertView> NBAlertView::showAlertWithTitle(const std::string& title, const std::string& message,
                                                             CompletionBlock completionBlock,
                                                             std::optional<std::string> cancelButtonTitle,
                                                             std::vector<std::string> otherButtonTitles) {
    // With neither a cancel title nor any other title, no alert is built and the caller gets null.
    if (!cancelButtonTitle && otherButtonTitles.empty()) return nullptr;
    auto alert = std::make_shared<NBAlertView>(title, message, std::move(completionBlock), std::move(cancelButtonTitle),
                                               std::move(otherButtonTitles));
    alert->init();
    alert->show();
    return alert;
}

// The base alert is given an empty delegate here; init sets the real one.
NBAlertView::NBAlertView(const std::string& title, const std::string& message, CompletionBlock completionBlock,
                         std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : ui::AlertView(title, message, {}, std::move(cancelButtonTitle), std::move(otherButtonTitles)),
      blockCallback_(std::move(completionBlock)) {}

void NBAlertView::init() {
    // self() is cast to the alert and then to its delegate base, so the alert view holds itself as
    // its delegate.
    setDelegate(std::static_pointer_cast<ui::AlertViewDelegate>(std::static_pointer_cast<NBAlertView>(self())));
}

void NBAlertView::clickedButtonAtIndex(ui::AlertView&, int64_t buttonIndex) {
    // An empty block makes every tap do nothing.
    if (blockCallback_) blockCallback_(buttonIndex, *this);
}
