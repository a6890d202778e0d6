#pragma once
// An SDK client in a child process, for tests with two or three clients: the SDK is a process-wide
// singleton, so each client runs the `sdk_client` program (SdkClientMain.cpp) on its own.
//
// Protocol, one line each way:
// - the test writes a command: its name, its words separated by spaces, and optionally a JSON
//   value as the rest of the line ("private {...}", "login alice secret", "set autoLogin true");
// - the client answers each command, in order, with "reply {json}" (the JSON carries "command",
//   and "error" when the command failed), and reports each chat-manager event as
//   "event {json}" with the event's name under "event".
// The child starts with "ready {...}" and ends at "quit" (or when its input closes).
//
// The child inherits the environment: the test's home folder (BREVANO_HOME, so two clients meant
// to be different devices get a home of their own through `home`), BREVANO_CLOCK_SCALE, and so on.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "ChildProcess.h"
#include "SdkClientPath.h"  // BREVANO_SDK_CLIENT, the sdk_client program

namespace testsupport {

class SdkClient {
public:
    using Json = nlohmann::ordered_json;

    // A client that did not start. The test cannot go on without it, and start is mostly called
    // from helpers that return the client, where an ASSERT would end the helper only: the exception
    // ends the test where it stands, and GoogleTest reports it as the test's failure.
    struct DidNotStart : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    // A hang catch: a client built with the sanitizers, on a loaded machine, takes seconds to start.
    static constexpr double kReadySeconds = 60;

    // Starts a client whose home folder is `home` (made when missing; "" keeps the test's own),
    // with extra environment entries; waits for its "ready" line. Throws DidNotStart, with the
    // reason, when there is none. `program` is another program speaking the same protocol (a
    // benchmark's bare stream).
    static std::unique_ptr<SdkClient> start(const std::string& home = "",
                                            const std::vector<std::pair<std::string, std::string>>& env = {},
                                            const std::string& program = BREVANO_SDK_CLIENT) {
        auto client = std::unique_ptr<SdkClient>(new SdkClient());
        // The test's ends of the pipes are not inherited: the client sees its input end once the
        // test closes it.
        int toChild[2], fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0)
            throw DidNotStart("sdk_client: no pipe: " + std::string(std::strerror(errno)));
        if (!home.empty()) std::filesystem::create_directories(home);
        std::map<std::string, std::string> environment;
        if (!home.empty()) environment["BREVANO_HOME"] = home;
        for (const auto& [key, value] : env) environment[key] = value;
        client->child_ = ChildProcess::spawn(program, {}, environment, toChild[0], fromChild[1]);
        ::close(toChild[0]);
        ::close(fromChild[1]);
        client->input_ = ::fdopen(toChild[1], "w");
        client->outputFd_ = fromChild[0];
        client->reader_ = std::thread([c = client.get()] { c->readLines(); });
        if (client->waitForLine("ready", kReadySeconds)) return client;
        const std::string where = home.empty() ? "the test's home" : home;
        throw DidNotStart("sdk_client in " + where + " did not start: " + whyNotReady(client->child_.wait(2)));
    }

    ~SdkClient() {
        if (input_) {
            std::fputs("quit\n", input_);
            std::fflush(input_);
            std::fclose(input_);
        }
        expectCleanEnd(child_.wait(2));
        if (reader_.joinable()) reader_.join();
        ::close(outputFd_);
    }

    // Ends the client at once with SIGKILL, as a crash would; the lines it wrote before stay.
    void kill() {
        if (input_) std::fclose(input_);
        input_ = nullptr;
        child_.kill();
        expectCleanEnd(child_.wait(20));
    }

