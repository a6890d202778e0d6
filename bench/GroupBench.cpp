// Groups through the local messaging service, SDK client processes against each other, beside a
// bare room-list round trip of a platform stream on the same service in the same run.
//
//  - Creation: the owner creates a style-1 group inviting two users whose clients accept
//    automatically; the time from the create call until the later invitee holds the group.
//  - My groups: a member of 200 rooms (which it does not hold yet) fetches its groups: the time of
//    the fetch and reconciliation, then until the background joins have entered all 200 rooms.
//  - Bare room list: a platform stream of the same member (another resource) asks the group
//    service for its 200 rooms (disco#items) and waits for the answer, one round trip.
//
// Run by hand against a running service:
//   tools/testservice/start --env-file /tmp/im.json
//   BREVANO_TESTSERVICE_ENV=/tmp/im.json BREVANO_HOME=$(mktemp -d) build/bench/bench_group
// BENCH_ROOMS changes the number of rooms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "SdkClient.h"
#include "platform/dispatch/Queue.h"
#include "platform/xmpp/JID.h"
#include "platform/xmpp/Stream.h"

using testsupport::SdkClient;
using Json = SdkClient::Json;
using platform::xmpp::Element;
using platform::xmpp::ElementPtr;
using platform::xmpp::Stream;

