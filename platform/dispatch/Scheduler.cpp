// The timer engine behind Queue::after and Timer: one ordered list of deadlines on the platform
// clock and one thread that fires them. Firing only posts to the target queue; nothing user-written
// runs here. Under a virtual clock, Clock::advance() fires what falls due itself, stepping the time
// to each deadline in turn, so that everything due has been posted when advance() returns.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/DispatchInternal.h"

namespace platform::dispatch::detail {
namespace {

struct Entry {
    double deadline;
    uint64_t seq;  // equal deadlines fire in the order they were added
    FireFn fire;
};

// Heap order: the earliest deadline, then the lowest sequence, on top.
bool later(const Entry& a, const Entry& b) {
    return a.deadline > b.deadline || (a.deadline == b.deadline && a.seq > b.seq);
}

class Scheduler {
public:
    Scheduler() { clockdetail::setAdvanceHook(&Scheduler::advanceHook); }

    void add(double deadline, FireFn fire) {
        std::lock_guard lock(mutex_);
        if (std::isnan(deadline)) deadline = Clock::now();
        uint64_t seq = addLocked(deadline, std::move(fire));
        if (!started_) {
            started_ = true;
            std::thread([this] { loop(); }).detach();
        }
        if (entries_.front().seq == seq) {  // a new earliest deadline: the thread must wait less
            changed_ = true;
            cv_.notify_one();
        }
    }

    void fireDue() {
        std::lock_guard lock(mutex_);
        double now = Clock::now();
        while (!entries_.empty() && clockdetail::reached(now, entries_.front().deadline)) fireFirstLocked();
    }

private:
    static void advanceHook(double target) { instance().advanceTo(target); }

    void advanceTo(double target) {
        std::lock_guard lock(mutex_);
        while (!entries_.empty() && clockdetail::reached(target, entries_.front().deadline)) {
            clockdetail::setVirtualNow(entries_.front().deadline);
            fireFirstLocked();
        }
    }

    uint64_t addLocked(double deadline, FireFn fire) {
        uint64_t seq = nextSeq_++;
        entries_.push_back({deadline, seq, std::move(fire)});
        std::push_heap(entries_.begin(), entries_.end(), later);
        return seq;
    }

    void fireFirstLocked() {
        std::pop_heap(entries_.begin(), entries_.end(), later);
        Entry entry = std::move(entries_.back());
        entries_.pop_back();
        std::optional<double> next;
        try {
            next = entry.fire(entry.deadline);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "[dispatch] timer entry threw: %s\n", e.what());
        }
        if (next) addLocked(*next, std::move(entry.fire));
    }

    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            double now = Clock::now();
            while (!entries_.empty() && clockdetail::reached(now, entries_.front().deadline)) fireFirstLocked();
            changed_ = false;
            double next = entries_.empty() ? std::numeric_limits<double>::infinity() : entries_.front().deadline;
            Clock::waitUntil(lock, cv_, next, [this] { return changed_; });
        }
    }

public:
    static Scheduler& instance() {
        static auto* s = new Scheduler;  // never destroyed: its thread runs until the process exits
        return *s;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Entry> entries_;  // a heap ordered by `later`
    uint64_t nextSeq_ = 0;
    bool started_ = false;
    bool changed_ = false;
};

}  // namespace

void schedule(double deadline, FireFn fire) { Scheduler::instance().add(deadline, std::move(fire)); }

void fireDue() { Scheduler::instance().fireDue(); }

}  // namespace platform::dispatch::detail
