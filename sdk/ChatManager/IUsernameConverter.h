#pragma once
// Conversions between the SDK's user names and group ids and the service's addresses. The `info`
// argument is there for converters that need context; the SDK passes null.
#include <string>

#include "platform/foundation/Value.h"

class IUsernameConverter {
public:
    virtual ~IUsernameConverter() = default;
    // user name -> user address
    virtual std::string username2Key(const std::string& username, const platform::Value* info) = 0;
    // address -> user name
    virtual std::string key2Username(const std::string& key, const platform::Value* info) = 0;
    // group id -> room address
    virtual std::string groupId2Key(const std::string& groupId, const platform::Value* info) = 0;
    // room address -> group id
    virtual std::string key2GroupId(const std::string& key, const platform::Value* info) = 0;
    // group id and nickname -> room occupant address
    virtual std::string groupId2Key(const std::string& groupId, const std::string& nickname,
                                    const platform::Value* info) = 0;
};
