// The block list: the privacy list "special" of "jid" items with action "deny", kept default and
// active. A block or unblock sends the whole list; the server's push brings it back, and the list
// that arrives confirms the change.
#include <algorithm>

#include "platform/dispatch/Semaphore.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPManager.h"

using platform::xmpp::Element;
using platform::xmpp::ElementPtr;
using platform::xmpp::Privacy;
using platform::xmpp::PrivacyFailure;

namespace {

constexpr const char* kStanzaKinds[] = {"iq", "message", "presence-in", "presence-out"};

// A copy of a held item with only what a privacy item may hold; null for an item without a type,
// or a "jid" item without a value.
ElementPtr elementWithBlockItem(const Element& item) {
    const std::string type = item.attributeString("type");
    const std::string value = item.attributeString("value");
    if (type.empty() || (type == "jid" && value.empty())) return nullptr;
    auto clean = Element::make("item");
    for (const char* attribute : {"type", "value", "action", "order"})
        if (auto text = item.attribute(attribute)) clean->setAttribute(attribute, *text);
    for (const char* kind : kStanzaKinds)
        if (item.element(kind)) clean->addChild(kind);
    return clean;
}

std::vector<ElementPtr> cleanedItems(const std::vector<ElementPtr>& items) {
    std::vector<ElementPtr> out;
    for (const auto& item : items)
        if (auto clean = elementWithBlockItem(*item)) out.push_back(clean);
    return out;
}

std::vector<std::string> specialBuddiesUsernameWithElementItems(const std::vector<ElementPtr>& items) {
    std::vector<std::string> jids;
    for (const auto& item : items)
        if (item->attributeString("type") == "jid" && item->hasAttribute("value"))
            jids.push_back(item->attributeString("value"));
    return jids;
}

std::optional<NBError> errorOfFailure(const PrivacyFailure& failure) {
    if (failure.reply) {
        auto error = failure.reply->element("error");
        if (error && (error->attributeString("code") == "404" || error->element("item-not-found")))
            return NBError::make(NBErrorCode::NotFound);
        return std::nullopt;
    }
    if (failure.error && failure.error->code == Privacy::kTimeout) return NBError::make(NBErrorCode::ServerTimeout);
    if (failure.error && failure.error->code == Privacy::kDisconnected)
        return NBError::make(NBErrorCode::ServerDisconnected);
    return std::nullopt;
}

}  // namespace

struct XMPPManager::BlockListPrefetch {
    platform::dispatch::Semaphore done;
    bool arrived = false;
    std::optional<NBError> error;  // why it did not
};

std::vector<std::string> XMPPManager::blockedBuddyJIDs() const {
    std::lock_guard lock(buddyListLock_);
    return blockedBuddyJIDs_;
}

// The held items of "special". Before the list has come (just after login, or when the server has
// none) it is fetched first: a list built from nothing would replace the one kept on the server.
std::optional<std::vector<ElementPtr>> XMPPManager::heldBlockList(Privacy& privacy, std::optional<NBError>* error,
                                                                  bool* prefetched, const NBErrorText& failure) {
    *prefetched = false;
    if (auto items = privacy.listWithName(kBlockListName)) return items;
    if (xmppQueue_->isCurrent()) {  // its answer is handled on this very queue
        *error = NBError::make(NBErrorCode::ServerTimeout);
        return std::nullopt;
    }
    auto prefetch = std::make_shared<BlockListPrefetch>();
    {
        std::lock_guard lock(blockListPrefetchLock_);
        blockListPrefetch_ = prefetch;
        ++blockListReportsHeld_;
    }
    *prefetched = true;
    privacy.retrieveListWithName(kBlockListName);
    // The privacy module answers every request within its own time-out.
    if (!prefetch->done.wait(Privacy::kRequestTimeout + 5)) prefetch->error = NBError::make(NBErrorCode::ServerTimeout);
    std::lock_guard lock(blockListPrefetchLock_);
    if (blockListPrefetch_ == prefetch) blockListPrefetch_.reset();
    if (prefetch->arrived) return privacy.listWithName(kBlockListName).value_or(std::vector<ElementPtr>{});
    if (prefetch->error && prefetch->error->hasCode(NBErrorCode::NotFound)) return std::vector<ElementPtr>{};
    // Another refusal: the list kept on the server is unknown, so it is left alone.
    *error = prefetch->error.value_or(NBError::make(failure));
    return std::nullopt;
}

