/*
 * Runs line-by-line test scripts against the key window. Each line that is not blank and not a #
 * comment is a command word and an argument, run after the run loop settles, and the first failing
 * line stops the run with its number and message. Commands simulate touches, typing, key taps,
 * rotation and time passing, check for visible text, and write PNG shots through the Renderer into
 * the shot folder. Words that are not built in go to handlers added with registerCommand. Text
 * lookups walk the window's non-hidden views in drawing order and read the texts of known view
 * kinds.
 */
#include "platform/ui/scenario/Scenario.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/ui/Control.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Widgets.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/Testing.h"

namespace ui::scenario {

namespace {

// Strips spaces, tabs and carriage returns from both ends; an empty or all-blank string gives an
// empty string, since `a` is npos and `b` is never used.
std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Each whitespace-separated word must parse whole, so "3px" fails; any other count fails too: "10
// 20" with count 2 gives {10, 20}, and "10" with count 2 gives none.
std::optional<std::vector<double>> numbers(const std::string& argument, size_t count) {
    std::istringstream in(argument);
    std::vector<double> out;
    std::string word;
    while (in >> word) {
        double v = 0;
        auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
        if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
        out.push_back(v);
    }
    if (out.size() != count) return std::nullopt;
    return out;
}

// A view counts as visible only if neither it nor any superview is hidden or has alpha under 0.01;
// its position on screen is not checked.
bool visible(const View& v) {
    for (const View* p = &v; p; p = p->superview().get())
        if (p->isHidden() || p->alpha() < 0.01) return false;
    return true;
}

// The texts a view shows: a label's, a button's title, a field's text or its placeholder, a web
// page's text, a panel's (toast's) texts.
std::vector<std::string> textsOf(View& v) {
    // The first cast that matches decides; a field yields its placeholder as well, so a lookup can
    // match the placeholder even when text is set.
    if (auto* l = dynamic_cast<Label*>(&v)) return {l->text()};
    if (auto* b = dynamic_cast<Button*>(&v)) return {b->currentTitle()};
    if (auto* f = dynamic_cast<TextField*>(&v)) return {f->text(), f->placeholder()};
    if (auto* t = dynamic_cast<TextView*>(&v)) return {t->text()};
    if (auto* w = dynamic_cast<WebView*>(&v)) return w->visibleTextBlocks();
    if (auto* h = dynamic_cast<ProgressHUD*>(&v)) return {h->labelText(), h->detailsLabelText()};
    return {};
}

// Views in drawing order (the last one is the topmost).
void collect(const std::shared_ptr<View>& v, std::vector<std::shared_ptr<View>>& out) {
    // A hidden view drops its whole subtree; nearly transparent views are still collected and left
    // for visible() to reject.
    if (v->isHidden()) return;
    out.push_back(v);
    for (auto& c : v->subviews()) collect(c, out);
}

// A backslash before n gives a newline and before b a backspace; before any other character it is
// dropped, so a doubled backslash gives one, and a trailing lone backslash is kept.
std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            char n = s[++i];
            out += n == 'n' ? '\n' : n == 'b' ? '\b' : n;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Called before each script line and after simulated input, so queued work has taken effect before
// the next check.
void settle() { ui::testing::runUntilIdle(); }

// Some visible text of the window contains the text.
bool showsText(const std::shared_ptr<View>& window, const std::string& text) {
    // Matches substrings: "Save" is found in "Save all".
    std::vector<std::shared_ptr<View>> views;
    collect(window, views);
    for (auto& v : views) {
        if (!visible(*v)) continue;
        for (auto& t : textsOf(*v))
            if (t.find(text) != std::string::npos) return true;
    }
    return false;
}

// "wait <text> <seconds>" (`shown`) and "gone <text> <seconds>": runs the loop (the virtual clock
// moves in tenths) until some visible text contains the text, or none does, for at most that many
// seconds.
std::string waitForText(const std::string& argument, bool shown) {
    // The last word is the seconds and everything before it, without trailing blanks, is the text:
    // "wait Loading done 2.5" waits up to 2.5 seconds for "Loading done".
    const size_t space = argument.find_last_of(" \t");
    double seconds = -1;
    if (space != std::string::npos) {
        const std::string number = argument.substr(space + 1);
        // A last word that does not start with a number leaves seconds at -1, so the line is
        // rejected below.
        std::from_chars(number.data(), number.data() + number.size(), seconds);
    }
    const std::string text =
        space == std::string::npos ? "" : argument.substr(0, argument.find_last_not_of(" \t", space) + 1);
    if (text.empty() || seconds < 0) return "expected a text and a number of seconds";
    const bool virtualTime = platform::Clock::mode() == platform::Clock::Mode::Virtual;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    double waited = 0;
    for (;;) {
        auto window = Window::keyWindow();
        // The check comes before the deadline test, so a timeout of 0 still checks once; with no
        // key window the check fails and waiting goes on.
        if (window && showsText(window, text) == shown) return {};
        // Under the virtual clock the limit counts the 0.1 s steps taken (about 25 for 2.5
        // seconds), not wall time.
        if (virtualTime ? waited >= seconds : std::chrono::steady_clock::now() >= giveUp) break;
        if (virtualTime) {
            ui::testing::advance(0.1);
            waited += 0.1;
        } else {
            // The predicate never returns true, so each turn runs the main loop for the whole 0.05
            // s.
            platform::RunLoop::main().runUntil([] { return false; }, 0.05);
        }
        settle();
    }
    // The message repeats the seconds word as written in the script.
    const std::string after = argument.substr(space + 1) + " s";
    if (shown) return "no visible text contained \"" + text + "\" within " + after;
    return "some visible text still contained \"" + text + "\" after " + after;
}

// The clock moves on: virtual time in tests, the run loop running in real time.
void letTimePass(double seconds) {
    if (platform::Clock::mode() == platform::Clock::Mode::Virtual)
        ui::testing::advance(seconds);
    else
        platform::RunLoop::main().runUntil([] { return false; }, seconds);
}

// What a finger would go for, reading the text or tagged so: the topmost control (or text inside
// one) first, then any view; `touch` is tried on each until one takes it.
std::string touchTarget(const std::shared_ptr<View>& window, const std::string& argument,
                        const std::function<bool(const std::shared_ptr<View>&)>& touch) {
    std::vector<std::shared_ptr<View>> views;
    collect(window, views);
    std::optional<int64_t> tag;
    int64_t t = 0;
    // An argument that parses whole as an integer is also tried as a tag; a tag of 0 never
    // matches, so "0" can only match by text.
    auto [end, ec] = std::from_chars(argument.data(), argument.data() + argument.size(), t);
    if (ec == std::errc() && end == argument.data() + argument.size()) tag = t;
    auto inControl = [](const View& v) {
        for (const View* p = &v; p; p = p->superview().get())
            if (dynamic_cast<const Control*>(p)) return true;
        return false;
    };
    bool found = false;
    // Two passes, each from topmost to bottommost: first views that are controls or lie inside
    // one, then all others, so a button titled "OK" is tried before a label reading "OK". Text
    // must match whole here, unlike expect.
    for (bool controls : {true, false}) {
        for (auto it = views.rbegin(); it != views.rend(); ++it) {
            auto& v = *it;
            auto texts = textsOf(*v);
            bool match = (tag && v->tag() == *tag && *tag != 0) ||
                         std::find(texts.begin(), texts.end(), argument) != texts.end();
            if (!match || !visible(*v) || inControl(*v) != controls) continue;
            // Set even when `touch` refuses the view, which picks the "covered or out of reach"
            // message instead of "nothing on show".
            found = true;
            if (touch(v)) return {};
        }
    }
    return found ? "\"" + argument + "\" is on show but covered or out of reach"
                 : "nothing on show reads or is tagged \"" + argument + "\"";
}

struct PressLine {
    std::string target;
    double seconds = 0;
    std::string shot;  // drawn halfway through the hold; none when empty
};

// "<text or tag> <seconds> [shot <name>]"; none when it does not read so.
std::optional<PressLine> parsePress(std::string argument) {
    PressLine press;
    const size_t nameAt = argument.find_last_of(" \t");
    if (nameAt != std::string::npos) {
        const std::string before = trim(argument.substr(0, nameAt));
        const size_t wordAt = before.find_last_of(" \t");
        if (wordAt != std::string::npos && before.substr(wordAt + 1) == "shot") {
            press.shot = argument.substr(nameAt + 1);
            argument = trim(before.substr(0, wordAt));
        }
    }
    const size_t space = argument.find_last_of(" \t");
    if (space == std::string::npos) return std::nullopt;
    auto seconds = numbers(argument.substr(space + 1), 1);
    // Negative seconds, or a last word that is not a whole number, make the line unreadable.
    if (!seconds || (*seconds)[0] < 0) return std::nullopt;
    press.seconds = (*seconds)[0];
    press.target = trim(argument.substr(0, space));
    if (press.target.empty()) return std::nullopt;
    return press;
}

// A function-local static, so a handler registered during static initialisation in another file
// finds the map already built.
std::map<std::string, CommandHandler>& registeredCommands() {
    static std::map<std::string, CommandHandler> commands;
    return commands;
}

}  // namespace

void registerCommand(const std::string& name, CommandHandler handler) {
    // Registering a name again replaces the earlier handler; execute matches built-in words first,
    // so a handler under a built-in name is never called.
    registeredCommands()[name] = std::move(handler);
}

ScenarioRunner::ScenarioRunner(std::string shotFolder, render::RenderOptions options)
    : shotFolder_(std::move(shotFolder)), renderer_(std::move(options)) {}

// Reads the whole file and runs it as one script; a file that cannot be opened fails with no line
// number set.
ScenarioResult ScenarioRunner::runFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        ScenarioResult r;
        r.ok = false;
        r.error = "cannot read the scenario " + path;
        return r;
    }
    std::stringstream text;
    text << in.rdbuf();
    return run(text.str());
}

