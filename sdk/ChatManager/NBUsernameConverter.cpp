#include "sdk/ChatManager/NBUsernameConverter.h"

#include <algorithm>
#include <cctype>

#include "sdk/Core/NBConfigManager.h"

namespace {

std::string appkey() { return NBConfigManager::shareManager()->appkey(); }

std::string chatDomain() {
    auto config = NBConfigManager::shareManager()->sdkConfig();
    return config ? config->chatDomain() : std::string();
}

std::string groupDomain() {
    auto config = NBConfigManager::shareManager()->sdkConfig();
    return config ? config->groupDomain() : std::string();
}

bool equalsIgnoringAsciiCase(char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

// Every occurrence of `part`, found from left to right without regard to (ASCII) case, removed.
std::string removingAll(const std::string& text, const std::string& part) {
    if (part.empty()) return text;
    std::string result;
    auto from = text.begin();
    while (true) {
        auto at = std::search(from, text.end(), part.begin(), part.end(), equalsIgnoringAsciiCase);
        result.append(from, at);
        if (at == text.end()) break;
        from = at + static_cast<std::ptrdiff_t>(part.size());
    }
    return result;
}

}  // namespace

std::string NBUsernameConverter::username2Key(const std::string& username, const platform::Value*) {
    if (username.empty()) return {};
    if (username == kEchoUsername) return kEchoAddress;
    return appkey() + "_" + username + "@" + chatDomain();
}

std::string NBUsernameConverter::key2Username(const std::string& key, const platform::Value*) {
    if (key.empty()) return {};
    if (key == kEchoAddress) return kEchoUsername;
    return removingAll(removingAll(key, "@" + chatDomain()), appkey() + "_");
}

std::string NBUsernameConverter::groupId2Key(const std::string& groupId, const platform::Value*) {
    if (groupId.empty()) return {};
    return appkey() + "_" + groupId + "@" + groupDomain();
}

std::string NBUsernameConverter::key2GroupId(const std::string& key, const platform::Value*) {
    if (key.empty()) return {};
    return removingAll(removingAll(key, appkey() + "_"), "@" + groupDomain());
}

std::string NBUsernameConverter::groupId2Key(const std::string& groupId, const std::string& nickname,
                                             const platform::Value*) {
    if (groupId.empty() || nickname.empty()) return {};
    return appkey() + "_" + groupId + "@" + groupDomain() + "/" + nickname;
}
