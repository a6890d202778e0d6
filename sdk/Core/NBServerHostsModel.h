#pragma once
// The hosts of one kind of server (resolver, message hosts or REST hosts) with the active host
// and its rotation when a host fails.
//
// With IP access off (the shared configuration record) a list never rotates: every user reaches
// the default host made from the configured address. With IP access on the hosts come from the
// host-list document; a failed resolver or REST host is retried once by its domain and then
// dropped, a failed message host is dropped, and a list that runs empty posts
// kNBFetchHostsNotification so that a new document is fetched.
//
// Every operation holds the list's own lock; the notification is posted after it is released.
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "sdk/Core/NBHostModel.h"
#include "sdk/Core/NBHostsDocument.h"

// Posted (default centre, no sender) when a host list has run empty.
inline constexpr const char* kNBFetchHostsNotification = "fetchHostsFromServer";

class NBServerHostsModel {
public:
    enum ServerType : int64_t { kResolver = 0, kMessage = 1, kRest = 2 };
    // Returns the hosts in a random order (the list's randomiser).
    using Shuffle = std::function<std::vector<NBHostModelPtr>(std::vector<NBHostModelPtr>)>;

    explicit NBServerHostsModel(int64_t serverType = kResolver);
    NBServerHostsModel(const NBServerHostsModel&) = delete;
    NBServerHostsModel& operator=(const NBServerHostsModel&) = delete;

    int64_t serverType() const { return serverType_; }

    // The active host; while there is none the default host is made and becomes active.
    NBHostModelPtr activityHost();
    void setActivityHost(NBHostModelPtr host);
    std::vector<NBHostModelPtr> hosts() const;
    void setHosts(std::vector<NBHostModelPtr> hosts);

    std::string appkey() const;
    // Stores the key; a non-empty key also sets the URL form (every "#" becomes "/").
    void setAppkey(const std::string& appkey);
    // The URL form, computed from the key when it is empty.
    std::string urlAppkey();
    void setUrlAppkey(const std::string& urlAppkey);

    // Derived from the active host (the default host while there is none).
    std::string serverName();
    std::string serverPath();
    std::string serverPortPath();
    std::string serverAppkeyPath();      // serverPath + "/" + urlAppkey
    std::string serverPortAppkeyPath();  // serverPortPath + "/" + urlAppkey
    std::string port();
    bool isUseHttps();

    // A shuffled copy through the list's randomiser (see setShuffle).
    std::vector<NBHostModelPtr> randomizedArrayWithArray(std::vector<NBHostModelPtr> hosts) const;
    // Replaces the randomiser (tests make the order predictable); empty restores the default
    // Fisher-Yates shuffle on a generator of the list's own.
    void setShuffle(Shuffle shuffle);
    // The default shuffle with a random source: for i from the last index down to 1 the elements
    // at i and at random() mod (i + 1) are exchanged.
    static std::vector<NBHostModelPtr> fisherYates(std::vector<NBHostModelPtr> hosts,
                                                   const std::function<uint32_t()>& random);

    // Replaces the list from a <hosts> element of a host-list document; null changes nothing.
    void resetWithHostsElement(const NBXMLElement* hostsElement);
    // The active host has failed: move on (only with IP access on).
    void setActivityHostLose();
    // IP access is on and there is an active host to try (the default host is not made here).
    bool haveNextHost() const;
    // A new default host from the configuration record; the list is not changed.
    NBHostModelPtr getDefaultHost() const;
    // Forgets the hosts; the default host becomes active.
    void clear();

private:
    NBHostModelPtr activityHostLocked();
    // The loss of the active host; true when the list ran empty (the caller then posts).
    bool loseActiveHostLocked();
    std::vector<NBHostModelPtr> shuffledLocked(std::vector<NBHostModelPtr> hosts) const;

    const int64_t serverType_;
    mutable std::mutex mutex_;
    std::vector<NBHostModelPtr> hosts_;
    NBHostModelPtr activityHost_;
    std::string appkey_;
    std::string urlAppkey_;
    Shuffle shuffle_;
    mutable std::mt19937 generator_;
};
