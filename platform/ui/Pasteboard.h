#pragma once
// The general pasteboard: the text the user last copied, kept for the process. A front end with a
// desktop clipboard of its own installs an observer that hands every copy on to it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ui {

class Pasteboard {
public:
    static Pasteboard& general();

    void setString(const std::string& text);
    // Nothing before the first copy.
    const std::optional<std::string>& string() const { return string_; }
    // Counts the copies, so that a reader tells a new copy of the same text.
    int64_t changeCount() const { return changeCount_; }
    // Called with every text copied; an empty function removes it.
    void setObserver(std::function<void(const std::string&)> observer) { observer_ = std::move(observer); }

    // Empty again (tests).
    void reset();

private:
    Pasteboard() = default;
    std::optional<std::string> string_;
    int64_t changeCount_ = 0;
    std::function<void(const std::string&)> observer_;
};

}  // namespace ui