namespace {

// Times three group operations against the running service named by BREVANO_TESTSERVICE_ENV, and
// skips each one when that file or the logins are missing. serviceEnv parses the file once.
// clients() lazily starts three SdkClient processes, registers four accounts and logs three of
// them in, and every benchmark shares the result through function statics. The creation benchmark
// stops its clock at the later of the two invitees' acceptance events. The fetch benchmark first
// has the owner create kRooms rooms for a fourth user, then times fetchMyGroups and polls
// joinedRooms. The bare benchmark logs a raw Stream in as that same user, and an IqAnswers
// delegate counts the result IQs it receives.
const size_t kRooms = [] {
    const char* text = std::getenv("BENCH_ROOMS");
    return text ? size_t(std::atol(text)) : size_t(200);
}();

// Nanoseconds on the steady clock. Only differences between two readings are meaningful, and
// wall-clock changes do not disturb them.
int64_t steadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Built once as a function-local static. An unset variable, an unreadable file or unparsable JSON
// gives null, which every benchmark treats as a skip. The first successful call also adds the
// file's CA certificate to the trusted authorities of Stream, before any client or stream
// connects.
const Json* serviceEnv() {
    static const Json env = [] {
        const char* path = std::getenv("BREVANO_TESTSERVICE_ENV");
        if (!path) return Json();
        std::ifstream in(path);
        Json read = Json::parse(in, nullptr, false);
        if (read.is_discarded()) return Json();
        Stream::addTrustedCertificateAuthorities(read["ca_file"]);
        return read;
    }();
    return env.is_null() ? nullptr : &env;
}

// The TestService fields SdkClient::useService reads.
struct ClientService {
    // Filled by aggregate initialisation in declaration order (caFile through c2sPort), so
    // reordering these fields would silently pair them with the wrong environment values.
    std::string caFile, restBaseUrl, appKey, host, chatDomain, groupDomain;
    uint16_t c2sPort;
};

// Three logged-in clients: the owner and two users who accept invitations automatically.
struct Clients {
    std::unique_ptr<SdkClient> owner, first, second;
    // The process id keeps each run's account names apart from those of earlier runs.
    std::string prefix = "bgrp" + std::to_string(::getpid());
    std::string password = "bench-secret";
    // For example, with prefix "bgrp4711", name("a") gives "bgrp4711a".
    std::string name(const std::string& who) const { return prefix + who; }
};

// Built once, so a null result (a missing environment, a client that failed to start, or a failed
// login) stays null and every benchmark skips. The replies to registerAccount are ignored. Only
// the three logins are checked, each with a 60-second timeout. Account "m" is registered here but
// only logged in by the fetch benchmark.
Clients* clients() {
    static std::unique_ptr<Clients> made = []() -> std::unique_ptr<Clients> {
        const Json* env = serviceEnv();
        if (!env) return nullptr;
        auto c = std::make_unique<Clients>();
        const std::string home = std::getenv("BREVANO_HOME") ? std::getenv("BREVANO_HOME") : "/tmp";
        const ClientService where{(*env)["ca_file"],
                                  (*env)["rest_base_url"],
                                  (*env)["app_key"],
                                  (*env)["host"],
                                  (*env)["chat_domain"],
                                  (*env)["group_domain"],
                                  (*env)["c2s_port"].get<uint16_t>()};
        c->owner = SdkClient::start(home + "/owner");
        c->first = SdkClient::start(home + "/first");
        c->second = SdkClient::start(home + "/second");
        if (!c->owner || !c->first || !c->second) return nullptr;
        for (auto* client : {c->owner.get(), c->first.get(), c->second.get()}) client->useService(where);
        for (const char* who : {"o", "a", "b", "m"})
            c->owner->request("registerAccount " + c->name(who) + " " + c->password);
        const std::pair<SdkClient*, const char*> logins[] = {
            {c->owner.get(), "o"}, {c->first.get(), "a"}, {c->second.get(), "b"}};
        for (const auto& [client, who] : logins)
            if (!client->request("login " + c->name(who) + " " + c->password, 60)["error"].is_null()) return nullptr;
        return c;
    }();
    return made.get();
}

void BM_CreateUntilBothInviteesHoldIt(benchmark::State& state) {
    auto* c = clients();
    if (!c) return state.SkipWithError("no service (BREVANO_TESTSERVICE_ENV) or the clients did not log in");
    // Counts iterations and is passed to each invitee's waitForEvent, growing by one each round,
    // because every round adds one acceptance per invitee.
    size_t accepted = 0;
    for (auto _ : state) {
        ++accepted;
        const int64_t began = steadyNow();
        auto reply = c->owner->request(
            "createGroup", {{"subject", "bench"}, {"invitees", {c->name("a"), c->name("b")}}, {"style", 1}}, 120);
        if (!reply["error"].is_null()) return state.SkipWithError("the creation failed");
        int64_t last = 0;
        for (auto* invitee : {c->first.get(), c->second.get()}) {
            auto event = invitee->waitForEvent("didAcceptInvitationFromGroup", accepted, 120);
            if (event.is_null() || !event["error"].is_null()) return state.SkipWithError("an invitee did not join");
            // The iteration time runs from the create call to the later acceptance. For example,
            // with began at 1.000e9 and events at 1.180e9 and 1.240e9, it records 0.24 s.
            last = std::max<int64_t>(last, event["now"]);
        }
        state.SetIterationTime(double(last - began) / 1e9);
    }
}
BENCHMARK(BM_CreateUntilBothInviteesHoldIt)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FetchAndReconcileMyRoomsThenJoinThem(benchmark::State& state) {
    auto* c = clients();
    if (!c) return state.SkipWithError("no service (BREVANO_TESTSERVICE_ENV) or the clients did not log in");
    const std::string home = std::getenv("BREVANO_HOME") ? std::getenv("BREVANO_HOME") : "/tmp";
    // The member gets its own client and home directory, apart from the three shared clients.
    auto member = SdkClient::start(home + "/member");
    if (!member) return state.SkipWithError("the member's client did not start");
    member->useService(ClientService{(*serviceEnv())["ca_file"], (*serviceEnv())["rest_base_url"],
                                     (*serviceEnv())["app_key"], (*serviceEnv())["host"],
                                     (*serviceEnv())["chat_domain"], (*serviceEnv())["group_domain"],
                                     (*serviceEnv())["c2s_port"].get<uint16_t>()});
    member->request("login " + c->name("m") + " " + c->password, 60);
    // With auto-accept off, the invitations below do not make the member enter the rooms, so the
    // timed fetch finds kRooms rooms it does not hold yet.
    member->request("set autoAcceptGroupInvitation false");
    // The owner makes the member a member of every room; the member holds none of them yet.
    for (size_t i = 0; i < kRooms; ++i) {
        auto reply = c->owner->request("createGroup",
                                       {{"subject", "room " + std::to_string(i)}, {"invitees", {c->name("m")}}}, 120);
        if (!reply["error"].is_null()) return state.SkipWithError("a room was not created");
    }
    for (auto _ : state) {
        const int64_t began = steadyNow();
        auto fetched = member->request("fetchMyGroups", 120);
        const int64_t reconciled = steadyNow();
        // The listed count must equal kRooms exactly, or the iteration skips.
        if (!fetched["error"].is_null() || fetched["groups"].size() != kRooms)
            return state.SkipWithError("the fetch did not list every room");
        int64_t joined = 0;
        // Polls up to 12000 times with a 10 ms sleep, about 120 s plus request time. joined is
        // stamped before the sleep, so the final sleep is not counted.
        for (int wait = 0; wait < 12000 && !joined; ++wait) {
            if (member->request("joinedRooms")["joined"] == kRooms) joined = steadyNow();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!joined) return state.SkipWithError("the background joins did not enter every room");
        // Only the fetch and reconciliation are the reported time. The joins that follow go into a
        // separate counter.
        state.SetIterationTime(double(reconciled - began) / 1e9);
        state.counters["fetch_reconcile_ms"] = double(reconciled - began) / 1e6;
        state.counters["joins_ms"] = double(joined - reconciled) / 1e6;
    }
}
// One iteration, because the rooms are created once, before the loop.
BENCHMARK(BM_FetchAndReconcileMyRoomsThenJoinThem)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Counts the answers a stream receives to its own IQ requests.
class IqAnswers : public platform::xmpp::StreamDelegate {
public:
    void xmppStreamDidAuthenticate(Stream&) override { bump(authenticated_); }
    // Only "result" IQs are counted and claimed. Any other type returns false, so an error answer
    // is never counted and waitFor runs out its timeout.
    bool xmppStreamDidReceiveIQ(Stream&, const ElementPtr& iq) override {
        if (iq->type() != "result") return false;
        bump(answers_);
        return true;
    }
    // answers chooses the result counter, otherwise the authentication counter. Returns false if
    // count is not reached within seconds.
    bool waitFor(bool answers, size_t count, double seconds) {
        std::unique_lock lock(mutex_);
        auto& counter = answers ? answers_ : authenticated_;
        return changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return counter >= count; });
    }

