#include "platform/dispatch/Clock.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <thread>
#include <vector>

#include "platform/dispatch/DispatchInternal.h"

namespace platform {
namespace {

using Steady = std::chrono::steady_clock;

// The time line: in Real and Scaled mode, `base` + (real time since `origin`) x `factor`;
// in Virtual mode, `virtualNow`. Switching modes keeps the time line continuous.
struct ClockState {
    std::mutex mutex;
    Clock::Mode mode = Clock::Mode::Real;
    double factor = 1;
    Steady::time_point origin = Steady::now();
    double base = 0;
    double virtualNow = 0;

    ClockState() {
        if (const char* scale = std::getenv("BREVANO_CLOCK_SCALE")) {
            double f = std::strtod(scale, nullptr);
            if (f > 0 && f != 1) {
                mode = Clock::Mode::Scaled;
                factor = f;
            }
        }
    }

    double nowLocked() const {
        if (mode == Clock::Mode::Virtual) return virtualNow;
        return base + std::chrono::duration<double>(Steady::now() - origin).count() * factor;
    }

    void switchTo(Clock::Mode m, double f) {
        double t = nowLocked();
        base = t;
        virtualNow = t;
        origin = Steady::now();
        mode = m;
        factor = f;
    }
};

ClockState& state() {
    static auto* s = new ClockState;  // never destroyed: detached threads read it until exit
    return *s;
}

// Every thread blocked in waitUntil, so that advance() and mode switches can wake it.
struct Waiter {
    std::mutex* mutex;
    std::condition_variable* cv;
    double deadline;
};

struct WaiterRegistry {
    std::mutex mutex;
    std::map<uint64_t, Waiter> waiters;
    uint64_t nextId = 0;
};

WaiterRegistry& registry() {
    static auto* r = new WaiterRegistry;
    return *r;
}

class Registration {
public:
    Registration(std::mutex* mutex, std::condition_variable* cv, double deadline) {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        id_ = r.nextId++;
        r.waiters.emplace(id_, Waiter{mutex, cv, deadline});
    }
    ~Registration() {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        r.waiters.erase(id_);
    }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

private:
    uint64_t id_;
};

std::atomic<void (*)(double)> advanceHook{nullptr};

constexpr double kForever = std::numeric_limits<double>::infinity();

}  // namespace

namespace clockdetail {

void setAdvanceHook(void (*hook)(double)) { advanceHook.store(hook); }

void setVirtualNow(double t) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.mode == Clock::Mode::Virtual && t > s.virtualNow) s.virtualNow = t;
}

void wakeWaiters() {
    // A waiter reads the time while holding its own mutex and releases that mutex only by starting
    // to wait. Taking and releasing the waiter's mutex after the time changed therefore means it
    // either is waiting (and gets the notification) or has not yet read the time (and reads the new
    // one). The registry lock keeps each entry's mutex and condition alive while it is used; the
    // mutex is only tried, because the waiter takes the registry lock while holding it.
    auto& r = registry();
    std::unique_lock lock(r.mutex);
    std::vector<uint64_t> pending;
    for (auto& [id, waiter] : r.waiters) pending.push_back(id);
    for (int round = 0; !pending.empty(); ++round) {
        std::vector<uint64_t> busy;
        for (uint64_t id : pending) {
            auto it = r.waiters.find(id);
            if (it == r.waiters.end()) continue;
            if (it->second.mutex->try_lock()) {
                it->second.mutex->unlock();
                it->second.cv->notify_all();
            } else if (round >= 100000) {
                // Held for a very long time (perhaps by the caller itself): notify anyway.
                it->second.cv->notify_all();
            } else {
                busy.push_back(id);
            }
        }
        pending.swap(busy);
        if (!pending.empty()) {
            lock.unlock();
            std::this_thread::yield();
            lock.lock();
        }
    }
}

bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
               const std::function<bool()>& done, double realCapSeconds) {
    if (done()) return true;
    if (std::isnan(deadline)) deadline = -kForever;
    Registration registration(lock.mutex(), &cv, deadline);
    const auto realCap = realCapSeconds > 0 && realCapSeconds < 1e9
                             ? Steady::now() + std::chrono::duration_cast<Steady::duration>(
                                                   std::chrono::duration<double>(realCapSeconds))
                             : Steady::time_point::max();
    for (;;) {
        if (done()) return true;
        Clock::Mode mode;
        double now;
        Steady::time_point wakeAt = realCap;
        {
            auto& s = state();
            std::lock_guard stateLock(s.mutex);
            mode = s.mode;
            now = s.nowLocked();
            if (mode != Clock::Mode::Virtual && deadline != kForever) {
                // Real instant at which the clock reads `deadline`, at most an hour ahead (the loop
                // comes back here and waits again).
                double realSeconds = std::clamp((deadline - s.base) / s.factor, -1e9, 1e9);
                auto at =
                    s.origin + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(realSeconds));
                wakeAt = std::min({wakeAt, at, Steady::now() + std::chrono::hours(1)});
            }
        }
        if (reached(now, deadline)) return false;
        if (Steady::now() >= realCap) return done();
        if (wakeAt == Steady::time_point::max()) {
            cv.wait(lock);
        } else {
            cv.wait_until(lock, wakeAt);
        }
    }
}

}  // namespace clockdetail

void Clock::useReal() {
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        s.switchTo(Mode::Real, 1);
    }
    clockdetail::wakeWaiters();
}

void Clock::useScaled(double factor) {
    if (!(factor > 0) || !std::isfinite(factor)) {
        std::fprintf(stderr, "[clock] ignoring invalid scale factor %g\n", factor);
        return;
    }
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        s.switchTo(factor == 1 ? Mode::Real : Mode::Scaled, factor);
    }
    clockdetail::wakeWaiters();
}

void Clock::useVirtual() {
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        s.switchTo(Mode::Virtual, 1);
    }
    clockdetail::wakeWaiters();
}

Clock::Mode Clock::mode() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.mode;
}

double Clock::now() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.nowLocked();
}

void Clock::advance(double seconds) {
    // One advance at a time, so that timers fire in time order across concurrent callers.
    static std::mutex advancing;
    std::lock_guard advanceLock(advancing);
    double target;
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        if (s.mode != Mode::Virtual) {
            std::fprintf(stderr, "[clock] advance() ignored: the clock is not virtual\n");
            return;
        }
        target = s.virtualNow + std::max(0.0, seconds);
    }
    if (auto hook = advanceHook.load()) hook(target);
    clockdetail::setVirtualNow(target);
    clockdetail::wakeWaiters();
}

bool Clock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
                      const std::function<bool()>& done) {
    return clockdetail::waitUntil(lock, cv, deadline, done, 0);
}

size_t Clock::waitersUntil(double deadline) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return std::count_if(r.waiters.begin(), r.waiters.end(), [&](const auto& entry) {
        return std::abs(entry.second.deadline - deadline) <= clockdetail::kDeadlineSlack;
    });
}

std::chrono::nanoseconds Clock::realDuration(double seconds) {
    double factor;
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        factor = s.mode == Mode::Scaled ? s.factor : 1;
    }
    double real = std::clamp(seconds / factor, 0.0, 1e9);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(real));
}

}  // namespace platform