    // Sends a command and waits (real time) for its reply; on time-out the test fails and the
    // answer is null. The client answers every command once and in order, so the k-th request
    // takes the k-th reply: a reply that comes after its request gave up is never taken for the
    // next one's.
    Json request(const std::string& command, double seconds = 30) {
        size_t before;
        {
            std::lock_guard sending(sendMutex_);  // numbered in the order they are written
            {
                std::lock_guard lock(mutex_);
                before = requests_++;
            }
            std::fputs((command + "\n").c_str(), input_);
            std::fflush(input_);
        }
        std::unique_lock lock(mutex_);
        Json found = nullptr;
        changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
            size_t seen = 0;
            for (const auto& [kind, body] : lines_)
                if (kind == "reply" && ++seen == before + 1) return !(found = body).is_null();
            return false;
        });
        if (found.is_null())
            ADD_FAILURE() << "no reply to \"" << command.substr(0, 200) << "\" within " << seconds << " s";
        return found;
    }
    Json request(const std::string& command, const Json& json, double seconds = 30) {
        return request(command + " " + json.dump(), seconds);
    }

    // The `count`-th event with this name, received so far or within `seconds`; null on time-out.
    Json waitForEvent(const std::string& name, size_t count = 1, double seconds = 30) {
        std::unique_lock lock(mutex_);
        Json found = nullptr;
        changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
            size_t seen = 0;
            for (const auto& [kind, body] : lines_)
                if (kind == "event" && body.value("event", "") == name && ++seen == count)
                    return !(found = body).is_null();
            return false;
        });
        return found;
    }
    // Every event received so far with this name.
    std::vector<Json> events(const std::string& name) {
        std::lock_guard lock(mutex_);
        std::vector<Json> found;
        for (const auto& [kind, body] : lines_)
            if (kind == "event" && body.value("event", "") == name) found.push_back(body);
        return found;
    }

    // Points the client at the local messaging service and trusts its CA. `service` is the
    // TestService of TestService.h.
    template <class Service>
    Json useService(const Service& service) {
        request("trust " + service.caFile);
        const std::string rest = service.restBaseUrl;  // "http://host:port/org/app"
        const auto hostStart = rest.find("://") + 3;
        const std::string apiAddress = rest.substr(hostStart, rest.find('/', hostStart) - hostStart);
        return request("private", Json{{"NIMBREL_APPKEY", service.appKey},
                                       {"NIMBREL_API_ADDRESS", apiAddress},
                                       {"NIMBREL_IM_ADDRESS", service.host},
                                       {"NIMBREL_IM_PORT", service.c2sPort},
                                       {"NIMBREL_CHAT_DOMAIN", service.chatDomain},
                                       {"NIMBREL_GROUP_DOMAIN", service.groupDomain}});
    }

private:
    SdkClient() = default;

    // A client that ended on its own with a failure (a crash, or a sanitizer's report, which ends
    // it with a non-zero status) fails the test that ran it, even when every reply had come. The
    // SIGKILL of kill() or of a client still busy at the end is the test's own doing.
    static void expectCleanEnd(const ChildExit& end) {
        EXPECT_TRUE(end.code <= 0 && (end.signal == 0 || end.signal == SIGKILL))
            << "the sdk_client child ended with status " << end.code << ", signal " << end.signal;
    }

    static std::string whyNotReady(const ChildExit& ended) {
        if (ended.code >= 0) return "it exited with " + std::to_string(ended.code);
        if (ended.signal != 0 && !ended.hung) return "it was ended by signal " + std::to_string(ended.signal);
        return "no \"ready\" line within " + std::to_string(int(kReadySeconds)) + " s";
    }

    void readLines() {
        std::string pending;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(outputFd_, buffer, sizeof buffer);
            if (n <= 0) break;
            pending.append(buffer, size_t(n));
            size_t newline;
            while ((newline = pending.find('\n')) != std::string::npos) {
                addLine(pending.substr(0, newline));
                pending.erase(0, newline + 1);
            }
        }
    }

    void addLine(const std::string& line) {
        const auto space = line.find(' ');
        const std::string kind = line.substr(0, space);
        Json body = space == std::string::npos ? Json::object() : Json::parse(line.substr(space + 1), nullptr, false);
        if (body.is_discarded()) return;  // not a protocol line (a library's own output)
        {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(kind, body);
        }
        changed_.notify_all();
    }

    bool waitForLine(const std::string& kind, double seconds) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
            for (const auto& line : lines_)
                if (line.first == kind) return true;
            return false;
        });
    }

    ChildProcess child_;
    FILE* input_ = nullptr;
    int outputFd_ = -1;
    std::thread reader_;
    std::mutex sendMutex_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<std::string, Json>> lines_;
    size_t requests_ = 0;  // commands sent with request()
};

}  // namespace testsupport
