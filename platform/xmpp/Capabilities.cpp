/*
 * Keeps this client's node, identity and features under one mutex and derives the verification
 * string from them: a SHA-1 in Base64 over the identity and the sorted features. Once activated on
 * a stream, it adds a caps element to each outgoing presence that has no type attribute. It also
 * answers disco#info get requests for no node or for exactly node#ver, describing the same
 * identity and features.
 */
#include "platform/xmpp/Capabilities.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>

namespace platform::xmpp {

namespace {
constexpr const char* kCapsNs = "http://jabber.org/protocol/caps";
constexpr const char* kDiscoInfoNs = "http://jabber.org/protocol/disco#info";
}  // namespace

std::shared_ptr<Capabilities> Capabilities::create(std::shared_ptr<dispatch::Queue> queue) {
    // new is used directly because the constructor is protected, which std::make_shared cannot
    // reach.
    return std::shared_ptr<Capabilities>(new Capabilities(std::move(queue)));
}

void Capabilities::setNode(const std::string& node) {
    std::lock_guard lock(mutex_);
    node_ = node;
}

std::string Capabilities::node() const {
    std::lock_guard lock(mutex_);
    return node_;
}

void Capabilities::setIdentity(Identity identity) {
    std::lock_guard lock(mutex_);
    identity_ = std::move(identity);
}

void Capabilities::addFeature(const std::string& feature) {
    std::lock_guard lock(mutex_);
    // Adding a feature already present does nothing; setFeatures replaces the list as given,
    // without this check.
    if (std::find(features_.begin(), features_.end(), feature) == features_.end()) features_.push_back(feature);
}

void Capabilities::setFeatures(std::vector<std::string> features) {
    std::lock_guard lock(mutex_);
    features_ = std::move(features);
}

std::vector<std::string> Capabilities::features() const {
    std::lock_guard lock(mutex_);
    auto sorted = features_;
    // The result is a sorted copy, so ver and the disco answer list features in one order whatever
    // order they were added in.
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

std::string Capabilities::ver() const {
    Identity identity;
    {
        std::lock_guard lock(mutex_);
        identity = identity_;
    }
    // XEP-0115 section 5.1: "category/type/lang/name<" then each sorted feature followed by "<".
    std::string s = identity.category + "/" + identity.type + "//" + identity.name + "<";
    for (const auto& f : features()) s += f + "<";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(s.data()), s.size(), digest);
    // 20 digest bytes need 4 * 7 = 28 Base64 characters, plus 1 for the terminating NUL that
    // EVP_EncodeBlock writes; n is the length without it.
    unsigned char encoded[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
    int n = EVP_EncodeBlock(encoded, digest, SHA_DIGEST_LENGTH);
    return std::string(reinterpret_cast<char*>(encoded), static_cast<size_t>(n));
}

ElementPtr Capabilities::discoInfoQuery(const std::string& node) const {
    auto query = Element::make("query", kDiscoInfoNs);
    if (!node.empty()) query->setAttribute("node", node);
    Identity identity;
    {
        std::lock_guard lock(mutex_);
        identity = identity_;
    }
    auto id = query->addChild("identity");
    id->setAttribute("category", identity.category);
    id->setAttribute("type", identity.type);
    id->setAttribute("name", identity.name);
    for (const auto& f : features()) query->addChild("feature")->setAttribute("var", f);
    return query;
}

bool Capabilities::xmppStreamDidReceiveIQ(Stream& stream, const ElementPtr& iq) {
    // Returning false leaves any other IQ for other modules to handle.
    if (iq->type() != "get") return false;
    auto query = iq->element("query", kDiscoInfoNs);
    if (!query) return false;
    // We answer for ourselves, or for our node with the current verification string.
    std::string node = query->attributeString("node");
    // A node that names an older ver is not answered here.
    if (!node.empty() && node != this->node() + "#" + ver()) return false;
    auto result = Element::make("iq");
    result->setAttribute("type", "result");
    if (iq->hasAttribute("from")) result->setAttribute("to", iq->attributeString("from"));
    // The reply echoes the request's id and is addressed back to its sender.
    result->setAttribute("id", iq->id());
    result->addChild(discoInfoQuery(node));
    stream.sendElement(result);
    return true;
}

void Capabilities::didActivate(Stream& stream) {
    // The decorator holds only a weak pointer, so the stream does not keep the module alive; once
    // it is gone the decorator does nothing.
    std::weak_ptr<Capabilities> weak = std::static_pointer_cast<Capabilities>(shared_from_this());
    stream.setOutgoingDecorator(this, [weak](Element& stanza) {
        auto self = weak.lock();
        // Only presence without a type attribute gets caps, and an element already carrying a caps
        // child is left unchanged.
        if (!self || !stanza.isPresence() || stanza.hasAttribute("type")) return;
        if (stanza.element("c", kCapsNs)) return;
        auto c = stanza.addChild("c", kCapsNs);
        c->setAttribute("hash", "sha-1");
        c->setAttribute("node", self->node());
        c->setAttribute("ver", self->ver());
    });
}

// The decorator was registered under this, so the same key removes it.
void Capabilities::willDeactivate(Stream& stream) { stream.removeOutgoingDecorator(this); }

}  // namespace platform::xmpp
