/*
 * Builds the SDK configuration record from an enciphered property-list resource and serves its
 * fields under one mutex. shareSDKConfig creates the record once and runs initSDKConfigInfo. That
 * method reads the file, deciphers it, parses the XML property list and hands the dictionary to
 * takeValuesFromDictionary. Switches go through truthOf, which accepts booleans, texts and
 * numbers. refreshAddressWithAppkey can then swap in the alternative addresses, and the macro-made
 * accessors copy fields in and out under the lock.
 */
#include "sdk/Core/NBSDKConfigModel.h"

#include <cctype>
#include <cstddef>

#include "platform/foundation/HomeFolder.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Resources.h"
#include "platform/foundation/TextCase.h"
#include "sdk/Utility/catagory/NBEncryption.h"
#include "sdk/Utility/catagory/NSDictionary+SafeValue.h"

namespace {

// The record file is a few kilobytes; anything far larger is not ours.
constexpr std::size_t kMaxConfigFileBytes = std::size_t(1) << 20;

using platform::Value;

// Points into the dictionary, or is null when the key is absent; it is valid only while the
// dictionary is unchanged.
const Value* member(const Value& dictionary, const char* key) {
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : &*it;
}

// Gives the index of the first non-blank character, or the text's length when the text is all
// blanks.
std::size_t skipBlanks(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    return i;
}

// A text is true when, after blanks, a sign and leading zeros, it starts with Y, T or 1-9.
bool truthOfText(const std::string& text) {
    // Example: "  +007" skips two blanks, the sign and two zeros, then stops at '7', so it is
    // true. "-0" runs to the end and is false. "no" stops at 'n' and is false.
    std::size_t i = skipBlanks(text);
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    if (i == text.size()) return false;
    char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

bool truthOf(const Value& dictionary, const char* key) {
    const Value* value = member(dictionary, key);
    if (!value) return false;
    // Any other kind of value, such as an array, a dictionary or null, falls through to false.
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_string()) return truthOfText(value->get<std::string>());
    if (value->is_number_float()) return value->get<double>() != 0;
    // Integers are read through the safe-value helper, and any non-zero result counts as on.
    if (value->is_number()) return safeIntegerValueForKey(dictionary, key) != 0;
    return false;
}

}  // namespace

std::shared_ptr<NBSDKConfigModel> NBSDKConfigModel::shareSDKConfig() {
    // Lives for the process, like the session that reads it from its queue while the process exits.
    static const auto* shared = new std::shared_ptr<NBSDKConfigModel>([] {
        auto record = std::make_shared<NBSDKConfigModel>();
        // The result is ignored, so when reading fails the shared record stays empty: texts empty,
        // numbers 0, switches off.
        record->initSDKConfigInfo();
        return record;
    }());
    return *shared;
}

bool NBSDKConfigModel::initSDKConfigInfo() {
    // Deciphered and parsed in memory: no deciphered copy ever reaches the disk.
    auto enciphered = platform::readFileBytes(platform::resourcePath(kConfigResource), kMaxConfigFileBytes);
    if (!enciphered || enciphered->empty()) return false;
    auto plain = NBAES256Decrypt(*enciphered);
    if (!plain) return false;
    auto dictionary = platform::propertyListFromXml(*plain);
    // Deciphering, parsing and taking can each fail and end the chain; takeValuesFromDictionary
    // either takes every field or none.
    return dictionary && takeValuesFromDictionary(*dictionary);
}

bool NBSDKConfigModel::takeValuesFromDictionary(const Value& d) {
    if (!d.is_object()) return false;
    // Held across every assignment, so no getter sees the fields half replaced.
    std::lock_guard lock(mutex_);
    sdkVersion_ = safeStringValueForKey(d, "NIMBREL_SDKVERSION");
    loginResource_ = safeStringValueForKey(d, "NIMBREL_LOGIN_RESOURCE");
    pingIntervalWIFI_ = safeIntegerValueForKey(d, "NIMBREL_PING_INTERVAL_WIFI");
    pingIntervalWWAN_ = safeIntegerValueForKey(d, "NIMBREL_PING_INTERVAL_WWAN");
    usingSSL_ = truthOf(d, "NIMBREL_USING_SSL");
    usingHttps_ = truthOf(d, "NIMBREL_USING_HTTPS");
    enableDBEncryption_ = truthOf(d, "NIMBREL_ENABLE_DBENCRYPTION");
    enableIPAccess_ = truthOf(d, "NIMBREL_ENABLE_IP_ACCESS");
    enableXMPPCompression_ = truthOf(d, "NIMBREL_ENABLE_XMPP_COMPRESSION");
    enableConsoleLogger_ = truthOf(d, "NIMBREL_ENABLE_CONSOLE_LOGGER");
    stunAddress_ = safeStringValueForKey(d, "NIMBREL_STUN_ADDRESS");
    stunPort_ = safeIntegerValueForKey(d, "NIMBREL_STUN_PORT");
    stunTransportMethod_ = safeIntegerValueForKey(d, "NIMBREL_STUN_TRANSPORT");
    chatDomain_ = safeStringValueForKey(d, "NIMBREL_CHAT_DOMAIN");
    groupDomain_ = safeStringValueForKey(d, "NIMBREL_GROUP_DOMAIN");
    imAddress_ = safeStringValueForKey(d, "NIMBREL_IM_ADDRESS");
    imPort_ = safeIntegerValueForKey(d, "NIMBREL_IM_PORT");
    apiAddress_ = safeStringValueForKey(d, "NIMBREL_API_ADDRESS");
    dnsAddress_ = safeStringValueForKey(d, "NIMBREL_DNS_ADDRESS");
    dnsServerId_ = safeStringValueForKey(d, "NIMBREL_DNS_SERVER_ID");
    service_ = safeStringValueForKey(d, "NIMBREL_SERVICE");
    const Value* table = member(d, "NIMBREL_VIP_DNSAPPKEY");
    // Anything but a dictionary under this key becomes a null value, which
    // refreshAddressWithAppkey treats as no table.
    dnsAppkeyDic_ = table && table->is_object() ? *table : Value();
    vip1ImAddress_ = safeStringValueForKey(d, "NIMBREL_VIP1_IM_ADDRESS");
    vip1ApiAddress_ = safeStringValueForKey(d, "NIMBREL_VIP1_API_ADDRESS");
    return true;
}

