// Time from the chat manager's login call to "logged in" through the local messaging service,
// beside its anchor: the session's own XMPP login (connect, StartTLS, SASL, bind) alone.
//
// Run by hand against a running service:
//   tools/testservice/start --env-file /tmp/im.json
//   BREVANO_TESTSERVICE_ENV=/tmp/im.json BREVANO_HOME=$(mktemp -d) build/bench/bench_login
//       --benchmark_repetitions=20 --benchmark_report_aggregates_only=true
// Each iteration is one login (timed) and one logoff (not timed).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <unistd.h>

#include "platform/xmpp/Stream.h"
#include "sdk/ChatManager/NBChatManager.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Core/Nimbrel.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPManager.h"
#include "sdk/Utility/database/DXDBManager.h"

namespace {

struct Service {
    platform::Value env;
    std::string user = "bench" + std::to_string(::getpid()), password = "bench-secret";
};

const Service* service() {
    static const std::optional<Service> found = []() -> std::optional<Service> {
        const char* path = std::getenv("BREVANO_TESTSERVICE_ENV");
        if (!path) return std::nullopt;
        std::ifstream in(path);
        Service s{platform::Value::parse(in, nullptr, false)};
        if (s.env.is_discarded()) return std::nullopt;
        platform::xmpp::Stream::addTrustedCertificateAuthorities(s.env["ca_file"].get<std::string>());
        const std::string rest = s.env["rest_base_url"];
        const auto hostStart = rest.find("://") + 3;
        Nimbrel::sharedInstance()->registerPrivateServerWithParams(
            {{"NIMBREL_APPKEY", s.env["app_key"]},
             {"NIMBREL_API_ADDRESS", rest.substr(hostStart, rest.find('/', hostStart) - hostStart)},
             {"NIMBREL_IM_ADDRESS", s.env["host"]},
             {"NIMBREL_IM_PORT", s.env["c2s_port"]},
             {"NIMBREL_CHAT_DOMAIN", s.env["chat_domain"]},
             {"NIMBREL_GROUP_DOMAIN", s.env["group_domain"]}});
        std::optional<NBError> error;
        NBChatManager::sharedInstance()->registerNewAccount(s.user, s.password, &error);
        if (error && error->errorCode() != 1007) return std::nullopt;
        return s;
    }();
    return found ? &*found : nullptr;
}

double maximum(const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); }

// The chat manager's login: REST token (the stored one after the first), store, XMPP session.
void BM_ChatManagerLogin(benchmark::State& state) {
    auto* s = service();
    if (!s) return state.SkipWithError("BREVANO_TESTSERVICE_ENV names no running service");
    auto chat = NBChatManager::sharedInstance();
    for (auto _ : state) {
        std::optional<NBError> error;
        if (!chat->loginWithUsername(s->user, s->password, &error)) return state.SkipWithError("login failed");
        state.PauseTiming();
        auto info = chat->loginInfo();
        chat->logoffWithUnbindDeviceToken(false, &error);
        // Keep the token, as a returning user has it.
        if (info) DXDBManager::updateLoginInfo(*info);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ChatManagerLogin)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime()
    ->ComputeStatistics("max", maximum);

// Anchor: the session alone, from its login call to its answer.
class Answer : public XMPPDelegate {
public:
    void xmppDidLoginWithInfoError(XMPPManager&, const platform::Value&, const std::optional<NBError>&) override {
        std::lock_guard lock(mutex);
        answered = true;
        cv.notify_all();
    }
    void xmppDidLogoff(XMPPManager&) override {
        std::lock_guard lock(mutex);
        loggedOff = true;
        cv.notify_all();
    }
    std::mutex mutex;
    std::condition_variable cv;
    bool answered = false, loggedOff = false;
};

void BM_SessionLogin(benchmark::State& state) {
    auto* s = service();
    if (!s) return state.SkipWithError("BREVANO_TESTSERVICE_ENV names no running service");
    auto session = XMPPManager::sharedInstance();
    auto answer = std::make_shared<Answer>();
    session->addDelegate(answer, platform::dispatch::Queue::serial("bench.session"));
    const std::string jid =
        s->env["app_key"].get<std::string>() + "_" + s->user + "@" + s->env["chat_domain"].get<std::string>();
    for (auto _ : state) {
        answer->answered = answer->loggedOff = false;
        session->loginWithJid(jid, s->password);
        std::unique_lock lock(answer->mutex);
        answer->cv.wait(lock, [&] { return answer->answered; });
        if (!session->isLoggedIn()) return state.SkipWithError("login failed");
        state.PauseTiming();
        lock.unlock();
        session->logoff();
        lock.lock();
        answer->cv.wait(lock, [&] { return answer->loggedOff; });
        state.ResumeTiming();
    }
    session->removeDelegate(answer.get());
}
BENCHMARK(BM_SessionLogin)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime()
    ->ComputeStatistics("max", maximum);

}  // namespace
