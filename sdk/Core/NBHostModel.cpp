/*
 * Builds a host from a dictionary or from four texts and turns it back into a dictionary. It also
 * derives the address strings that clients connect to from the fields and the domain switch.
 */
#include "sdk/Core/NBHostModel.h"

#include "sdk/Utility/catagory/NSDictionary+SafeValue.h"

NBHostModel::NBHostModel(const platform::Value& dictionary)
    : domain_(safeStringValueForKey(dictionary, "domain")),
      ip_(safeStringValueForKey(dictionary, "ip")),
      port_(safeStringValueForKey(dictionary, "port")),
      protocol_(safeStringValueForKey(dictionary, "protocol")) {}

NBHostModel::NBHostModel(std::string domain, std::string ip, std::string port, std::string protocol)
    : domain_(std::move(domain)), ip_(std::move(ip)), port_(std::move(port)), protocol_(std::move(protocol)) {}

platform::Value NBHostModel::dictionaryFromModel() const {
    platform::Value dictionary = platform::Value::object();
    // Empty fields are left out, so a host rebuilt from this dictionary gets them empty again. An
    // empty protocol comes back empty rather than "http".
    if (!domain_.empty()) dictionary["domain"] = domain_;
    if (!ip_.empty()) dictionary["ip"] = ip_;
    if (!port_.empty()) dictionary["port"] = port_;
    if (!protocol_.empty()) dictionary["protocol"] = protocol_;
    return dictionary;
}

std::string NBHostModel::hostName() const { return isUseDomain() ? domain_ : ip_; }

std::string NBHostModel::serverPath() const {
    if (!isUseDomain() && !ip_.empty() && !port_.empty()) return protocol_ + "://" + ip_;
    return protocol_ + "://" + domain_;
}

std::string NBHostModel::serverPortPath() const {
    std::string address = hostName();
    if (address.empty()) return {};
    std::string path = protocol_ + "://" + address;
    if (!port_.empty()) path += ":" + port_;
    return path;
}
