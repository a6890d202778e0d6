// The message store's group rows: table "Group", one row per group of the account. The owner,
// the three name lists and the occupant map are kept enciphered with the SDK's built-in key.
#include "sdk/Group/NBGroup.h"
#include "sdk/Utility/database/DXDBManager.h"
#include "sdk/Utility/database/DXDatabaseQueue.h"
#include "sdk/Utility/database/DXStoreText.h"

namespace {

// The group's state as its row holds it.
struct GroupColumns {
    // Holds the columns ready to bind. Owner and the three lists are enciphered text, and each
    // stays empty when the group has no internal object.
    std::string groupId;
    std::string subject;
    std::string description;
    NBGroupStyleSetting setting;
    std::string owner;
    std::string admins;
    std::string members;
    std::string outcasts;
    // Empty unless the group's style is NBGroupStylePublicAnonymous.
    std::string occupantsMap;
};

// Plain fields come from the group itself, while the enciphered ones need its internal object. A
// group without one yields empty strings there, which a later read of the row treats as nothing
// stored.
GroupColumns columnsOf(const NBGroup& group) {
    GroupColumns columns;
    columns.groupId = group.groupId();
    columns.subject = group.groupSubject();
    columns.description = group.groupDescription();
    columns.setting = group.groupSetting();
    if (auto internal = group.internal()) {
        columns.owner = dx_encipheredText(internal->owner());
        columns.admins = dx_encipheredList(internal->admins());
        columns.members = dx_encipheredList(internal->members());
        columns.outcasts = dx_encipheredList(internal->bans());
        // Only anonymous groups need the nicknames kept: their messages carry no user names.
        if (columns.setting.groupStyle() == NBGroupStylePublicAnonymous)
            columns.occupantsMap = dx_encipheredText(internal->occupantMap().toJSONString());
    }
    return columns;
}

}  // namespace

bool DXDBManager::writeGroup(const char* verb, const std::shared_ptr<NBGroup>& group, DXDatabase& db) {
    if (!group) return false;
    GroupColumns columns = columnsOf(*group);
    // The verb is "INSERT" or "REPLACE". The ten placeholders follow the column list in order,
    // with groupStyle bound as an int32_t.
    std::string sql = std::string(verb) +
                      " INTO 'Group' ('groupId','groupSubject','groupDescription','groupStyle','maxUsersCount',"
                      "'owner','admins','members','outcasts','occupantsMap') VALUES (?,?,?,?,?,?,?,?,?,?)";
    return db.executeUpdate(
        sql, {columns.groupId, columns.subject, columns.description, static_cast<int32_t>(columns.setting.groupStyle()),
              columns.setting.groupMaxUsersCount(), columns.owner, columns.admins, columns.members, columns.outcasts,
              columns.occupantsMap});
}

bool DXDBManager::_insertGroup(const std::shared_ptr<NBGroup>& group, DXDatabase& db) {
    return writeGroup("INSERT", group, db);
}

