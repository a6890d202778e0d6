#pragma once
// The SDK's configuration record: its version, the service's domains and default addresses, the
// keep-alive intervals and the feature switches. The shared record is read once, on first use,
// from the enciphered property list "SDKConfig.plist" of the SDK's resource bundle
// ("Nimbrel.bundle"); registration may then change the settable fields.
//
// Every accessor is safe from any thread (texts are returned as copies).
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/Value.h"

class NBSDKConfigModel {
public:
    // Resource names inside the resources folder.
    static constexpr const char* kBundleName = "Nimbrel.bundle";
    static constexpr const char* kConfigResource = "Nimbrel.bundle/SDKConfig.plist";

    // The process-wide record, created (and read) once even under concurrent first use.
    static std::shared_ptr<NBSDKConfigModel> shareSDKConfig();

    // An empty record: no texts, zeros, switches off.
    NBSDKConfigModel() = default;
    NBSDKConfigModel(const NBSDKConfigModel&) = delete;
    NBSDKConfigModel& operator=(const NBSDKConfigModel&) = delete;

    // Reads the bundle's record. True when a dictionary was read and its values taken; otherwise
    // every field keeps its value.
    bool initSDKConfigInfo();
    // Takes every field from a deciphered record dictionary; a missing key gives an empty text,
    // 0 or off. False (nothing taken) when the value is not a dictionary.
    bool takeValuesFromDictionary(const platform::Value& dictionary);

    // Switches to the alternative addresses when the app key (in any letter case) is listed
    // under "vip1" of the alternative-address table.
    void refreshAddressWithAppkey(const std::string& appkey);

    std::string sdkVersion() const;
    std::string loginResource() const;
    int64_t pingIntervalWIFI() const;
    int64_t pingIntervalWWAN() const;
    bool usingSSL() const;
    bool usingHttps() const;
    void setUsingHttps(bool on);
    bool enableDBEncryption() const;
    bool enableIPAccess() const;
    void setEnableIPAccess(bool on);
    bool enableXMPPCompression() const;
    bool enableConsoleLogger() const;
    void setEnableConsoleLogger(bool on);
    std::string stunAddress() const;
    int64_t stunPort() const;
    int64_t stunTransportMethod() const;
    std::string chatDomain() const;
    void setChatDomain(const std::string& domain);
    std::string groupDomain() const;
    void setGroupDomain(const std::string& domain);
    std::string imAddress() const;
    void setImAddress(const std::string& address);
    int64_t imPort() const;
    void setImPort(int64_t port);
    std::string apiAddress() const;
    void setApiAddress(const std::string& address);
    std::string dnsAddress() const;
    void setDnsAddress(const std::string& address);
    std::string dnsServerId() const;
    void setDnsServerId(const std::string& serverId);
    std::string service() const;
    void setService(const std::string& service);
    platform::Value dnsAppkeyDic() const;  // the alternative-address table (null when none)
    std::string vip1ImAddress() const;
    std::string vip1ApiAddress() const;

private:
    mutable std::mutex mutex_;
    std::string sdkVersion_;
    std::string loginResource_;
    int64_t pingIntervalWIFI_ = 0;
    int64_t pingIntervalWWAN_ = 0;
    bool usingSSL_ = false;
    bool usingHttps_ = false;
    bool enableDBEncryption_ = false;
    bool enableIPAccess_ = false;
    bool enableXMPPCompression_ = false;
    bool enableConsoleLogger_ = false;
    std::string stunAddress_;
    int64_t stunPort_ = 0;
    int64_t stunTransportMethod_ = 0;
    std::string chatDomain_;
    std::string groupDomain_;
    std::string imAddress_;
    int64_t imPort_ = 0;
    std::string apiAddress_;
    std::string dnsAddress_;
    std::string dnsServerId_;
    std::string service_;
    platform::Value dnsAppkeyDic_;
    std::string vip1ImAddress_;
    std::string vip1ApiAddress_;
};
