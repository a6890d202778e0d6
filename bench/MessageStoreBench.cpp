// The message store against bare SQLite on the same file, schema and SQL, in the same run:
//   - a batch insert of 100,000 messages (one transaction): the store's insert and a bare loop
//     with the store's connection flags that writes each row's body JSON as it goes, in
//     alternating rounds (counters: project_ms, anchor_ms and their ratio, medians);
//   - the page query (the newest 20 messages, bodies decoded) of a conversation of 1,000,000
//     messages, in alternating rounds (counters: project_us, anchor_us and their ratio, medians);
//   - opening the store and listing 1,000 conversations with their newest message and unread
//     count, over 10,000, 100,000 and 1,000,000 messages.
// The bare side uses the SQLite C interface with statements prepared once and plain records; the
// store side starts from message objects and answers message objects, as its callers use it. The
// store files live in a temporary home folder removed at exit.
//
// Run the conversation lists' project and anchor interleaved and take medians:
//   bench_message_store --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//                       --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/foundation/HomeFolder.h"
#include "sdk/Model/NBChatObjects.h"
#include "sdk/Model/NBMessageBodies.h"
#include "sdk/Utility/database/DXDBManager.h"

namespace fs = std::filesystem;

namespace {

constexpr int kBatch = 100000;
constexpr int kConversation = 1000000;
constexpr int kPage = 20;
constexpr int kConversations = 1000;
constexpr int kUnreadPerConversation = 3;

// A home folder of its own for the run.
struct BenchHome {
    BenchHome() {
        std::string pattern = (fs::temp_directory_path() / "store-bench-XXXXXX").string();
        if (mkdtemp(pattern.data())) {
            path = pattern;
            setenv("BREVANO_HOME", path.c_str(), 1);
        }
    }
    ~BenchHome() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
    std::string path;
};

BenchHome& home() {
    static BenchHome home;
    return home;
}

std::string storeFile(const std::string& account) {
    home();
    return platform::libraryPath() + "/nimbrelDB/" + account + ".db";
}

std::string textOf(int i) { return "message number " + std::to_string(i) + " of a long conversation"; }

std::shared_ptr<NBMessage> message(int i, const std::string& chatter) {
    auto body = NBTextMessageBody::initWithChatObject(NBChatText::initWithText(textOf(i)));
    auto message = NBMessage::initMessageWithID("id" + std::to_string(i), chatter, "me", {body});
    message->setConversationChatter(chatter);
    message->setTimestamp(1700000000000 + i);
    message->setDeliveryState(NBMessageDeliveryStateDelivered);
    message->setIsRead(true);
    return message;
}

// One row's values, computed from a message as the store writes them.
struct Row {
    std::string id, chatter, from, to, bodies;
    int64_t timestamp;
    bool isRead = true;
};

Row rowOf(int i, const std::string& chatter) {
    return {
        "id" + std::to_string(i), chatter, chatter, "me", R"([{"messageBodyType":1,"text":")" + textOf(i) + R"("}])",
        1700000000000 + i};
}

// A fresh store file for the account, made by the store (so the schema is the store's), closed.
void freshStore(const std::string& account) {
    DXDBManager::closeNimbrelDatabase();
    std::error_code ec;
    fs::remove(storeFile(account), ec);
    DXDBManager::openNimbrelDatabaseWithAccount(account);
    DXDBManager::closeNimbrelDatabase();
}

constexpr const char* kInsertSQL =
    "INSERT INTO 'MessageV1' ('messageId','conversationChatter','mfrom','mto','isGroup','groupSenderName',"
    "'requireBeforeSend','requireOnServer','deliveryState','messageBodies','ext','mtimestamp','isRead','isReadAcked',"
    "'isDeliveredAcked','isAnonymous') VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";

void bindRow(sqlite3_stmt* insert, const Row& row, const std::string& bodies) {
    sqlite3_bind_text(insert, 1, row.id.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 2, row.chatter.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 3, row.from.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 4, row.to.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int(insert, 5, 0);
    sqlite3_bind_text(insert, 6, "", -1, SQLITE_STATIC);
    sqlite3_bind_int(insert, 7, 0);
    sqlite3_bind_int(insert, 8, 0);
    sqlite3_bind_int(insert, 9, 2);
    sqlite3_bind_text(insert, 10, bodies.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 11, "", -1, SQLITE_STATIC);
    sqlite3_bind_int64(insert, 12, row.timestamp);
    sqlite3_bind_int(insert, 13, row.isRead);
    sqlite3_bind_int(insert, 14, 0);
    sqlite3_bind_int(insert, 15, 0);
    sqlite3_bind_int(insert, 16, 0);
}

// Writes the rows in one transaction (used to fill the stores the queries read).
void bareInsert(sqlite3* db, const std::vector<Row>& rows) {
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, kInsertSQL, -1, &insert, nullptr);
    sqlite3_exec(db, "BEGIN EXCLUSIVE TRANSACTION", nullptr, nullptr, nullptr);
    for (const Row& row : rows) {
        bindRow(insert, row, row.bodies);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_exec(db, "COMMIT TRANSACTION", nullptr, nullptr, nullptr);
    sqlite3_finalize(insert);
}

// ---- Plain records read from rows, the anchor's side of every read

struct BareMessage {
    std::string id, chatter, from, to, groupSenderName, text, ext;
    int64_t timestamp;
    int flags[8];
};

struct BareConversation {
    std::string chatter, ext;
    bool isGroup, enableUnreadMessagesCountEvent;
    int64_t unreadCount;
    BareMessage latest;
};

std::string textColumn(sqlite3_stmt* statement, int column) {
    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? std::string(text, sqlite3_column_bytes(statement, column)) : std::string();
}

// The message columns from `first` on (the table's order), the body array decoded once.
BareMessage bareMessageAt(sqlite3_stmt* statement, int first) {
    BareMessage row;
    row.id = textColumn(statement, first + 0);
    row.chatter = textColumn(statement, first + 1);
    row.from = textColumn(statement, first + 2);
    row.to = textColumn(statement, first + 3);
    row.groupSenderName = textColumn(statement, first + 5);
    auto bodies = nlohmann::json::parse(textColumn(statement, first + 9), nullptr, false);
    if (bodies.is_array() && !bodies.empty()) row.text = bodies[0].value("text", "");
    row.ext = textColumn(statement, first + 10);
    row.timestamp = sqlite3_column_int64(statement, first + 11);
    int flag = 0;
    for (int column : {4, 6, 7, 8, 12, 13, 14, 15}) row.flags[flag++] = sqlite3_column_int(statement, first + column);
    return row;
}

double median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// ---- Batch insert of 100,000 messages

// The bare side of the insert: the store's connection flags, SQL and transaction, and each row's
// body JSON written in the loop, as the store writes it.
double bareInsertSeconds(const std::vector<Row>& rows) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(storeFile("insert").c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                    nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, kInsertSQL, -1, &insert, nullptr);
    auto start = std::chrono::steady_clock::now();
    sqlite3_exec(db, "BEGIN EXCLUSIVE TRANSACTION", nullptr, nullptr, nullptr);
    for (const Row& row : rows) {
        nlohmann::json body = nlohmann::json::object();
        body["messageBodyType"] = 1;
        body["text"] = row.bodies;
        const std::string bodies = nlohmann::json::array({std::move(body)}).dump();
        bindRow(insert, row, bodies);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_exec(db, "COMMIT TRANSACTION", nullptr, nullptr, nullptr);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    sqlite3_finalize(insert);
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM MessageV1", -1, &count, nullptr);
    bool complete = sqlite3_step(count) == SQLITE_ROW && sqlite3_column_int(count, 0) == kBatch;
    sqlite3_finalize(count);
    sqlite3_close(db);
    return complete ? took.count() : -1;
}

double storeInsertSeconds(const DXDBManager::Messages& messages) {
    DXDBManager::openNimbrelDatabaseWithAccount("insert");
    auto start = std::chrono::steady_clock::now();
    bool inserted = DXDBManager::sharedInstance().insertMessages(messages, "peer", "insert");
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    bool complete = DXDBManager::sharedInstance().allMessagesCountForChatter("peer") == kBatch;
    DXDBManager::closeNimbrelDatabase();
    return inserted && complete ? took.count() : -1;
}

// Rounds of the store's insert and the bare insert into a fresh store file, the one or the other
// first by turns; the counters are each side's median time and their ratio.
void BM_BatchInsert(benchmark::State& state) {
    DXDBManager::Messages messages;
    std::vector<Row> rows;
    for (int i = 0; i < kBatch; ++i) {
        messages.push_back(message(i, "peer"));
        rows.push_back(rowOf(i, "peer"));
        rows.back().bodies = textOf(i);  // the body's text: its JSON is written in the timed loop
    }
    std::vector<double> projectTimes, anchorTimes;
    auto round = [&](bool project) {
        freshStore("insert");
        double seconds = project ? storeInsertSeconds(messages) : bareInsertSeconds(rows);
        if (seconds < 0) state.SkipWithError("insert failed");
        (project ? projectTimes : anchorTimes).push_back(seconds * 1000);
    };
    for (auto _ : state) {
        bool projectFirst = projectTimes.size() % 2 == 0;
        round(projectFirst);
        round(!projectFirst);
    }
    state.counters["project_ms"] = median(projectTimes);
    state.counters["anchor_ms"] = median(anchorTimes);
    state.counters["ratio"] = median(projectTimes) / median(anchorTimes);
}

// ---- Page query in a conversation of 1,000,000 messages

// The conversation is written once, with bare statements (only the queries are measured).
const std::string& pageStore() {
    static const std::string account = [] {
        freshStore("page");
        sqlite3* db = nullptr;
        sqlite3_open(storeFile("page").c_str(), &db);
        std::vector<Row> rows;
        rows.reserve(kConversation);
        for (int i = 0; i < kConversation; ++i) rows.push_back(rowOf(i, "peer"));
        bareInsert(db, rows);
        sqlite3_close(db);
        return std::string("page");
    }();
    return account;
}

constexpr int64_t kNewerThanAll = 1700000000000 + kConversation + 1;

// The thread's processor time in microseconds: the query rounds are short, and on a loaded
// machine the time the thread waits for a processor belongs to neither side.
double threadMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

// Rounds of kPagesPerRound page queries through the store and as many bare ones on a connection
// of its own with the store's flags, the one or the other first by turns; the counters are each
// side's median time per page and their ratio.
constexpr int kPagesPerRound = 100;

void BM_PageQuery(benchmark::State& state) {
    const std::string& account = pageStore();
    DXDBManager::openNimbrelDatabaseWithAccount(account);
    auto& store = DXDBManager::sharedInstance();
    sqlite3* db = nullptr;
    sqlite3_open_v2(storeFile(account).c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT * FROM 'MessageV1' WHERE conversationChatter=? AND mtimestamp<=? "
                       "ORDER BY mtimestamp DESC LIMIT ?,?",
                       -1, &query, nullptr);
    auto storePage = [&] {
        auto page = store.fetchMessagesForChatter("peer", kNewerThanAll, kPage, account);
        if (!page || page->size() != kPage) state.SkipWithError("short page");
        benchmark::DoNotOptimize(page);
    };
    auto barePage = [&] {
        std::vector<BareMessage> page;
        sqlite3_bind_text(query, 1, "peer", -1, SQLITE_STATIC);
        sqlite3_bind_int64(query, 2, kNewerThanAll - 1);
        sqlite3_bind_int(query, 3, 0);
        sqlite3_bind_int64(query, 4, kPage);
        while (sqlite3_step(query) == SQLITE_ROW) page.push_back(bareMessageAt(query, 0));
        sqlite3_reset(query);
        std::reverse(page.begin(), page.end());
        if (page.size() != kPage) state.SkipWithError("short page");
        benchmark::DoNotOptimize(page);
    };
    std::vector<double> projectTimes, anchorTimes;
    auto timed = [](const auto& side, std::vector<double>& times) {
        double start = threadMicroseconds();
        for (int i = 0; i < kPagesPerRound; ++i) side();
        times.push_back((threadMicroseconds() - start) / kPagesPerRound);
    };
    for (auto _ : state) {
        if (projectTimes.size() % 2 == 0) {
            timed(storePage, projectTimes);
            timed(barePage, anchorTimes);
        } else {
            timed(barePage, anchorTimes);
            timed(storePage, projectTimes);
        }
    }
    sqlite3_finalize(query);
    sqlite3_close(db);
    DXDBManager::closeNimbrelDatabase();
    state.counters["project_us"] = median(projectTimes);
    state.counters["anchor_us"] = median(anchorTimes);
    state.counters["ratio"] = median(projectTimes) / median(anchorTimes);
}

// ---- Open and list 1,000 conversations, with `messagesPerConversation` messages each

// The account of the store with that many messages per conversation, written once with bare
// statements: the conversation rows, and the messages in time order with the newest few of each
// conversation unread.
std::string listStore(int messagesPerConversation) {
    std::string account = "list" + std::to_string(messagesPerConversation);
    static std::vector<std::string> made;
    if (std::find(made.begin(), made.end(), account) != made.end()) return account;
    freshStore(account);
    sqlite3* db = nullptr;
    sqlite3_open(storeFile(account).c_str(), &db);
    std::vector<Row> rows;
    rows.reserve(size_t(kConversations) * messagesPerConversation);
    for (int i = 0; i < kConversations * messagesPerConversation; ++i) {
        Row row = rowOf(i, "chatter" + std::to_string(i % kConversations));
        row.isRead = i < kConversations * (messagesPerConversation - kUnreadPerConversation);
        rows.push_back(std::move(row));
    }
    bareInsert(db, rows);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int c = 0; c < kConversations; ++c) {
        std::string sql = "INSERT INTO Conversation VALUES ('chatter" + std::to_string(c) + "', 0, 1, '')";
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    made.push_back(account);
    return account;
}

void BM_StoreOpenAndList(benchmark::State& state) {
    std::string account = listStore(int(state.range(0)));
    for (auto _ : state) {
        DXDBManager::openNimbrelDatabaseWithAccount(account);
        auto conversations = DXDBManager::sharedInstance().fetchAllConversationsForAccount(account);
        if (!conversations || conversations->size() != kConversations ||
            conversations->front().unreadMessagesCount != kUnreadPerConversation)
            state.SkipWithError("wrong list");
        benchmark::DoNotOptimize(conversations);
        state.PauseTiming();
        DXDBManager::closeNimbrelDatabase();
        conversations.reset();
        state.ResumeTiming();
    }
}

// The same SQL as the store's conversation list.
constexpr const char* kListSQL =
    "SELECT c.*, (SELECT COUNT(*) FROM MessageV1 WHERE conversationChatter=c.chatter AND isRead=0) AS unreadCount, "
    "m.* FROM Conversation AS c JOIN MessageV1 AS m ON m.rowid=(SELECT rowid FROM MessageV1 WHERE "
    "conversationChatter=c.chatter ORDER BY mtimestamp DESC LIMIT 1) ORDER BY c.chatter";

void BM_BareOpenAndList(benchmark::State& state) {
    std::string path = storeFile(listStore(int(state.range(0))));
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_stmt* query = nullptr;
        sqlite3_prepare_v2(db, kListSQL, -1, &query, nullptr);
        std::vector<BareConversation> conversations;
        while (sqlite3_step(query) == SQLITE_ROW) {
            BareConversation row;
            row.chatter = textColumn(query, 0);
            row.isGroup = sqlite3_column_int(query, 1);
            row.enableUnreadMessagesCountEvent = sqlite3_column_int(query, 2);
            row.ext = textColumn(query, 3);
            row.unreadCount = sqlite3_column_int64(query, 4);
            row.latest = bareMessageAt(query, 5);
            conversations.push_back(std::move(row));
        }
        sqlite3_finalize(query);
        sqlite3_close(db);
        if (conversations.size() != kConversations || conversations.front().unreadCount != kUnreadPerConversation)
            state.SkipWithError("wrong list");
        benchmark::DoNotOptimize(conversations);
        state.PauseTiming();
        conversations.clear();
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_BatchInsert)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PageQuery)->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(BM_StoreOpenAndList)->Unit(benchmark::kMillisecond)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_BareOpenAndList)->Unit(benchmark::kMillisecond)->Arg(10)->Arg(100)->Arg(1000);
