// Messages through the local messaging service, facade to facade, beside two bare XMPP streams on
// the same service in the same run, and the receive path with its store writes.
//
//  - Facade throughput: 5,000 texts of 1 KB sent by one SDK client process to another with the
//    asynchronous send, all handed over at once as an application would; the time from the first
//    send call to the receiver's last didReceiveMessage.
//  - Facade latency: the same 5,000 one at a time: send call -> the receiver's didReceiveMessage
//    (both stamped with the machine's steady clock, shared by the processes).
//  - Bare streams: the same 5,000 stanzas (the same envelope) between two platform streams, all in
//    flight between two processes of bench_bare_stream (beside the SDK clients' peak resident
//    memory, the bare processes' of the same burst), then one at a time within this process.
//  - Offline burst: 10,000 messages stored by the service while the receiver is logged off; after
//    its login, the time until all of them were stored and announced in offline batches; beside it
//    a bare stream logging in to an account holding as many.
//
// The bare streams' cases also print the facade's figures of the same run and the ratio.
//
// Run by hand against a running service:
//   tools/testservice/start --env-file /tmp/im.json
//   BREVANO_TESTSERVICE_ENV=/tmp/im.json BREVANO_HOME=$(mktemp -d) build/bench/bench_chat_pipeline
// BENCH_MESSAGES and BENCH_OFFLINE_MESSAGES change the counts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "BareStream.h"
#include "SdkClient.h"

using barestream::BareStream;
using barestream::ElementPtr;
using barestream::steadyNow;
using barestream::Stream;
using testsupport::SdkClient;
using Json = SdkClient::Json;

