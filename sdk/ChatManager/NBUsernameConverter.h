#pragma once
// The service's address forms, built from the configured app key and domains:
//   user address      <app key>_<user name>@<chat domain>
//   room address      <app key>_<group id>@<group domain>
//   occupant address  <app key>_<group id>@<group domain>/<nickname>
// The user name "bot" stands for the service's echo address.
#include "sdk/ChatManager/IUsernameConverter.h"

class NBUsernameConverter : public IUsernameConverter {
public:
    static constexpr const char* kEchoUsername = "bot";
    static constexpr const char* kEchoAddress = "bot@echo.localhost";

    // The name is used as passed in (the session lower-cases the whole address at login).
    std::string username2Key(const std::string& username, const platform::Value* info = nullptr) override;
    // Removes every "@<chat domain>", then every "<app key>_", without regard to case; a resource
    // stays attached. An address of another form comes back unchanged.
    std::string key2Username(const std::string& key, const platform::Value* info = nullptr) override;
    std::string groupId2Key(const std::string& groupId, const platform::Value* info = nullptr) override;
    // Removes every "<app key>_", then every "@<group domain>", without regard to case.
    std::string key2GroupId(const std::string& key, const platform::Value* info = nullptr) override;
    // "" unless both the group id and the nickname are given.
    std::string groupId2Key(const std::string& groupId, const std::string& nickname,
                            const platform::Value* info = nullptr) override;
};
