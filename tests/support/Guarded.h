#pragma once
// A value that a test shares with the threads of its servers (handlers that record what reached
// them, for the test to read once the reply came back). The reply travels through a socket, which
// orders nothing in the language's terms, so every access takes the value's own lock.
#include <mutex>
#include <utility>

namespace testsupport {

template <class T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}
    // Taking the lock once more orders the end after the last access of a server's thread.
    ~Guarded() { std::lock_guard lock(mutex_); }

    // Runs `f` on the value under its lock and answers what `f` answers.
    template <class F>
    auto with(F&& f) {
        std::lock_guard lock(mutex_);
        return f(value_);
    }
    T get() {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void set(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }

private:
    std::mutex mutex_;
    T value_{};
};

}  // namespace testsupport
