#pragma once
// Privacy lists (XEP-0016): fetching the list names and every list after authentication, lists
// by name, setting a list (no items removes it), setting the default and the active list, and the
// server's pushes of changed list names, which are answered and fetched again.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/xmpp/IDTracker.h"
#include "platform/xmpp/Module.h"

namespace platform::xmpp {

class Privacy;

// Why a request failed: the server's error reply, or a platform error with code
// Privacy::kTimeout (no answer within 30 s) or Privacy::kDisconnected (the stream went down).
struct PrivacyFailure {
    ElementPtr reply;
    std::optional<Error> error;
};

class PrivacyDelegate {
public:
    virtual ~PrivacyDelegate() = default;
    virtual void xmppPrivacyDidReceiveListNames(Privacy&, const std::vector<std::string>&) {}
    virtual void xmppPrivacyDidNotReceiveListNames(Privacy&, const PrivacyFailure&) {}
    virtual void xmppPrivacyDidReceiveListWithName(Privacy&, const std::string&, const std::vector<ElementPtr>&) {}
    virtual void xmppPrivacyDidNotReceiveListWithName(Privacy&, const std::string&, const PrivacyFailure&) {}
    virtual void xmppPrivacyDidReceivePushWithListName(Privacy&, const std::string&) {}
    virtual void xmppPrivacyDidSetListWithName(Privacy&, const std::string&) {}
    virtual void xmppPrivacyDidNotSetListWithName(Privacy&, const std::string&, const PrivacyFailure&) {}
    virtual void xmppPrivacyDidSetActiveListName(Privacy&, const std::optional<std::string>&) {}
    virtual void xmppPrivacyDidNotSetActiveListName(Privacy&, const std::optional<std::string>&,
                                                    const PrivacyFailure&) {}
    virtual void xmppPrivacyDidSetDefaultListName(Privacy&, const std::optional<std::string>&) {}
    virtual void xmppPrivacyDidNotSetDefaultListName(Privacy&, const std::optional<std::string>&,
                                                     const PrivacyFailure&) {}
};

class Privacy : public ModuleWithDelegates<PrivacyDelegate> {
public:
    static constexpr int64_t kTimeout = 0;
    static constexpr int64_t kDisconnected = 1;
    static constexpr double kRequestTimeout = 30;

    static std::shared_ptr<Privacy> create(std::shared_ptr<dispatch::Queue> queue = nullptr);

    // Fetch the list names (and then every list) after each authentication; on by default.
    void setAutoRetrievePrivacyListNames(bool on);
    void setAutoRetrievePrivacyListItems(bool on);

    void retrieveListNames();
    void retrieveListWithName(const std::string& name);
    // Sends the list; an empty item list removes it on the server.
    void setListWithName(const std::string& name, const std::vector<ElementPtr>& items);
    // Names the default or active list; none declines it.
    void setDefaultListName(const std::optional<std::string>& name);
    void setActiveListName(const std::optional<std::string>& name);

    std::vector<std::string> listNames() const;
    // The items held for a list, in ascending order; none before the list was received.
    std::optional<std::vector<ElementPtr>> listWithName(const std::string& name) const;
    std::optional<std::string> defaultListName() const;
    std::optional<std::string> activeListName() const;

    // Item helpers.
    static ElementPtr privacyItemWithType(const std::string& type, const std::string& value, const std::string& action,
                                          int64_t order);
    static ElementPtr privacyItemWithAction(const std::string& action, int64_t order);  // fall-through item
    static void blockIQs(const ElementPtr& item);
    static void blockMessages(const ElementPtr& item);
    static void blockPresenceIn(const ElementPtr& item);
    static void blockPresenceOut(const ElementPtr& item);

    void xmppStreamDidAuthenticate(Stream& stream) override;
    bool xmppStreamDidReceiveIQ(Stream& stream, const ElementPtr& iq) override;
    void xmppStreamDidDisconnect(Stream& stream, const std::optional<Error>& error) override;

protected:
    using ModuleWithDelegates::ModuleWithDelegates;

private:
    using Failed = std::function<void(const PrivacyFailure&)>;
    ElementPtr request(const std::string& type);
    // Sends the request; `done` gets a result, `failed` an error reply, a time-out or a disconnection.
    void send(const ElementPtr& iq, std::function<void(const ElementPtr&)> done, Failed failed);
    void storeList(const std::string& name, std::vector<ElementPtr> items);
    std::shared_ptr<IDTracker> tracker();

    mutable std::mutex mutex_;
    std::shared_ptr<IDTracker> tracker_;
    std::map<std::string, Failed> pending_;  // by request id
    bool autoNames_ = true;
    bool autoItems_ = true;
    std::vector<std::string> names_;
    std::map<std::string, std::vector<ElementPtr>> lists_;
    std::optional<std::string> default_;
    std::optional<std::string> active_;
};

}  // namespace platform::xmpp
