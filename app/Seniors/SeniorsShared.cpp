/*
 * Implements the seniors helpers: the member id, reading a reply key without throwing, the screen
 * width, and a 0.3-second slide of a full-screen panel.
 */
#include "app/Seniors/SeniorsShared.h"

#include "app/Common/DataModel.h"
#include "app/Common/Utility.h"

namespace seniors {

std::string userId() { return Utility::convertToString(DataModel::getModel().UserId()); }

double screenWidth() { return ui::Screen::bounds().width(); }

const platform::Value& member(const platform::Value& data, const char* key) {
    static const platform::Value none;
    return data.is_object() && data.contains(key) ? data[key] : none;
}

void slideOverScreen(const std::shared_ptr<ui::View>& panel, bool show) {
    const auto screen = ui::Screen::bounds();
    ui::View::animate(0.3, [panel, show, screen] {
        // Both the frame and the hidden flag are set inside the animation block. A hidden panel
        // rests one screen height above the top.
        panel->setFrame({0, show ? 0 : -screen.height(), screen.width(), screen.height()});
        panel->setHidden(!show);
    });
}

}  // namespace seniors
