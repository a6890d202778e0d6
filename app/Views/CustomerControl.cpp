/*
 * Static helpers for screen furniture: navigation bars, alerts, labels, two kinds of information
 * box and a loading animation. Each info box is a view added to the top screen. It is animated
 * through ui::View::animate and retired by one-shot timers whose closures hold the box, which
 * chains show, hide and remove. The rich box is a full-screen button tagged kRichInfoBoxTag on the
 * root view. hideRichInfoBox finds it again only by that tag, so at most the first one found is
 * hidden per call.
 */
#include "app/Views/CustomerControl.h"

#include <cmath>

#include "app/Common/Utility.h"
#include "app/Views/UINavigationItem+margin.h"
#include "platform/dispatch/Timer.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Window.h"

namespace {

// The root screen's view, where the boxes go.
std::shared_ptr<ui::View> rootView() {
    // Null when there is no key window or root controller, and the callers then show nothing.
    auto window = ui::Window::keyWindow();
    auto root = window ? window->rootViewController() : nullptr;
    return root ? root->view() : nullptr;
}

// The view of the screen on top: the root's, or that of the screen presented over it (a presented
// screen takes the root's view out of the window, and a box there would never be seen).
std::shared_ptr<ui::View> viewOnTop() {
    // Same null rules as rootView, but asks the window for its top controller.
    auto window = ui::Window::keyWindow();
    auto top = window ? window->topViewController() : nullptr;
    return top ? top->view() : nullptr;
}

// Runs the block once after the delay; the block holds what it needs.
void once(double seconds, std::function<void()> block) {
    platform::dispatch::Timer::once(seconds, nullptr, std::move(block));
}

}  // namespace

void CustomerControl::setNavBar(const std::string& title, ui::NavigationItem& navItem,
                                std::shared_ptr<ui::Button> leftBtn, std::shared_ptr<ui::Button> rightBtn) {
    navItem.setTitle(title);
    // A missing button leaves that side of the bar as it was.
    if (leftBtn) setLeftBarButtonItem(navItem, ui::BarButtonItem::withCustomView(leftBtn));
    if (rightBtn) setRightBarButtonItem(navItem, ui::BarButtonItem::withCustomView(rightBtn));
    // The back button is hidden even when no left button is given.
    navItem.setHidesBackButton(true);
}

void CustomerControl::showAlert(const std::string& title, const std::string& content, const std::string& cancelTitle) {
    // An empty weak delegate, so a tap on the cancel button reaches no code of this class.
    auto alert = std::make_shared<ui::AlertView>(title, content, std::weak_ptr<ui::AlertViewDelegate>(), cancelTitle);
    alert->show();
}

std::shared_ptr<ui::Label> CustomerControl::initLabelWithFrame(const ui::Rect& frame, std::optional<ui::Color> bgColor,
                                                               const ui::Font& font, const ui::Color& txtColor,
                                                               ui::TextAlignment align) {
    auto label = std::make_shared<ui::Label>(frame);
    label->setBackgroundColor(bgColor);
    label->setFont(font);
    label->setTextColor(txtColor);
    label->setTextAlignment(align);
    return label;
}

// Does nothing when there is no top view.
void CustomerControl::showInfoBox(const std::string& text, float showTime) {
    auto host = viewOnTop();
    if (!host) return;
    // The host's bounds: the screen's, turned with the window.
    const double w = host->bounds().width(), h = host->bounds().height();
    // A first frame just below the middle. The label is 2000 points tall so the text is not cut
    // before its frame is read back below.
    auto box = std::make_shared<ui::View>(ui::Rect{50, h / 2 + 20, 220, 35});
    box->setBackgroundColor(ui::Color::gray(30.0 / 255, 0.7));
    box->layer().cornerRadius = 5;
    box->setClipsToBounds(true);

    auto label = initLabelWithFrame({10, 5, 220, 2000}, ui::Color::clearColor(), ui::Font::boldSystemFont(14),
                                    ui::Color::whiteColor(), ui::TextAlignment::Center);
    label->setNumberOfLines(0);
    box->addSubview(label);
    label->setText(text);
    Utility::alignLabelWithTop(label);

    // The box is resized to the label's height plus 10. A 34-point label gives a 44-point box at y
    // = h/2 + 10.
    box->setFrame({45, h / 2 + 10, 230, label->frame().height() + 10});
    // The label is centred again in the resized box.
    label->setCenter({box->bounds().width() / 2, box->bounds().height() / 2});
    box->setAlpha(0);
    host->addSubview(box);
    // Fades in while rising to 30 points above the middle of the host.
    ui::View::animate(
        0.5,
        [&] {
            box->setAlpha(1);
            box->setCenter({w / 2, h / 2 - 30});
        },
        nullptr, 0, "showBox");
    // showTime + 0.5 counts the 0.5 s fade-in. The closure owns a reference to the box, which
    // keeps it alive until hideInfoBox runs.
    once(double(showTime + 0.5f), [box] { hideInfoBox(box); });
}

