#pragma once
// The one time line that every wait, timer, delayed call and time-out reads.
//
// Durations in the code are the real ones the system waits (40 s, 120 s, ...). The driver decides how
// they pass: Real (the app), Scaled (tests with real threads: those seconds pass `factor` times
// faster), Virtual (screen tests: time moves only through advance()). The default is Real; a process
// started with BREVANO_CLOCK_SCALE set (e.g. "100") starts Scaled by that factor.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace platform {

class Clock {
public:
    enum class Mode { Real, Scaled, Virtual };

    static void useReal();
    static void useScaled(double factor);  // e.g. 100: a 40 s wait takes 0.4 s of real time
    static void useVirtual();              // time stands still until advance()
    static Mode mode();

    // Seconds on the clock's own time line (monotonic, starts near 0 at first use).
    static double now();

    // Virtual mode only: moves time forward, waking every wait and timer that falls due. Timers and
    // delayed calls fire in time order, the clock stepping to each one's deadline on the way; when
    // advance() returns, every block that fell due has been posted to its queue.
    static void advance(double seconds);

    // Blocks on `cv` (with `lock` held on entry and exit) until `done()` is true or the clock
    // reaches `deadline` (a value of now()). Returns done(). Wakes on advance() in virtual mode.
    static bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
                          const std::function<bool()>& done);
    static bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double seconds,
                        const std::function<bool()>& done) {
        return waitUntil(lock, cv, now() + seconds, done);
    }

    // Threads blocked in waitUntil with this deadline. A test on virtual time advances only once
    // the wait it means has read the clock, as one that reads it after an advance ends later.
    static size_t waitersUntil(double deadline);

    // Real duration that `seconds` of clock time take in Real or Scaled mode (for libraries that
    // need a real time-out, such as a socket or curl). In Virtual mode: the unscaled value.
    static std::chrono::nanoseconds realDuration(double seconds);
};

}  // namespace platform
