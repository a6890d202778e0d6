/*
 * Manages privacy lists over jabber:iq:privacy. Each request is an iq built by request and sent by
 * send on the module queue, where an IDTracker created on first use tracks it. Its failure
 * callback is also kept in pending_, so that a disconnect can report it. Successful answers update
 * the cached names, the default and active names, and the lists under mutex_; listeners are then
 * told through the multicast delegate outside that lock. Lists are cached as sorted deep copies
 * and readers get fresh copies. After authentication it may fetch the names, fetching names may
 * fetch uncached lists, and server pushes trigger a fetch of the named list.
 */
#include "platform/xmpp/Privacy.h"

#include <algorithm>

namespace platform::xmpp {

namespace {
constexpr const char* kPrivacyNs = "jabber:iq:privacy";

// The copies are deep, so the cache and callers never hold the same element objects.
std::vector<ElementPtr> copies(const std::vector<ElementPtr>& items) {
    std::vector<ElementPtr> out;
    for (auto& i : items) out.push_back(i->copy());
    return out;
}
}  // namespace

std::shared_ptr<Privacy> Privacy::create(std::shared_ptr<dispatch::Queue> queue) {
    return std::shared_ptr<Privacy>(new Privacy(std::move(queue)));
}

std::shared_ptr<IDTracker> Privacy::tracker() {
    std::lock_guard lock(mutex_);
    // The tracker is dropped on disconnect, so requests after a reconnect go to a new tracker and
    // late time-outs of the old one find no entries.
    if (!tracker_) tracker_ = IDTracker::create(moduleQueue());
    return tracker_;
}

void Privacy::setAutoRetrievePrivacyListNames(bool on) {
    std::lock_guard lock(mutex_);
    autoNames_ = on;
}

void Privacy::setAutoRetrievePrivacyListItems(bool on) {
    std::lock_guard lock(mutex_);
    autoItems_ = on;
}

ElementPtr Privacy::request(const std::string& type) {
    auto iq = Element::make("iq");
    iq->setAttribute("type", type);
    // The id is the key both in the tracker and in pending_. Because the request has no "to",
    // invokeForElement accepts answers from a bare or server sender.
    iq->setAttribute("id", Stream::uuid());
    iq->addChild("query", kPrivacyNs);
    return iq;
}

// Sends the request on the module queue and tracks its answer for 30 s.
void Privacy::send(const ElementPtr& iq, std::function<void(const ElementPtr&)> done, Failed failed) {
    // The pointer is taken on the caller's thread, so the queued work keeps the module alive until
    // it runs.
    auto self = std::static_pointer_cast<Privacy>(shared_from_this());
    moduleQueue()->async([self, iq, done = std::move(done), failed = std::move(failed)] {
        auto stream = self->xmppStream();
        // Without an authenticated stream the failure is reported at once and nothing is tracked.
        if (!stream || !stream->isAuthenticated()) {
            failed(PrivacyFailure{nullptr, makeError("xmpp.privacy", kDisconnected, "The stream is not connected")});
            return;
        }
        {
            std::lock_guard lock(self->mutex_);
            // The failure callback is kept here because a disconnect clears the tracker and drops
            // the handler below, and xmppStreamDidDisconnect reports through this map.
            self->pending_[iq->id()] = failed;
        }
        self->tracker()->addElement(
            iq,
            [self, done, failed](const ElementPtr& answer, const TrackingInfo& info) {
                {
                    std::lock_guard lock(self->mutex_);
                    // The pending entry is removed before any callback runs, so a disconnect after
                    // the answer does not report the request again.
                    self->pending_.erase(info.elementID);
                }
                // A null answer means the time-out passed. An error answer is passed on in the
                // failure with no local error.
                if (!answer)
                    failed(PrivacyFailure{nullptr, makeError("xmpp.privacy", kTimeout, "No answer from the server")});
                else if (answer->type() != "result")
                    failed(PrivacyFailure{answer, std::nullopt});
                else
                    done(answer);
            },
            kRequestTimeout);
        // The answer is tracked before the request is sent, so a reply that comes back at once
        // finds its entry.
        stream->sendElement(iq);
    });
}

void Privacy::retrieveListNames() {
    auto self = std::static_pointer_cast<Privacy>(shared_from_this());
    send(
        request("get"),
        [self](const ElementPtr& answer) {
            std::vector<std::string> names, missing;
            bool fetchItems;
            {
                std::lock_guard lock(self->mutex_);
                // Both names are cleared first, so a reply without default or active leaves them
                // none.
                self->default_.reset();
                self->active_.reset();
                if (auto query = answer->element("query", kPrivacyNs)) {
                    for (auto& list : query->elements("list")) names.push_back(list->attributeString("name"));
                    if (auto d = query->element("default"); d && d->hasAttribute("name"))
                        self->default_ = d->attributeString("name");
                    if (auto a = query->element("active"); a && a->hasAttribute("name"))
                        self->active_ = a->attributeString("name");
                }
                // names_ is replaced as a whole, but lists_ keeps lists no longer named. missing
                // holds only names that have no cached list.
                self->names_ = names;
                for (auto& n : names)
                    if (!self->lists_.count(n)) missing.push_back(n);
                fetchItems = self->autoItems_;
            }
            self->multicastDelegate_.invoke(
                [self, names](PrivacyDelegate& d) { d.xmppPrivacyDidReceiveListNames(*self, names); });
            // Fetches start after the lock is released and only for uncached names: for names a
            // and b with a cached, only b is fetched.
            if (fetchItems)
                for (auto& n : missing) self->retrieveListWithName(n);
        },
        [self](const PrivacyFailure& failure) {
            self->multicastDelegate_.invoke(
                [self, failure](PrivacyDelegate& d) { d.xmppPrivacyDidNotReceiveListNames(*self, failure); });
        });
}

void Privacy::retrieveListWithName(const std::string& name) {
    auto iq = request("get");
    // request always adds a query child, so this look-up finds it.
    iq->element("query")->addChild("list")->setAttribute("name", name);
    auto self = std::static_pointer_cast<Privacy>(shared_from_this());
    send(
        iq,
        [self, name](const ElementPtr& answer) {
            std::vector<ElementPtr> items;
            // Only items of the list whose name matches are kept. An answer without that list
            // yields no items, which storeList treats as deleting the list.
            if (auto query = answer->element("query", kPrivacyNs))
                for (auto& list : query->elements("list"))
                    if (list->attributeString("name") == name)
                        for (auto& item : list->elements("item")) items.push_back(item->copy());
            self->storeList(name, items);
            // Listeners get the cache's sorted copy, not the items as received; after a deletion
            // this is an empty vector.
            auto held = self->listWithName(name).value_or(std::vector<ElementPtr>{});
            self->multicastDelegate_.invoke(
                [self, name, held](PrivacyDelegate& d) { d.xmppPrivacyDidReceiveListWithName(*self, name, held); });
        },
        [self, name](const PrivacyFailure& failure) {
            self->multicastDelegate_.invoke([self, name, failure](PrivacyDelegate& d) {
                d.xmppPrivacyDidNotReceiveListWithName(*self, name, failure);
            });
        });
}

void Privacy::storeList(const std::string& name, std::vector<ElementPtr> items) {
    // The sort is stable. A missing or non-numeric order counts as 0, and ties keep the received
    // sequence, so orders 5, none, 2 become none, 2, 5.
    std::stable_sort(items.begin(), items.end(), [](const ElementPtr& a, const ElementPtr& b) {
        return a->attributeInt("order").value_or(0) < b->attributeInt("order").value_or(0);
    });
    std::lock_guard lock(mutex_);
    // An empty list removes both the cached items and the name.
    if (items.empty()) {
        lists_.erase(name);
        std::erase(names_, name);
        return;
    }
    lists_[name] = std::move(items);
    // A name is appended only when it is absent, so storing a list again does not add it twice.
    if (std::find(names_.begin(), names_.end(), name) == names_.end()) names_.push_back(name);
}

void Privacy::setListWithName(const std::string& name, const std::vector<ElementPtr>& items) {
    auto iq = request("set");
    auto list = iq->element("query")->addChild("list");
    list->setAttribute("name", name);
    // Copies are added because addChild would detach the caller's items from their current parent.
    for (auto& item : items) list->addChild(item->copy());
    auto self = std::static_pointer_cast<Privacy>(shared_from_this());
    send(
        iq,
        [self, name, sent = copies(items)](const ElementPtr&) {
            self->storeList(name, sent);
            self->multicastDelegate_.invoke(
                [self, name](PrivacyDelegate& d) { d.xmppPrivacyDidSetListWithName(*self, name); });
        },
        [self, name](const PrivacyFailure& failure) {
            self->multicastDelegate_.invoke([self, name, failure](PrivacyDelegate& d) {
                d.xmppPrivacyDidNotSetListWithName(*self, name, failure);
            });
        });
}

void Privacy::setDefaultListName(const std::optional<std::string>& name) {
    auto iq = request("set");
    auto d = iq->element("query")->addChild("default");
    // With no name the element is sent without a name attribute, and on success the cached default
    // becomes none.
    if (name) d->setAttribute("name", *name);
    auto self = std::static_pointer_cast<Privacy>(shared_from_this());
    send(
        iq,
        [self, name](const ElementPtr&) {
            {
                std::lock_guard lock(self->mutex_);
                // The cache changes only after the server returns a result, never when the request
                // is sent.
                self->default_ = name;
            }
            self->multicastDelegate_.invoke(
                [self, name](PrivacyDelegate& d) { d.xmppPrivacyDidSetDefaultListName(*self, name); });
        },
        [self, name](const PrivacyFailure& failure) {
            self->multicastDelegate_.invoke([self, name, failure](PrivacyDelegate& d) {
                d.xmppPrivacyDidNotSetDefaultListName(*self, name, failure);
            });
        });
}

void Privacy::setActiveListName(const std::optional<std::string>& name) {
    auto iq = request("set");
    auto a = iq->element("query")->addChild("active");
    // This follows the default-list case: no name sends a bare element, and success clears the
    // cached active name.
    if (name) a->setAttribute("name", *name);
    auto self = std::static_pointer_cast<Privacy>(shared_from_this());
    send(
        iq,
        [self, name](const ElementPtr&) {
            {
                std::lock_guard lock(self->mutex_);
                self->active_ = name;
            }
            self->multicastDelegate_.invoke(
                [self, name](PrivacyDelegate& d) { d.xmppPrivacyDidSetActiveListName(*self, name); });
        },
        [self, name](const PrivacyFailure& failure) {
            self->multicastDelegate_.invoke([self, name, failure](PrivacyDelegate& d) {
                d.xmppPrivacyDidNotSetActiveListName(*self, name, failure);
            });
        });
}

std::vector<std::string> Privacy::listNames() const {
    std::lock_guard lock(mutex_);
    return names_;
}

// This is none when the list is not cached. That differs from an empty list, which storeList never
// keeps.
std::optional<std::vector<ElementPtr>> Privacy::listWithName(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = lists_.find(name);
    if (it == lists_.end()) return std::nullopt;
    return copies(it->second);
}

std::optional<std::string> Privacy::defaultListName() const {
    std::lock_guard lock(mutex_);
    return default_;
}

std::optional<std::string> Privacy::activeListName() const {
    std::lock_guard lock(mutex_);
    return active_;
}

ElementPtr Privacy::privacyItemWithType(const std::string& type, const std::string& value, const std::string& action,
                                        int64_t order) {
    auto item = Element::make("item");
    item->setAttribute("type", type);
    item->setAttribute("value", value);
    item->setAttribute("action", action);
    // The order is written as decimal text, so 10 becomes "10", which storeList reads back through
    // attributeInt.
    item->setAttribute("order", std::to_string(order));
    return item;
}

ElementPtr Privacy::privacyItemWithAction(const std::string& action, int64_t order) {
    auto item = Element::make("item");
    item->setAttribute("action", action);
    item->setAttribute("order", std::to_string(order));
    return item;
}

// Each helper appends an empty child named after the stanza kind; calling one twice adds the child
// twice.
void Privacy::blockIQs(const ElementPtr& item) { item->addChild("iq"); }
void Privacy::blockMessages(const ElementPtr& item) { item->addChild("message"); }
void Privacy::blockPresenceIn(const ElementPtr& item) { item->addChild("presence-in"); }
void Privacy::blockPresenceOut(const ElementPtr& item) { item->addChild("presence-out"); }

void Privacy::xmppStreamDidAuthenticate(Stream&) {
    bool fetch;
    {
        std::lock_guard lock(mutex_);
        fetch = autoNames_;
    }
    // The flag is read under the lock, but the fetch starts after it is released.
    if (fetch) retrieveListNames();
}

bool Privacy::xmppStreamDidReceiveIQ(Stream& stream, const ElementPtr& iq) {
    // Answers go to the tracker, which also checks their sender. Results and errors for ids it
    // does not track return false.
    if (iq->type() == "result" || iq->type() == "error") return tracker()->invokeForElement(iq);
    auto query = iq->element("query", kPrivacyNs);
    if (!query) return false;
    // Only a set carrying a privacy query is handled; other types return false.
    if (iq->type() == "set") {
        // A push names a changed list; only our own server or account may send one.
        auto from = iq->attributeString("from");
        if (!from.empty()) {
            auto sender = JID::parse(from);
            auto me = stream.myJID();
            if (!sender || !(sender->isEqual(me, JID::Bare) || (sender->isServer() && sender->domain() == me.domain())))
                return false;
        }
        auto list = query->element("list");
        // A push without a list returns false and gets no reply.
        if (!list) return false;
        std::string name = list->attributeString("name");
        auto result = Element::make("iq");
        result->setAttribute("type", "result");
        if (!from.empty()) result->setAttribute("to", from);
        result->setAttribute("id", iq->id());
        // The result echoes the push's id and goes back to its sender before listeners hear of the
        // push.
        stream.sendElement(result);
        auto self = std::static_pointer_cast<Privacy>(shared_from_this());
        multicastDelegate_.invoke(
            [self, name](PrivacyDelegate& d) { d.xmppPrivacyDidReceivePushWithListName(*self, name); });
        // The push carries only the list's name, so the list is fetched again.
        retrieveListWithName(name);
        return true;
    }
    return false;
}

void Privacy::xmppStreamDidDisconnect(Stream&, const std::optional<Error>&) {
    // Every outstanding request fails: the stream went down.
    std::map<std::string, Failed> pending;
    std::shared_ptr<IDTracker> old;
    {
        std::lock_guard lock(mutex_);
        // Both are swapped out under the lock, so the failure callbacks run without holding
        // mutex_.
        pending.swap(pending_);
        old = std::exchange(tracker_, nullptr);
    }
    // Clearing the old tracker drops its handlers, so its pending time-outs find nothing. Each
    // outstanding request is failed once, from pending.
    if (old) old->removeAllIDs();
    PrivacyFailure failure{nullptr, makeError("xmpp.privacy", kDisconnected, "The stream went down")};
    for (auto& [id, failed] : pending) failed(failure);
}

}  // namespace platform::xmpp
