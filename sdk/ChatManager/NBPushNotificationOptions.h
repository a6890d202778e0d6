#pragma once
// How the service's pushes to the user look and when they are held back: the nickname shown to
// others, the display style, and the no-disturb switch and window. The service keeps them on the
// user's record; this record reads them from it and builds the body that changes them.
//
// Threads: the push manager hands out the record it holds and updates it on its own queues while
// the application reads and sets it; every read and change takes the record's lock.
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

class NBPushNotificationOptions {
public:
    static constexpr uint64_t kNoHour = std::numeric_limits<uint64_t>::max();
    // noDisturbStatus: no-disturb all day, within the window, off; -1 until the server gave one.
    static constexpr int64_t kNoDisturbAllDay = 0;
    static constexpr int64_t kNoDisturbWindow = 1;
    static constexpr int64_t kNoDisturbOff = 2;
    // A user record's key of a silenced group: this prefix and the group id.
    static constexpr const char* kIgnoreKeyPrefix = "notification_ignore_";

    std::optional<std::string> nickname() const { return read(nickname_); }
    void setNickname(std::optional<std::string> nickname) { write(nickname_, std::move(nickname)); }
    // 1 shows the message text; -1 until the server gave one.
    int64_t displayStyle() const { return read(displayStyle_); }
    void setDisplayStyle(int64_t style) { write(displayStyle_, style); }
    // Kept for the application; the SDK neither reads nor writes it.
    bool noDisturbing() const { return read(noDisturbing_); }
    void setNoDisturbing(bool on) { write(noDisturbing_, on); }
    int64_t noDisturbStatus() const { return read(noDisturbStatus_); }
    void setNoDisturbStatus(int64_t status) { write(noDisturbStatus_, status); }
    // While no-disturb is on all day the window is the whole day: these reads store and give 0 and 24.
    uint64_t noDisturbingStartH();
    void setNoDisturbingStartH(uint64_t hour) { write(noDisturbingStartH_, hour); }
    uint64_t noDisturbingStartM() const { return read(noDisturbingStartM_); }
    void setNoDisturbingStartM(uint64_t minute) { write(noDisturbingStartM_, minute); }
    uint64_t noDisturbingEndH();
    void setNoDisturbingEndH(uint64_t hour) { write(noDisturbingEndH_, hour); }
    uint64_t noDisturbingEndM() const { return read(noDisturbingEndM_); }
    void setNoDisturbingEndM(uint64_t minute) { write(noDisturbingEndM_, minute); }

    // Takes the options of a user record (REST "users/<name>"): a non-empty nickname, the display
    // style (0 when absent), and the no-disturb window, whose status follows from it.
    void updateFromUserRecord(const platform::Value& record);
    // The body of a change on the server: only what has been set; minutes are never sent.
    platform::Value serverBody();

    // The group ids a user record silences: every key containing "notification_ignore_" (any letter
    // case) whose value is true, in the record's key order.
    static std::vector<std::string> ignoredGroupIdsFromUserRecord(const platform::Value& record);

private:
    template <class T>
    T read(const T& field) const {
        std::lock_guard lock(mutex_);
        return field;
    }
    template <class T, class V>
    void write(T& field, V value) {
        std::lock_guard lock(mutex_);
        field = std::move(value);
    }
    // A window's hour, which all-day no-disturb makes `allDay` (stored too); mutex_ is held.
    uint64_t windowHour(uint64_t& hour, uint64_t allDay);

    mutable std::mutex mutex_;
    std::optional<std::string> nickname_;
    int64_t displayStyle_ = -1;
    bool noDisturbing_ = false;
    int64_t noDisturbStatus_ = -1;
    uint64_t noDisturbingStartH_ = kNoHour;
    uint64_t noDisturbingStartM_ = 0;
    uint64_t noDisturbingEndH_ = kNoHour;
    uint64_t noDisturbingEndM_ = 0;
};
