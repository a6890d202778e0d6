#pragma once
// The per-group table of occupants by user name, and its JSON text form (the store keeps it for
// anonymous groups): an array of {"username": ..., "nickname": ...} objects, in no meaningful
// order.
//
// A plain value without locks; the group's internal part guards the one it owns.
#include <map>
#include <optional>
#include <string>

#include "sdk/Group/NBGroupOccupant.h"

class NBGroupOccupantMap {
public:
    using Dictionary = std::map<std::string, NBGroupOccupant>;

    // An empty map.
    NBGroupOccupantMap() = default;

    // The map read from JSON text. Text that is not a JSON array gives an empty map; elements
    // that are not objects or have no non-empty "username" text are skipped; a later element
    // replaces an earlier one with the same user name. A "nickname" that is not text is absent.
    static NBGroupOccupantMap occupantMapWithJSONString(const std::string& json);
    // The JSON array text, one object per occupant in key order, both members always text: an
    // absent nickname is written as "".
    std::string toJSONString() const;

    // Ignored when the occupant has no user name; otherwise stored under it, replacing any
    // occupant already stored there.
    void addOccupantToMap(const NBGroupOccupant& occupant);
    std::optional<NBGroupOccupant> occupantWithUsername(const std::string& username) const;
    void removeAllObjects() { occupantMap_.clear(); }

    // Every key is the non-empty user name of its occupant, at most one occupant per name.
    const Dictionary& occupantMap() const { return occupantMap_; }
    // Takes every occupant of `map` as addOccupantToMap does, so the table keeps its rule: each
    // is filed under its own user name, those without one are dropped.
    void setOccupantMap(Dictionary map);

    bool operator==(const NBGroupOccupantMap&) const = default;

private:
    Dictionary occupantMap_;
};