void XMPPManager::holdBlockListReportsForNextChange() {
    std::lock_guard lock(blockListPrefetchLock_);
    ++blockListReportsHeld_;
    ++blockListCallerHolds_;
}

// Lists arriving while a change was fetching belonged to it; and answers to list requests sent
// before its list set (the one the privacy module makes after login among them) arrive before the
// set's answer and show the list without the change. So a change's holds end at its set's answer,
// or at once when it sent no set. Called before the set goes out.
void XMPPManager::releaseBlockListHolds(bool prefetched, bool atSetAnswer) {
    std::lock_guard lock(blockListPrefetchLock_);
    int holds = prefetched ? 1 : 0;
    if (blockListCallerHolds_ > 0) {
        --blockListCallerHolds_;
        ++holds;
    }
    if (atSetAnswer)
        holdsAtSetAnswer_.push_back(holds);
    else
        blockListReportsHeld_ = std::max(0, blockListReportsHeld_ - holds);
}

void XMPPManager::releaseBlockListReportsAtSetAnswer() {
    std::lock_guard lock(blockListPrefetchLock_);
    if (holdsAtSetAnswer_.empty()) return;
    blockListReportsHeld_ = std::max(0, blockListReportsHeld_ - holdsAtSetAnswer_.front());
    holdsAtSetAnswer_.pop_front();
}

void XMPPManager::resetBlockListHolds() {
    std::lock_guard lock(blockListPrefetchLock_);
    blockListReportsHeld_ = blockListPrefetch_ ? 1 : 0;
    blockListCallerHolds_ = 0;
    holdsAtSetAnswer_.clear();
}

// Hands a fetched list's outcome to a waiting prefetch; true when reports are held.
bool XMPPManager::finishBlockListPrefetch(bool arrived, const std::optional<NBError>& error) {
    std::lock_guard lock(blockListPrefetchLock_);
    if (blockListPrefetch_) {
        blockListPrefetch_->arrived = arrived;
        blockListPrefetch_->error = error;
        blockListPrefetch_->done.signal();
        blockListPrefetch_.reset();
    }
    return blockListReportsHeld_ > 0;
}

// Under the lock, so that a hold taken meanwhile sees the report already on its way.
void XMPPManager::reportBlockList(std::function<void(XMPPDelegate&)> report) {
    std::lock_guard lock(blockListPrefetchLock_);
    if (blockListReportsHeld_ == 0) notify(std::move(report));
}

std::optional<NBError> XMPPManager::blockBuddy(const std::string& jid, const std::string& relationship) {
    auto privacy = xmppPrivacy();
    if (jid.empty() || !isConnected() || !privacy) {
        releaseBlockListHolds(false, false);
        if (jid.empty()) return NBError::make(NBErrorCode::EmptyUsername);
        return NBError::make(NBErrorCode::ServerNotReachable);
    }
    std::optional<NBError> error;
    bool prefetched;
    auto held = heldBlockList(*privacy, &error, &prefetched, NBErrorTexts::BlockBuddyFailed);
    if (!held) {
        releaseBlockListHolds(prefetched, false);
        return error;
    }
    auto items = cleanedItems(*held);
    auto existing = std::find_if(items.begin(), items.end(),
                                 [&](const ElementPtr& item) { return item->attributeString("value") == jid; });
    if (existing != items.end()) {
        (*existing)->removeChildren("message");
        if (relationship == "from") Privacy::blockMessages(*existing);
    } else {
        int64_t order = 1;
        for (const auto& item : items) order = std::max(order, item->attributeInt("order").value_or(0));
        auto item = Privacy::privacyItemWithType("jid", jid, "deny", order + 1);
        if (relationship == "from") Privacy::blockMessages(item);
        items.push_back(item);
    }
    releaseBlockListHolds(prefetched, true);
    privacy->setListWithName(kBlockListName, items);
    // Named default and active right behind the set, so the list that confirms the block comes
    // back from a service that already applies it.
    makeBlockListDefaultAndActive(*privacy);
    return std::nullopt;
}

