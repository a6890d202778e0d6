#pragma once
// One server host of the messaging service: its domain, IP address, port and protocol, and
// whether it is to be reached by its domain rather than by its address.
//
// The texts are set when the host is made and not changed once it is shared; the domain switch
// changes while the host is in use (a host list marks a failed host for domain use), so it is
// atomic.
#include <atomic>
#include <memory>
#include <string>

#include "platform/foundation/Value.h"

class NBHostModel {
public:
    NBHostModel() = default;
    // Takes "domain", "ip", "port" and "protocol" from a dictionary; a missing key (or one that
    // is not a text or a number) leaves that field empty, the protocol included.
    explicit NBHostModel(const platform::Value& dictionary);
    NBHostModel(std::string domain, std::string ip, std::string port, std::string protocol);

    // The four fields, each only when non-empty. The domain switch is not carried.
    platform::Value dictionaryFromModel() const;

    const std::string& domain() const { return domain_; }
    void setDomain(std::string domain) { domain_ = std::move(domain); }
    const std::string& ip() const { return ip_; }
    void setIp(std::string ip) { ip_ = std::move(ip); }
    // Decimal text; empty means the protocol's default port.
    const std::string& port() const { return port_; }
    void setPort(std::string port) { port_ = std::move(port); }
    // "http" or "https".
    const std::string& protocol() const { return protocol_; }
    void setProtocol(std::string protocol) { protocol_ = std::move(protocol); }
    bool isUseDomain() const { return isUseDomain_.load(); }
    void setIsUseDomain(bool on) { isUseDomain_.store(on); }

    // The domain when the host is used by its domain, else the IP address.
    std::string hostName() const;
    // "protocol://ip" when the host is used by its address and has both an address and a port;
    // "protocol://domain" otherwise.
    std::string serverPath() const;
    // "protocol://address[:port]" with the address of hostName(); "" when that address is empty.
    std::string serverPortPath() const;

private:
    std::string domain_;
    std::string ip_;
    std::string port_;
    std::string protocol_ = "http";
    std::atomic<bool> isUseDomain_ = false;
};

using NBHostModelPtr = std::shared_ptr<NBHostModel>;
