#pragma once
// The main run loop: the thread that runs it is the main thread, and the main queue's blocks,
// timers and delayed calls run on it. After a block, a loop with nothing left to run
// watches for the next post for 0.2 ms before it sleeps.
#include <cstdint>
#include <functional>

namespace platform {

class RunLoop {
public:
    static RunLoop& main();

    // Runs until stop() (the application's main()). Marks the calling thread as the main thread.
    void run();
    void stop();

    // Runs pending work on the calling thread (which becomes the main thread) until `done()` is
    // true or `timeoutSeconds` of clock time have passed; returns done(). In virtual clock mode the
    // loop only runs what is due and waits for real posts; it never advances the clock itself, and
    // the time-out also ends after `timeoutSeconds` of real time, so a failing test does not hang.
    // `done()` is looked at after every block and at least every 10 ms, so a condition that another
    // thread changes is seen promptly.
    bool runUntil(const std::function<bool()>& done, double timeoutSeconds = 10);

    // Runs everything that is due now, then returns (for virtual-clock tests).
    void drain();

    // How many times the loop has watched for a post before sleeping, so that tests can tell
    // whether a turn spun.
    uint64_t watchesForPosts() const;
};

}  // namespace platform
