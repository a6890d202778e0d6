// The store's SQLite layer on its own: values read back as written, result sets that end for
// good, and statements that fail without throwing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/foundation/HomeFolder.h"
#include "sdk/Utility/database/DXDatabaseQueue.h"

namespace {

class DatabaseQueue : public ::testing::Test {
protected:
    void SetUp() override {
        std::remove(path.c_str());
        queue = DXDatabaseQueue::databaseQueueWithPath(path);
        ASSERT_TRUE(queue);
        queue->inDatabase([](DXDatabase* db) {
            ASSERT_TRUE(db->executeUpdate("CREATE TABLE t (id INTEGER, name TEXT, note TEXT)"));
            for (int id = 1; id <= 3; ++id)
                ASSERT_TRUE(db->executeUpdate("INSERT INTO t VALUES (?,?,?)",
                                              {int64_t{id}, "row " + std::to_string(id), std::nullopt}));
        });
    }
    void TearDown() override {
        queue->close();
        std::remove(path.c_str());
    }
    const std::string path = platform::libraryPath() + "/queue-test.db";
    std::shared_ptr<DXDatabaseQueue> queue;
};

TEST_F(DatabaseQueue, ValuesReadBackAsWritten) {
    const std::string withNul("a\0b", 3);
    queue->inDatabase([&](DXDatabase* db) {
        ASSERT_TRUE(db->executeUpdate("UPDATE t SET name=? WHERE id=2", {DXValue::borrowed(withNul)}));
        auto rows = db->executeQuery("SELECT * FROM t WHERE id>=? ORDER BY id", {int64_t{2}});
        ASSERT_TRUE(rows);
        ASSERT_TRUE(rows->next());
        EXPECT_EQ(rows->stringForColumn("name"), withNul);  // whole, past the NUL
        EXPECT_EQ(rows->optionalStringForColumn("note"), std::nullopt);
        EXPECT_EQ(rows->stringForColumn("note"), "");
        EXPECT_EQ(rows->columnIndex("missing"), -1);
        EXPECT_EQ(rows->longLongIntForColumn("missing"), 0);
        EXPECT_EQ(rows->intForColumn("id"), 2);
    });
}

TEST_F(DatabaseQueue, AFinishedSetStaysFinished) {
    const std::string sql = "SELECT id FROM t ORDER BY id";
    queue->inDatabase([&](DXDatabase* db) {
        auto rows = db->executeQuery(sql);
        ASSERT_TRUE(rows);
        int seen = 0;
        while (rows->next()) {
            ++seen;
            // The same text while the first set is read runs on a statement of its own.
            auto inner = db->executeQuery(sql);
            ASSERT_TRUE(inner && inner->next());
            EXPECT_EQ(inner->intForColumn("id"), 1);
        }
        EXPECT_EQ(seen, 3);
        EXPECT_FALSE(rows->next());  // not the first row again
        EXPECT_EQ(rows->intForColumn("id"), 0);
    });
}

TEST_F(DatabaseQueue, StatementsThatCannotRunFailWithoutThrowing) {
    queue->inDatabase([](DXDatabase* db) {
        EXPECT_FALSE(db->executeQuery("SELECT * FROM nowhere"));
        EXPECT_FALSE(db->executeUpdate("NOT SQL AT ALL"));
        EXPECT_FALSE(db->executeUpdate("   "));
        EXPECT_FALSE(db->executeQuery("SELECT * FROM t WHERE id=?", {int64_t{1}, int64_t{2}}));  // one value too many
        EXPECT_FALSE(db->executeUpdate("INSERT INTO t VALUES (?,?,?)", {int64_t{1}, "x", "y", "z"}));
        // The failed binds left the cached statements usable.
        auto rows = db->executeQuery("SELECT * FROM t WHERE id=?", {int64_t{1}});
        ASSERT_TRUE(rows && rows->next());
        EXPECT_EQ(rows->stringForColumn("name"), "row 1");
    });
}

}  // namespace
