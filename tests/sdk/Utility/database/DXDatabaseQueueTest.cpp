// The store's SQLite layer on its own: values read back as written, result sets that end for
// good, and statements that fail without throwing.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <SQLiteCpp/Database.h>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/HomeFolder.h"
#include "sdk/Utility/database/DXDatabaseQueue.h"

namespace {

// Each test starts from a deleted file and a new queue, with table t holding ids 1 to 3, names
// "row N" and NULL notes.
class DatabaseQueue : public ::testing::Test {
protected:
    void SetUp() override {
        // Removing any leftover file keeps the row count at exactly 3 when each test starts.
        std::remove(path.c_str());
        queue = DXDatabaseQueue::databaseQueueWithPath(path);
        ASSERT_TRUE(queue);
        // An `ASSERT` inside the block only returns from the lambda, so a failed setup statement
        // is reported but does not stop `SetUp` itself.
        queue->inDatabase([](DXDatabase* db) {
            ASSERT_TRUE(db->executeUpdate("CREATE TABLE t (id INTEGER, name TEXT, note TEXT)"));
            for (int id = 1; id <= 3; ++id)
                ASSERT_TRUE(db->executeUpdate("INSERT INTO t VALUES (?,?,?)",
                                              {int64_t{id}, "row " + std::to_string(id), std::nullopt}));
        });
    }
    void TearDown() override {
        // The queue is closed before the file is removed, so no open connection still points at
        // the deleted path.
        queue->close();
        std::remove(path.c_str());
    }
    const std::string path = platform::libraryPath() + "/queue-test.db";
    std::shared_ptr<DXDatabaseQueue> queue;
};

TEST_F(DatabaseQueue, ValuesReadBackAsWritten) {
    // The length must be passed explicitly: built from the literal alone, the string would stop at
    // the NUL and hold just "a".
    const std::string withNul("a\0b", 3);
    queue->inDatabase([&](DXDatabase* db) {
        ASSERT_TRUE(db->executeUpdate("UPDATE t SET name=? WHERE id=2", {DXValue::borrowed(withNul)}));
        auto rows = db->executeQuery("SELECT * FROM t WHERE id>=? ORDER BY id", {int64_t{2}});
        ASSERT_TRUE(rows);
        ASSERT_TRUE(rows->next());
        EXPECT_EQ(rows->stringForColumn("name"), withNul);  // whole, past the NUL
        // The NULL note reads as `nullopt` through the optional accessor and as "" through the
        // plain one.
        EXPECT_EQ(rows->optionalStringForColumn("note"), std::nullopt);
        EXPECT_EQ(rows->stringForColumn("note"), "");
        // An unknown column gives index -1 and 0 from the numeric accessor, not an exception.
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
        // Once the set is finished, column reads give 0.
        EXPECT_EQ(rows->intForColumn("id"), 0);
    });
}

TEST_F(DatabaseQueue, StatementsThatCannotRunFailWithoutThrowing) {
    queue->inDatabase([](DXDatabase* db) {
        EXPECT_FALSE(db->executeQuery("SELECT * FROM nowhere"));
        EXPECT_FALSE(db->executeUpdate("NOT SQL AT ALL"));
        // A statement of only whitespace counts as a failure, not as a no-op success.
        EXPECT_FALSE(db->executeUpdate("   "));
        EXPECT_FALSE(db->executeQuery("SELECT * FROM t WHERE id=?", {int64_t{1}, int64_t{2}}));  // one value too many
        // Four values for three placeholders fails the same way a surplus value in a query does.
        EXPECT_FALSE(db->executeUpdate("INSERT INTO t VALUES (?,?,?)", {int64_t{1}, "x", "y", "z"}));
        // The failed binds left the cached statements usable.
        auto rows = db->executeQuery("SELECT * FROM t WHERE id=?", {int64_t{1}});
        ASSERT_TRUE(rows && rows->next());
        EXPECT_EQ(rows->stringForColumn("name"), "row 1");
    });
}

// Writes handed over while the queue is busy go out in one commit, each reported after it, in
// order; one that fails is undone alone.
TEST_F(DatabaseQueue, WaitingWritesShareOneCommitAndAreReportedAfterItInOrder) {
    int commits = 0;
    queue->inDatabase([&](DXDatabase* db) {
        // SQLite calls this hook on each commit, and returning 0 lets the commit go ahead, so
        // `commits` counts real commits on the queue's connection.
        sqlite3_commit_hook(
            db->sqlite().getHandle(),
            [](void* counter) {
                ++*static_cast<int*>(counter);
                return 0;
            },
            &commits);
    });
    std::promise<void> entered, release;
    // This thread keeps the queue busy inside `inDatabase` until `release` is set, so the five
    // writes below all wait behind it.
    std::thread busy([&] {
        queue->inDatabase([&](DXDatabase*) {
            entered.set_value();
            release.get_future().wait();
        });
    });
    // Without this wait, the writes could run before the busy block and would not be batched.
    entered.get_future().wait();

    std::vector<std::string> reports;
    std::mutex reportsLock;
    for (int id = 10; id < 15; ++id)
        queue->asyncWrite(
            [id](DXDatabase* db) {
                bool inserted = db->executeUpdate("INSERT INTO t VALUES (?,?,?)", {int64_t{id}, "new", std::nullopt});
                return inserted && id != 12;  // the third one fails after writing: undone
            },
            [&, id](bool committed) {
                // Reported once committed: another connection sees the row already.
                SQLite::Database reader(path, SQLite::OPEN_READONLY);
                const int rows = reader.execAndGet("SELECT COUNT(*) FROM t WHERE id=" + std::to_string(id)).getInt();
                // Reports are guarded because they may come from the queue's thread while the test
                // thread later reads them.
                std::lock_guard lock(reportsLock);
                reports.push_back(std::to_string(id) + (committed ? " kept " : " undone ") + std::to_string(rows));
            });
    release.set_value();
    busy.join();
    // A transaction that sets `rollback` returns false and removes nothing, so row 1 survives.
    EXPECT_TRUE(queue->inTransaction([](DXDatabase* db, bool& rollback) {
        db->executeUpdate("DELETE FROM t WHERE id=1");
        rollback = true;
    }) == false);

    std::lock_guard lock(reportsLock);
    EXPECT_EQ(reports, (std::vector<std::string>{"10 kept 1", "11 kept 1", "12 undone 0", "13 kept 1", "14 kept 1"}));
    EXPECT_EQ(commits, 1);  // the five writes; the rolled-back transaction committed nothing
    queue->inDatabase([](DXDatabase* db) {
        auto rows = db->executeQuery("SELECT COUNT(*) AS n FROM t");
        ASSERT_TRUE(rows && rows->next());
        // 3 starting rows plus the 4 writes that were kept (10, 11, 13, 14) gives 7.
        EXPECT_EQ(rows->intForColumn("n"), 7);
    });
}

TEST_F(DatabaseQueue, AWriteFromABlockOnTheQueueRunsAtOnceAndAClosedQueueRefusesWrites) {
    bool inner = false;
    EXPECT_TRUE(queue->inWrite([&](DXDatabase*) {
        // Called from a block already running on the queue, this inner write runs at once instead
        // of waiting for the outer block, which would never finish.
        inner = queue->inWrite([](DXDatabase* db) { return db->executeUpdate("DELETE FROM t WHERE id=3"); });
        return true;
    }));
    EXPECT_TRUE(inner);
    queue->close();
    std::promise<bool> answer;
    queue->asyncWrite([](DXDatabase*) { return true; }, [&](bool committed) { answer.set_value(committed); });
    // `get()` blocks until the completion runs, so even a closed queue still calls it, with false.
    EXPECT_FALSE(answer.get_future().get());
    EXPECT_FALSE(queue->inWrite([](DXDatabase*) { return true; }));
}

}  // namespace
