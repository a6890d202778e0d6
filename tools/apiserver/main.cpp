// The local API server:
//   apiserver [--port N] [--host ADDRESS] [--fixtures FOLDER] [--data FOLDER | --fixtures-only]
//             [--empty-senior-province ID] [--sms-code CODE] [--im-service ENV_FILE] [--control]
// Keeps its state in FOLDER/apiserver.sqlite (made and seeded from the fixtures on the first
// start; the folder and the store are its owner's alone), in memory without --data, or answers
// every action with its fixture with --fixtures-only. The SMS codes it sends are written to its
// error output, one line each ("apiserver: SMS to PHONE: code CODE"); --sms-code makes every code
// CODE. --im-service names the address file of the messaging service (as tools/testservice/start
// writes it, with its administrative credential), where the members get their accounts
// (ApiServer.h). --control
// opens the control interface (ApiServer.h) and records the requests, with the secret that the
// environment variable BREVANO_API_CONTROL_SECRET holds (not on the command line, which other
// users see). Prints its base URL on the first line of its output once it listens, then serves
// until it is interrupted.
#include <pthread.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>

#include "platform/foundation/Value.h"
#include "tools/apiserver/ApiServer.h"

namespace {

int usage() {
    std::cerr << "usage: apiserver [--port N] [--host ADDRESS] [--fixtures FOLDER] [--data FOLDER | --fixtures-only]"
                 " [--empty-senior-province ID] [--sms-code CODE] [--im-service ENV_FILE] [--control]\n";
    return 2;
}

// The REST address and the administrative credential in the messaging service's address file;
// throws when either is missing.
std::pair<std::string, std::string> messagingServiceOf(const std::string& envFile) {
    std::ifstream in(envFile);
    auto env = platform::Value::parse(in, nullptr, false);
    if (!env.is_object() || !env.contains("rest_base_url") || !env["rest_base_url"].is_string() ||
        env["rest_base_url"].get<std::string>().rfind("http://", 0) != 0)
        throw std::runtime_error("no http rest_base_url in " + envFile);
    if (!env.contains("admin_secret") || !env["admin_secret"].is_string() ||
        env["admin_secret"].get<std::string>().empty())
        throw std::runtime_error("no admin_secret in " + envFile + " (tools/testservice/start writes it)");
    return {env["rest_base_url"], env["admin_secret"]};
}

}  // namespace

int main(int argc, char** argv) {
    int port = 8680;
    std::string host = "127.0.0.1";
    std::string fixtures = apiserver::ApiServer::defaultFixtureFolder().string();
    std::string data;
    bool fixturesOnly = false, control = false;
    std::string emptySeniorProvince = apiserver::ApiServer::kDefaultEmptySeniorProvince;
    std::string smsCode, messagingService;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--fixtures-only") {
            fixturesOnly = true;
            continue;
        }
        if (option == "--control") {
            control = true;
            continue;
        }
        if (i + 1 >= argc) return usage();
        std::string value = argv[++i];
        if (option == "--port") {
            char* end = nullptr;
            long parsed = std::strtol(value.c_str(), &end, 10);
            if (*end != '\0' || parsed < 0 || parsed > 65535) return usage();
            port = static_cast<int>(parsed);
        } else if (option == "--host") {
            host = value;
        } else if (option == "--fixtures") {
            fixtures = value;
        } else if (option == "--data") {
            data = value;
        } else if (option == "--empty-senior-province") {
            emptySeniorProvince = value;
        } else if (option == "--sms-code" && !value.empty()) {
            smsCode = value;
        } else if (option == "--im-service") {
            messagingService = value;
        } else {
            return usage();
        }
    }
    if (fixturesOnly && !data.empty()) return usage();
    const char* secret = std::getenv("BREVANO_API_CONTROL_SECRET");
    if (control && (!secret || !*secret)) {
        std::cerr << "apiserver: --control needs its secret in BREVANO_API_CONTROL_SECRET\n";
        return 2;
    }

    // Blocked before any thread starts, so that only the wait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        apiserver::ApiServer server(fixtures);
        server.setEmptySeniorProvince(emptySeniorProvince);
        server.setFixedSmsCode(smsCode);
        if (!messagingService.empty()) {
            auto [restBaseUrl, adminSecret] = messagingServiceOf(messagingService);
            server.setMessagingService(restBaseUrl, adminSecret);
        }
        server.setRecording(control);
        if (control) server.enableControl(secret);
        if (!data.empty()) {
            namespace fs = std::filesystem;
            fs::create_directories(data);
            fs::permissions(data, fs::perms::owner_all, fs::perm_options::replace);
            server.openStore((fs::path(data) / "apiserver.sqlite").string());
        } else if (!fixturesOnly) {
            server.openStore(":memory:");
        }
        if (!server.start(port, host)) {
            std::cerr << "apiserver: cannot listen on " << host << ":" << port << "\n";
            return 1;
        }
        std::cout << server.baseURL() << std::endl;

        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.stop();
    } catch (const std::exception& e) {
        std::cerr << "apiserver: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
