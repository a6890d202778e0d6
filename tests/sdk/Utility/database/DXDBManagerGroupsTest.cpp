// The message store's group rows: enciphered owner, name lists and occupant map; reading a row
// refreshes the live group object.
#include "StoreTestSupport.h"
#include "sdk/Group/NBGroup.h"
#include "sdk/Utility/catagory/NBEncryption.h"

using namespace storetest;
using Names = std::vector<std::string>;

namespace {

// Builds an unsaved group whose subject and description come from its id, with a max of 300 users
// and a map that holds one occupant, bob with nickname Bobby. The owner and the lists are moved
// into the group's internal object as given, so an empty owner or empty lists can be tried.
std::shared_ptr<NBGroup> makeGroup(const std::string& id, int64_t style, const std::string& owner, Names admins,
                                   Names members, Names bans) {
    auto group = NBGroup::groupWithId(id);
    auto internal = group->internal();
    internal->setGroupSubject("subject of " + id);
    internal->setGroupDescription("about " + id);
    NBGroupStyleSetting setting;
    setting.setGroupStyle(style);
    setting.setGroupMaxUsersCount(300);
    internal->setGroupSetting(setting);
    internal->setOwner(owner);
    internal->setAdmins(std::move(admins));
    internal->setMembers(std::move(members));
    internal->setBans(std::move(bans));
    NBGroupOccupantMap map;
    map.addOccupantToMap(NBGroupOccupant::occupantWithUsername("bob", std::string("Bobby")));
    internal->setOccupantMap(map);
    return group;
}

// Reads the group table straight from the file through a separate connection, so a test can see
// the stored column text apart from what the store returns.
class GroupRows : public OpenStore {
protected:
    std::string column(const std::string& name, const std::string& groupId) {
        auto db = openFile(storeFile(account));
        // The column name is put into the SQL as a double-quoted identifier, so only the test's
        // own names may be passed. Group is a keyword in SQL, so the table name is quoted.
        SQLite::Statement query(db, "SELECT \"" + name + "\" FROM 'Group' WHERE groupId=?");
        query.bind(1, groupId);
        // The sentinel tells a missing row apart from a row whose column holds the empty string.
        return query.executeStep() ? query.getColumn(0).getString() : "<no row>";
    }
};

}  // namespace

// The expected column texts are computed with the same cipher call, so the test relies on
// enciphering the same text always giving the same result. Lists are joined with commas before
// enciphering: admins a1 and a2 are stored as the cipher of "a1,a2".
TEST_F(GroupRows, AGroupIsStoredEncipheredAndReadBackWhole) {
    ASSERT_TRUE(store.insertGroup(
        makeGroup("g1", NBGroupStylePublicOpenJoin, "owner1", {"a1", "a2"}, {"m1", "m2", "m3"}, {"b1"})));
    EXPECT_EQ(column("owner", "g1"), NBAES256Base64Encrypt("owner1"));
    EXPECT_EQ(column("admins", "g1"), NBAES256Base64Encrypt("a1,a2"));
    EXPECT_EQ(column("members", "g1"), NBAES256Base64Encrypt("m1,m2,m3"));
    EXPECT_EQ(column("outcasts", "g1"), NBAES256Base64Encrypt("b1"));
    EXPECT_EQ(column("occupantsMap", "g1"), "");  // only anonymous groups keep the map
    // maxUsersCount is read back as text, so 300 compares as "300".
    EXPECT_EQ(column("maxUsersCount", "g1"), "300");

    // Read into a new object: nobody holds the first one any more.
    auto read = store.fetchGroupForID("g1", nullptr);
    ASSERT_NE(read, nullptr);
    auto internal = read->internal();
    EXPECT_EQ(read->groupSubject(), "subject of g1");
    EXPECT_EQ(read->groupDescription(), "about g1");
    EXPECT_EQ(read->groupSetting().groupStyle(), NBGroupStylePublicOpenJoin);
    EXPECT_EQ(read->groupSetting().groupMaxUsersCount(), 300);
    EXPECT_EQ(internal->owner(), "owner1");
    EXPECT_EQ(internal->admins(), (Names{"a1", "a2"}));
    EXPECT_EQ(internal->members(), (Names{"m1", "m2", "m3"}));
    EXPECT_EQ(internal->bans(), Names{"b1"});
    // Owner, two admins, three members and one ban.
    EXPECT_EQ(read->groupOccupantsCount(), 7);
    // An open-join group stores no occupant map, and this object was built from the row, so its
    // map is empty even though makeGroup gave the first one an occupant.
    EXPECT_TRUE(internal->occupantMap().occupantMap().empty());
}

