#pragma once
// This process's peak and current resident memory, for the programs that tests and benchmarks run
// in child processes.
#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>
#include <string>

namespace testsupport {

// Built with the address or thread sanitizer, freed memory is held back for a while and every block
// has shadow memory beside it, so the resident figures say nothing of the code's own use: tests
// print them but check their bounds only in a plain build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kMemoryBoundsHold = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kMemoryBoundsHold = false;
#else
inline constexpr bool kMemoryBoundsHold = true;
#endif
#else
inline constexpr bool kMemoryBoundsHold = true;
#endif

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
