#pragma once
// A messaging service started for one test and removed with it, for tests that stop or restart the
// service under their clients (the shared fixture's service is never stopped: other tests use it).
#include <cstdlib>
#include <filesystem>
#include <string>

#include "BuildPaths.h"
#include "TestService.h"
#include "tests/tools/testservice/ServiceClient.h"

namespace testsupport {

class OwnTestService {
public:
    // `startArguments` go to `start` as they stand, e.g. "--chatfile-quota 300000".
    explicit OwnTestService(const std::string& prefix = "own-service-", const std::string& startArguments = "")
        : folder_(std::filesystem::temp_directory_path() / testservice::uniqueName(prefix)) {
        std::filesystem::create_directories(folder_);
        envFile_ = (folder_ / "env.json").string();
        started_ = run("start", startArguments) == 0;
        if (started_) service_ = TestService::read(envFile_);
    }
    ~OwnTestService() {
        if (started_) run("stop --remove");
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    OwnTestService(const OwnTestService&) = delete;
    OwnTestService& operator=(const OwnTestService&) = delete;

    bool started() const { return started_ && service_.c2sPort != 0; }
    const TestService& service() const { return service_; }
    // Stops the server, keeping its data and ports for `restart`; its clients see a shutdown.
    bool stop() { return run("stop") == 0; }
    // Starts it again (stopping it first when it runs) on the same ports with its data.
    bool restart() { return run("restart") == 0; }

private:
    int run(const std::string& command, const std::string& arguments = "") {
        const std::string script = std::string(BREVANO_SOURCE_DIR) + "/tools/testservice/" + command;
        return std::system((script + " --env-file " + envFile_ + " " + arguments + " >/dev/null").c_str());
    }

    std::filesystem::path folder_;
    std::string envFile_;
    bool started_ = false;
    TestService service_;
};

}  // namespace testsupport
