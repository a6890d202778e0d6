// A process killed in the middle of a batch leaves a sound store holding all of the batch or none
// of it. The batch runs in a child process that is killed with SIGKILL while its transaction is
// open (its frames are going into the write-ahead journal and it has not finished); the file is
// then checked from the parent.
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <thread>
#include <unistd.h>

#include "ChildProcess.h"
#include "StoreTestSupport.h"

using namespace storetest;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Outcome {
    bool killedInsideTransaction = false;  // killed while writing, before its work had finished
};

uintmax_t sizeOf(const std::string& path) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

// Runs `work` in a child process; once the child says it starts and its write-ahead journal has
// grown since, waits `delay` more and kills it.
Outcome killDuring(const std::function<void()>& prepare, const std::function<void()>& work, const std::string& journal,
                   std::chrono::milliseconds delay) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    auto child = testsupport::ChildProcess::fork([&] {
        close(fds[0]);
        prepare();
        char go = 'g';
        if (write(fds[1], &go, 1) != 1) _exit(2);
        work();
        char done = 'd';
        if (write(fds[1], &done, 1) != 1) _exit(2);
    });
    close(fds[1]);
    char go;
    bool started = read(fds[0], &go, 1) == 1;
    const uintmax_t journalAtStart = sizeOf(journal);
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (started && sizeOf(journal) <= journalAtStart && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(200us);
    std::this_thread::sleep_for(delay);
    bool writingBeforeKill = sizeOf(journal) > journalAtStart;
    child.kill();
    const bool killed = child.wait().signal == SIGKILL;
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    char done = 0;
    const bool finished = read(fds[0], &done, 1) == 1 && done == 'd';
    close(fds[0]);
    return {writingBeforeKill && killed && !finished};
}

DXDBManager::Messages batch(const std::string& prefix, int count) {
    DXDBManager::Messages messages;
    for (int i = 0; i < count; ++i) messages.push_back(textMessage(prefix + std::to_string(i), "carol", "alice", i));
    return messages;
}

std::string integrity(SQLite::Database& db) { return db.execAndGet("PRAGMA integrity_check").getString(); }

}  // namespace

TEST(StoreCrashSafety, AKilledBatchInsertLeavesAllOfTheBatchOrNone) {
    constexpr int kBatch = 60000;
    ASSERT_EQ(DXDBManager::openNimbrelDatabaseWithAccount("alice"), std::nullopt);
    ASSERT_TRUE(DXDBManager::sharedInstance().insertMessages(batch("before", 10), "bob", "alice"));
    DXDBManager::closeNimbrelDatabase();

    int killedInside = 0;
    int64_t expected = 10;
    int attempt = 0;
    for (auto delay : {0ms, 20ms, 80ms, 200ms}) {
        std::string prefix = "batch" + std::to_string(attempt++) + "-";
        DXDBManager::Messages messages;
        Outcome outcome = killDuring(
            [&] {
                messages = batch(prefix, kBatch);
                DXDBManager::openNimbrelDatabaseWithAccount("alice");
            },
            [&] { DXDBManager::sharedInstance().insertMessages(messages, "carol", "alice"); },
            storeFile("alice") + "-wal", delay);
        killedInside += outcome.killedInsideTransaction;

        SQLite::Database db = openFile(storeFile("alice"));
        ASSERT_EQ(integrity(db), "ok");
        int64_t ofBatch = count(db, "SELECT COUNT(*) FROM MessageV1 WHERE messageId LIKE '" + prefix + "%'");
        EXPECT_TRUE(ofBatch == 0 || ofBatch == kBatch) << "rows of the batch: " << ofBatch;
        expected += ofBatch;
        EXPECT_EQ(count(db, "SELECT COUNT(*) FROM MessageV1"), expected);
    }
    // At least one child died with its transaction open (the others may have finished first).
    EXPECT_GT(killedInside, 0);

    // The store opens and works afterwards.
    ASSERT_EQ(DXDBManager::openNimbrelDatabaseWithAccount("alice"), std::nullopt);
    EXPECT_EQ(DXDBManager::sharedInstance().allMessagesCountForChatter("bob"), 10u);
}

namespace {

// A store file of the previous schema: its messages in the table "Message".
void writePreviousSchemaFile(const std::string& path, int rows) {
    fs::create_directories(fs::path(path).parent_path());
    fs::remove(path);
    SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(
        "CREATE TABLE 'Message' ('messageId' VARCHAR NOT NULL UNIQUE, 'conversationChatter' VARCHAR, "
        "'mfrom' VARCHAR, 'mto' VARCHAR, 'isGroup' INTEGER, 'groupSenderName' VARCHAR, 'requireBeforeSend' "
        "INTEGER, 'requireOnServer' INTEGER, 'deliveryState' INTEGER, 'messageBodies' VARCHAR, 'ext' VARCHAR, "
        "'mtimestamp' LONG LONG, 'isRead' INTEGER, 'isReadAcked' INTEGER, 'isDeliveredAcked' INTEGER, "
        "'isAnonymous' INTEGER)");
    SQLite::Transaction transaction(db);
    SQLite::Statement insert(db,
                             "INSERT INTO Message VALUES (?, 'bob', 'bob', 'alice', 0, '', 0, 0, 2, "
                             "'[{\"messageBodyType\":1,\"text\":\"old\"}]', '', ?, 0, 0, 0, 0)");
    for (int i = 0; i < rows; ++i) {
        insert.bind(1, "old" + std::to_string(i));
        insert.bind(2, int64_t{i});
        insert.exec();
        insert.reset();
    }
    transaction.commit();
}

}  // namespace

TEST(StoreCrashSafety, AKilledMigrationLeavesTheOldTableOrTheWholeMove) {
    constexpr int kRows = 40000;
    int killedInside = 0;
    for (auto delay : {0ms, 30ms, 100ms}) {
        writePreviousSchemaFile(storeFile("alice"), kRows);
        Outcome outcome = killDuring([] {}, [] { DXDBManager::openNimbrelDatabaseWithAccount("alice"); },
                                     storeFile("alice") + "-wal", delay);
        killedInside += outcome.killedInsideTransaction;

        SQLite::Database db = openFile(storeFile("alice"));
        ASSERT_EQ(integrity(db), "ok");
        int64_t moved = db.tableExists("MessageV1") ? count(db, "SELECT COUNT(*) FROM MessageV1") : 0;
        if (db.tableExists("Message")) {
            EXPECT_EQ(count(db, "SELECT COUNT(*) FROM Message"), kRows);
            EXPECT_EQ(moved, 0);
        } else {
            EXPECT_EQ(moved, kRows);
        }
    }
    EXPECT_GT(killedInside, 0) << "every migration finished before the kill";

    // The next open finishes the move.
    ASSERT_EQ(DXDBManager::openNimbrelDatabaseWithAccount("alice"), std::nullopt);
    EXPECT_EQ(DXDBManager::sharedInstance().allMessagesCountForChatter("bob"), static_cast<uint64_t>(kRows));
    EXPECT_FALSE(openFile(storeFile("alice")).tableExists("Message"));
}
