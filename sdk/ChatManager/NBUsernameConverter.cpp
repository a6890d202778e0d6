#include "sdk/ChatManager/NBUsernameConverter.h"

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

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Every occurrence of `part`, found from left to right without regard to (ASCII) case, removed.
std::string removingAll(const std::string& text, const std::string& part) {
    if (part.empty()) return text;
    std::string lowerPart = part;
    for (char& c : lowerPart) c = asciiLower(c);
    auto matchesAt = [&](size_t at) {
        for (size_t i = 0; i < lowerPart.size(); ++i)
            if (asciiLower(text[at + i]) != lowerPart[i]) return false;
        return true;
    };
    std::string result;
    result.reserve(text.size());
    size_t from = 0;
    for (size_t at = 0; at + lowerPart.size() <= text.size();) {
        if (matchesAt(at)) {
            result.append(text, from, at - from);
            at += lowerPart.size();
            from = at;
        } else {
            ++at;
        }
    }
    result.append(text, from, std::string::npos);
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
