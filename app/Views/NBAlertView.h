#pragma once
// An alert that reports the tapped button to a completion block.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Alert.h"

class NBAlertView : public ui::AlertView, public ui::AlertViewDelegate {
public:
    // Tapped button index (cancel 0, the others from 1; from 0 without a cancel button) and the alert.
    using CompletionBlock = std::function<void(int64_t buttonIndex, NBAlertView& alert)>;

    // Shows the alert; nothing (null) when neither a cancel title nor another title is given.
    static std::shared_ptr<NBAlertView> showAlertWithTitle(const std::string& title, const std::string& message,
                                                           CompletionBlock completionBlock,
                                                           std::optional<std::string> cancelButtonTitle,
                                                           std::vector<std::string> otherButtonTitles);
    // Its own delegate; call init() once it is owned by a shared pointer.
    NBAlertView(const std::string& title, const std::string& message, CompletionBlock completionBlock,
                std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles);
    void init();

    void clickedButtonAtIndex(ui::AlertView& alert, int64_t buttonIndex) override;

private:
    CompletionBlock blockCallback_;
};
