#pragma once
// What the scenarios walked by the application itself share: a messaging service of their own.
#include <httplib.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "BuildPaths.h"
#include "platform/foundation/Value.h"
#include "tools/apiserver/ApiServer.h"

namespace scenariotest {

namespace fs = std::filesystem;

// The SMS code the scenarios type, which scripts/run has the API server send when it walks them.
inline constexpr const char* kSmsCode = "2468";

// A parameter of a request the API server recorded, from its query or its form.
inline std::string param(const apiserver::RecordedRequest& request, const std::string& name) {
    for (const auto& pairs : {request.queryParams, request.formParams})
        for (const auto& [key, value] : pairs)
            if (key == name) return value;
    return "<none>";
}

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A messaging service with the application's app key, stopped with the test.
class MessagingService {
public:
    explicit MessagingService(const fs::path& folder) : envFile_((folder / "im.json").string()) {
        started_ = run("start --app-key 'Tlifeth#Dvdlmpu'") == 0;
        if (started_) env_ = platform::Value::parse(readFile(envFile_), nullptr, false);
    }
    ~MessagingService() {
        if (started_) run("stop --remove");
    }
    bool started() const { return started_ && env_.is_object(); }
    const std::string& envFile() const { return envFile_; }
    const platform::Value& env() const { return env_; }

    // An account as the SDK registers one: through the REST API.
    bool addAccount(const std::string& name, const std::string& password) {
        httplib::Client client("127.0.0.1", env_["http_port"].get<int>());
        client.set_read_timeout(60);  // a loaded machine answers late; only a hang fails
        std::string path = env_["rest_base_url"].get<std::string>();
        path = path.substr(path.find('/', path.find("://") + 3)) + "/users";
        auto body = platform::Value{{"username", name}, {"password", password}}.dump();
        auto reply = client.Post(path, body, "application/json");
        return reply && reply->status == 200;
    }

private:
    int run(const std::string& command) {
        return std::system((std::string(BREVANO_SOURCE_DIR) + "/tools/testservice/" + command + " --env-file " +
                            envFile_ + " >/dev/null")
                               .c_str());
    }
    std::string envFile_;
    bool started_ = false;
    platform::Value env_;
};

// The variables a scenario asks of the application's environment: its lines "#env NAME=VALUE", as
// "NAME=VALUE " each (a line whose name is not a plain name, or whose value holds anything but
// letters, digits and "_.:/-", is left out).
inline std::string scenarioEnvironment(const fs::path& scenario) {
    const std::string word = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_";
    std::istringstream lines(readFile(scenario));
    std::string line, settings;
    for (const std::string prefix = "#env "; std::getline(lines, line);) {
        if (line.rfind(prefix, 0) != 0) continue;
        const std::string setting = line.substr(prefix.size());
        const size_t equals = setting.find('=');
        if (equals == 0 || equals == std::string::npos || std::isdigit(static_cast<unsigned char>(setting[0])) ||
            setting.find_first_not_of(word) != equals ||
            setting.find_first_not_of(word + ".:/-", equals + 1) != std::string::npos)
            continue;
        settings += setting + " ";
    }
    return settings;
}

// Walks scenarios/<name> with build/app/brevano against the two servers, with the variables the
// scenario asks for; the application's files go to <folder>/home and its output to <folder>/app.log.
// Answers the application's exit status.
inline int walkScenario(const std::string& name, const std::string& apiBase, const MessagingService& service,
                        const fs::path& folder, const fs::path& shots) {
    std::string command = scenarioEnvironment(fs::path(BREVANO_SOURCE_DIR) / "scenarios" / name) +
                          "BREVANO_API_BASE=" + apiBase + " BREVANO_IM_SERVICE=" + service.envFile() +
                          " BREVANO_HOME=" + (folder / "home").string() + " " + BREVANO_BINARY_DIR +
                          "/app/brevano --scenario " + BREVANO_SOURCE_DIR + "/scenarios/" + name + " --shots " +
                          shots.string() + " >" + (folder / "app.log").string() + " 2>&1";
    return std::system(command.c_str());
}

}  // namespace scenariotest
