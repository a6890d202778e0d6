/*
 * Turns bare user names and group ids into the service's full addresses and back, reading the app
 * key and domains from the config manager on every call. Decoding does not parse an address: it
 * strips the app-key prefix and the domain as case-insensitive substrings wherever they occur.
 */
#include "sdk/ChatManager/NBUsernameConverter.h"

#include "sdk/Core/NBConfigManager.h"

namespace {

std::string appkey() { return NBConfigManager::shareManager()->appkey(); }

// With no SDK config the domain is empty, so a built user address ends in a bare "@".
std::string chatDomain() {
    auto config = NBConfigManager::shareManager()->sdkConfig();
    return config ? config->chatDomain() : std::string();
}

std::string groupDomain() {
    auto config = NBConfigManager::shareManager()->sdkConfig();
    return config ? config->groupDomain() : std::string();
}

// Only A to Z are folded, so bytes outside ASCII, such as UTF-8 letters, must match exactly.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Every occurrence of `part`, found from left to right without regard to (ASCII) case, removed
// (in place: what is kept moves left over what is removed).
std::string removingAll(std::string text, std::string_view part) {
    // An empty part has no first character to compare, and a part longer than the text cannot
    // match; either way the text comes back as is.
    if (part.empty() || part.size() > text.size()) return text;
    const char first = asciiLower(part[0]);
    auto matchesAt = [&](size_t at) {
        if (asciiLower(text[at]) != first) return false;
        for (size_t i = 1; i < part.size(); ++i)
            if (asciiLower(text[at + i]) != asciiLower(part[i])) return false;
        return true;
    };
    // The size check above keeps this from wrapping below zero.
    const size_t last = text.size() - part.size();  // the last place a match can start
    size_t at = 0;
    while (at <= last && !matchesAt(at)) ++at;
    // With no match at all the text is returned without moving a byte.
    if (at > last) return text;
    // Everything before the first match already sits in place, so writing starts there. For text
    // "a_a_b" and part "a_": matches at 0 and 2 are skipped, "b" moves to index 0, and the result
    // is "b".
    size_t kept = at;
    while (at < text.size()) {
        // The bound check stops matchesAt from reading past the end; the tail shorter than the
        // part is always copied.
        if (at <= last && matchesAt(at))
            at += part.size();
        else
            text[kept++] = text[at++];
    }
    text.resize(kept);
    return text;
}

}  // namespace

std::string NBUsernameConverter::username2Key(const std::string& username, const platform::Value*) {
    if (username.empty()) return {};
    // The echo name is matched exactly and case-sensitively, and bypasses the app key and domain.
    if (username == kEchoUsername) return kEchoAddress;
    return appkey() + "_" + username + "@" + chatDomain();
}

std::string NBUsernameConverter::key2Username(const std::string& key, const platform::Value*) {
    if (key.empty()) return {};
    if (key == kEchoAddress) return kEchoUsername;
    // The domain goes first, so with app key "k" and domain "d", "k_alice@d" becomes "k_alice" and
    // then "alice".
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
