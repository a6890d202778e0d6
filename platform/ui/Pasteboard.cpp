/*
 * Keeps one pasteboard for the process; each copy replaces the text, bumps the count and tells any
 * observer.
 */
#include "platform/ui/Pasteboard.h"

namespace ui {

Pasteboard& Pasteboard::general() {
    static Pasteboard pasteboard;
    return pasteboard;
}

void Pasteboard::setString(const std::string& text) {
    string_ = text;
    ++changeCount_;
    if (observer_) observer_(text);
}

void Pasteboard::reset() {
    string_.reset();
    changeCount_ = 0;
}

}  // namespace ui
