#pragma once
// The navigation bar of a screen, plain alerts and labels made in one call, the timed and the rich
// information boxes over the root screen, and the looping loading picture.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

// What the buttons of a rich information box run: the operation named beside the button's title.
class RichInfoBoxTarget {
public:
    virtual ~RichInfoBoxTarget() = default;
    virtual void performOperation(const std::string& name) = 0;
};

class CustomerControl {
public:
    CustomerControl() = delete;
    // Title, and each given button as a custom-view bar item (nothing installs no button); the
    // platform's back button is always hidden.
    static void setNavBar(const std::string& title, ui::NavigationItem& navItem, std::shared_ptr<ui::Button> leftBtn,
                          std::shared_ptr<ui::Button> rightBtn);
    // An alert with only the cancel button and no action.
    static void showAlert(const std::string& title, const std::string& content, const std::string& cancelTitle);
    static std::shared_ptr<ui::Label> initLabelWithFrame(const ui::Rect& frame, std::optional<ui::Color> bgColor,
                                                         const ui::Font& font, const ui::Color& txtColor,
                                                         ui::TextAlignment align);

    // Tag of the rich box's full-screen background.
    static constexpr int64_t kRichInfoBoxTag = 29890;

    // A box with the text over the screen on top (the root, or one presented over it): fades in over 0.5 s, starts
    // fading out showTime + 0.5 s later and is removed 1.0 s after that.
    static void showInfoBox(const std::string& text, float showTime);
    static void hideInfoBox(const std::shared_ptr<ui::View>& box);
    static void removeInfoBox(const std::shared_ptr<ui::View>& box);
    // A box with a title, a description and buttons over a full-screen background that swallows
    // touches. `buttons` holds pairs of button title and the operation it runs on the target; the two
    // kinds are not used.
    static void showRichInfoBox(std::weak_ptr<RichInfoBoxTarget> target, int32_t infoType, const std::string& title,
                                int32_t iconType, const std::string& desc, const std::vector<std::string>& buttons);
    static void hideRichInfoBox();
    static void removeRichInfoBox(const std::shared_ptr<ui::View>& background);
    // A 70 x 14 picture centred in the view's frame, cycling through the loading frames once a
    // second without end.
    static std::shared_ptr<ui::ImageView> createLoadingView(const std::shared_ptr<ui::View>& view);
};