void CustomerControl::hideInfoBox(const std::shared_ptr<ui::View>& box) {
    // The box may already have left its host, and then the screen bounds set where it slides.
    auto host = box->superview();
    const ui::Rect area = host ? host->bounds() : ui::Screen::bounds();
    ui::View::animate(
        0.5,
        [&] {
            box->setAlpha(0);
            // Fades out while sliding to 20 points below the middle.
            box->setCenter({area.width() / 2, area.height() / 2 + 20});
        },
        nullptr, 0, "hideBox");
    // Removal waits 1.0 s, which is past the 0.5 s fade-out.
    once(1.0, [box] { removeInfoBox(box); });
}

void CustomerControl::removeInfoBox(const std::shared_ptr<ui::View>& box) { box->removeFromSuperview(); }

void CustomerControl::showRichInfoBox(std::weak_ptr<RichInfoBoxTarget> target, int32_t, const std::string& title,
                                      int32_t, const std::string& desc, const std::vector<std::string>& buttons) {
    // Uses the root view, the same view hideRichInfoBox searches for the tag.
    auto host = rootView();
    if (!host) return;
    ui::Rect screen = ui::Screen::bounds();
    double w = screen.width(), h = screen.height();
    auto background = ui::Button::withType(ui::ButtonType::Custom);
    // A full-screen custom button at zero alpha, clear to the eye but catching every touch behind
    // the box.
    background->setFrame(screen);
    background->setBackgroundColor(ui::Color::whiteColor().withAlpha(0));
    background->setTag(kRichInfoBoxTag);
    host->addSubview(background);

    // Placeholder frame; the real height is set once the buttons are laid out.
    auto box = std::make_shared<ui::View>(ui::Rect{20, h / 2 + 10, 280, 140});
    box->setBackgroundColor(ui::Color::gray(238.0 / 255));
    box->layer().cornerRadius = 8;
    box->setClipsToBounds(true);
    box->layer().borderColor = ui::Color::gray(200.0 / 255);
    box->layer().borderWidth = 1;
    box->layer().shadowColor = ui::Color::blackColor();
    box->layer().shadowOffset = {0, 6};
    box->layer().shadowOpacity = 0.3;

    auto strip = std::make_shared<ui::View>(ui::Rect{0, 0, 280, 5});
    strip->layer().cornerRadius = 8;
    strip->setClipsToBounds(true);
    strip->setBackgroundColor(ui::Color::gray(250.0 / 255));
    strip->layer().shadowOpacity = 1;
    strip->layer().shadowColor = ui::Color::whiteColor();
    strip->layer().shadowOffset = {0, 2};
    box->addSubview(strip);
    // Two one-point lines at y 35 and 36 in different greys make the divider under the title.
    for (auto [y, grey] : {std::pair{36.0, 250.0}, std::pair{35.0, 220.0}}) {
        auto line = std::make_shared<ui::View>(ui::Rect{10, y, 260, 1});
        line->setBackgroundColor(ui::Color::gray(grey / 255));
        box->addSubview(line);
    }
    auto titleLabel = initLabelWithFrame({15, 0, 220, 35}, ui::Color::clearColor(), ui::Font::boldSystemFont(14),
                                         ui::Color::gray(50.0 / 255), ui::TextAlignment::Left);
    titleLabel->setText(title);
    box->addSubview(titleLabel);
    // The box goes under the background, so removing the background removes everything.
    background->addSubview(box);

    auto descLabel = initLabelWithFrame({18, 50, 244, 1000}, ui::Color::clearColor(), ui::Font::boldSystemFont(15),
                                        ui::Color::gray(90.0 / 255), ui::TextAlignment::Left);
    descLabel->setShadowColor(ui::Color::whiteColor());
    descLabel->setShadowOffset({0, 1});
    descLabel->setNumberOfLines(0);
    box->addSubview(descLabel);
    descLabel->setText(desc);
    Utility::alignLabelWithTop(descLabel);

    // Exactly four entries place two half-width buttons side by side. Any other count stacks
    // full-width buttons.
    bool pair = buttons.size() == 4;
    // The buttons start 20 points below the description, which begins at y 50.
    double x = 20, y = std::trunc(descLabel->frame().height() + 50 + 20);
    // Steps through title and operation pairs; a trailing odd entry is skipped.
    for (size_t i = 0; i + 1 < buttons.size(); i += 2) {
        auto button = ui::Button::withType(ui::ButtonType::Custom);
        // The tag is the pair's index: 0, 1, and so on.
        button->setTag(int64_t(i / 2));
        button->setFrame({x, y, pair ? 100.0 : 240.0, 36});
        button->setBackgroundImage(Utility::getImageFromNamed("btn_greenbg"));
        button->layer().borderWidth = 1;
        button->layer().borderColor = ui::Color::rgb255(60, 112, 0);
        button->layer().cornerRadius = 4;
        button->setClipsToBounds(true);
        button->setTitle(buttons[i]);
        button->titleLabel()->setFont(ui::Font::boldSystemFont(16));
        button->titleLabel()->setShadowColor(ui::Color::rgb255(221, 98, 31));
        button->titleLabel()->setShadowOffset({0, 1});
        // Copied so the closure owns its own operation name.
        std::string operation = buttons[i + 1];
        button->addTarget(
            std::weak_ptr<void>(background),
            [target, operation](ui::Control&) {
                // The target is held weakly, so a tap after it is gone does nothing.
                if (auto t = target.lock()) t->performOperation(operation);
            },
            ui::TouchUpInside);
        box->addSubview(button);
        // Side by side the buttons sit at x 20 and 160. Stacked, each takes 50 points of height.
        if (pair) {
            x += 140;
        } else {
            y += 50;
        }
    }

    // y already lies past the last stacked button, while a pair needs its row added. With a
    // 40-point description, y starts at 110. Two stacked buttons give a box 210 high, and a pair
    // gives 160.
    box->setFrame({0, 0, 280, pair ? y + 50 : y});
    // Starts 30 points low and, in the animation, rises to the centre while the background turns
    // half-opaque white.
    box->setCenter({w / 2, h / 2 + 30});
    box->setAlpha(0);
    ui::View::animate(
        0.5,
        [&] {
            box->setCenter({w / 2, h / 2});
            box->setAlpha(1);
            background->setBackgroundColor(ui::Color::whiteColor().withAlpha(0.5));
        },
        nullptr, 0, "showBox");
}

