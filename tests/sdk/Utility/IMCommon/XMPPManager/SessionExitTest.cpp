// A process that ends while its session is reconnecting ends cleanly: the session, its stream and
// its delayed reconnects live on through the exit, and none of them may still be using TLS while
// the libraries clean up.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "ChildProcess.h"
#include "FakeXmppServer.h"
#include "SessionTestSupport.h"

using namespace sessiontest;
using platform::xmpp::testing::FakeXmppServer;

namespace {

int threadCount() {
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks))
            if (entry->d_name[0] != '.') ++count;
        closedir(tasks);
    }
    return count;
}

// Runs in a child process: keeps the session reconnecting and exits in the middle of it. Odd runs
// have no server at all (every attempt refused, a new stream and transport every few milliseconds);
// even runs log in and have every connection cut (handshakes under way at exit).
[[noreturn]] void exitWhileReconnecting(int run) {
    const bool refused = run % 2;
    platform::Clock::useScaled(refused ? 100 : 10);  // reconnect delays of 20 to 40 ms, or of 200 to 400
    installNetwork();
    auto listener = std::make_shared<Listener>();
    auto session = XMPPManager::sharedInstance();
    session->addDelegate(listener, platform::dispatch::Queue::serial("chat_queue"));
    std::unique_ptr<FakeXmppServer> server;
    if (refused) {
        // The refused host falls back to the default one, refused as well, after each delay.
        const int port = testsupport::closedPort();
        applyConfig(sessionConfig("example.com", "127.0.0.1", port, {{"NIMBREL_ENABLE_IP_ACCESS", true}}));
        if (!session->loginWithJid("alice@example.com", "secret", "127.0.0.1", port)) _exit(2);
    } else {
        platform::xmpp::Stream::addTrustedCertificateAuthorities(FakeXmppServer::caFile());
        server = std::make_unique<FakeXmppServer>();
        applyConfig(sessionConfig("example.com", "127.0.0.1", server->port()));
        platform::Clock::useReal();  // the first login's TLS handshake, on a loaded machine too
        if (!session->loginWithJid("alice@example.com", "secret", "127.0.0.1", -1)) _exit(2);
        auto answer = listener->waitFor("login");
        if (!answer || answer->error) _exit(3);
        platform::Clock::useScaled(10);
    }
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds((refused ? 30 : 150) + 9 * (run % 10));
    do {
        if (server) server->dropConnection();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < end);
    if (!refused && session->loginState() != XMPPLoginStateReconnecting) _exit(4);
    std::exit(0);  // exit handlers and static destructors run while the session reconnects
}

TEST(SessionExit, AProcessEndingWhileTheSessionReconnectsExitsCleanly) {
    // The children must start from a process without threads: one test per process, as ctest runs it.
    if (threadCount() != 1) GTEST_SKIP() << "needs a process of its own";
    for (int run = 0; run < 20; ++run) {
        auto child = testsupport::ChildProcess::fork([run] {
            // A home folder inside the parent's, removed with it.
            auto home = std::filesystem::path(std::getenv("BREVANO_HOME")) / ("exit-" + std::to_string(run));
            std::filesystem::create_directories(home);
            setenv("BREVANO_HOME", home.c_str(), 1);
            exitWhileReconnecting(run);
        });
        // An exit that hangs fails as well as one that crashes.
        const auto exit = child.wait(30);
        ASSERT_FALSE(exit.hung) << "run " << run << ": still running 30 s after it began";
        EXPECT_EQ(exit.signal, 0) << "run " << run << ": ended by signal " << exit.signal;
        EXPECT_EQ(exit.code, 0) << "run " << run;
    }
}

}  // namespace
