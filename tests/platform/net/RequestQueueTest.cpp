// The request queue: its width, one completion per request on the main thread, and cancellation
// that leaves no completion behind.
#include "platform/net/RequestQueue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "NetTestSupport.h"
#include "platform/dispatch/Queue.h"

using namespace platform::net;
using nettest::runMainUntil;

namespace {

// Records which requests reached the server; "/hold/<n>" answers only once its gate is open.
struct HoldingServer {
    HoldingServer() {
        server.http().Get(R"(/hold/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            int n = std::stoi(req.matches[1]);
            {
                std::lock_guard lock(mutex);
                arrived.push_back(n);
            }
            gateFor(n).wait();
            res.set_content("reply " + std::to_string(n), "text/plain");
        });
        server.http().Get("/fast", [this](const httplib::Request&, httplib::Response& res) {
            ++fastServed;
            res.set_content("fast", "text/plain");
        });
        server.start();
    }
    // Opens every gate, so the server (destroyed first) can stop.
    ~HoldingServer() {
        std::lock_guard lock(mutex);
        closing = true;
        for (auto& [n, gate] : gates) gate->open();
    }

    nettest::Gate& gateFor(int n) {
        std::lock_guard lock(mutex);
        auto& gate = gates[n];
        if (!gate) gate = std::make_unique<nettest::Gate>();
        if (closing) gate->open();
        return *gate;
    }
    std::vector<int> arrivals() {
        std::lock_guard lock(mutex);
        return arrived;
    }

    std::mutex mutex;
    std::vector<int> arrived;
    std::map<int, std::unique_ptr<nettest::Gate>> gates;
    bool closing = false;
    std::atomic<int> fastServed{0};
    nettest::TestServer server;
};

Request get(const std::string& url) {
    Request request;
    request.url = url;
    request.timeoutSeconds = 30;
    return request;
}

// Counts completions per request and notes any that ran off the main thread.
struct Completions {
    Completion forRequest(int n) {
        return [this, n](const Response& response) {
            if (!platform::dispatch::isMainThread()) offMain = true;
            ++count[n];
            replies[n] = response.text();
        };
    }
    int total() const {
        int sum = 0;
        for (auto& [n, c] : count) sum += c;
        return sum;
    }
    std::map<int, int> count;
    std::map<int, std::string> replies;
    bool offMain = false;
};

}  // namespace

TEST(RequestQueue, SixthRequestWaitsForAFreePlaceAndEveryRequestCompletesOnceOnTheMainThread) {
    HoldingServer server;
    RequestQueue queue(5);
    EXPECT_EQ(queue.maxConcurrent(), 5);
    Completions done;
    for (int n = 0; n < 6; ++n) queue.add(get(server.server.url("/hold/" + std::to_string(n))), done.forRequest(n));
    EXPECT_EQ(queue.operationCount(), 6u);

    ASSERT_TRUE(runMainUntil([&] { return server.arrivals().size() == 5; }));
    runMainUntil([] { return false; }, 0.3);
    auto arrivals = server.arrivals();
    EXPECT_EQ(arrivals.size(), 5u) << "the sixth request must wait for a free place";
    EXPECT_EQ(std::count(arrivals.begin(), arrivals.end(), 5), 0);

    server.gateFor(2).open();
    ASSERT_TRUE(runMainUntil([&] { return done.count[2] == 1 && server.arrivals().size() == 6; }));
    EXPECT_EQ(server.arrivals().back(), 5);
    EXPECT_EQ(done.replies[2], "reply 2");

    for (int n : {0, 1, 3, 4, 5}) server.gateFor(n).open();
    ASSERT_TRUE(runMainUntil([&] { return done.total() == 6; }));
    runMainUntil([] { return false; }, 0.2);
    for (int n = 0; n < 6; ++n) {
        EXPECT_EQ(done.count[n], 1) << n;
        EXPECT_EQ(done.replies[n], "reply " + std::to_string(n));
    }
    EXPECT_FALSE(done.offMain);
    EXPECT_EQ(queue.operationCount(), 0u);
}

TEST(RequestQueue, CancelledRequestsNeverCompleteAndFreeTheirPlace) {
    HoldingServer server;
    RequestQueue queue(1);
    Completions done;
    auto running = queue.add(get(server.server.url("/hold/0")), done.forRequest(0));
    auto waiting = queue.add(get(server.server.url("/hold/1")), done.forRequest(1));
    auto next = queue.add(get(server.server.url("/hold/2")), done.forRequest(2));
    ASSERT_TRUE(runMainUntil([&] { return server.arrivals().size() == 1; }));

    waiting->cancel();
    running->cancel();
    EXPECT_TRUE(running->isCancelled());
    // The cancelled running transfer gives its place to the next request; the cancelled waiting
    // one is never sent.
    ASSERT_TRUE(runMainUntil([&] { return server.arrivals().size() == 2; }));
    EXPECT_EQ(server.arrivals(), (std::vector<int>{0, 2}));

    server.gateFor(0).open();
    server.gateFor(2).open();
    ASSERT_TRUE(runMainUntil([&] { return done.count[2] == 1; }));
    runMainUntil([] { return false; }, 0.3);
    EXPECT_EQ(done.count[0], 0);
    EXPECT_EQ(done.count[1], 0);
    EXPECT_EQ(queue.operationCount(), 0u);
}

