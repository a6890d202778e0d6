// A burst of 2,000 sends from one SDK client to another while the service restarts, and while the
// sender's connection is cut (a loopback relay between the sender and the service). Each send
// reported failed is resent once; then every message has arrived exactly once under the id the
// sender adopted, and nothing else arrived. Each run starts a service of its own (the shared
// fixture's is never restarted) and prints its counts and recovery time. The clients are also told
// the connection state while the service is stopped and once it is back.
//
// A restart can lose what the service had already acknowledged to the sender and written to the
// receiver's connection: it closes that connection while the receiver's own receipts are still
// coming in, so the connection is reset and the receiver's system drops what it had not read yet.
// Without stream acknowledgements no client can learn of it. Only there may messages be missing:
// the last ones the stopping service accepted, one run in its order, never anything else.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <set>

#include "OwnTestService.h"
#include "SdkClient.h"
#include "TcpRelay.h"
#include "TestService.h"
#include "tests/tools/testservice/ServiceClient.h"

using testsupport::SdkClient;
using Json = SdkClient::Json;

namespace {

constexpr int kBurst = 2000;

double secondsSince(int64_t steadyNanoseconds, int64_t now) { return double(now - steadyNanoseconds) / 1e9; }

int64_t steadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class ChatReliability : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(own.started()) << "the messaging service could not be started";
        relay = std::make_unique<testsupport::TcpRelay>(own.service().c2sPort);
        const std::string home = std::getenv("BREVANO_HOME");
        const std::vector<std::pair<std::string, std::string>> env = {{"BREVANO_CLOCK_SCALE", "10"}};
        alice = SdkClient::start(home + "/alice", env);
        bob = SdkClient::start(home + "/bob", env);
        ASSERT_TRUE(alice && bob);
        TestService throughRelay = own.service();
        throughRelay.c2sPort = relay->port();
        auto used = alice->useService(throughRelay);
        ASSERT_TRUE(used["error"].is_null()) << used.dump();
        ASSERT_TRUE(bob->useService(own.service())["error"].is_null());
        aliceUser = testservice::registerUser(own.service(), "alice");
        bobUser = testservice::registerUser(own.service(), "bob");
        for (auto [client, user] : {std::pair{alice.get(), &aliceUser}, std::pair{bob.get(), &bobUser}}) {
            auto login = client->request("login " + user->name + " " + user->password, 60);
            ASSERT_TRUE(login["error"].is_null()) << login.dump();
        }
    }

    // The burst, the fault once the first send has ended, the resends and the checks.
    // `serviceMayDropItsLastDeliveries`: the fault stops the service (above).
    void runBurst(const std::function<void()>& fault, const char* what, bool serviceMayDropItsLastDeliveries = false) {
        const int64_t burstAt = steadyNow();
        // The burst command returns once every send has been handed to the chat manager; the
        // fault comes while they are still being handed over and acknowledged.
        auto burst = std::async(std::launch::async, [&] {
            return alice->request("burst", {{"to", bobUser.name}, {"count", kBurst}, {"size", 64}}, 600);
        });
        ASSERT_FALSE(alice->waitForEvent("didSendMessage", kBurst / 4, 300).is_null());
        const size_t reconnectsBefore = alice->events("didAutoReconnectFinished").size();
        const int64_t faultAt = steadyNow();
        fault();
        ASSERT_EQ(burst.get()["ids"].size(), size_t(kBurst));
        ASSERT_FALSE(alice->waitForEvent("didSendMessage", kBurst, 120).is_null())
            << alice->events("didSendMessage").size() << " sends ended; " << alice->request("state", 5).dump();
        auto reconnected = alice->waitForEvent("didAutoReconnectFinished", reconnectsBefore + 1, 60);
        ASSERT_FALSE(reconnected.is_null());
        const double recovery = secondsSince(faultAt, reconnected["now"]);

        // What the sender ends with: the adopted ids of the acknowledged sends, the others resent.
        std::set<std::string> sent;
        std::vector<std::string> failed;
        int64_t lastEnd = 0;
        for (const auto& e : alice->events("didSendMessage")) {
            lastEnd = std::max<int64_t>(lastEnd, e["now"]);
            if (e["error"].is_null())
                sent.insert(e["message"]["id"].get<std::string>());
            else
                failed.push_back(e["message"]["id"]);
        }
        const size_t acknowledgedAtOnce = sent.size();
        for (const auto& id : failed) {
            auto resent = alice->request("resend " + id, 120);
            ASSERT_TRUE(resent["error"].is_null()) << resent.dump();
            sent.insert(resent["message"]["id"].get<std::string>());
        }
        ASSERT_EQ(sent.size(), size_t(kBurst));

        // What the receiver got, announced singly or in offline batches: each exactly once.
        std::multiset<std::string> announced;
        auto collect = [&] {
            announced.clear();
            for (const auto& e : bob->events("didReceiveMessage"))
                announced.insert(e["message"]["id"].get<std::string>());
            for (const char* batch : {"didReceiveOfflineMessages", "didFinishedReceiveOfflineMessages"})
                for (const auto& e : bob->events(batch))
                    for (const auto& id : e["ids"]) announced.insert(id.get<std::string>());
            return announced.size() >= sent.size();
        };
        // What a stopped service dropped never comes: past five seconds without an arrival, the
        // wait ends.
        size_t seen = 0;
        for (int i = 0, quiet = 0; i < 600 && !collect(); ++i) {
            quiet = announced.size() > seen ? 0 : quiet + 1;
            seen = announced.size();
            if (serviceMayDropItsLastDeliveries && quiet >= 50) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // anything arriving twice would come now
        collect();
        const std::set<std::string> arrived(announced.begin(), announced.end());
        EXPECT_EQ(announced.size(), arrived.size()) << "a message was announced twice";
        std::vector<std::string> missing;
        std::set_difference(sent.begin(), sent.end(), arrived.begin(), arrived.end(), std::back_inserter(missing));
        std::vector<std::string> unsent;
        std::set_difference(arrived.begin(), arrived.end(), sent.begin(), sent.end(), std::back_inserter(unsent));
        EXPECT_TRUE(unsent.empty()) << unsent.size() << " announced messages were never sent, " << unsent.front();
        if (serviceMayDropItsLastDeliveries)
            expectOneRunInTheServicesOrder(missing, sent);
        else
            EXPECT_TRUE(missing.empty()) << missing.size() << " sent messages never arrived";
        const auto stored = bob->request("conversationIds " + aliceUser.name, 60)["ids"];
        EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()), arrived);

        std::cout << "[reliability] " << what << ": " << kBurst << " sends, " << acknowledgedAtOnce
                  << " acknowledged at once, " << failed.size() << " failed and resent once, " << missing.size()
                  << " dropped by the stopping service; session back " << recovery << " s after the fault, burst ended "
                  << secondsSince(faultAt, lastEnd) << " s after it (" << secondsSince(burstAt, faultAt)
                  << " s after its start)" << std::endl;
        RecordProperty("acknowledgedAtOnce", int(acknowledgedAtOnce));
        RecordProperty("failedThenResent", int(failed.size()));
        RecordProperty("droppedByTheService", int(missing.size()));
    }

    // The service's ids grow with each message it accepts: the missing ones have no arrived one
    // between them.
    static void expectOneRunInTheServicesOrder(const std::vector<std::string>& missing,
                                               const std::set<std::string>& sent) {
        if (missing.empty()) return;
        std::vector<uint64_t> order;
        for (const auto& id : sent) order.push_back(std::stoull(id));
        std::sort(order.begin(), order.end());
        std::set<uint64_t> lost;
        for (const auto& id : missing) lost.insert(std::stoull(id));
        const auto first = std::find(order.begin(), order.end(), *lost.begin());
        const auto last = std::find(order.begin(), order.end(), *lost.rbegin());
        EXPECT_EQ(size_t(last - first) + 1, lost.size())
            << lost.size() << " sent messages never arrived, and not as one run of the service's order";
    }

    testsupport::OwnTestService own{"reliability-"};
    std::unique_ptr<testsupport::TcpRelay> relay;
    std::unique_ptr<SdkClient> alice, bob;
    testservice::User aliceUser, bobUser;
};

