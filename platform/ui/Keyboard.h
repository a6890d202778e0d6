#pragma once
// The on-screen keyboard panel: its keys, where each lies in the keyboard's frame, and what a
// press does to the text input being edited (letters, digits, space, delete, return, as the real
// keyboard types them). The renderer draws these keys; the window gives a touch that lands on the
// panel to it rather than to the views it covers.
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/TextInput.h"

namespace ui {

class Window;

struct KeyboardKey {
    enum class Action { Type, Delete, Return };
    std::string label;  // drawn on the key
    std::string text;   // what a Type key types
    Action action = Action::Type;
    Rect frame;  // in window points
};

namespace keyboard {

// The text input the panel shows for: the window's first responder when it is an editable text
// input; none while no panel shows.
TextInput* activeInput(const Window& window);
// The panel's keys; the Return key is labelled for the input's return key type.
std::vector<KeyboardKey> keys(ReturnKeyType returnKey = ReturnKeyType::Default);
// The key under a window point; none in the gaps between keys.
std::optional<KeyboardKey> keyAt(Point p, ReturnKeyType returnKey = ReturnKeyType::Default);
// What the key does to the input.
void press(const KeyboardKey& key, TextInput& input);

}  // namespace keyboard

}  // namespace ui
