#pragma once
// What the screen benchmarks share: a member logged in to the messaging service the run names, and
// a table scrolled from its top to its end a screen at a time with the window drawn at each stop,
// so that every row is made and drawn once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

#include "platform/foundation/Value.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "platform/ui/render/Renderer.h"
#include "platform/xmpp/Stream.h"
#include "sdk/ChatManager/NBChatManager.h"
#include "sdk/Core/Nimbrel.h"

namespace screenbench {

// Registers a new member (the prefix and the process id) on the service of the environment file
// that BREVANO_TESTSERVICE_ENV names and logs it in; its name, or none without a service.
inline std::optional<std::string> loginNewMember(const std::string& prefix) {
    const char* path = std::getenv("BREVANO_TESTSERVICE_ENV");
    if (!path) return std::nullopt;
    std::ifstream in(path);
    const auto env = platform::Value::parse(in, nullptr, false);
    if (env.is_discarded()) return std::nullopt;
    platform::xmpp::Stream::addTrustedCertificateAuthorities(env["ca_file"].get<std::string>());
    const std::string rest = env["rest_base_url"];
    const auto hostStart = rest.find("://") + 3;
    Nimbrel::sharedInstance()->registerPrivateServerWithParams(
        {{"NIMBREL_APPKEY", env["app_key"]},
         {"NIMBREL_API_ADDRESS", rest.substr(hostStart, rest.find('/', hostStart) - hostStart)},
         {"NIMBREL_IM_ADDRESS", env["host"]},
         {"NIMBREL_IM_PORT", env["c2s_port"]},
         {"NIMBREL_CHAT_DOMAIN", env["chat_domain"]},
         {"NIMBREL_GROUP_DOMAIN", env["group_domain"]}});
    auto chat = NBChatManager::sharedInstance();
    const std::string member = prefix + std::to_string(::getpid());
    std::optional<NBError> error;
    chat->registerNewAccount(member, "bench-secret", &error);
    error.reset();
    chat->loginWithUsername(member, "bench-secret", &error);
    if (error) return std::nullopt;
    return member;
}

// A renderer and a canvas of the whole screen, at scale 2.
struct ScreenCanvas {
    static constexpr double kScale = 2;
    ui::render::Renderer renderer{{kScale}};
    ui::render::Canvas canvas{int(320 * kScale), int(568 * kScale)};
};

// Scrolls the table from its top to its end a screen at a time, drawing the window at each stop;
// the number of screens drawn.
inline int64_t drawEveryRow(ui::TableView& table, ui::Window& window, ScreenCanvas& drawing) {
    auto& [renderer, canvas] = drawing;
    const double page = table.bounds().height();
    const double end = std::max(0.0, table.contentSize().height - page);
    int64_t screens = 0;
    for (double y = 0;; y = std::min(end, y + page)) {
        table.setContentOffset({0, y});
        window.layoutIfNeeded();
        renderer.rasterize(renderer.record(window), canvas);
        benchmark::DoNotOptimize(canvas.data());
        ++screens;
        if (y >= end) break;
    }
    return screens;
}

}  // namespace screenbench