void NBSDKConfigModel::refreshAddressWithAppkey(const std::string& appkey) {
    std::lock_guard lock(mutex_);
    if (!dnsAppkeyDic_.is_object() || dnsAppkeyDic_.empty()) return;
    const Value* listed = member(dnsAppkeyDic_, "vip1");
    if (!listed || !listed->is_array() || listed->empty() || appkey.empty()) return;
    // Only the app key is lowercased; entries are compared as stored. Example: "Org#App" becomes
    // "org#app", which matches an entry "org#app" but not "Org#App".
    std::string key = platform::lowercaseString(appkey);
    for (const Value& entry : *listed) {
        if (entry.is_string() && entry.get<std::string>() == key) {
            // The first matching entry wins. All three fields change together under the lock, and
            // later entries are not looked at.
            imAddress_ = vip1ImAddress_;
            apiAddress_ = vip1ApiAddress_;
            service_ = "vip1";
            return;
        }
    }
}

// Each getter returns a copy taken under the record's mutex, so texts and the table stay valid
// after the lock is released.
#define NB_CONFIG_GETTER(Type, name)      \
    Type NBSDKConfigModel::name() const { \
        std::lock_guard lock(mutex_);     \
        return name##_;                   \
    }
// Fields without a setter change only through takeValuesFromDictionary, or, for the address
// fields, refreshAddressWithAppkey.
#define NB_CONFIG_SETTER(Type, setter, name)    \
    void NBSDKConfigModel::setter(Type value) { \
        std::lock_guard lock(mutex_);           \
        name##_ = value;                        \
    }

NB_CONFIG_GETTER(std::string, sdkVersion)
NB_CONFIG_GETTER(std::string, loginResource)
NB_CONFIG_GETTER(int64_t, pingIntervalWIFI)
NB_CONFIG_GETTER(int64_t, pingIntervalWWAN)
NB_CONFIG_GETTER(bool, usingSSL)
NB_CONFIG_GETTER(bool, usingHttps)
NB_CONFIG_SETTER(bool, setUsingHttps, usingHttps)
NB_CONFIG_GETTER(bool, enableDBEncryption)
NB_CONFIG_GETTER(bool, enableIPAccess)
NB_CONFIG_SETTER(bool, setEnableIPAccess, enableIPAccess)
NB_CONFIG_GETTER(bool, enableXMPPCompression)
NB_CONFIG_GETTER(bool, enableConsoleLogger)
NB_CONFIG_SETTER(bool, setEnableConsoleLogger, enableConsoleLogger)
NB_CONFIG_GETTER(std::string, stunAddress)
NB_CONFIG_GETTER(int64_t, stunPort)
NB_CONFIG_GETTER(int64_t, stunTransportMethod)
NB_CONFIG_GETTER(std::string, chatDomain)
NB_CONFIG_SETTER(const std::string&, setChatDomain, chatDomain)
NB_CONFIG_GETTER(std::string, groupDomain)
NB_CONFIG_SETTER(const std::string&, setGroupDomain, groupDomain)
NB_CONFIG_GETTER(std::string, imAddress)
NB_CONFIG_SETTER(const std::string&, setImAddress, imAddress)
NB_CONFIG_GETTER(int64_t, imPort)
NB_CONFIG_SETTER(int64_t, setImPort, imPort)
NB_CONFIG_GETTER(std::string, apiAddress)
NB_CONFIG_SETTER(const std::string&, setApiAddress, apiAddress)
NB_CONFIG_GETTER(std::string, dnsAddress)
NB_CONFIG_SETTER(const std::string&, setDnsAddress, dnsAddress)
NB_CONFIG_GETTER(std::string, dnsServerId)
NB_CONFIG_SETTER(const std::string&, setDnsServerId, dnsServerId)
NB_CONFIG_GETTER(std::string, service)
NB_CONFIG_SETTER(const std::string&, setService, service)
NB_CONFIG_GETTER(platform::Value, dnsAppkeyDic)
NB_CONFIG_GETTER(std::string, vip1ImAddress)
NB_CONFIG_GETTER(std::string, vip1ApiAddress)

#undef NB_CONFIG_GETTER
#undef NB_CONFIG_SETTER