private:
    // The counter changes under the lock, and waiters are notified after it is released.
    void bump(size_t& counter) {
        {
            std::lock_guard lock(mutex_);
            ++counter;
        }
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t answers_ = 0, authenticated_ = 0;
};

void BM_BareRoomListRoundTrip(benchmark::State& state) {
    auto* c = clients();
    const Json* env = serviceEnv();
    if (!c || !env) return state.SkipWithError("no service (BREVANO_TESTSERVICE_ENV) or the clients did not log in");
    auto stream = Stream::create();
    auto answers = std::make_shared<IqAnswers>();
    stream->setHostName((*env)["host"]);
    stream->setHostPort((*env)["c2s_port"].get<uint16_t>());
    // Forms appKey_name@chatDomain/bench: the member's account under another resource.
    stream->setMyJID(*platform::xmpp::JID::parse((*env)["app_key"].get<std::string>() + "_" + c->name("m") + "@" +
                                                 (*env)["chat_domain"].get<std::string>() + "/bench"));
    stream->setStartTLSPolicy(Stream::StartTLSPolicy::Preferred);
    stream->addDelegate(answers, platform::dispatch::Queue::serial("bench.rooms"));
    if (!stream->connectWithTimeout(40)) return state.SkipWithError("the bare stream did not connect");
    // Waits up to 400 × 10 ms, about 4 s, for the stream to report connected.
    for (int i = 0; i < 400 && !stream->isConnected(); ++i) usleep(10000);
    // Waits for the authentication callback itself, not only the return value of the call.
    if (!stream->authenticateWithPassword(c->password) || !answers->waitFor(false, 1, 40))
        return state.SkipWithError("the bare stream did not log in");
    size_t asked = 0;
    for (auto _ : state) {
        auto iq = Element::make("iq");
        iq->setAttribute("type", "get");
        iq->setAttribute("to", (*env)["group_domain"].get<std::string>());
        // asked is cumulative, so the nth iteration waits until the nth result answer arrives.
        iq->setAttribute("id", "rooms" + std::to_string(++asked));
        iq->addChild(Element::make("query", "http://jabber.org/protocol/disco#items"));
        const int64_t began = steadyNow();
        stream->sendElement(iq);
        if (!answers->waitFor(true, asked, 60)) return state.SkipWithError("no room list came back");
        state.SetIterationTime(double(steadyNow() - began) / 1e9);
    }
    stream->disconnect();
}
BENCHMARK(BM_BareRoomListRoundTrip)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
