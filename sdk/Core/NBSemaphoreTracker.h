#pragma once
// Keyed waits: a thread that has sent a request blocks on a key until the reply handler signals
// the same key, the wait is cancelled, or its time-out (in seconds of platform::Clock) runs out.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "platform/foundation/Value.h"
#include "sdk/Core/NBError.h"

namespace platform::dispatch {
class Semaphore;
}

// The information a signaller hands to a waiter: a dictionary whose entries are plain values or,
// for the "error" entry the reply handlers set, an NBError.
class NBSemaphoreInfo {
public:
    using Entry = std::variant<platform::Value, NBError>;
    static constexpr const char* kErrorKey = "error";

    NBSemaphoreInfo() = default;
    // {"error": error}, what a reply handler hands over on failure.
    static NBSemaphoreInfo withError(const NBError& error);

    void set(const std::string& key, Entry entry) { entries_[key] = std::move(entry); }
    const Entry* find(const std::string& key) const;
    bool contains(const std::string& key) const { return entries_.count(key) != 0; }
    // The "error" entry when it holds an NBError.
    std::optional<NBError> error() const;
    // Adds every entry of `other`, its entries replacing those under equal keys.
    void merge(const NBSemaphoreInfo& other);

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    bool operator==(const NBSemaphoreInfo&) const = default;

private:
    std::map<std::string, Entry> entries_;
};

// The outcome of one wait.
class NBSemaphoreWaitInfo {
public:
    static constexpr int8_t kTimedOut = 0;
    static constexpr int8_t kCancelled = 1;  // also: the key was already being waited on
    static constexpr int8_t kSignalled = 2;

    int8_t result() const { return result_; }
    void setResult(int8_t result) { result_ = result; }
    // What the signaller handed over, merged with the waiter's own; none after 0 or 1.
    const std::optional<NBSemaphoreInfo>& info() const { return info_; }
    void setInfo(std::optional<NBSemaphoreInfo> info) { info_ = std::move(info); }

private:
    int8_t result_ = kTimedOut;
    std::optional<NBSemaphoreInfo> info_;
};

// One waiting slot, used for exactly one wait.
class NBSemaphore {
public:
    NBSemaphore();
    ~NBSemaphore();
    NBSemaphore(const NBSemaphore&) = delete;
    NBSemaphore& operator=(const NBSemaphore&) = delete;

    // kSignalled when signalled within `seconds`, kTimedOut otherwise. The semaphore is released
    // once the wait has ended, whichever way.
    int8_t waitWithTimeout(uint64_t seconds);
    // Merges `info` into the slot's info (its entries replacing equal keys) and signals the
    // waiter. Answers no, and changes nothing, once the wait has ended or another signal has
    // already been delivered; so a yes always means the waiter returns kSignalled with this info.
    bool signal(const std::optional<NBSemaphoreInfo>& info = std::nullopt);

    std::optional<NBSemaphoreInfo> info() const;
    void setInfo(std::optional<NBSemaphoreInfo> info);

private:
    mutable std::mutex mutex_;
    std::shared_ptr<platform::dispatch::Semaphore> semaphore_;
    bool signalled_ = false;
    std::optional<NBSemaphoreInfo> info_;
};

class NBSemaphoreTracker {
public:
    // A cancel is a signal whose info maps this marker to itself.
    static constexpr const char* kCancelMarker = "__kSemaphore__Tracker__Cancel__";

    NBSemaphoreTracker() = default;
    // Releases every waiter (removeAll) and returns once they have all left the tracker.
    ~NBSemaphoreTracker();
    NBSemaphoreTracker(const NBSemaphoreTracker&) = delete;
    NBSemaphoreTracker& operator=(const NBSemaphoreTracker&) = delete;

    // Blocks until `key` is signalled, cancelled or `timeout` seconds have passed. None when the
    // key is empty or the time-out is below 1; kCancelled at once when the key is already being
    // waited on.
    std::optional<NBSemaphoreWaitInfo> wait(const std::string& key, int64_t timeout,
                                            std::optional<NBSemaphoreInfo> info = std::nullopt);
    // The reserve-then-wait form, for a request whose answer may come before the wait starts:
    // reserve enters `key` (false when it is already taken) and keeps a signal that arrives before
    // waitReserved; release drops a reservation that will not be waited on. waitReserved answers
    // none when the key is empty or the time-out below 1, and kCancelled when the reservation is
    // gone (cancelled by removeAll).
    bool reserve(const std::string& key);
    std::optional<NBSemaphoreWaitInfo> waitReserved(const std::string& key, int64_t timeout);
    void release(const std::string& key);
    // True when a thread was waiting on `key` and has been woken by this call. A signal for a key
    // nobody waits on is not remembered.
    bool signal(const std::string& key, const std::optional<NBSemaphoreInfo>& info = std::nullopt);
    bool cancel(const std::string& key);
    // Cancels every key being waited on and empties the table.
    void removeAll();
    uint64_t count() const;

private:
    std::shared_ptr<NBSemaphore> slotForKey(const std::string& key) const;
    // Waits on a slot entered under `key`, then takes it out of the table.
    NBSemaphoreWaitInfo waitOnSlot(const std::string& key, const std::shared_ptr<NBSemaphore>& slot, int64_t timeout);

    // Re-entrant: removeAll cancels while holding it. Never held during a wait.
    mutable std::recursive_mutex mutex_;
    std::map<std::string, std::shared_ptr<NBSemaphore>> semaphoreDictionary_;
    uint64_t activeWaits_ = 0;  // threads inside wait(), so destruction can let them leave first
    std::condition_variable_any waitsEnded_;
};
