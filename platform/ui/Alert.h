#pragma once
// Alerts (cancel button at index 0, text input styles) and action sheets (cancel button last).
// Both live in the key window's tree while shown, above everything else: the window keeps them
// until they are dismissed, and a window dropped with a panel on show takes the panel with it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/TextInput.h"

namespace ui {

class AlertView;

enum class AlertViewStyle { Default, SecureTextInput, PlainTextInput, LoginAndPasswordInput };

class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void clickedButtonAtIndex(AlertView&, int64_t) {}
    virtual void willPresentAlertView(AlertView&) {}
    virtual void didPresentAlertView(AlertView&) {}
    virtual void willDismissWithButtonIndex(AlertView&, int64_t) {}
    virtual void didDismissWithButtonIndex(AlertView&, int64_t) {}
    virtual bool shouldEnableFirstOtherButton(AlertView&) { return true; }
};

// What alerts and sheets share: titled buttons by index, showing and dismissing.
class ButtonPanel : public View {
public:
    int64_t addButtonWithTitle(const std::string& title);
    int64_t numberOfButtons() const { return int64_t(titles_.size()); }
    std::string buttonTitleAtIndex(int64_t index) const;
    int64_t cancelButtonIndex() const { return cancelIndex_; }
    void setCancelButtonIndex(int64_t i) { cancelIndex_ = i; }
    const std::string& title() const { return title_; }
    void setTitle(const std::string& t) { title_ = t; }
    bool isVisible() const { return visible_; }
    // The buttons on show, by index.
    const std::vector<std::shared_ptr<Button>>& buttons() const { return buttons_; }
    // Closes without telling the delegate of a click.
    void dismissWithClickedButtonIndex(int64_t index, bool animated);

protected:
    ButtonPanel() = default;
    void present(const std::shared_ptr<View>& host);
    virtual void buildContent() = 0;
    virtual void clicked(int64_t index) = 0;
    virtual void willDismiss(int64_t index) = 0;
    virtual void didDismiss(int64_t index) = 0;
    std::shared_ptr<Button> makeButton(int64_t index);
    std::string title_;
    std::vector<std::string> titles_;
    std::vector<std::shared_ptr<Button>> buttons_;
    int64_t cancelIndex_ = -1;
    bool visible_ = false;
    std::shared_ptr<View> box_;
};

class AlertView : public ButtonPanel {
public:
    AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate = {},
              std::optional<std::string> cancelButtonTitle = std::nullopt,
              std::vector<std::string> otherButtonTitles = {});

    const std::string& message() const { return message_; }
    void setMessage(const std::string& m) { message_ = m; }
    void setDelegate(std::weak_ptr<AlertViewDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<AlertViewDelegate> delegate() const { return delegate_.lock(); }
    int64_t firstOtherButtonIndex() const;
    AlertViewStyle alertViewStyle() const { return style_; }
    void setAlertViewStyle(AlertViewStyle s);
    // The input fields of the text styles (null for others or out of range).
    std::shared_ptr<TextField> textFieldAtIndex(size_t index) const;

    // Shows the alert in the key window. Before any window is key (at launch) the alert waits and
    // shows as soon as one becomes key, above its content.
    void show();
    static std::vector<std::shared_ptr<AlertView>> visibleAlerts();
    static std::vector<std::shared_ptr<AlertView>> waitingAlerts();
    // The key window came: the waiting alerts show, in the order they were asked for.
    static void showWaitingAlerts();

protected:
    void buildContent() override;
    void clicked(int64_t index) override;
    void willDismiss(int64_t index) override;
    void didDismiss(int64_t index) override;

private:
    std::string message_;
    std::weak_ptr<AlertViewDelegate> delegate_;
    AlertViewStyle style_ = AlertViewStyle::Default;
    std::vector<std::shared_ptr<TextField>> fields_;
};

class ActionSheet;

class ActionSheetDelegate {
public:
    virtual ~ActionSheetDelegate() = default;
    virtual void clickedButtonAtIndex(ActionSheet&, int64_t) {}
    virtual void willPresentActionSheet(ActionSheet&) {}
    virtual void didPresentActionSheet(ActionSheet&) {}
    virtual void willDismissWithButtonIndex(ActionSheet&, int64_t) {}
    virtual void didDismissWithButtonIndex(ActionSheet&, int64_t) {}
};

class ActionSheet : public ButtonPanel {
public:
    // Button indexes: the destructive button, the others in order, the cancel button last.
    ActionSheet(std::string title, std::weak_ptr<ActionSheetDelegate> delegate = {},
                std::optional<std::string> cancelButtonTitle = std::nullopt,
                std::optional<std::string> destructiveButtonTitle = std::nullopt,
                std::vector<std::string> otherButtonTitles = {});

    void setDelegate(std::weak_ptr<ActionSheetDelegate> d) { delegate_ = std::move(d); }
    int64_t destructiveButtonIndex() const { return destructiveIndex_; }
    void setDestructiveButtonIndex(int64_t i) { destructiveIndex_ = i; }
    // Shown at the bottom of the key window (the view only anchors it).
    void showInView(const std::shared_ptr<View>& view);
    static std::vector<std::shared_ptr<ActionSheet>> visibleSheets();

    void touchesEnded(const Touch& touch) override;

protected:
    void buildContent() override;
    void clicked(int64_t index) override;
    void willDismiss(int64_t index) override;
    void didDismiss(int64_t index) override;

private:
    std::weak_ptr<ActionSheetDelegate> delegate_;
    int64_t destructiveIndex_ = -1;
};

}  // namespace ui
