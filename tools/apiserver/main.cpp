// The local API server: apiserver [--port N] [--host ADDRESS] [--fixtures FOLDER]
// Prints its base URL on the first line of its output once it listens, then serves until it is
// interrupted.
#include <pthread.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "tools/apiserver/ApiServer.h"

namespace {

int usage() {
    std::cerr << "usage: apiserver [--port N] [--host ADDRESS] [--fixtures FOLDER]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int port = 8680;
    std::string host = "127.0.0.1";
    std::string fixtures = apiserver::ApiServer::defaultFixtureFolder().string();
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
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
        } else {
            return usage();
        }
    }

    // Blocked before any thread starts, so that only the wait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        apiserver::ApiServer server(fixtures);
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
