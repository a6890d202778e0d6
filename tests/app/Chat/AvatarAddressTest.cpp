// A member's picture address from the member id a peer sends ("head_id"): the id is one path
// segment of the API server's avatar folder, whatever it holds, as the server receives it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "LoopbackHttpServer.h"
#include "app/Chat/ChatConventions.h"
#include "app/Common/CommonHttp.h"
#include "platform/net/Http.h"

namespace {

// Records the request targets it receives, as sent.
struct RecordingServer {
    // Every request is answered 404 and marked handled before routing, so no routes are needed;
    // the target is recorded under the mutex because the server thread writes it while the test
    // thread reads it.
    RecordingServer() {
        server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            targets.push_back(req.target);
            res.status = 404;
            return httplib::Server::HandlerResponse::Handled;
        });
        port = testsupport::serveOnLoopback(server, thread);
    }
    ~RecordingServer() {
        // Stopping comes first so the serving thread can return; otherwise join would wait on it.
        server.stop();
        thread.join();
    }
    std::string authority() const { return "127.0.0.1:" + std::to_string(port); }
    // Returns a copy taken under the lock, so the caller never reads the vector while the server
    // thread appends.
    std::vector<std::string> received() {
        std::lock_guard lock(mutex);
        return targets;
    }
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::mutex mutex;
    std::vector<std::string> targets;
};

TEST(AvatarAddress, TheMemberIdIsOnePathSegmentOfTheApiServer) {
    // Only api is the base URL; elsewhere exists so that ids naming its authority can be shown to
    // reach it never.
    RecordingServer api, elsewhere;
    CommonHttp::setServerBaseURL("http://" + api.authority() + "/");
    const std::string other = elsewhere.authority();
    // Each id must stay one segment, e.g. "../../member/login" becomes "..%2F..%2Fmember%2Flogin"
    // so it cannot climb out of /avatar.
    const std::pair<std::string, std::string> cases[] = {
        {"20031", "/avatar/20031/180x180.jpg"},
        {"../../member/login", "/avatar/..%2F..%2Fmember%2Flogin/180x180.jpg"},
        {"a%2Fb", "/avatar/a%252Fb/180x180.jpg"},
        {"..", "/avatar//180x180.jpg"},  // a dot segment names no member, as "" does
        {".", "/avatar//180x180.jpg"},
        {"", "/avatar//180x180.jpg"},
        {"x?y#z", "/avatar/x%3Fy%23z/180x180.jpg"},
        {"Brevano君", "/avatar/Brevano%E5%90%9B/180x180.jpg"},
        {"@" + other + "/x", "/avatar/%40127.0.0.1%3A" + std::to_string(elsewhere.port) + "%2Fx/180x180.jpg"},
        {"//" + other + "/x", "/avatar/%2F%2F127.0.0.1%3A" + std::to_string(elsewhere.port) + "%2Fx/180x180.jpg"},
    };
    std::vector<std::string> expected;
    // Each URL is checked as a string and then really sent, so the server-side target is compared
    // too.
    for (const auto& [id, target] : cases) {
        const std::string url = chatconventions::avatarURL(id);
        EXPECT_EQ(url, "http://" + api.authority() + target) << id;
        platform::net::Request request;
        request.url = url;
        request.timeoutSeconds = 10;
        platform::net::sendSynchronous(request);
        expected.push_back(target);
    }
    // The api must receive exactly these targets, in case order, with none rewritten.
    EXPECT_EQ(api.received(), expected);
    EXPECT_TRUE(elsewhere.received().empty());
}

}  // namespace