ScenarioResult ScenarioRunner::run(const std::string& script) {
    ScenarioResult result;
    std::istringstream in(script);
    std::string raw;
    int number = 0;
    // `number` counts every line, blanks and comments included, so failedLine points into the file
    // as written.
    while (std::getline(in, raw)) {
        ++number;
        std::string line = trim(raw);
        if (line.empty() || line[0] == '#') continue;
        size_t space = line.find_first_of(" \t");
        std::string command = line.substr(0, space);
        std::string argument = space == std::string::npos ? std::string() : trim(line.substr(space));
        settle();
        std::string error = executeWhenReady(command, argument, result);
        // Runs after every executed line, including a failing one, before the result is returned.
        if (afterStep_) afterStep_();
        if (!error.empty()) {
            result.ok = false;
            result.failedLine = number;
            result.error = "line " + std::to_string(number) + ": " + line + ": " + error;
            return result;
        }
    }
    return result;
}

std::string ScenarioRunner::executeWhenReady(const std::string& command, const std::string& argument,
                                             ScenarioResult& result) {
    // Only tap and expect are retried, and only under the real clock, polling every 0.05 s for up
    // to 30 seconds; every other failure returns at once.
    std::string error = execute(command, argument, result);
    if (error.empty() || (command != "tap" && command != "expect") ||
        platform::Clock::mode() == platform::Clock::Mode::Virtual)
        return error;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!error.empty() && std::chrono::steady_clock::now() < giveUp) {
        platform::RunLoop::main().runUntil([] { return false; }, 0.05);
        settle();
        error = execute(command, argument, result);
    }
    return error;
}

