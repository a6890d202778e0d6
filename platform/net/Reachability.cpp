/*
 * Keeps one process-wide source of network state in a registry that is created on first use and
 * never freed, and lets each monitor read its state from that source on every query. The netlink
 * source watches the kernel's link and address changes on a detached thread and calls its listener
 * for each message. The listener, Reachability::announce, gathers the started monitors, and each
 * one then posts a change notification on its own queue. The manual source returns whatever state
 * a test sets and records every host it is asked about.
 */
#include "platform/net/Reachability.h"

#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "platform/foundation/NotificationCenter.h"

namespace platform::net {

void ReachabilitySource::setListener(Listener listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

// Copies the listener under the lock and calls it outside the lock, so the listener (which takes
// the registry lock and posts) never runs while mutex_ is held, and a listener that calls
// setListener does not deadlock.
void ReachabilitySource::announceChange() {
    Listener listener;
    {
        std::lock_guard lock(mutex_);
        listener = listener_;
    }
    if (listener) listener();
}

// --- the test source

ReachabilityState ManualReachabilitySource::internetState() {
    std::lock_guard lock(mutex_);
    return state_;
}
ReachabilityState ManualReachabilitySource::localWiFiState() {
    std::lock_guard lock(mutex_);
    // The set state is reported only when it is Wi-Fi: for example, a set state of
    // {ReachableViaWWAN, true} gives {NotReachable, false}.
    return state_.status == ReachableViaWiFi ? state_ : ReachabilityState{NotReachable, false};
}
ReachabilityState ManualReachabilitySource::hostState(const std::string& host) {
    std::lock_guard lock(mutex_);
    // Every call is recorded in order, duplicates included.
    hostsQueried_.push_back(host);
    return state_;
}
void ManualReachabilitySource::setState(ReachabilityState state) {
    // The lock is released before announcing, so monitors that re-read from the listener already
    // see the new state.
    setStateQuietly(state);
    announceChange();
}
void ManualReachabilitySource::setStateQuietly(ReachabilityState state) {
    std::lock_guard lock(mutex_);
    state_ = state;
}
std::vector<std::string> ManualReachabilitySource::hostsQueried() const {
    std::lock_guard lock(mutex_);
    return hostsQueried_;
}

namespace {

// The system's own state: Wi-Fi while an interface is up, changes announced from netlink.
class NetlinkSource : public ReachabilitySource {
public:
    NetlinkSource() {
        fd_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        // When the socket cannot be made, fd_ stays -1 and no reader thread starts: queries still
        // work, but changes are never announced.
        if (fd_ < 0) return;
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        // The source lives for the process; its reader blocks on the socket until then.
        std::thread([this] { readChanges(); }).detach();
    }

    ReachabilityState internetState() override { return {anyInterfaceUp() ? ReachableViaWiFi : NotReachable, false}; }
    ReachabilityState localWiFiState() override { return internetState(); }
    ReachabilityState hostState(const std::string& host) override {
        // Both failures return the default state, {NotReachable, false}. Success only means the
        // name resolved; no connection is tried.
        if (!anyInterfaceUp()) return {};
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return {};
        freeaddrinfo(found);
        return {ReachableViaWiFi, false};
    }

private:
    static bool anyInterfaceUp() {
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0) return false;
        bool up = false;
        // Stops at the first interface that is both up and running.
        for (auto* i = list; i && !up; i = i->ifa_next) up = (i->ifa_flags & IFF_UP) && (i->ifa_flags & IFF_RUNNING);
        freeifaddrs(list);
        return up;
    }

    void readChanges() {
        char buffer[8192];
        for (;;) {
            // Message contents are ignored: each datagram received is one announcement, so a burst
            // of kernel messages gives a burst of posts.
            ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            // A closed socket or any error other than EINTR ends the reader for good.
            if (n <= 0) return;
            announceChange();
        }
    }

    int fd_ = -1;
};

struct Registry {
    std::mutex mutex;
    std::shared_ptr<ReachabilitySource> source;
    // The system's source, once made, is kept for the process: its reader thread uses it until the
    // process ends, also after another source has replaced it.
    std::shared_ptr<ReachabilitySource> system;
    std::vector<std::weak_ptr<Reachability>> started;
};

Registry& registry() {
    static auto* r = new Registry;  // outlives every monitor and the source's reader thread
    return *r;
}

}  // namespace

std::shared_ptr<ReachabilitySource> Reachability::source() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // If a test source is installed and later cleared with nullptr, the existing system source
    // comes back and no second one is made.
    if (!r.source) {
        if (!r.system) {
            r.system = std::make_shared<NetlinkSource>();
            r.system->setListener([] { Reachability::announce(); });
        }
        r.source = r.system;
    }
    return r.source;
}