std::shared_ptr<NBGroup> DXDBManager::groupFromResultSet(const DXResultSet& row,
                                                         const NBIgnoredGroupIdsSource& ignoredGroupIds) {
    // The live object of the id, so that reading a row refreshes what the rest of the SDK holds.
    auto group = NBGroup::groupWithId(row.stringForColumn("groupId"), ignoredGroupIds);
    // groupWithId hands back the shared object for the id, so the fields set below change what
    // other holders see. An internal object is made and attached when it has none.
    auto internal = group->internal();
    if (!internal) {
        internal = NBGroupInternal::initWithGroupId(group->groupId(), group);
        group->setInternal(internal);
    }
    internal->setGroupSubject(row.stringForColumn("groupSubject"));
    internal->setGroupDescription(row.stringForColumn("groupDescription"));
    // The setting is built fresh from the row, so style and maximum count always take the stored
    // values, unlike the lists below.
    NBGroupStyleSetting setting;
    setting.setGroupMaxUsersCount(row.intForColumn("maxUsersCount"));
    setting.setGroupStyle(row.intForColumn("groupStyle"));
    internal->setGroupSetting(setting);

    // An empty column leaves what the object already knows.
    if (std::string owner = row.stringForColumn("owner"); !owner.empty()) internal->setOwner(dx_decipheredText(owner));
    if (std::string admins = row.stringForColumn("admins"); !admins.empty())
        internal->setAdmins(dx_decipheredList(admins));
    if (std::string members = row.stringForColumn("members"); !members.empty())
        internal->setMembers(dx_decipheredList(members));
    if (std::string outcasts = row.stringForColumn("outcasts"); !outcasts.empty())
        internal->setBans(dx_decipheredList(outcasts));
    // The owner counts as one; bans count too.
    internal->setGroupOccupantsCount(
        static_cast<int64_t>(internal->admins().size() + internal->members().size() + internal->bans().size()) + 1);
    if (std::string map = row.stringForColumn("occupantsMap"); !map.empty())
        internal->setOccupantMap(NBGroupOccupantMap::occupantMapWithJSONString(dx_decipheredText(map)));
    return group;
}

// ---- Writing

bool DXDBManager::insertGroup(const std::shared_ptr<NBGroup>& group) {
    // Uses the open queue without an account check, as do the other group operations that take no
    // account.
    auto queue = databaseQueue();
    if (!group || !queue) return false;
    return runWrite(queue, [&](DXDatabase& db) { return _insertGroup(group, db); });
}

bool DXDBManager::insertGroups(const Groups& groups) {
    if (groups.empty()) return false;
    auto queue = databaseQueue();
    if (!queue) return false;
    // Each insert's own result is discarded, so a null group or a row that cannot be inserted is
    // skipped. The answer only says whether the transaction committed.
    return queue->inTransaction([&](DXDatabase* db, bool&) {
        for (const auto& group : groups) _insertGroup(group, *db);
    });
}

bool DXDBManager::replaceGroup(const std::shared_ptr<NBGroup>& group) {
    auto queue = databaseQueue();
    if (!group || !queue) return false;
    // By SQLite's rule, REPLACE deletes any row that conflicts on a unique column before
    // inserting, so it also serves for a group not yet stored.
    return runWrite(queue, [&](DXDatabase& db) { return writeGroup("REPLACE", group, db); });
}

// ---- Deleting

bool DXDBManager::_deleteGroup(const std::string& groupId, bool deleteConversation, DXDatabase& db) {
    // An empty id answers false without running anything. The conversation delete is the left
    // operand of &&, so it runs even when the group delete failed.
    if (groupId.empty()) return false;
    bool deleted = db.executeUpdate("DELETE FROM 'Group' WHERE groupId=?", {groupId});
    if (deleteConversation)
        deleted = db.executeUpdate("DELETE FROM 'Conversation' WHERE chatter=?", {groupId}) && deleted;
    return deleted;
}

bool DXDBManager::deleteGroup(const std::string& groupId, bool deleteConversation) {
    auto queue = databaseQueue();
    if (!queue) return false;
    return runWrite(queue, [&](DXDatabase& db) { return _deleteGroup(groupId, deleteConversation, db); });
}

bool DXDBManager::deleteGroups(const Ids& groupIds, bool deleteConversation) {
    if (groupIds.empty()) return false;
    auto queue = databaseQueue();
    if (!queue) return false;
    // Per-id results, empty ids included, are ignored inside the transaction.
    return queue->inTransaction([&](DXDatabase* db, bool&) {
        for (const auto& groupId : groupIds) _deleteGroup(groupId, deleteConversation, *db);
    });
}

bool DXDBManager::deleteAllGroupsForLoginAccount(const Account& account) {
    // Deletes every row of the table; the account only has to be the one the file was opened for.
    return runUpdate(queueForAccount(account), "DELETE FROM 'Group'", {});
}

