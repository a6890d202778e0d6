#pragma once
// Entity capabilities (XEP-0115) of this client: the caps element on every outgoing available
// presence, and the service-discovery answer (disco#info) for our node.
#include <mutex>
#include <string>
#include <vector>

#include "platform/xmpp/Module.h"

namespace platform::xmpp {

class Capabilities : public Module {
public:
    struct Identity {
        std::string category, type, name;
    };

    static std::shared_ptr<Capabilities> create(std::shared_ptr<dispatch::Queue> queue = nullptr);

    void setNode(const std::string& node);
    std::string node() const;
    void setIdentity(Identity identity);
    void addFeature(const std::string& feature);
    void setFeatures(std::vector<std::string> features);
    std::vector<std::string> features() const;  // sorted
    // The verification string of our identity and features (SHA-1, Base64).
    std::string ver() const;

    // The disco#info query we answer with (node given as asked).
    ElementPtr discoInfoQuery(const std::string& node) const;

    bool xmppStreamDidReceiveIQ(Stream& stream, const ElementPtr& iq) override;

protected:
    using Module::Module;
    void didActivate(Stream& stream) override;
    void willDeactivate(Stream& stream) override;

private:
    mutable std::mutex mutex_;
    std::string node_ = "https://nimbrel.im/caps";
    Identity identity_{"client", "phone", "nimbrel"};
    std::vector<std::string> features_{"http://jabber.org/protocol/caps", "http://jabber.org/protocol/disco#info",
                                       "urn:xmpp:ping"};
};

}  // namespace platform::xmpp
