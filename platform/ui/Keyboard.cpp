/*
 * Lays the keyboard out from the keyboard frame alone. keys recomputes every key's frame on each
 * call, keyAt searches that list for a point, and press turns a key's action into the input's
 * insert, delete or return. activeInput decides whether the panel shows at all: the first
 * responder must be a view in the given window, and a text view must also be editable.
 */
#include "platform/ui/Keyboard.h"

#include "platform/ui/Window.h"

namespace ui::keyboard {

namespace {

constexpr double kGap = 6, kRowGap = 8, kKeyHeight = 34;
const char* const kRows[] = {"1234567890", "qwertyuiop", "asdfghjkl", "zxcvbnm"};

std::string returnLabel(ReturnKeyType type) {
    switch (type) {
        case ReturnKeyType::Go:
            return "前往";
        case ReturnKeyType::Google:
        case ReturnKeyType::Search:
        case ReturnKeyType::Yahoo:
            return "搜索";
        case ReturnKeyType::Join:
            return "加入";
        case ReturnKeyType::Next:
            return "下一项";
        case ReturnKeyType::Route:
            return "路线";
        case ReturnKeyType::Send:
            return "发送";
        case ReturnKeyType::Done:
            return "完成";
        case ReturnKeyType::EmergencyCall:
            return "紧急呼叫";
        case ReturnKeyType::Default:
            break;
    }
    return "换行";
}

}  // namespace

TextInput* activeInput(const Window& window) {
    auto view = std::dynamic_pointer_cast<View>(Responder::firstResponder());
    if (!view || view->window() != &window) return nullptr;
    // A text view that is not editable can be first responder without getting a keyboard.
    if (auto* tv = dynamic_cast<TextView*>(view.get()); tv && !tv->isEditable()) return nullptr;
    return dynamic_cast<TextInput*>(view.get());
}

std::vector<KeyboardKey> keys(ReturnKeyType returnKey) {
    Rect k = TextInput::keyboardFrame();
    // Ten keys and eleven gaps (one at each edge and one between each pair of keys) fill the
    // width; for example, a 320-point frame gives (320 - 66) / 10 = 25.4 points per key.
    double keyW = (k.width() - 11 * kGap) / 10;
    std::vector<KeyboardKey> out;
    double y = k.y() + kRowGap;
    for (const char* row : kRows) {
        std::string chars = row;
        double n = double(chars.size());
        // Shorter rows keep the same key width and are centred: the 7-key row leaves (width - 7
        // keyW - 6 gaps) / 2 at each side.
        double x = k.x() + (k.width() - n * keyW - (n - 1) * kGap) / 2;
        for (char c : chars) {
            out.push_back({std::string(1, c), std::string(1, c), KeyboardKey::Action::Type, {x, y, keyW, kKeyHeight}});
            x += keyW + kGap;
        }
        y += kKeyHeight + kRowGap;
    }
    // Delete at the right of the last letter row; space and return below.
    double wide = 1.5 * keyW;
    // By now y lies one row below the last letter row, so stepping back one key height and one row
    // gap puts delete on that row, one gap in from the right edge.
    out.push_back({"删除",
                   "",
                   KeyboardKey::Action::Delete,
                   {k.maxX() - kGap - wide, y - kKeyHeight - kRowGap, wide, kKeyHeight}});
    double spaceW = 5 * keyW + 4 * kGap;
    // Space is centred in the frame and is as wide as five keys with the four gaps between them.
    out.push_back({"空格", " ", KeyboardKey::Action::Type, {k.midX() - spaceW / 2, y, spaceW, kKeyHeight}});
    double returnW = 2 * keyW + kGap;
    // Return sits on the same bottom row, flush with the right gap, as wide as two keys and a gap.
    out.push_back(
        {returnLabel(returnKey), "", KeyboardKey::Action::Return, {k.maxX() - kGap - returnW, y, returnW, kKeyHeight}});
    return out;
}

std::optional<KeyboardKey> keyAt(Point p, ReturnKeyType returnKey) {
    for (auto& key : keys(returnKey))
        if (key.frame.contains(p)) return key;
    return std::nullopt;
}

void press(const KeyboardKey& key, TextInput& input) {
    switch (key.action) {
        case KeyboardKey::Action::Type:
            input.insertText(key.text);
            return;
        case KeyboardKey::Action::Delete:
            input.deleteBackward();
            return;
        case KeyboardKey::Action::Return:
            input.returnKey();
            return;
    }
}

}  // namespace ui::keyboard
