#pragma once
// Child processes of a test: a function run in a forked copy of this process, a program started
// afresh (this test program on one test, say, so that process-wide singletons start anew), or a
// shell command whose output the test reads. Waiting for a child's end is bounded only to catch a hang;
// a child still running when its runner goes is killed.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace testsupport {

// How a child process ended.
struct ChildExit {
    int code = -1;      // its exit status; -1 when it did not exit (or never started)
    int signal = 0;     // the signal that ended it; 0 when none did
    bool hung = false;  // still running at the bound, then killed
};

class ChildProcess {
public:
    static constexpr double kHangSeconds = 120;

    // Runs `body` in a forked copy of this process, which exits with 0 after it (unless `body` ends
    // the process itself). Only the calling thread is copied: `body` uses what it makes itself.
    static ChildProcess fork(const std::function<void()>& body) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            body();
            ::_exit(0);
        }
        return ChildProcess(pid);
    }

    // Runs this test program again on one test ("Suite.Name", disabled tests included), with
    // `environment` set over this process's own.
    static ChildProcess runTest(const std::string& test, const std::map<std::string, std::string>& environment = {}) {
        return spawn("/proc/self/exe", {"--gtest_filter=" + test, "--gtest_also_run_disabled_tests"}, environment);
    }

    // Runs `program` with `arguments` and `environment` set over this process's own; the
    // descriptors given (not -1) become its standard input, output and error. All of it is made
    // here: a forked copy of a threaded process could hang on a lock another thread held, allocating.
    static ChildProcess spawn(const std::string& program, const std::vector<std::string>& arguments,
                              const std::map<std::string, std::string>& environment = {}, int input = -1,
                              int output = -1, int error = -1) {
        std::vector<std::string> words = {program};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<std::string> variables;
        for (auto& [name, value] : environment) variables.push_back(name + "=" + value);
        for (char** e = environ; *e; ++e) {
            const std::string variable = *e;
            if (!environment.count(variable.substr(0, variable.find('=')))) variables.push_back(variable);
        }
        posix_spawn_file_actions_t streams;
        posix_spawn_file_actions_init(&streams);
        const int targets[] = {0, 1, 2}, given[] = {input, output, error};
        for (int i = 0; i < 3; ++i)
            if (given[i] != -1) posix_spawn_file_actions_adddup2(&streams, given[i], targets[i]);
        pid_t pid = -1;
        if (::posix_spawn(&pid, program.c_str(), &streams, nullptr, pointers(words).data(),
                          pointers(variables).data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&streams);
        return ChildProcess(pid);
    }

    ChildProcess() = default;  // no child
    ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
    ChildProcess& operator=(ChildProcess&& other) noexcept {
        std::swap(pid_, other.pid_);
        return *this;
    }
    ~ChildProcess() {
        kill();
        wait();
    }

    // The child's process id (-1 when there is none), to read its /proc entries.
    pid_t pid() const { return pid_; }

    void kill(int signal = SIGKILL) {
        if (pid_ > 0) ::kill(pid_, signal);
    }

    // Waits for the child to end; one still running after `hangSeconds` is killed.
    ChildExit wait(double hangSeconds = kHangSeconds) {
        ChildExit exit;
        if (pid_ <= 0) return exit;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(hangSeconds);
        int status = 0;
        pid_t ended = ::waitpid(pid_, &status, WNOHANG);
        while (ended == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                exit.hung = true;
                ::kill(pid_, SIGKILL);
                ended = ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ended = ::waitpid(pid_, &status, WNOHANG);
        }
        pid_ = -1;
        if (ended <= 0) return exit;
        if (WIFEXITED(status)) exit.code = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) exit.signal = WTERMSIG(status);
        return exit;
    }

private:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}

    // The argument or environment vector posix_spawn takes, null-terminated.
    static std::vector<char*> pointers(std::vector<std::string>& texts) {
        std::vector<char*> result;
        for (auto& t : texts) result.push_back(t.data());
        result.push_back(nullptr);
        return result;
    }

    pid_t pid_ = -1;
};

// What a shell command wrote on its standard output, and its exit status (-1 when it did not exit).
struct CommandOutput {
    std::string output;
    int code = -1;
};

inline CommandOutput runCommand(const std::string& command) {
    CommandOutput result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, n);
    const int status = ::pclose(pipe);
    if (status != -1 && WIFEXITED(status)) result.code = WEXITSTATUS(status);
    return result;
}

}  // namespace testsupport
