// The local API server:
//   apiserver [--port N] [--host ADDRESS] [--fixtures FOLDER] [--data FOLDER | --fixtures-only]
//             [--empty-senior-province ID]
// Keeps its state in FOLDER/apiserver.sqlite (made and seeded from the fixtures on the first
// start), in memory without --data, or answers every action with its fixture with --fixtures-only.
// Prints its base URL on the first line of its output once it listens, then serves until it is
// interrupted.
#include <pthread.h>

#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <iostream>
#include <string>

#include "tools/apiserver/ApiServer.h"

namespace {

int usage() {
    std::cerr << "usage: apiserver [--port N] [--host ADDRESS] [--fixtures FOLDER] [--data FOLDER | --fixtures-only]"
                 " [--empty-senior-province ID]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int port = 8680;
    std::string host = "127.0.0.1";
    std::string fixtures = apiserver::ApiServer::defaultFixtureFolder().string();
    std::string data;
    bool fixturesOnly = false;
    std::string emptySeniorProvince = apiserver::ApiServer::kDefaultEmptySeniorProvince;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--fixtures-only") {
            fixturesOnly = true;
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
        } else {
            return usage();
        }
    }
    if (fixturesOnly && !data.empty()) return usage();

    // Blocked before any thread starts, so that only the wait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        apiserver::ApiServer server(fixtures);
        server.setEmptySeniorProvince(emptySeniorProvince);
        if (!data.empty()) {
            std::filesystem::create_directories(data);
            server.openStore((std::filesystem::path(data) / "apiserver.sqlite").string());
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