void CustomerControl::hideRichInfoBox() {
    auto host = rootView();
    // The tag is the only link back to the box that showRichInfoBox made.
    auto background = host ? host->viewWithTag(kRichInfoBoxTag) : nullptr;
    if (!background) return;
    ui::View::animate(
        0.5,
        [&] {
            background->setAlpha(0);
            // Each child (the box) fades and lifts 30 points along with the background.
            for (auto& v : background->subviews()) {
                v->setAlpha(0);
                v->setCenter({v->center().x, v->center().y - 30});
            }
        },
        nullptr, 0, "hideRich");
    // 0.6 s lets the 0.5 s animation finish before removal.
    once(0.6, [background] { removeRichInfoBox(background); });
}

void CustomerControl::removeRichInfoBox(const std::shared_ptr<ui::View>& background) {
    background->removeFromSuperview();
}

// Centred using the view's frame, which is in its superview's coordinates. A frame of (0, 0, 320,
// 480) puts the picture at (125, 233).
std::shared_ptr<ui::ImageView> CustomerControl::createLoadingView(const std::shared_ptr<ui::View>& view) {
    ui::Rect frame = view->frame();
    auto loading = std::make_shared<ui::ImageView>(
        ui::Rect{frame.origin.x + (frame.width() - 70) / 2, frame.origin.y + (frame.height() - 14) / 2, 70, 14});
    std::vector<std::shared_ptr<ui::Image>> frames;
    // Uses the odd frames 1 to 19, ten names in all. Names that do not load are skipped.
    for (int i = 1; i <= 19; i += 2) {
        char name[32];
        std::snprintf(name, sizeof name, "loading_%04d.png", i);
        if (auto image = ui::Image::named(name)) frames.push_back(image);
    }
    loading->setAnimationImages(std::move(frames));
    loading->setAnimationDuration(1);
    loading->setAnimationRepeatCount(0);
    loading->startAnimating();
    return loading;
}