void Reachability::setSource(std::shared_ptr<ReachabilitySource> source) {
    // The listener is set before the source is published, so a change announced right after
    // installing it already reaches monitors. The system source keeps its own listener, so netlink
    // changes still make monitors post after it is replaced.
    if (source) source->setListener([] { Reachability::announce(); });
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.source = std::move(source);
}

void Reachability::announce() {
    std::vector<std::shared_ptr<Reachability>> monitors;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        // Expired entries are pruned here. Posting happens outside the lock, so queue work never
        // runs under the registry mutex.
        std::erase_if(r.started, [](const auto& w) { return w.expired(); });
        for (auto& w : r.started)
            if (auto m = w.lock()) monitors.push_back(m);
    }
    for (auto& m : monitors) m->post();
}

std::shared_ptr<Reachability> Reachability::reachabilityForInternetConnection() {
    // The constructor is private, so make_shared cannot be used. A shared_ptr owner is still
    // required for weak_from_this in startNotifier and post.
    return std::shared_ptr<Reachability>(new Reachability(Kind::Internet, ""));
}
std::shared_ptr<Reachability> Reachability::reachabilityForLocalWiFi() {
    return std::shared_ptr<Reachability>(new Reachability(Kind::LocalWiFi, ""));
}
std::shared_ptr<Reachability> Reachability::reachabilityWithHostName(const std::string& host) {
    return std::shared_ptr<Reachability>(new Reachability(Kind::Host, host));
}

Reachability::Reachability(Kind kind, std::string host) : kind_(kind), host_(std::move(host)) {}

Reachability::~Reachability() = default;

ReachabilityState Reachability::state() const {
    // source() is read on every query, so monitors made earlier use a source installed later. A
    // Host query may block while the name resolves.
    auto s = source();
    switch (kind_) {
        case Kind::Internet:
            return s->internetState();
        case Kind::LocalWiFi:
            return s->localWiFiState();
        case Kind::Host:
            return s->hostState(host_);
    }
    return {};
}

int64_t Reachability::currentReachabilityStatus() const { return state().status; }
bool Reachability::connectionRequired() const { return state().connectionRequired; }

bool Reachability::startNotifier() {
    // The exchange makes a second start return false without registering the monitor twice.
    if (started_.exchange(true)) return false;
    // Creates the system source and its reader if there is no source yet.
    source();  // make sure changes are followed
    auto current = dispatch::Queue::current();
    {
        std::lock_guard lock(queueMutex_);
        queue_ = current ? current : dispatch::Queue::main();
    }
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.started.push_back(weak_from_this());
    return true;
}

void Reachability::stopNotifier() {
    if (!started_.exchange(false)) return;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Matches by identity and also drops expired entries.
    std::erase_if(r.started, [this](const auto& w) { return w.expired() || w.lock().get() == this; });
}

void Reachability::post() {
    // started_ is checked again inside the block, so a notifier stopped between this post and the
    // block running posts nothing.
    if (!started_.load()) return;
    std::shared_ptr<dispatch::Queue> queue;
    {
        std::lock_guard lock(queueMutex_);
        queue = queue_;
    }
    if (queue)
        queue->async([weak = weak_from_this()] {
            // The weak capture means a pending block does not keep the monitor alive.
            auto self = weak.lock();
            if (!self || !self->started_.load()) return;
            NotificationCenter::defaultCenter().post(kReachabilityChangedNotification, self.get());
        });
}

}  // namespace platform::net
