/*
 * Joins a group id and an anonymous nickname with "__" into one chatter text, and splits such a
 * text at its first "__".
 */
#include "sdk/ChatManager/NBAnonymousHelper.h"

namespace {
constexpr std::string_view kSeparator = "__";
}

std::string NBAnonymousHelper::generateChatterWithGroupID(const std::string& groupId,
                                                          const std::string& anonymousNick) {
    return groupId + std::string(kSeparator) + anonymousNick;
}

void NBAnonymousHelper::parseAnonymousChatter(const std::string& chatter, std::string* outGroupID,
                                              std::string* outAnonymousNick) {
    // Only the first separator counts: "g1__a__b" splits into "g1" and "a__b".
    size_t at = chatter.find(kSeparator);
    if (outGroupID) *outGroupID = at == std::string::npos ? chatter : chatter.substr(0, at);
    if (outAnonymousNick)
        *outAnonymousNick = at == std::string::npos ? std::string() : chatter.substr(at + kSeparator.size());
}
