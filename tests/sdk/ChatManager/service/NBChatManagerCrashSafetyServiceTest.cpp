// A client killed with SIGKILL in the middle of a 2,000-message burst, at 20 points (each point one
// round of the burst, the kill after a different number of reports): after each kill its store,
// read from this process, holds every message whose send it reported successful, under the id it
// reported, with the delivered state and once; and a receiver killed likewise holds every message
// it had acknowledged to the service (its delivered receipt reached the sender), once. Each client
// is a process of its own, started again on the same home after each kill.
#include <SQLiteCpp/Database.h>

#include <filesystem>
#include <map>
#include <set>

#include "SdkClient.h"
#include "TestService.h"
#include "tests/tools/testservice/ServiceClient.h"

using testsupport::SdkClient;
using Json = SdkClient::Json;
namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 20;
constexpr int kPerRound = 100;  // 2,000 messages in all

class CrashSafety : public TestServiceTest {
protected:
    void SetUp() override {
        TestServiceTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        home = std::getenv("BREVANO_HOME");
        senderUser = testservice::registerUser(service(), "sender");
        receiverUser = testservice::registerUser(service(), "receiver");
    }

    // A client on its home, logged in; null when either fails.
    std::unique_ptr<SdkClient> started(const std::string& name, const testservice::User& user) {
        auto client = SdkClient::start(home + "/" + name, {{"BREVANO_CLOCK_SCALE", "10"}});
        if (!client || !client->useService(service())["error"].is_null()) return nullptr;
        if (!client->request("login " + user.name + " " + user.password, 60)["error"].is_null()) return nullptr;
        return client;
    }

    // The message rows of the account's store: id -> delivery state.
    std::map<std::string, int> storedRows(const std::string& name, const testservice::User& user) {
        const fs::path file = fs::path(home) / name / "Library" / "nimbrelDB" / (user.name + ".db");
        std::map<std::string, int> rows;
        SQLite::Database db(file.string(), SQLite::OPEN_READONLY);
        EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
        SQLite::Statement query(db, "SELECT messageId, deliveryState FROM MessageV1");
        while (query.executeStep()) EXPECT_TRUE(rows.emplace(query.getColumn(0), query.getColumn(1).getInt()).second);
        return rows;
    }

    std::string home;
    testservice::User senderUser, receiverUser;
};

TEST_F(CrashSafety, AKilledSenderKeepsEveryMessageItReportedSentOnce) {
    size_t reportedInAll = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto sender = started("sender", senderUser);
        ASSERT_TRUE(sender);
        auto burst = sender->request("burst", {{"to", receiverUser.name}, {"count", kPerRound}, {"size", 64}}, 60);
        ASSERT_EQ(burst["ids"].size(), size_t(kPerRound));
        // The kill lands after 1, 6, 11 ... 96 reports of this round.
        ASSERT_FALSE(sender->waitForEvent("didSendMessage", size_t(1 + 5 * round), 60).is_null());
        sender->kill();

        const auto rows = storedRows("sender", senderUser);
        for (const auto& e : sender->events("didSendMessage")) {
            if (!e["error"].is_null()) continue;
            const std::string id = e["message"]["id"];
            const std::string clientId = burst["ids"][e["message"]["ext"]["n"].get<size_t>()];
            ++reportedInAll;
            auto row = rows.find(id);
            ASSERT_NE(row, rows.end()) << id << " was reported sent but is not stored";
            EXPECT_EQ(row->second, 2) << id;  // delivered
            // Stored once: the row moved to the service's id.
            if (id != clientId) {
                EXPECT_FALSE(rows.count(clientId)) << clientId << " is stored twice";
            }
        }
    }
    EXPECT_GT(reportedInAll, size_t(kRounds));
}

TEST_F(CrashSafety, AKilledReceiverKeepsEveryMessageItAcknowledgedOnce) {
    auto sender = started("sender", senderUser);
    ASSERT_TRUE(sender);
    std::set<std::string> acknowledged;
    size_t receiptsSeen = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto receiver = started("receiver", receiverUser);
        ASSERT_TRUE(receiver);
        receiver->request("set deliveryNotification true");
        sender->request("burst", {{"to", receiverUser.name}, {"count", kPerRound}, {"size", 64}}, 60);
        ASSERT_FALSE(receiver->waitForEvent("didReceiveMessage", size_t(1 + 5 * round), 60).is_null());
        receiver->kill();

        // What reached the sender as delivered was acknowledged by a receiver that had stored it.
        auto receipts = sender->events("didReceiveHasDeliveredResponse");
        for (; receiptsSeen < receipts.size(); ++receiptsSeen)
            acknowledged.insert(receipts[receiptsSeen]["chatId"].get<std::string>());
        const auto rows = storedRows("receiver", receiverUser);
        for (const auto& id : acknowledged) EXPECT_TRUE(rows.count(id)) << id << " was acknowledged but is not stored";
    }
    EXPECT_GT(acknowledged.size(), size_t(kRounds));
}

}  // namespace
