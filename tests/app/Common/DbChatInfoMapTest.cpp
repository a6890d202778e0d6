/*
 * Checks DbChatInfoMap, which keeps chat peers in the SQLite file mdata.db in the documents
 * folder, one table per key value named KvChat_ plus that value, each with userId, userPhone and
 * userName columns. insertData appends a row built from a peer dictionary. getUserNameByUserId
 * answers the name in the first row with a given phone, or a fallback. chatPeerByPhone answers the
 * member id and name of a matching row, or nothing. The helpers read the file directly, read-only,
 * through SQLiteCpp, and the fixture deletes the file before each test so no table carries over.
 */
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "app/Common/DbChatInfoMap.h"
#include "platform/foundation/HomeFolder.h"

using platform::Value;

namespace {

// One stored row; userId is empty when the column holds NULL.
struct Row {
    std::optional<std::string> userId;
    std::string phone;
    std::string name;
    bool operator==(const Row&) const = default;
};

// Table names sorted by name, so comparisons do not depend on creation order.
std::vector<std::string> tableNames() {
    SQLite::Database db(DBOperate::dbPath(), SQLite::OPEN_READONLY);
    SQLite::Statement query(db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
    std::vector<std::string> names;
    while (query.executeStep()) names.push_back(query.getColumn(0).getString());
    return names;
}

std::vector<Row> rowsOf(const std::string& table) {
    std::string quoted;
    // Doubles each double quote so any table name can be quoted as an SQL identifier; x"y becomes
    // x""y.
    for (char c : table) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    SQLite::Database db(DBOperate::dbPath(), SQLite::OPEN_READONLY);
    // rowid order is insertion order here, so the last element is the newest row.
    SQLite::Statement query(db, "SELECT userId, userPhone, userName FROM \"" + quoted + "\" ORDER BY rowid");
    std::vector<Row> rows;
    while (query.executeStep()) {
        std::optional<std::string> userId;
        if (!query.getColumn(0).isNull()) userId = query.getColumn(0).getString();
        rows.push_back({userId, query.getColumn(1).getString(), query.getColumn(2).getString()});
    }
    return rows;
}

// The dictionary's own userId is not stored: rows take the key value passed to insertData instead.
Value peer(const char* phone, const char* name) { return Value{{"phone", phone}, {"name", name}, {"userId", "9"}}; }

// Each test starts without a database.
class DbChatInfoMapTest : public ::testing::Test {
protected:
    // remove_all also clears a folder that a test left at the database path.
    void SetUp() override { std::filesystem::remove_all(DBOperate::dbPath()); }
};

}  // namespace

TEST_F(DbChatInfoMapTest, OneTablePerKeyValueAndLookupsFallBackToThePhone) {
    EXPECT_EQ(DBOperate::dbPath(), platform::documentsPath() + "/mdata.db");
    EXPECT_EQ(DbChatInfoMap::getTableNameByUserID("2048"), "KvChat_2048");

    DbChatInfoMap::insertData(peer("13800000001", "李老师"), "2048");
    DbChatInfoMap::insertData(peer("13800000001", "李同学"), "4096");
    // The same phone under the same key value adds a second row instead of replacing the first.
    DbChatInfoMap::insertData(peer("13800000001", "李老师(新)"), "2048");  // no uniqueness: a second row
    EXPECT_EQ(tableNames(), (std::vector<std::string>{"KvChat_2048", "KvChat_4096"}));
    EXPECT_EQ(rowsOf("KvChat_2048"),
              (std::vector<Row>{{"2048", "13800000001", "李老师"}, {"2048", "13800000001", "李老师(新)"}}));

    // The first stored row answers; each key value sees only its own table.
    EXPECT_EQ(DbChatInfoMap::getUserNameByUserId("2048", "13800000001"), "李老师");
    EXPECT_EQ(DbChatInfoMap::getUserNameByUserId("4096", "13800000001"), "李同学");
    // With no row for the phone, the phone itself is answered.
    EXPECT_EQ(DbChatInfoMap::getUserNameByUserId("2048", "13800000002"), "13800000002");
    // A lookup under a new key value finds nothing and leaves its empty table behind.
    EXPECT_EQ(DbChatInfoMap::getUserNameByUserId("8192", "13800000001"), "13800000001");
    // The lookup under 8192 created its table.
    EXPECT_EQ(tableNames(), (std::vector<std::string>{"KvChat_2048", "KvChat_4096", "KvChat_8192"}));
    EXPECT_TRUE(rowsOf("KvChat_8192").empty());
}

TEST_F(DbChatInfoMapTest, RowsHoldOnlyTextsFromTheDictionary) {
    // Only texts are stored: a missing or non-text value, or a dictionary that is an array,
    // becomes an empty text.
    DbChatInfoMap::insertData(Value{{"phone", "13800000003"}, {"name", 12345}}, "7");  // a number is no name
    DbChatInfoMap::insertData(Value{{"name", "无号码"}}, "7");
    DbChatInfoMap::insertData(Value::array(), "7");
    // Without a key value, the row goes to the table KvChat_ with a NULL userId.
    DbChatInfoMap::insertData(peer("13800000004", "没有会员号"), std::nullopt);  // chat opened without a member id
    EXPECT_EQ(rowsOf("KvChat_7"), (std::vector<Row>{{"7", "13800000003", ""}, {"7", "", "无号码"}, {"7", "", ""}}));
    EXPECT_EQ(rowsOf("KvChat_"), (std::vector<Row>{{std::nullopt, "13800000004", "没有会员号"}}));

    // An empty name is still a found name.
    EXPECT_EQ(DbChatInfoMap::getUserNameByUserId("7", "13800000003"), "");
    // An absent key value is looked up in that same KvChat_ table.
    EXPECT_EQ(DbChatInfoMap::getUserNameByUserId(std::nullopt, "13800000004"), "没有会员号");
}

TEST_F(DbChatInfoMapTest, QuotesInPhonesAndKeyValuesAreStoredAndFound) {
    // A separate table that no unusual key value or phone may reach.
    DbChatInfoMap::insertData(peer("13800000009", "守卫"), "guard");
    struct Case {
        std::string userId;
        std::string phone;
    };
    // Quotes, SQL-like conditions, a semicolon and a key value that closes the quoted identifier
    // must all be stored and matched as literal text.
    const Case cases[] = {
        {"1", "138'0000"},
        {"1", "' OR '1'='1"},
        {"o'brien", "13800000005"},
        {"x\"y", "say \"hi\""},
        {"a\"(userId text); DROP TABLE \"KvChat_guard", "13800000006"},
        {"semi;colon --", "13800000007"},
    };
    for (const Case& c : cases) {
        std::string name = "名字 " + c.phone;
        DbChatInfoMap::insertData(Value{{"phone", c.phone}, {"name", name}}, c.userId);
        EXPECT_EQ(DbChatInfoMap::getUserNameByUserId(c.userId, c.phone), name) << c.userId << " / " << c.phone;
        // The newest row of the table named for this key value holds exactly what was inserted.
        EXPECT_EQ(rowsOf(DbChatInfoMap::getTableNameByUserID(c.userId)).back(), (Row{c.userId, c.phone, name}));
    }
    // The injection-shaped phone matched nothing but its own row.
    EXPECT_EQ(rowsOf("KvChat_1").size(), 2u);
    // The guard table and its row survive every case.
    EXPECT_EQ(DbChatInfoMap::getUserNameByUserId("guard", "13800000009"), "守卫");
}

TEST_F(DbChatInfoMapTest, UnopenableDatabaseStoresNothingAndAnswersTheKeyValue) {
    std::filesystem::create_directories(DBOperate::dbPath());  // a folder where the file belongs
    DbChatInfoMap::insertData(peer("13800000008", "打不开"), "5");
    // When the database cannot be opened, the key value is answered, not the phone as when no row
    // matches.
    EXPECT_EQ(DbChatInfoMap::getUserNameByUserId("5", "13800000008"), "5");
    // With no key value, that answer is an empty text.
    EXPECT_EQ(DbChatInfoMap::getUserNameByUserId(std::nullopt, "13800000008"), "");
}

TEST_F(DbChatInfoMapTest, APeerIsLookedUpByPhoneInTheMembersOwnTable) {
    // No table yet: no peer, and the lookup makes none.
    EXPECT_FALSE(DbChatInfoMap::chatPeerByPhone("10086", "13800000010"));
    // Unlike getUserNameByUserId, this lookup must not create the table.
    const auto tables = tableNames();
    EXPECT_EQ(std::find(tables.begin(), tables.end(), "KvChat_10086"), tables.end());
    {
        // The table is made directly, so chatPeerByPhone is checked apart from insertData.
        SQLite::Database db(DBOperate::dbPath(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("CREATE TABLE \"KvChat_10086\" (userId text, userPhone text, userName text)");
        // The second row has a NULL userId and name.
        db.exec("INSERT INTO \"KvChat_10086\" VALUES ('2002', '13800000010', '王同学'), (NULL, '13800000011', NULL)");
    }
    auto peer = DbChatInfoMap::chatPeerByPhone("10086", "13800000010");
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->memberId, "2002");
    // memberId comes from the userId column and name from userName.
    EXPECT_EQ(peer->name, "王同学");
    // Missing values read as empty texts; another phone or another member's table has none.
    peer = DbChatInfoMap::chatPeerByPhone("10086", "13800000011");
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->memberId, "");
    // A phone with no row gives nothing.
    EXPECT_FALSE(DbChatInfoMap::chatPeerByPhone("10086", "13800000012"));
    // The same phone under another key value gives nothing, because that table does not exist.
    EXPECT_FALSE(DbChatInfoMap::chatPeerByPhone("10087", "13800000010"));
}
