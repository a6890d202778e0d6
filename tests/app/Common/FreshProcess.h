#pragma once
// Runs a disabled "child" test of this test binary in a new process that shares this test's home
// folder, so that process-wide singletons start fresh over the files this test wrote.
//
// The child test calls childHomeOrSkip() first and reports through writeChildOutput().
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ChildProcess.h"
#include "platform/foundation/Value.h"

namespace fresh_process {

inline constexpr const char* kHomeVariable = "BREVANO_CHILD_HOME";
inline constexpr const char* kOutputVariable = "BREVANO_CHILD_OUTPUT";

// Runs the child test ("Suite.DISABLED_Name") and answers the JSON it wrote; null when it failed.
inline platform::Value run(const std::string& childTest) {
    std::string home = std::getenv("BREVANO_HOME");
    std::string output = home + "/child-output.json";
    std::filesystem::remove(output);
    auto child = testsupport::ChildProcess::runTest(childTest, {{kHomeVariable, home}, {kOutputVariable, output}});
    if (child.wait().code != 0) return nullptr;
    std::ifstream in(output);
    std::stringstream text;
    text << in.rdbuf();
    return platform::Value::parse(text.str(), nullptr, false);
}

// In a child: moves the process into the parent's home folder. Skips when run on its own.
inline bool adoptParentHome() {
    const char* home = std::getenv(kHomeVariable);
    if (!home) return false;
    setenv("BREVANO_HOME", home, 1);
    return true;
}

inline void writeChildOutput(const platform::Value& value) {
    std::ofstream(std::getenv(kOutputVariable)) << value.dump();
}

}  // namespace fresh_process

// Starts a child test body: it runs only when started by fresh_process::run.
#define FRESH_PROCESS_CHILD()                                              \
    if (!fresh_process::adoptParentHome()) GTEST_SKIP() << "child helper"; \
    static_assert(true)