TEST_F(ChatReliability, ABurstSurvivesARestartOfTheService) {
    runBurst([&] { ASSERT_TRUE(own.restart()); }, "service restart", true);
}

TEST_F(ChatReliability, ABurstSurvivesACutOfTheSendersConnection) {
    runBurst([&] { relay->cut(); }, "connection cut");
}

TEST_F(ChatReliability, TheConnectionStateFollowsTheService) {
    ASSERT_TRUE(own.stop());
    for (auto* client : {alice.get(), bob.get()}) {
        auto lost = client->waitForEvent("didConnectionStateChanged", 1, 60);
        ASSERT_FALSE(lost.is_null());
        EXPECT_EQ(lost["state"], 1);
    }
    // The retries while the service is down tell nothing more.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(bob->events("didConnectionStateChanged").size(), 1u);
    ASSERT_TRUE(own.restart());
    for (auto* client : {alice.get(), bob.get()}) {
        auto back = client->waitForEvent("didConnectionStateChanged", 2, 60);
        ASSERT_FALSE(back.is_null());
        EXPECT_EQ(back["state"], 0);
        EXPECT_FALSE(client->waitForEvent("didAutoReconnectFinished", 1, 60).is_null());
    }
    // Back in service: a message goes through.
    auto sent = alice->request("send", {{"to", bobUser.name}, {"text", "back"}}, 60);
    EXPECT_TRUE(sent["error"].is_null()) << sent.dump();
}

}  // namespace
