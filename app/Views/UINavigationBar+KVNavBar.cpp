/*
 * Styles a navigation bar according to the system version, and installs that styling as the hook
 * the platform applies to every bar.
 */
#include "app/Views/UINavigationBar+KVNavBar.h"

#include "app/Views/Style.h"

#include "platform/ui/Device.h"

void kvStyleNavigationBar(ui::NavigationBar& bar) {
    // From 7.0 on, the bar is opaque brand orange with white items; earlier systems only change
    // the item tint.
    if (ui::Device::systemVersionAtLeast("7.0")) {
        bar.setBarTintColor(style::kBrandOrange);
        bar.setTintColor(ui::Color::whiteColor());
        bar.setTranslucent(false);
    } else {
        bar.setTintColor(ui::Color::rgb255(45, 168, 241));
    }
    auto& layer = bar.layer();
    // The shadow colour is clear, so the offset and opacity give no visible shadow.
    layer.shadowColor = ui::Color::clearColor();
    layer.shadowRadius = 0;
    layer.shadowOpacity = 0.5;
    layer.shadowOffset = {0, 4};
    bar.setTitleColor(ui::Color::whiteColor());
    bar.setTitleFont(ui::Font::boldSystemFont(20));
}

void installKVNavBarAppearance() { ui::NavigationBar::setAppearanceHook(kvStyleNavigationBar); }