TEST_F(GroupRows, ARecordReadFromTheStoreAsksTheSourceItIsGiven) {
    ASSERT_TRUE(store.insertGroups({makeGroup("g1", 0, "o", {}, {}, {}), makeGroup("g2", 0, "o", {}, {}, {})}));
    // The source is a callable that returns the ids whose push notifications are off. Here only g1
    // is listed.
    NBIgnoredGroupIdsSource silenced = [] { return Names{"g1"}; };
    auto groups = store.fetchAllGroupsForAccount(account, silenced);
    ASSERT_EQ(groups->size(), 2u);
    for (const auto& group : *groups) EXPECT_EQ(group->isPushNotificationEnabled(), group->groupId() != "g1");
    // Dropping the fetched groups means the next fetch builds g1 from its row again. That shows
    // the source passed to that fetch is asked again.
    groups.reset();
    EXPECT_FALSE(store.fetchGroupForID("g1", silenced)->isPushNotificationEnabled());
}

TEST_F(GroupRows, OnlyAnonymousGroupsKeepTheirOccupantMap) {
    auto anonymous = makeGroup("anon", NBGroupStylePublicAnonymous, "o", {}, {"bob"}, {});
    auto open = makeGroup("open", NBGroupStylePublicOpenJoin, "o", {}, {"bob"}, {});
    ASSERT_TRUE(store.insertGroups({anonymous, open}));
    EXPECT_NE(column("occupantsMap", "anon"), "");
    EXPECT_EQ(column("occupantsMap", "open"), "");
    // With the test's reference dropped, the group is rebuilt from its row. The nickname Bobby can
    // only come from the stored map.
    anonymous.reset();
    EXPECT_EQ(store.fetchGroupForID("anon", nullptr)->occupantWithUsername("bob")->nickname(), "Bobby");

    // The live object keeps the map it has when the row holds none.
    NBGroupOccupantMap live;
    live.addOccupantToMap(NBGroupOccupant::occupantWithUsername("carol", std::string("C")));
    open->internal()->setOccupantMap(live);
    // The fetch returns the same live object that is still held. Its row has an empty map, so the
    // map set here is kept.
    EXPECT_EQ(store.fetchGroupForID("open", nullptr), open);
    EXPECT_EQ(open->internal()->occupantMap(), live);
}

// An empty owner and an empty admin list are stored as the empty string, not as the cipher of an
// empty text. Reading the row then leaves the live object's own values in place.
TEST_F(GroupRows, EmptyListsAreStoredEmptyAndLeaveTheLiveObjectsLists) {
    auto group = makeGroup("g1", NBGroupStylePrivateOnlyOwnerInvite, "", {}, {"m1"}, {});
    ASSERT_TRUE(store.insertGroup(group));
    EXPECT_EQ(column("owner", "g1"), "");
    EXPECT_EQ(column("admins", "g1"), "");
    group->internal()->setAdmins({"known"});
    group->internal()->setOwner("known owner");
    EXPECT_EQ(store.fetchGroupForID("g1", nullptr), group);
    EXPECT_EQ(group->internal()->admins(), Names{"known"});
    EXPECT_EQ(group->internal()->owner(), "known owner");
    EXPECT_EQ(group->internal()->members(), Names{"m1"});
    // Three: the known owner, one known admin, and member m1 from the row.
    EXPECT_EQ(group->groupOccupantsCount(), 3);
}

TEST_F(GroupRows, ColumnsThatDoNotDecipherReadAsEmpty) {
    ASSERT_TRUE(store.insertGroup(makeGroup("g1", NBGroupStylePublicAnonymous, "o", {"a"}, {"m"}, {"b"})));
    // The owner, admin, member, outcast and map columns are overwritten with texts that the test
    // expects not to decipher. Each one then reads as empty.
    openFile(storeFile(account))
        .exec(
            "UPDATE 'Group' SET owner='bm90IGNpcGhlcg==', admins='garbage', "
            "members='bm90IGNpcGhlcg==', outcasts='@@@', occupantsMap='xx'");
    auto group = store.fetchGroupForID("g1", nullptr);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->internal()->owner(), "");
    EXPECT_EQ(group->internal()->admins(), Names{});
    EXPECT_EQ(group->internal()->members(), Names{});
    EXPECT_EQ(group->internal()->bans(), Names{});
    EXPECT_EQ(group->groupOccupantsCount(), 1);
    EXPECT_TRUE(group->internal()->occupantMap().occupantMap().empty());
}

