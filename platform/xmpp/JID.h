#pragma once
// XMPP addresses (user@domain/resource), prepared with the stringprep profiles nodeprep, nameprep
// and resourceprep.
#include <optional>
#include <string>
#include <string_view>

namespace platform::xmpp {

class JID {
public:
    // Which parts a comparison looks at.
    enum Compare : unsigned {
        User = 1,
        Domain = 2,
        Resource = 4,
        Bare = User | Domain,
        Full = User | Domain | Resource
    };

    JID() = default;  // the empty address (invalid)

    // Parses and prepares a text address; none when a part is invalid or too long.
    static std::optional<JID> parse(std::string_view text);
    // Builds an address from its parts (each may be empty but the domain); none when invalid.
    static std::optional<JID> make(std::string_view user, std::string_view domain, std::string_view resource = {});

    const std::string& user() const { return user_; }
    const std::string& domain() const { return domain_; }
    const std::string& resource() const { return resource_; }

    bool isValid() const { return !domain_.empty(); }
    bool isBare() const { return resource_.empty(); }
    bool isFull() const { return !resource_.empty(); }
    bool isServer() const { return user_.empty() && resource_.empty(); }

    std::string bare() const;  // user@domain (or domain)
    std::string full() const;  // user@domain/resource
    JID bareJID() const;
    JID withResource(std::string_view resource) const;  // invalid result when the resource is invalid

    bool isEqual(const JID& other, unsigned parts = Full) const;
    bool operator==(const JID& other) const { return isEqual(other, Full); }

private:
    std::string user_, domain_, resource_;
};

// The stringprep profiles themselves; none when the text is refused.
std::optional<std::string> nodeprep(std::string_view text);
std::optional<std::string> nameprep(std::string_view text);
std::optional<std::string> resourceprep(std::string_view text);

}  // namespace platform::xmpp