namespace {

size_t countFromEnv(const char* name, size_t fallback) {
    const char* text = std::getenv(name);
    return text ? size_t(std::atol(text)) : fallback;
}

const size_t kMessages = countFromEnv("BENCH_MESSAGES", 5000);
const size_t kOfflineMessages = countFromEnv("BENCH_OFFLINE_MESSAGES", 10000);

struct ServiceEnv {
    Json env;
    std::string appKey, chatDomain;
    std::string jid(const std::string& user) const { return appKey + "_" + user + "@" + chatDomain; }
};

const ServiceEnv* service() {
    static const std::optional<ServiceEnv> found = []() -> std::optional<ServiceEnv> {
        const char* path = std::getenv("BREVANO_TESTSERVICE_ENV");
        if (!path) return std::nullopt;
        std::ifstream in(path);
        Json env = Json::parse(in, nullptr, false);
        if (env.is_discarded()) return std::nullopt;
        Stream::addTrustedCertificateAuthorities(env["ca_file"]);
        return ServiceEnv{env, env["app_key"], env["chat_domain"]};
    }();
    return found ? &*found : nullptr;
}

// The TestService fields SdkClient::useService reads.
struct ClientService {
    std::string caFile, restBaseUrl, appKey, host, chatDomain, groupDomain;
    uint16_t c2sPort;
};

ClientService clientService(const ServiceEnv& s) {
    return {
        s.env["ca_file"],      s.env["rest_base_url"],           s.env["app_key"], s.env["host"], s.env["chat_domain"],
        s.env["group_domain"], s.env["c2s_port"].get<uint16_t>()};
}

// A text payload of about `size` bytes, as the SDK writes it.
std::string payload(const std::string& from, const std::string& to, size_t size) {
    return Json{
        {"from", from}, {"to", to}, {"bodies", Json::array({{{"type", "txt"}, {"msg", std::string(size, 'x')}}})}}
        .dump();
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// ---- Two SDK clients

struct Clients {
    std::unique_ptr<SdkClient> alice, bob;
    std::string aliceName = "bencha" + std::to_string(::getpid()), bobName = "benchb" + std::to_string(::getpid());
    std::string password = "bench-secret";
};

Clients* clients() {
    static std::unique_ptr<Clients> made = []() -> std::unique_ptr<Clients> {
        auto* s = service();
        if (!s) return nullptr;
        auto c = std::make_unique<Clients>();
        const std::string home = std::getenv("BREVANO_HOME") ? std::getenv("BREVANO_HOME") : "/tmp";
        // The receiver's offline batches close after 30 ms windows instead of 3 s.
        c->alice = SdkClient::start(home + "/alice");
        c->bob = SdkClient::start(home + "/bob", {{"BREVANO_CLOCK_SCALE", "100"}});
        if (!c->alice || !c->bob) return nullptr;
        const auto where = clientService(*s);
        for (auto* client : {c->alice.get(), c->bob.get()}) client->useService(where);
        for (const auto& name :
             {c->aliceName, c->bobName, c->aliceName + "s", c->bobName + "s", c->aliceName + "p", c->bobName + "p"})
            c->alice->request("registerAccount " + name + " " + c->password);
        if (!c->alice->request("login " + c->aliceName + " " + c->password, 60)["error"].is_null()) return nullptr;
        if (!c->bob->request("login " + c->bobName + " " + c->password, 60)["error"].is_null()) return nullptr;
        return c;
    }();
    return made.get();
}

// The receiver's didReceiveMessage events so far.
size_t received(SdkClient& client) { return client.events("didReceiveMessage").size(); }

// The facade's figures of this run, printed again beside the bare streams' with the ratio.
struct FacadeFigures {
    double msgsPerS = 0, p50 = 0, p99 = 0, offlinePerS = 0, senderPeakKb = 0, receiverPeakKb = 0;
} facade;

void BM_FacadeThroughput(benchmark::State& state) {
    auto* c = clients();
    if (!c) return state.SkipWithError("no service (BREVANO_TESTSERVICE_ENV) or the clients did not log in");
    for (auto _ : state) {
        const size_t before = received(*c->bob), sent = c->alice->events("didSendMessage").size();
        const int64_t began = steadyNow();
        c->alice->request("burst", {{"to", c->bobName}, {"count", kMessages}, {"size", 1024}}, 600);
        auto last = c->bob->waitForEvent("didReceiveMessage", before + kMessages, 600);
        if (last.is_null()) return state.SkipWithError("not every message arrived");
        const double seconds = double(last["now"].get<int64_t>() - began) / 1e9;
        state.SetIterationTime(seconds);
        state.counters["msgs_per_s"] = facade.msgsPerS = double(kMessages) / seconds;
        // Peak resident memory (KiB) of the sending and the receiving client process, once the
        // sender has every acknowledgement.
        if (c->alice->waitForEvent("didSendMessage", sent + kMessages, 600).is_null())
            return state.SkipWithError("not every send completed");
        state.counters["sender_peak_kb"] = facade.senderPeakKb = c->alice->request("memory").value("VmHWM", 0.0);
        state.counters["receiver_peak_kb"] = facade.receiverPeakKb = c->bob->request("memory").value("VmHWM", 0.0);
    }
}
BENCHMARK(BM_FacadeThroughput)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FacadeLatency(benchmark::State& state) {
    auto* c = clients();
    if (!c) return state.SkipWithError("no service (BREVANO_TESTSERVICE_ENV) or the clients did not log in");
    for (auto _ : state) {
        std::vector<double> latencies;
        size_t seen = received(*c->bob);
        for (size_t i = 0; i < kMessages; ++i) {
            c->alice->request("burst", {{"to", c->bobName}, {"count", 1}, {"size", 1024}});
            auto event = c->bob->waitForEvent("didReceiveMessage", ++seen, 60);
            if (event.is_null()) return state.SkipWithError("a message did not arrive");
            latencies.push_back(double(event["now"].get<int64_t>() - event["message"]["ext"]["t0"].get<int64_t>()) /
                                1e6);
        }
        state.SetIterationTime(percentile(latencies, 0.5) / 1e3);
        state.counters["p50_ms"] = facade.p50 = percentile(latencies, 0.5);
        state.counters["p99_ms"] = facade.p99 = percentile(latencies, 0.99);
    }
}
BENCHMARK(BM_FacadeLatency)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- Two bare streams

std::unique_ptr<BareStream> openStream(const ServiceEnv& s, const std::string& user, const std::string& password) {
    return barestream::openStream(s.env["host"], s.env["c2s_port"].get<uint16_t>(), s.jid(user) + "/bench", password);
}

ElementPtr chat(const ServiceEnv& s, const std::string& to, const std::string& id, const std::string& body) {
    return barestream::chat(s.jid(to), id, body);
}

struct Streams {
    std::unique_ptr<BareStream> from, to;
};

Streams* streams() {
    static std::unique_ptr<Streams> made = []() -> std::unique_ptr<Streams> {
        auto* c = clients();
        if (!c) return nullptr;
        auto s = std::make_unique<Streams>();
        s->from = openStream(*service(), c->aliceName + "s", c->password);
        s->to = openStream(*service(), c->bobName + "s", c->password);
        if (!s->from || !s->to) return nullptr;
        return s;
    }();
    return made.get();
}

// The throughput and memory anchor: a bare stream sending and one receiving, each in a process of
// its own as the SDK clients are.
struct BareProcesses {
    std::unique_ptr<SdkClient> sender, receiver;
};

BareProcesses* bareProcesses() {
    static std::unique_ptr<BareProcesses> made = []() -> std::unique_ptr<BareProcesses> {
        auto* c = clients();
        if (!c) return nullptr;
        auto p = std::make_unique<BareProcesses>();
        const auto& env = service()->env;
        for (auto [process, name] : {std::pair{&p->sender, c->aliceName + "p"}, {&p->receiver, c->bobName + "p"}}) {
            *process = SdkClient::start("", {}, BENCH_BARE_STREAM);
            if (!*process) return nullptr;
            Json login = {{"host", env["host"]},
                          {"port", env["c2s_port"]},
                          {"jid", service()->jid(name) + "/bench"},
                          {"password", c->password},
                          {"ca", env["ca_file"]}};
            if (!(*process)->request("login", login, 60)["error"].is_null()) return nullptr;
        }
        return p;
    }();
    return made.get();
}

void BM_BareStreamThroughput(benchmark::State& state) {
    auto* p = bareProcesses();
    auto* c = clients();
    if (!p) return state.SkipWithError("the bare stream processes did not log in");
    const std::string body = payload(c->aliceName + "p", c->bobName + "p", 1024);
    for (auto _ : state) {
        const int64_t began = steadyNow();
        p->sender->request("burst", {{"to", service()->jid(c->bobName + "p")}, {"count", kMessages}, {"body", body}},
                           600);
        auto arrived = p->receiver->request("waitChats", {{"count", kMessages}, {"seconds", 600}}, 610);
        if (!arrived["error"].is_null()) return state.SkipWithError("not every stanza arrived");
        const double seconds = double(arrived["last"].get<int64_t>() - began) / 1e9;
        state.SetIterationTime(seconds);
        const double rate = double(kMessages) / seconds;
        state.counters["msgs_per_s"] = rate;
        state.counters["facade_msgs_per_s"] = facade.msgsPerS;
        state.counters["facade_to_bare"] = facade.msgsPerS / rate;
        // Peak resident memory (KiB) of each process, the sender's once every acknowledgement is in.
        if (!p->sender->request("waitAcks", {{"count", kMessages}, {"seconds", 600}}, 610)["error"].is_null())
            return state.SkipWithError("the service did not acknowledge every stanza");
        const double senderPeak = p->sender->request("memory").value("VmHWM", 0.0);
        const double receiverPeak = p->receiver->request("memory").value("VmHWM", 0.0);
        state.counters["sender_peak_kb"] = senderPeak;
        state.counters["receiver_peak_kb"] = receiverPeak;
        state.counters["facade_sender_peak_kb"] = facade.senderPeakKb;
        state.counters["facade_receiver_peak_kb"] = facade.receiverPeakKb;
        state.counters["facade_to_bare_sender_memory"] = facade.senderPeakKb / senderPeak;
        state.counters["facade_to_bare_receiver_memory"] = facade.receiverPeakKb / receiverPeak;
    }
}
BENCHMARK(BM_BareStreamThroughput)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BareStreamLatency(benchmark::State& state) {
    auto* s = streams();
    auto* c = clients();
    if (!s) return state.SkipWithError("the bare streams did not log in");
    const std::string body = payload(c->aliceName + "s", c->bobName + "s", 1024);
    for (auto _ : state) {
        std::vector<double> latencies;
        size_t seen = s->to->counter->chats();
        for (size_t i = 0; i < kMessages; ++i) {
            const int64_t sentAt = steadyNow();
            s->from->stream->sendElement(chat(*service(), c->bobName + "s", "l" + std::to_string(i), body));
            auto at = s->to->counter->waitForChats(++seen, 60);
            if (!at) return state.SkipWithError("a stanza did not arrive");
            latencies.push_back(double(*at - sentAt) / 1e6);
        }
        const double p50 = percentile(latencies, 0.5), p99 = percentile(latencies, 0.99);
        state.SetIterationTime(p50 / 1e3);
        state.counters["p50_ms"] = p50;
        state.counters["p99_ms"] = p99;
        state.counters["facade_p50_ms"] = facade.p50;
        state.counters["facade_p99_ms"] = facade.p99;
        state.counters["facade_to_bare_p50"] = facade.p50 / p50;
        state.counters["facade_to_bare_p99"] = facade.p99 / p99;
    }
}
BENCHMARK(BM_BareStreamLatency)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- The offline burst

void BM_OfflineBurstReceive(benchmark::State& state) {
    auto* s = streams();
    auto* c = clients();
    if (!s) return state.SkipWithError("the bare streams did not log in");
    const std::string body = payload(c->aliceName + "s", c->bobName, 256);
    const char* const kAnnouncements[] = {"didReceiveOfflineMessages", "didFinishedReceiveOfflineMessages"};
    for (auto _ : state) {
        c->bob->request("logoff");
        // The sending stream was acknowledged for the earlier stages' messages too, and the
        // receiver may have announced offline messages before: this stage counts from here.
        const size_t acked = s->from->counter->acks();
        size_t announcedBefore = 0;
        for (const char* name : kAnnouncements)
            for (const auto& e : c->bob->events(name)) announcedBefore += e["ids"].size();
        for (size_t i = 0; i < kOfflineMessages; ++i)
            s->from->stream->sendElement(chat(*service(), c->bobName, "o" + std::to_string(i), body));
        if (!s->from->counter->waitForAcks(acked + kOfflineMessages, 600))
            return state.SkipWithError("the service did not take every message");
        const int64_t began = steadyNow();
        c->bob->request("login " + c->bobName + " " + c->password, 60);
        // Every message stored, and announced in the batches or with their end.
        int64_t last = 0;
        size_t announced = 0;
        for (int wait = 0; wait < 6000 && announced < kOfflineMessages; ++wait) {
            if (wait) usleep(100000);
            announced = 0;
            for (const char* name : kAnnouncements)
                for (const auto& e : c->bob->events(name)) {
                    announced += e["ids"].size();
                    last = std::max<int64_t>(last, e["now"]);
                }
            announced -= announcedBefore;
        }
        if (announced < kOfflineMessages) return state.SkipWithError("not every offline message was announced");
        const double seconds = double(last - began) / 1e9;
        state.SetIterationTime(seconds);
        state.counters["stored_per_s"] = facade.offlinePerS = double(kOfflineMessages) / seconds;
    }
}
BENCHMARK(BM_OfflineBurstReceive)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same number of stored messages received by a bare stream that logs in to an account holding
// them: from its authentication request to the last chat.
void BM_OfflineBurstBareStream(benchmark::State& state) {
    auto* s = streams();
    auto* c = clients();
    if (!s) return state.SkipWithError("the bare streams did not log in");
    const std::string receiver = c->bobName + "o";
    c->alice->request("registerAccount " + receiver + " " + c->password);
    const std::string body = payload(c->aliceName + "s", receiver, 256);
    for (auto _ : state) {
        const size_t acked = s->from->counter->acks();
        for (size_t i = 0; i < kOfflineMessages; ++i)
            s->from->stream->sendElement(chat(*service(), receiver, "b" + std::to_string(i), body));
        if (!s->from->counter->waitForAcks(acked + kOfflineMessages, 600))
            return state.SkipWithError("the service did not take every message");
        const int64_t began = steadyNow();
        auto bare = openStream(*service(), receiver, c->password);
        if (!bare) return state.SkipWithError("the bare receiver did not log in");
        auto last = bare->counter->waitForChats(kOfflineMessages, 600);
        if (!last) return state.SkipWithError("not every stored message arrived");
        const double seconds = double(*last - began) / 1e9;
        state.SetIterationTime(seconds);
        const double rate = double(kOfflineMessages) / seconds;
        state.counters["received_per_s"] = rate;
        state.counters["facade_stored_per_s"] = facade.offlinePerS;
        state.counters["facade_to_bare"] = facade.offlinePerS / rate;
    }
}
BENCHMARK(BM_OfflineBurstBareStream)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