std::string ScenarioRunner::execute(const std::string& command, const std::string& argument, ScenarioResult& result) {
    // Looked up on each call, so a retry sees a window put on show meanwhile.
    auto window = Window::keyWindow();
    if (!window) return "no window is on show";
    if (command == "tap") {
        if (argument.empty()) return "tap what?";
        return touchTarget(window, argument, [](const std::shared_ptr<View>& v) { return ui::testing::tap(v); });
    }
    if (command == "press") {
        auto press = parsePress(argument);
        if (!press) return "expected a text or tag and a number of seconds, then optionally shot <name>";
        std::string shotError;
        // The hold action runs while the finger is down; a shot is drawn halfway. Its error is
        // captured separately because the touch callback returns only whether the view took the
        // touch.
        std::string error = touchTarget(window, press->target, [&](const std::shared_ptr<View>& v) {
            return ui::testing::touchAndHold(v, [&] {
                if (press->shot.empty()) {
                    letTimePass(press->seconds);
                    return;
                }
                letTimePass(press->seconds / 2);
                shotError = execute("shot", press->shot, result);
                letTimePass(press->seconds / 2);
            });
        });
        return error.empty() ? shotError : error;
    }
    if (command == "tapAt") {
        auto p = numbers(argument, 2);
        if (!p) return "expected two numbers: x y";
        // Down and up at the same window point with no settling in between, so it lands as a
        // single quick tap.
        window->touchDown({(*p)[0], (*p)[1]});
        window->touchUp({(*p)[0], (*p)[1]});
        settle();
        return {};
    }
    if (command == "drag") {
        auto p = numbers(argument, 4);
        if (!p) return "expected four numbers: x1 y1 x2 y2";
        Point from{(*p)[0], (*p)[1]}, to{(*p)[2], (*p)[3]};
        window->touchDown(from);
        constexpr int kSteps = 10;
        for (int i = 1; i <= kSteps; ++i) {
            // Ten evenly spaced moves ending on the target: from 0,0 to 100,0 the finger passes
            // 10, 20, up to 100, settling after each so gesture handlers see every move.
            window->touchMove({from.x + (to.x - from.x) * i / kSteps, from.y + (to.y - from.y) * i / kSteps});
            settle();
        }
        window->touchUp(to);
        settle();
        return {};
    }
    if (command == "pinch") {
        auto p = numbers(argument, 3);
        // Written as !(factor > 0) so NaN is rejected as well.
        if (!p || !((*p)[2] > 0)) return "expected a window point and a positive factor: x y factor";
        constexpr int kSteps = 5;
        // The factor is split into five equal ratios whose product is the factor: 32 gives five
        // steps of 2.
        window->pinch({(*p)[0], (*p)[1]}, std::vector<double>(kSteps, std::pow((*p)[2], 1.0 / kSteps)));
        settle();
        return {};
    }
    if (command == "type") {
        // Typing goes to the first responder, which must be a view and a text input.
        auto input = std::dynamic_pointer_cast<View>(Responder::firstResponder());
        if (!input || !dynamic_cast<TextInput*>(input.get())) return "no text input is being edited";
        if (!ui::testing::type(input, unescape(argument))) return "the text input took no typing";
        return {};
    }
    if (command == "key") {
        std::istringstream labels(argument);
        std::string label;
        bool any = false;
        while (labels >> label) {
            any = true;
            // Keys are tapped in order; the first missing key stops the line, and keys already
            // tapped stay tapped.
            if (!ui::testing::tapKey(label)) return "no key \"" + label + "\" on show (is a text input being edited?)";
        }
        return any ? std::string() : "key what?";
    }
    if (command == "advance") {
        auto s = numbers(argument, 1);
        if (!s || (*s)[0] < 0) return "expected a number of seconds";
        letTimePass((*s)[0]);
        return {};
    }
    if (command == "rotate") {
        static const std::map<std::string, DeviceOrientation> held = {
            {"portrait", DeviceOrientation::Portrait},
            {"left", DeviceOrientation::LandscapeLeft},
            {"right", DeviceOrientation::LandscapeRight},
            {"upside-down", DeviceOrientation::PortraitUpsideDown}};
        auto how = held.find(argument);
        if (how == held.end()) return "expected portrait, left, right or upside-down";
        Device::setOrientation(how->second);
        // Lets the rotation's duration pass so the next line sees the new layout.
        letTimePass(Window::kRotationDuration);
        return {};
    }
    if (command == "expect") {
        if (argument.empty()) return "expect what?";
        // A substring check with no waiting of its own; under the real clock executeWhenReady
        // retries it.
        if (showsText(window, argument)) return {};
        return "no visible text contains \"" + argument + "\"";
    }
    if (command == "wait") return waitForText(argument, true);
    if (command == "gone") return waitForText(argument, false);
    if (command == "shot") {
        // A slash is refused so the picture lands directly in the shot folder; a failure to create
        // the folder is ignored and shows up as the write's error.
        if (argument.empty() || argument.find('/') != std::string::npos) return "expected a plain picture name";
        std::error_code ec;
        std::filesystem::create_directories(shotFolder_, ec);
        std::string path = (std::filesystem::path(shotFolder_) / (argument + ".png")).string();
        std::string error;
        if (!renderer_.writePNG(*window, path, &error)) return error;
        // Only pictures that were written are recorded.
        result.shots.push_back(path);
        return {};
    }
    auto registered = registeredCommands().find(command);
    if (registered != registeredCommands().end()) {
        std::string error = registered->second(argument);
        // Settles after the handler so its effects are on show for the next line.
        settle();
        return error;
    }
    return "unknown command \"" + command + "\"";
}

}  // namespace ui::scenario
