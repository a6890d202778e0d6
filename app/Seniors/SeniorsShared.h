#pragma once
// What the seniors' screens share: the logged-in member's id, a member of a reply read without
// throwing, the screen's width, and the slide of a full-screen panel into view or above the screen.
#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/View.h"

namespace seniors {

// The logged-in member's id as text.
std::string userId();

// The member `key` of an object; a shared null value when there is none or `data` is no object.
const platform::Value& member(const platform::Value& data, const char* key);

double screenWidth();

// Shows the panel at (0, 0, screen width, screen height) or hides it at (0, minus screen height,
// screen width, screen height), in a default view animation.
void slideOverScreen(const std::shared_ptr<ui::View>& panel, bool show);

}  // namespace seniors
