#pragma once
// A text that a read may fill in (an identifier taken from its URL, a default command). Reads
// and writes are serialised, so two threads reading it at once never write it at once.
#include <mutex>
#include <optional>
#include <string>

class NBLazyText {
public:
    void set(std::optional<std::string> value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }
    // The text as it stands, nothing filled in.
    std::optional<std::string> peek() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    // The text; first replaced (for good) by fill() when missing(text) says so.
    template <class Missing, class Fill>
    std::optional<std::string> get(Missing missing, Fill fill) const {
        std::lock_guard lock(mutex_);
        if (missing(value_)) value_ = fill();
        return value_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::optional<std::string> value_;
};
