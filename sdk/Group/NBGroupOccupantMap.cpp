/*
 * Reads and writes the occupant table as JSON text and keeps it keyed by user name. Parsing files
 * each element through addOccupantToMap, so JSON input, setOccupantMap and direct adds all keep
 * the same rule: empty user names are dropped, and a later occupant replaces an earlier one of the
 * same name.
 */
#include "sdk/Group/NBGroupOccupantMap.h"

#include "platform/foundation/Value.h"

namespace {

// Gives none both for a missing member and for any value that is not text, so a numeric or null
// "nickname" reads as no nickname.
std::optional<std::string> textMember(const platform::Value& object, const char* name) {
    auto found = object.find(name);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace

NBGroupOccupantMap NBGroupOccupantMap::occupantMapWithJSONString(const std::string& json) {
    NBGroupOccupantMap map;
    // With exceptions off, text that fails to parse does not come back as an array either, so it
    // also gives the empty map.
    const auto array = platform::Value::parse(json, nullptr, /*allow_exceptions=*/false);
    if (!array.is_array()) return map;
    for (const auto& element : array) {
        if (!element.is_object()) continue;
        auto username = textMember(element, "username");
        // An empty "username" text passes this test, but addOccupantToMap drops it.
        if (!username) continue;
        map.addOccupantToMap(
            NBGroupOccupant::occupantWithUsername(std::move(*username), textMember(element, "nickname")));
    }
    return map;
}

// A nickname that was absent comes back from this text as "", not as none.
std::string NBGroupOccupantMap::toJSONString() const {
    auto array = platform::Value::array();
    for (const auto& [username, occupant] : occupantMap_) {
        array.push_back({{"username", occupant.username()}, {"nickname", occupant.nickname().value_or("")}});
    }
    // Names come from peers: bytes that are not UTF-8 are replaced rather than failing the write.
    return array.dump(-1, ' ', false, platform::Value::error_handler_t::replace);
}

void NBGroupOccupantMap::addOccupantToMap(const NBGroupOccupant& occupant) {
    if (occupant.username().empty()) return;
    occupantMap_.insert_or_assign(occupant.username(), occupant);
}

std::optional<NBGroupOccupant> NBGroupOccupantMap::occupantWithUsername(const std::string& username) const {
    auto found = occupantMap_.find(username);
    if (found == occupantMap_.end()) return std::nullopt;
    return found->second;
}

void NBGroupOccupantMap::setOccupantMap(Dictionary map) {
    occupantMap_.clear();
    for (const auto& [key, occupant] : map) addOccupantToMap(occupant);
}
