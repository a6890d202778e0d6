#include "platform/ui/main/ApplicationMain.h"

#include <cstdio>
#include <cstdlib>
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
};

Arguments parse(int argc, char** argv) {
    Arguments a;
    for (int i = 1; i + 1 < argc; ++i) {
        std::string key = argv[i];
        if (key == "--scenario")
            a.scenario = argv[++i];
        else if (key == "--shots")
            a.shots = argv[++i];
    }
    return a;
}

platform::Value launchOptions() {
    auto options = platform::Value::object();
    if (const char* push = std::getenv("BREVANO_LAUNCH_PUSH")) {
        auto payload = platform::Value::parse(push, nullptr, false);
        if (!payload.is_discarded())
            options[platform::SystemApplication::kLaunchOptionsRemoteNotificationKey] = payload;
    }
    return options;
}

}  // namespace

int ApplicationMain(int argc, char** argv, const std::function<std::shared_ptr<ApplicationDelegate>()>& makeDelegate) {
    auto args = parse(argc, argv);
    platform::Clock::useReal();
    TextMetrics::setCurrent(std::make_shared<PangoTextMetrics>());
    auto& loop = platform::RunLoop::main();
    auto delegate = makeDelegate();
    Application::shared().setDelegate(delegate);

    window::WindowHost host;
    if (args.scenario.empty()) {
        std::string error;
        if (!host.open(&error)) {
            std::fprintf(stderr, "no window: %s\n", error.c_str());
            return 2;
        }
    }
    // Launch runs on the main thread, inside the loop.
    bool launched = false;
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
