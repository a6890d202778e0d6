/*
 * Keeps at most one progress panel per screen in a static map keyed by the screen's address, with
 * a weak owner to tell which screens are gone. Every entry point purges dead entries first, so a
 * freed address reused by a new screen never finds a stale panel. Hints bypass the map: each one
 * is a self-removing text panel on a window.
 */
#include "app/Views/UIViewController+HUD.h"

#include <map>

#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace {

// The panel each screen keeps, dropped with the screen.
struct Kept {
    std::weak_ptr<const ui::ViewController> owner;
    std::shared_ptr<ui::ProgressHUD> hud;
};
std::map<const ui::ViewController*, Kept>& kept() {
    static std::map<const ui::ViewController*, Kept> map;
    return map;
}

void purge() {
    auto& map = kept();
    // erase returns the following iterator, so the loop advances without skipping an entry.
    for (auto it = map.begin(); it != map.end();) it = it->second.owner.expired() ? map.erase(it) : std::next(it);
}

}  // namespace

void showHudInView(ui::ViewController& controller, const std::shared_ptr<ui::View>& view, const std::string& hint) {
    purge();
    // The panel replaced is hidden too: nothing else could ever hide it.
    if (auto it = kept().find(&controller); it != kept().end() && it->second.hud) it->second.hud->hide(true);
    auto hud = std::make_shared<ui::ProgressHUD>(view->bounds());
    hud->setLabelText(hint);
    view->addSubview(hud);
    hud->show(true);
    // The entry is replaced, and its shared_ptr keeps the panel even after it is hidden, until the
    // next replacement or the purge.
    kept()[&controller] = {std::static_pointer_cast<const ui::ViewController>(controller.shared_from_this()), hud};
}

void hideHud(ui::ViewController& controller) {
    purge();
    auto it = kept().find(&controller);
    if (it != kept().end() && it->second.hud) it->second.hud->hide(true);
}

std::shared_ptr<ui::ProgressHUD> HUD(const ui::ViewController& controller) {
    purge();
    auto it = kept().find(&controller);
    // A hidden panel is still returned until it is replaced or its screen goes.
    return it == kept().end() ? nullptr : it->second.hud;
}

void showHint(ui::ViewController& controller, const std::string& hint) { showHint(controller, hint, 0); }

// The screen is not used; only the window matters here.
void showHint(ui::ViewController&, const std::string& hint, float yOffset) {
    auto delegate = ui::Application::shared().delegate();
    std::shared_ptr<ui::View> window = delegate ? delegate->window() : nullptr;
    // Falls back to the key window; with neither window, no hint is shown.
    if (!window) window = ui::Window::keyWindow();
    if (!window) return;
    auto hud = ui::ProgressHUD::showHUDAddedTo(window, true);
    hud->setUserInteractionEnabled(false);
    hud->setMode(ui::ProgressHUDMode::Text);
    hud->setLabelText(hint);
    hud->setMargin(10);
    // Example: on a 568-point-high screen with yOffset 10, the offset is 210.
    hud->setYOffset((ui::Screen::bounds().height() == 568 ? 200 : 150) + double(yOffset));
    hud->setRemoveFromSuperViewOnHide(true);
    hud->hide(true, 2);
}
