// The API server's program as a person or a script starts it: its control interface only with its
// flag and secret, its store folder and file for its owner alone, and its memory when it is flooded
// with requests, sent bodies it refuses or asked for many pictures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "BuildPaths.h"
#include "ChildProcess.h"
#include "ProcFiles.h"
#include "ProcessMemory.h"
#include "tests/tools/apiserver/RawHttp.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSecret = "a-control-secret";

// The program started with `arguments`, its output in a file of the test's home.
struct Program {
    testsupport::ChildProcess process;
    int port = 0;  // 0 when it did not start
    std::string errors;

    Program(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment) {
        const fs::path output = fs::path(std::getenv("BREVANO_HOME")) / ("apiserver-" + std::to_string(++started));
        const int out = ::open((output.string() + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int err = ::open((output.string() + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        std::vector<std::string> all = {"--port", "0"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        process = testsupport::ChildProcess::spawn(std::string(BREVANO_BINARY_DIR) + "/tools/apiserver/apiserver", all,
                                                   environment, -1, out, err);
        ::close(out);
        ::close(err);
        // It prints its address once it listens, or ends; only a hang reaches the bound.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::string line;
        while (line.empty() && running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::ifstream(output.string() + ".out") >> line;
        }
        if (line.rfind("http://127.0.0.1:", 0) == 0) port = std::stoi(line.substr(17));
        std::ifstream in(output.string() + ".err");
        errors.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Neither ended nor waiting to be reaped.
    bool running() const {
        const std::string text = testsupport::readProcFile("/proc/" + std::to_string(process.pid()) + "/stat");
        const size_t name = text.rfind(") ");
        return name != std::string::npos && name + 2 < text.size() && text[name + 2] != 'Z';
    }
    // Resident memory in KiB, from /proc.
    long residentKiB() const {
        std::ifstream status("/proc/" + std::to_string(process.pid()) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
        return -1;
    }

    static inline int started = 0;
};

TEST(ApiServerProgramTest, TheControlInterfaceOpensOnlyWithItsFlagAndItsSecret) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment;
        int status;  // of the control request; 0: the program refuses to start
    };
    const Case cases[] = {
        {"no flag, a secret in the environment", {}, {{"BREVANO_API_CONTROL_SECRET", kSecret}}, 404},
        {"the flag without a secret", {"--control"}, {{"BREVANO_API_CONTROL_SECRET", ""}}, 0},
        {"the flag and its secret", {"--control"}, {{"BREVANO_API_CONTROL_SECRET", kSecret}}, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Program program(c.arguments, c.environment);
        if (c.status == 0) {
            EXPECT_EQ(program.port, 0);
            EXPECT_EQ(program.process.wait().code, 2);
            EXPECT_NE(program.errors.find("BREVANO_API_CONTROL_SECRET"), std::string::npos) << program.errors;
            continue;
        }
        ASSERT_NE(program.port, 0) << program.errors;
        httplib::Client client("127.0.0.1", program.port);
        client.set_bearer_token_auth(kSecret);
        auto reply = client.Get("/_control/requests");
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status);
    }
}

// Without the service's administrative credential it could not take back an account of a member's
// name that someone else made.
TEST(ApiServerProgramTest, TakesAMessagingServiceOnlyWithItsAdministrativeCredential) {
    const fs::path env = fs::path(std::getenv("BREVANO_HOME")) / "im-without-credential.json";
    std::ofstream(env) << R"({"rest_base_url": "http://127.0.0.1:9/org/app"})";
    Program program({"--im-service", env.string()}, {});
    EXPECT_EQ(program.port, 0);
    EXPECT_EQ(program.process.wait().code, 1);
    EXPECT_NE(program.errors.find("admin_secret"), std::string::npos) << program.errors;
}

TEST(ApiServerProgramTest, ItsStoreFolderAndFilesAreItsOwnersAlone) {
    const fs::path data = fs::path(std::getenv("BREVANO_HOME")) / "data" / "api";
    Program program({"--data", data.string()}, {});
    ASSERT_NE(program.port, 0) << program.errors;
    httplib::Client client("127.0.0.1", program.port);
    client.set_read_timeout(60, 0);  // a password's slow hash, on a loaded machine: only a hang reaches it
    ASSERT_TRUE(client.Post("/member/login", "sMobile=13800138000&sPass=x", "application/x-www-form-urlencoded"));
    EXPECT_EQ(fs::status(data).permissions() & fs::perms::all, fs::perms::owner_all);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(data)) {
        EXPECT_EQ(fs::status(entry.path()).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write)
            << entry.path();
        ++files;
    }
    EXPECT_GE(files, 1);
}

// The figures are printed: resident memory before, after 20,000 small requests (recorded, the
// control interface being on) and after two refused posts of 100 MB each.
TEST(ApiServerProgramTest, MemoryStaysFlatUnderManyRequestsAndRefusedLargeBodies) {
    Program program({"--control"}, {{"BREVANO_API_CONTROL_SECRET", kSecret}});
    ASSERT_NE(program.port, 0) << program.errors;
    const long before = program.residentKiB();

    // A login's form with a kilobyte more, as 20,000 requests from four clients.
    const std::string form = "sMobile=13800138000&sPass=secret&DeviceID=" + std::string(1000, 'd');
    std::vector<std::thread> clients;
    std::atomic<int> answered = 0;
    for (int c = 0; c < 4; ++c)
        clients.emplace_back([&] {
            httplib::Client client("127.0.0.1", program.port);
            for (int i = 0; i < 5000; ++i)
                if (auto reply = client.Post("/version/check", form, "application/x-www-form-urlencoded");
                    reply && reply->status == 200)
                    ++answered;
        });
    for (auto& client : clients) client.join();
    EXPECT_EQ(answered, 20000);
    const long afterRequests = program.residentKiB();

    for (int i = 0; i < 2; ++i) {
        const size_t announced = 100u << 20;
        auto reply = rawhttp::send(program.port,
                                   "POST /attach/uploadpic HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                                   "application/x-www-form-urlencoded\r\nContent-Length: " +
                                       std::to_string(announced) + "\r\n\r\n",
                                   announced);
        EXPECT_EQ(reply.statusLine.substr(0, 12), "HTTP/1.1 413") << reply.statusLine;
    }
    const long afterRefusals = program.residentKiB();

    std::cout << "resident memory: " << before << " KiB at start, " << afterRequests << " KiB after 20,000 requests, "
              << afterRefusals << " KiB after two refused 100 MB posts" << std::endl;
    // Before the bounds: +96 MB after the requests, +500 MB after the posts.
    if (testsupport::kMemoryBoundsHold) {
        EXPECT_LT(afterRequests - before, 16 * 1024);
        EXPECT_LT(afterRefusals - afterRequests, 4 * 1024);
    }
}

// The figures are printed: resident memory before and after 200 picture GETs without a session from
// four clients, half of them the fixtures' pictures over and over, half avatars of the largest size,
// each of another member (more than the server keeps).
TEST(ApiServerProgramTest, PicturesAreMadeOnceAndKeepTheirMemoryBounded) {
    Program program({}, {});
    ASSERT_NE(program.port, 0) << program.errors;
    const long before = program.residentKiB();

    const std::vector<std::string> fixturePictures = {
        "/upload/orig/9001.jpg",          "/upload/thumb/9001.jpg",    "/upload/orig/7001a.jpg",
        "/upload/thumb/7001b.jpg",        "/upload/orig/9502.jpg",     "/upload/banner/summer-camp.jpg",
        "/upload/banner/senior-talk.jpg", "/avatar/10086/180x180.jpg", "/avatar/20031/180x180.jpg"};
    std::vector<std::thread> clients;
    std::atomic<int> served = 0;
    for (int c = 0; c < 4; ++c)
        clients.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", program.port);
            // Only a hang reaches it. A new picture waits for those asked for before it, made one at
            // a time: a second or more each under the thread checker on a loaded machine, so the
            // library's five seconds would bound how fast the build makes four pictures.
            client.set_read_timeout(120, 0);
            for (int i = 0; i < 50; ++i) {
                const std::string path = i % 2 == 0 ? fixturePictures[size_t(c + i) % fixturePictures.size()]
                                                    : "/avatar/" + std::to_string(c * 100 + i) + "/1024x1024.jpg";
                if (auto reply = client.Get(path); reply && reply->status == 200 && !reply->body.empty()) ++served;
            }
        });
    for (auto& client : clients) client.join();
    EXPECT_EQ(served, 200);
    const long after = program.residentKiB();

    std::cout << "resident memory: " << before << " KiB at start, " << after << " KiB after 200 picture requests"
              << std::endl;
    // Before the bound: +460 MB.
    if (testsupport::kMemoryBoundsHold) {
        EXPECT_LT(after - before, 32 * 1024);
    }
}

}  // namespace
