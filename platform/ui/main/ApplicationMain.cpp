/*
 * Starts the application. It reads the options, installs the real clock and text measurement, sets
 * the delegate made by the caller, and launches it on the main run loop. Then it either runs a
 * scenario without a window, printing each of its shots, or runs the interactive window host until
 * that returns. It exits with 2 for a bad scale or no window, 1 for a failed scenario, and 0
 * otherwise.
 */
#include "platform/ui/main/ApplicationMain.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/SystemApplication.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/Window.h"
#include "platform/ui/scenario/Scenario.h"
#include "platform/ui/window/WindowHost.h"

namespace ui {

namespace {

struct Arguments {
    std::string scenario;
    std::string shots = ".";
    std::optional<std::string> scale;
};

// Options come in pairs. A final option with no value is ignored, as is any unknown word, and a
// repeated option keeps its last value.
Arguments parse(int argc, char** argv) {
    Arguments a;
    for (int i = 1; i + 1 < argc; ++i) {
        std::string key = argv[i];
        if (key == "--scenario")
            a.scenario = argv[++i];
        else if (key == "--shots")
            a.shots = argv[++i];
        else if (key == "--scale")
            a.scale = argv[++i];
    }
    return a;
}

// The window's scale: the --scale option, else BREVANO_WINDOW_SCALE, else fitted to the display.
// False (with the reason) for a value that is no usable scale.
bool windowScale(const Arguments& args, std::optional<double>& scale, std::string& error) {
    std::optional<std::string> given = args.scale;
    std::string source = "--scale";
    if (!given) {
        const char* env = std::getenv("BREVANO_WINDOW_SCALE");
        // An unset or empty variable is not an error: the scale stays empty, so the window is
        // fitted to the display.
        if (!env || !*env) return true;
        given = env;
        source = "BREVANO_WINDOW_SCALE";
    }
    scale = window::parseScale(*given);
    // The message names where the bad value came from: the option or the environment variable.
    if (!scale) error = source + " \"" + *given + "\" is not a scale (a number above 0, at most 16)";
    return scale.has_value();
}

platform::Value launchOptions() {
    auto options = platform::Value::object();
    if (const char* push = std::getenv("BREVANO_LAUNCH_PUSH")) {
        auto payload = platform::Value::parse(push, nullptr, false);
        // Invalid JSON is dropped without an error (parsing without exceptions yields a discarded
        // value), and the launch goes on with no push payload.
        if (!payload.is_discarded())
            options[platform::SystemApplication::kLaunchOptionsRemoteNotificationKey] = payload;
    }
    return options;
}

}  // namespace

int ApplicationMain(int argc, char** argv, const std::function<std::shared_ptr<ApplicationDelegate>()>& makeDelegate) {
    auto args = parse(argc, argv);
    // The clock and text measurement are installed before the delegate is made, so anything it
    // times or measures uses them.
    platform::Clock::useReal();
    TextMetrics::setCurrent(std::make_shared<PangoTextMetrics>());
    auto& loop = platform::RunLoop::main();
    auto delegate = makeDelegate();
    Application::shared().setDelegate(delegate);

    window::WindowOptions windowOptions;
    // The scale is checked before any window opens.
    if (std::string error; !windowScale(args, windowOptions.scale, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    window::WindowHost host(windowOptions);
    // Only an interactive run opens a window; a scenario runs without one.
    if (args.scenario.empty()) {
        std::string error;
        if (!host.open(&error)) {
            std::fprintf(stderr, "no window: %s\n", error.c_str());
            return 2;
        }
    }
    // Launch runs on the main thread, inside the loop.
    bool launched = false;
    // The flag is set inside the block, so runUntil returns once launch has finished, or when its
    // limit of 30 runs out.
    platform::dispatch::Queue::main()->async([&] {
        Application::shared().launch(launchOptions());
        launched = true;
    });
    loop.runUntil([&] { return launched; }, 30);

    if (!args.scenario.empty()) {
        scenario::ScenarioRunner runner(args.shots);
        auto result = runner.runFile(args.scenario);
        Application::shared().terminate();
        for (const auto& shot : result.shots) std::printf("%s\n", shot.c_str());
        if (!result.ok) std::fprintf(stderr, "%s\n", result.error.c_str());
        return result.ok ? 0 : 1;
    }
    host.run();
    Application::shared().terminate();
    return 0;
}

}  // namespace ui
