/*
 * Turns text addresses into prepared JID values. The text is split at the first slash and then at
 * the first at sign, and each part goes through a libidn stringprep profile. make holds the rules
 * for the parts: the domain is required and the user and resource are optional. An empty or
 * refused prepared part makes the whole address none. The accessors rebuild text forms from the
 * prepared parts, and comparisons look only at the parts the mask selects.
 */
#include "platform/xmpp/JID.h"

#include <stringprep.h>

#include <cstring>
#include <vector>

namespace platform::xmpp {

namespace {

// Each part of an address is at most 1023 bytes once prepared.
constexpr size_t kMaxPart = 1023;

std::optional<std::string> prep(std::string_view text, const Stringprep_profile* profile) {
    // The input is limited before preparing, and the result is checked again at the end because
    // mapping can change its length.
    if (text.size() > kMaxPart) return std::nullopt;
    // stringprep works in place and may grow the text (case folding); leave room for that.
    std::vector<char> buffer(kMaxPart * 4 + 1, '\0');
    std::memcpy(buffer.data(), text.data(), text.size());
    // Any status other than STRINGPREP_OK refuses the text, including running out of buffer room.
    if (stringprep(buffer.data(), buffer.size(), Stringprep_profile_flags(0), profile) != STRINGPREP_OK)
        return std::nullopt;
    std::string out(buffer.data());
    if (out.size() > kMaxPart) return std::nullopt;
    return out;
}

}  // namespace

std::optional<std::string> nodeprep(std::string_view text) { return prep(text, stringprep_xmpp_nodeprep); }
std::optional<std::string> nameprep(std::string_view text) { return prep(text, stringprep_nameprep); }
std::optional<std::string> resourceprep(std::string_view text) { return prep(text, stringprep_xmpp_resourceprep); }

std::optional<JID> JID::make(std::string_view user, std::string_view domain, std::string_view resource) {
    // A trailing dot of a domain is not part of the name.
    if (!domain.empty() && domain.back() == '.') domain.remove_suffix(1);
    if (domain.empty()) return std::nullopt;
    auto d = nameprep(domain);
    if (!d || d->empty()) return std::nullopt;
    // nameprep lets through characters that cannot be part of a host name in an address.
    if (d->find_first_of("@/ \t") != std::string::npos) return std::nullopt;
    JID jid;
    jid.domain_ = std::move(*d);
    // An empty user or resource means the part is absent. Only a non-empty part that prepares to
    // nothing makes the address none.
    if (!user.empty()) {
        auto u = nodeprep(user);
        if (!u || u->empty()) return std::nullopt;
        jid.user_ = std::move(*u);
    }
    if (!resource.empty()) {
        auto r = resourceprep(resource);
        if (!r || r->empty()) return std::nullopt;
        jid.resource_ = std::move(*r);
    }
    return jid;
}

std::optional<JID> JID::parse(std::string_view text) {
    std::string_view rest = text, resource;
    // The split uses the first slash, so a resource may hold slashes and at signs: "a@b/c/d@e"
    // gives user "a", domain "b" and resource "c/d@e".
    if (auto slash = rest.find('/'); slash != std::string_view::npos) {
        resource = rest.substr(slash + 1);
        rest = rest.substr(0, slash);
        if (resource.empty()) return std::nullopt;
    }
    std::string_view user, domain = rest;
    if (auto at = rest.find('@'); at != std::string_view::npos) {
        user = rest.substr(0, at);
        domain = rest.substr(at + 1);
        // A separator with nothing on its side refuses the address: "b/" and "@b" here, and "a@"
        // through the empty domain in make.
        if (user.empty()) return std::nullopt;
    }
    return make(user, domain, resource);
}

std::string JID::bare() const { return user_.empty() ? domain_ : user_ + "@" + domain_; }

std::string JID::full() const { return resource_.empty() ? bare() : bare() + "/" + resource_; }

JID JID::bareJID() const {
    JID jid = *this;
    jid.resource_.clear();
    return jid;
}

JID JID::withResource(std::string_view resource) const {
    // An empty resource gives the bare address. A refused resource gives the empty JID, whose
    // isValid is false, rather than none.
    if (resource.empty()) return bareJID();
    auto r = resourceprep(resource);
    if (!r || r->empty()) return JID();
    JID jid = *this;
    jid.resource_ = std::move(*r);
    return jid;
}

// Each bit in `parts` turns on one comparison, so a mask of 0 compares nothing and is always true.
bool JID::isEqual(const JID& other, unsigned parts) const {
    return (!(parts & User) || user_ == other.user_) && (!(parts & Domain) || domain_ == other.domain_) &&
           (!(parts & Resource) || resource_ == other.resource_);
}

}  // namespace platform::xmpp