std::optional<NBError> XMPPManager::unblockBuddy(const std::string& jid) {
    auto privacy = xmppPrivacy();
    if (!isConnected() || !privacy) {
        releaseBlockListHolds(false, false);
        return NBError::make(NBErrorCode::ServerNotReachable);
    }
    std::optional<NBError> error;
    bool prefetched;
    auto held = heldBlockList(*privacy, &error, &prefetched, NBErrorTexts::UnblockBuddyFailed);
    if (!held) {
        releaseBlockListHolds(prefetched, false);
        return error;
    }
    if (held->empty()) {
        // No list on the server, so nothing to remove: its absence is asked for again and reported.
        releaseBlockListHolds(prefetched, false);
        privacy->retrieveListWithName(kBlockListName);
        return std::nullopt;
    }
    auto items = cleanedItems(*held);
    if (!jid.empty())
        std::erase_if(items, [&](const ElementPtr& item) { return item->attributeString("value") == jid; });
    // An empty list removes it, and the service then holds neither a default nor an active list
    // for the session. It keeps a default list from being removed, so both are declined first;
    // then the session knows that a later block must name them again.
    if (items.empty()) {
        if (privacy->defaultListName() == kBlockListName) privacy->setDefaultListName(std::nullopt);
        if (privacy->activeListName() == kBlockListName) privacy->setActiveListName(std::nullopt);
    }
    releaseBlockListHolds(prefetched, true);
    privacy->setListWithName(kBlockListName, items);
    return std::nullopt;
}

std::optional<NBError> XMPPManager::fetchBlockedJids() {
    auto privacy = xmppPrivacy();
    if (!privacy) return NBError::make(NBErrorCode::NotLoggedIn);
    privacy->retrieveListWithName(kBlockListName);
    return std::nullopt;
}

// --- privacy events

void XMPPManager::makeBlockListDefaultAndActive(Privacy& privacy) {
    if (privacy.defaultListName() != kBlockListName) privacy.setDefaultListName(std::string(kBlockListName));
    if (privacy.activeListName() != kBlockListName) privacy.setActiveListName(std::string(kBlockListName));
}

// A removed list is pushed as well: only a list the session holds is named again.
void XMPPManager::xmppPrivacyDidReceivePushWithListName(Privacy& privacy, const std::string& name) {
    if (name == kBlockListName && privacy.listWithName(kBlockListName)) makeBlockListDefaultAndActive(privacy);
}

// Removing the list (unblocking the last) is not pushed by every server: ask for it again, so its
// absence arrives as the confirmation.
void XMPPManager::xmppPrivacyDidSetListWithName(Privacy& privacy, const std::string& name) {
    if (name != kBlockListName) return;
    releaseBlockListReportsAtSetAnswer();
    if (!privacy.listWithName(kBlockListName)) privacy.retrieveListWithName(kBlockListName);
}

void XMPPManager::xmppPrivacyDidNotSetListWithName(Privacy&, const std::string& name, const PrivacyFailure&) {
    if (name == kBlockListName) releaseBlockListReportsAtSetAnswer();
}

void XMPPManager::xmppPrivacyDidReceiveListWithName(Privacy& privacy, const std::string& name,
                                                    const std::vector<ElementPtr>& items) {
    if (name != kBlockListName) return;
    makeBlockListDefaultAndActive(privacy);
    auto jids = specialBuddiesUsernameWithElementItems(items);
    {
        std::lock_guard lock(buddyListLock_);
        blockedBuddyJIDs_ = jids;
    }
    if (finishBlockListPrefetch(true, std::nullopt)) return;
    reportBlockList([jids](XMPPDelegate& d) { d.xmppDidFetchBlockedListSucceed(*sharedInstance(), jids); });
}

void XMPPManager::xmppPrivacyDidNotReceiveListWithName(Privacy&, const std::string& name,
                                                       const PrivacyFailure& failure) {
    if (name != kBlockListName) return;
    auto error = errorOfFailure(failure);
    if (error && error->hasCode(NBErrorCode::NotFound)) {
        std::lock_guard lock(buddyListLock_);
        blockedBuddyJIDs_.clear();
    }
    if (finishBlockListPrefetch(false, error)) return;
    reportBlockList([error](XMPPDelegate& d) { d.xmppDidFetchBlockedListFailure(*sharedInstance(), error); });
}
