#pragma once
// The API client chain against the local API server, in-process on loopback.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "LoopbackTestSupport.h"
#include "app/Common/CommonBll.h"
#include "app/Common/CommonHttp.h"
#include "platform/dispatch/Queue.h"
#include "tools/apiserver/ApiServer.h"

namespace apitest {

// A screen: records every result it receives, and whether it came on the main thread.
class RecordingScreen : public CommonBLLNetDataDelegate {
public:
    struct Result {
        std::shared_ptr<ResponseData> response;
        std::shared_ptr<KVError> errorObject;  // the record as handed over (reused by the chain)
        KVError error;                         // its content at delivery
        bool onMainThread = false;
    };

    void responseUpdateData(std::shared_ptr<ResponseData> response, std::shared_ptr<KVError> error) override {
        results.push_back({response, error, error ? *error : KVError(), platform::dispatch::isMainThread()});
        if (onResult) onResult(results.back());
    }

    std::vector<Result> results;
    std::function<void(const Result&)> onResult;
};

using testsupport::closedPort;
using testsupport::runMainUntil;

// Lets the main queue run for a while (real seconds), to show that nothing more arrives.
inline void runMainFor(double realSeconds) {
    runMainUntil([] { return false; }, realSeconds);
}

// A local API server and a screen with its client, the client pointed at the server.
class ApiClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start());
        CommonHttp::setServerBaseURL(server.baseURL());
        bll = std::make_unique<CommonBll>();
        screen = std::make_shared<RecordingScreen>();
        bll->setBllDelegate(screen);
    }
    void TearDown() override {
        bll.reset();
        server.stop();
    }

    // Waits for the screen's `count`-th result.
    bool waitForResults(size_t count, double realSeconds = 60) {
        return runMainUntil([&] { return screen->results.size() >= count; }, realSeconds);
    }

    apiserver::ApiServer server;
    std::unique_ptr<CommonBll> bll;
    std::shared_ptr<RecordingScreen> screen;
};

}  // namespace apitest
