#pragma once
// The chatter text that stands for an anonymous member of a group: "<group id>__<nickname>".
#include <string>

class NBAnonymousHelper {
public:
    static std::string generateChatterWithGroupID(const std::string& groupId, const std::string& anonymousNick);
    // The group id is the text before the first "__" (the whole text without one); the nickname is
    // everything after it, unchanged ("" without one), so a nickname holding "__" survives the
    // round trip. Either out-argument may be null.
    static void parseAnonymousChatter(const std::string& chatter, std::string* outGroupID,
                                      std::string* outAnonymousNick);
};
