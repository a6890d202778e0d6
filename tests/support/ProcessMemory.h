#pragma once
// This process's peak and current resident memory, for the programs that tests and benchmarks run
// in child processes.
#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>
#include <string>

namespace testsupport {

// {"VmHWM": peak KiB, "VmRSS": current KiB} from /proc/self/status.
inline nlohmann::ordered_json processMemory() {
    std::ifstream status("/proc/self/status");
    nlohmann::ordered_json memory = nlohmann::ordered_json::object();
    for (std::string line; std::getline(status, line);) {
        for (const char* key : {"VmHWM", "VmRSS"})
            if (line.rfind(std::string(key) + ":", 0) == 0) memory[key] = std::stoll(line.substr(std::strlen(key) + 1));
    }
    return memory;
}

}  // namespace testsupport