TEST_F(GroupRows, InsertKeepsTheRowReplaceAndUpdatesChangeIt) {
    auto group = makeGroup("g1", NBGroupStylePublicOpenJoin, "o", {"a"}, {"m"}, {});
    ASSERT_TRUE(store.insertGroup(group));
    group->internal()->setGroupSubject("renamed");
    group->internal()->setMembers({"m", "n"});
    // An insert on an id that already has a row fails and leaves the stored subject alone. A
    // replace is needed to change the row.
    EXPECT_FALSE(store.insertGroup(group));
    EXPECT_EQ(column("groupSubject", "g1"), "subject of g1");
    EXPECT_TRUE(store.replaceGroup(group));
    EXPECT_EQ(column("groupSubject", "g1"), "renamed");
    EXPECT_EQ(column("members", "g1"), NBAES256Base64Encrypt("m,n"));

    group->internal()->setBans({"x", "y"});
    group->internal()->setOwner("new owner");
    // updateGroupBans writes only the outcasts. The owner column keeps the old "o" until
    // updateGroupOccupants runs.
    EXPECT_TRUE(store.updateGroupBans(group));
    EXPECT_EQ(column("outcasts", "g1"), NBAES256Base64Encrypt("x,y"));
    EXPECT_EQ(column("owner", "g1"), NBAES256Base64Encrypt("o"));
    EXPECT_TRUE(store.updateGroupOccupants(group));
    EXPECT_EQ(column("owner", "g1"), NBAES256Base64Encrypt("new owner"));

    NBGroupStyleSetting setting;
    setting.setGroupStyle(NBGroupStylePublicJoinNeedApproval);
    setting.setGroupMaxUsersCount(50);
    group->internal()->setGroupSetting(setting);
    group->internal()->setGroupDescription("new description");
    EXPECT_TRUE(store.updateGroupInfo(group));
    // The style is stored as its number. This style is stored as 2.
    EXPECT_EQ(column("groupStyle", "g1"), "2");
    EXPECT_EQ(column("maxUsersCount", "g1"), "50");
    EXPECT_EQ(column("groupDescription", "g1"), "new description");

    auto other = makeGroup("g2", NBGroupStylePublicOpenJoin, "o", {}, {}, {});
    ASSERT_TRUE(store.insertGroup(other));
    other->internal()->setGroupSubject("g2 renamed");
    group->internal()->setGroupSubject("g1 renamed");
    // A group without a row changes nothing and does not stop the others.
    EXPECT_TRUE(store.updateGroupsInfo({makeGroup("no row", 0, "", {}, {}, {}), other, group}));
    EXPECT_EQ(column("groupSubject", "g2"), "g2 renamed");
    EXPECT_EQ(column("groupSubject", "g1"), "g1 renamed");
    EXPECT_EQ(column("groupSubject", "no row"), "<no row>");
    // A null group is refused by both insert and replace.
    EXPECT_FALSE(store.insertGroup(nullptr));
    EXPECT_FALSE(store.replaceGroup(nullptr));
}

TEST_F(GroupRows, DeletingGroupsWithTheirConversations) {
    for (const char* id : {"g1", "g2", "g3"}) {
        ASSERT_TRUE(store.insertGroup(makeGroup(id, 0, "o", {}, {}, {})));
        ASSERT_TRUE(store.insertConversation(conversationRow(id, true), account));
    }
    // With false, the group row goes but the conversation of the same id stays. With true, the
    // conversation goes as well.
    EXPECT_TRUE(store.deleteGroup("g1", false));
    EXPECT_EQ(store.fetchGroupForID("g1", nullptr), nullptr);
    EXPECT_TRUE(store.fetchConversationForChatter("g1", account));
    EXPECT_TRUE(store.deleteGroup("g2", true));
    EXPECT_EQ(store.fetchConversationForChatter("g2", account), std::nullopt);
    EXPECT_FALSE(store.deleteGroup("", false));

    // Either delete failing makes the answer false.
    openFile(storeFile(account)).exec("DROP TABLE Conversation");
    // With the conversation table gone, the call reports false, yet the group row is still
    // removed.
    EXPECT_FALSE(store.deleteGroup("g3", true));
    EXPECT_EQ(store.fetchGroupForID("g3", nullptr), nullptr);

    ASSERT_TRUE(store.insertGroups({makeGroup("g4", 0, "o", {}, {}, {}), makeGroup("g5", 0, "o", {}, {}, {})}));
    // An id with no row does not make the batch delete fail.
    EXPECT_TRUE(store.deleteGroups({"g4", "missing"}, false));
    EXPECT_EQ(store.fetchAllGroupsForAccount(account, nullptr)->size(), 1u);
    // For an account other than the open one, the call fails and removes nothing. For the open
    // account it removes all rows, and the fetch then gives an empty list, not nullopt.
    EXPECT_FALSE(store.deleteAllGroupsForLoginAccount("bob"));
    EXPECT_EQ(store.fetchAllGroupsForAccount(account, nullptr)->size(), 1u);
    EXPECT_TRUE(store.deleteAllGroupsForLoginAccount(account));
    EXPECT_EQ(store.fetchAllGroupsForAccount(account, nullptr), DXDBManager::Groups());
    EXPECT_EQ(store.fetchAllGroupsForAccount("bob", nullptr), std::nullopt);
}