// ---- Updating

bool DXDBManager::updateGroupOccupants(const std::shared_ptr<NBGroup>& group) {
    if (!group) return false;
    // Only owner and the three lists are written, so occupantsMap and the plain fields keep their
    // stored values. A group without an internal object writes empty strings, which a read then
    // leaves unapplied.
    GroupColumns columns = columnsOf(*group);
    return runUpdate(databaseQueue(), "UPDATE 'Group' SET owner=?,admins=?,members=?,outcasts=? WHERE groupId=?",
                     {columns.owner, columns.admins, columns.members, columns.outcasts, columns.groupId});
}

bool DXDBManager::updateGroupBans(const std::shared_ptr<NBGroup>& group) {
    if (!group) return false;
    GroupColumns columns = columnsOf(*group);
    // Only outcasts changes; from a group without an internal object it becomes empty text.
    return runUpdate(databaseQueue(), "UPDATE 'Group' SET outcasts=? WHERE groupId=?",
                     {columns.outcasts, columns.groupId});
}

bool DXDBManager::updateGroupInfo(const std::shared_ptr<NBGroup>& group, DXDatabase& db) {
    if (!group) return false;
    NBGroupStyleSetting setting = group->groupSetting();
    // Writes the plain fields only, unenciphered, leaving owner, lists and occupant map as stored.
    return db.executeUpdate(
        "UPDATE 'Group' SET groupSubject=?,groupDescription=?,groupStyle=?,maxUsersCount=? WHERE groupId=?",
        {group->groupSubject(), group->groupDescription(), static_cast<int32_t>(setting.groupStyle()),
         setting.groupMaxUsersCount(), group->groupId()});
}

bool DXDBManager::updateGroupInfo(const std::shared_ptr<NBGroup>& group) {
    auto queue = databaseQueue();
    if (!group || !queue) return false;
    return runWrite(queue, [&](DXDatabase& db) { return updateGroupInfo(group, db); });
}

bool DXDBManager::updateGroupsInfo(const Groups& groups) {
    if (groups.empty()) return false;
    auto queue = databaseQueue();
    if (!queue) return false;
    // One write: a failed update does not stop the others.
    return runWrite(queue, [&](DXDatabase& db) {
        for (const auto& group : groups) updateGroupInfo(group, db);
        return true;
    });
}

// ---- Fetching

std::shared_ptr<NBGroup> DXDBManager::fetchGroupForID(const std::string& groupId,
                                                      const NBIgnoredGroupIdsSource& ignoredGroupIds) {
    auto queue = databaseQueue();
    // An empty id or no open store gives null before the queue is used.
    if (groupId.empty() || !queue) return nullptr;
    std::shared_ptr<NBGroup> group;
    queue->inDatabase([&](DXDatabase* db) {
        if (!db) return;
        auto rows = db->executeQuery("SELECT * FROM 'Group' WHERE groupId=?", {groupId});
        // Only the first matching row is read, and reading it refreshes the live object of that
        // id.
        if (rows && rows->next()) group = groupFromResultSet(*rows, ignoredGroupIds);
    });
    return group;
}

std::optional<DXDBManager::Groups> DXDBManager::fetchAllGroupsForAccount(
    const Account& account, const NBIgnoredGroupIdsSource& ignoredGroupIds) {
    auto queue = queueForAccount(account);
    if (!queue) return std::nullopt;
    Groups groups;
    queue->inDatabase([&](DXDatabase* db) {
        if (!db) return;
        auto rows = db->executeQuery("SELECT * FROM 'Group'");
        // Every row goes through groupFromResultSet, so fetching all groups refreshes the live
        // object of each stored id.
        if (!rows) return;
        while (rows->next()) groups.push_back(groupFromResultSet(*rows, ignoredGroupIds));
    });
    // A failed query or a null database leaves the list empty rather than none.
    return groups;
}
