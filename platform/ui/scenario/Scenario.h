#pragma once
// Scenarios: a screen's road walked by a small script, one command a line, against whatever the
// key window shows, through the same touch path a finger takes:
//
//   # a comment; blank lines are skipped
//   tap <text or tag>        the topmost visible view reading the text (label, button title, field
//                            text or placeholder) or with that tag, at its centre; controls first
//   tapAt <x> <y>            a tap at a window point
//   press <text or tag> <seconds> [shot <name>]
//                            a finger down on the view found as `tap` finds it, held while the
//                            clock moves on that long, then up; with `shot`, the window is drawn
//                            halfway through the hold
//   type <text>              typed into the text input being edited ("\n" is Return, "\b" Backspace)
//   key <label> ...          the on-screen keyboard's keys with those labels clicked in turn
//                            ("空格" space, "删除" delete, the Return key by its label)
//   drag <x1> <y1> <x2> <y2> a finger drawn from one window point to the other
//   pinch <x> <y> <factor>   two fingers at a window point drawn apart (a factor above 1) or
//                            together, until their distance has grown by that factor
//   advance <seconds>        the clock moves on (virtual time in tests, real time in the app)
//   rotate <how>             the device held "portrait", turned "left" or "right", or "upside-down";
//                            the window turns with it when the screen on top allows it, and the
//                            clock moves on through the turn
//   expect <text>            some visible text contains it
//   wait <text> <seconds>    the loop runs until some visible text contains it; fails after that long
//   gone <text> <seconds>    the loop runs until no visible text contains it; fails after that long
//   shot <name>              the window drawn to <folder>/<name>.png
//   <name> <argument>        a command the application registered (registerCommand)
//
// In real time (the app, and tests on the real clock) a `tap` or `expect` that does not hold yet
// lets the loop run until it does, for up to half a minute: a reply or a loaded machine may be
// later than the script's `advance`. Virtual time is exact and does not wait.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/render/Renderer.h"

namespace ui::scenario {

struct ScenarioResult {
    bool ok = true;
    int failedLine = 0;              // 1-based; 0 when all went well
    std::string error;               // "line 3: tap 登录: nothing on show reads or is tagged \"登录\""
    std::vector<std::string> shots;  // paths written, in order
};

// A command the application adds to the language (the app's "open <screen>", for one): it gets the
// line's argument and answers an empty text when it went well, else what went wrong. Registered on
// the main thread, once for the process; a built-in command of the same name wins.
using CommandHandler = std::function<std::string(const std::string& argument)>;
void registerCommand(const std::string& name, CommandHandler handler);

class ScenarioRunner {
public:
    explicit ScenarioRunner(std::string shotFolder, render::RenderOptions options = {});

    // Runs the script on the main run loop; stops at the first line that fails.
    ScenarioResult run(const std::string& script);
    ScenarioResult runFile(const std::string& path);
    // Called after every command (the window front end redraws there).
    void setAfterStep(std::function<void()> f) { afterStep_ = std::move(f); }

private:
    // Empty when the command went well, else what went wrong.
    std::string execute(const std::string& command, const std::string& argument, ScenarioResult& result);
    std::string executeWhenReady(const std::string& command, const std::string& argument, ScenarioResult& result);
    std::string shotFolder_;
    render::Renderer renderer_;
    std::function<void()> afterStep_;
};

}  // namespace ui::scenario
