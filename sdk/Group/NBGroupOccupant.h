#pragma once
// One member of a group: the member's SDK user name (not an address) and the nickname the member
// goes by inside this group, which may be absent (the owner learned from the room information
// carries none). A plain value: assigning copies.
#include <optional>
#include <string>
#include <utility>

class NBGroupOccupant {
public:
    NBGroupOccupant() = default;

    static NBGroupOccupant occupantWithUsername(std::string username) {
        return occupantWithUsername(std::move(username), std::nullopt);
    }
    static NBGroupOccupant occupantWithUsername(std::string username, std::optional<std::string> nickname) {
        NBGroupOccupant occupant;
        occupant.setUsername(std::move(username));
        occupant.setNickname(std::move(nickname));
        return occupant;
    }

    // "" stands for no user name.
    const std::string& username() const { return username_; }
    void setUsername(std::string username) { username_ = std::move(username); }
    const std::optional<std::string>& nickname() const { return nickname_; }
    void setNickname(std::optional<std::string> nickname) { nickname_ = std::move(nickname); }

    bool operator==(const NBGroupOccupant&) const = default;

private:
    std::string username_;
    std::optional<std::string> nickname_;
};