TEST(RequestQueue, CancelAfterTheReplyArrivedButBeforeDeliveryStaysSilent) {
    HoldingServer server;
    RequestQueue queue(5);
    Completions done;
    std::vector<std::shared_ptr<Operation>> ops;
    for (int n = 0; n < 4; ++n) ops.push_back(queue.add(get(server.server.url("/fast")), done.forRequest(n)));
    // The main run loop is not running: the transfers end and their completions wait in the main
    // queue while the operations are cancelled.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server.fastServed < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ops[1]->cancel();
    queue.cancelAll();
    // Cancelling again, or after cancelAll, is harmless.
    ops[1]->cancel();

    runMainUntil([] { return false; }, 0.3);
    EXPECT_EQ(done.total(), 0);
    EXPECT_EQ(queue.operationCount(), 0u);

    // The queue serves new requests after cancelAll.
    queue.add(get(server.server.url("/fast")), done.forRequest(9));
    EXPECT_TRUE(runMainUntil([&] { return done.count[9] == 1; }));
}

TEST(RequestQueue, DestroyingTheQueueCancelsItsRequestsSilently) {
    HoldingServer server;
    Completions done;
    {
        RequestQueue queue(2);
        for (int n = 0; n < 3; ++n) queue.add(get(server.server.url("/hold/" + std::to_string(n))), done.forRequest(n));
        ASSERT_TRUE(runMainUntil([&] { return server.arrivals().size() == 2; }));
    }
    for (int n = 0; n < 3; ++n) server.gateFor(n).open();
    runMainUntil([] { return false; }, 0.4);
    EXPECT_EQ(done.total(), 0);
    EXPECT_EQ(server.arrivals().size(), 2u);
}

TEST(RequestQueue, ACompletionMayCancelTheOtherRequests) {
    HoldingServer server;
    RequestQueue queue(5);
    Completions done;
    queue.add(get(server.server.url("/fast")), [&](const Response& response) {
        done.forRequest(0)(response);
        queue.cancelAll();
    });
    queue.add(get(server.server.url("/hold/1")), done.forRequest(1));
    ASSERT_TRUE(runMainUntil([&] { return done.count[0] == 1; }));
    server.gateFor(1).open();
    runMainUntil([] { return false; }, 0.3);
    EXPECT_EQ(done.count[1], 0);
}

// The exiting process of the test below, started afresh (a copy forked from this process, whose
// server threads may hold locks at the fork, can hang before it sends anything). Its environment
// names the server and the pipes: the exit handler writes to one, the other says when the server
// holds the first request.
TEST(RequestQueue, ExitingChild) {
    const char* server = std::getenv("EXIT_TEST_SERVER");
    if (!server) GTEST_SKIP() << "run by RequestQueue.ExitStopsTheTransferThreadBeforeTheLaterExitHandlers";
    static int signalFd = std::atoi(std::getenv("EXIT_TEST_SIGNAL_FD"));
    const int heldFd = std::atoi(std::getenv("EXIT_TEST_HELD_FD"));
    // Registered before the queue's own handler, so it runs after it.
    std::atexit([] {
        (void)!::write(signalFd, "x", 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
    });
    static auto* queue = new RequestQueue(1);  // still alive at exit, as a view's queue may be
    queue->add(get(std::string(server) + "/hold/1"), [](const Response&) {});
    queue->add(get(std::string(server) + "/fast"), [](const Response&) {});
    char go = 0;
    (void)!::read(heldFd, &go, 1);
    std::exit(0);
}

// At exit the transfer thread stops before the statics it reaches are torn down: a reply that
// arrives while a later exit handler still runs starts nothing more.
TEST(RequestQueue, ExitStopsTheTransferThreadBeforeTheLaterExitHandlers) {
    HoldingServer server;
    int exiting[2], held[2];
    ASSERT_EQ(::pipe(exiting), 0);
    ASSERT_EQ(::pipe(held), 0);
    auto child = testsupport::ChildProcess::runTest("RequestQueue.ExitingChild",
                                                    {{"EXIT_TEST_SERVER", server.server.url("")},
                                                     {"EXIT_TEST_SIGNAL_FD", std::to_string(exiting[1])},
                                                     {"EXIT_TEST_HELD_FD", std::to_string(held[0])}});
    ::close(exiting[1]);
    ::close(held[0]);
    ASSERT_TRUE(runMainUntil([&] { return !server.arrivals().empty(); }, 60));
    (void)!::write(held[1], "x", 1);
    ::close(held[1]);
    char byte = 0;
    EXPECT_EQ(::read(exiting[0], &byte, 1), 1);
    ::close(exiting[0]);
    EXPECT_EQ(server.arrivals(), std::vector<int>{1});
    server.gateFor(1).open();  // the reply reaches a child that is exiting
    EXPECT_EQ(child.wait().code, 0);
    EXPECT_EQ(server.fastServed, 0) << "the transfer thread started a request during exit";
}
