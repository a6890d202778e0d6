#pragma once
// The application's main loop: makes the application delegate, launches it on the main thread,
// then shows the key window until the person closes it, or walks a scenario headless.
//
// Command line:
//   --scenario <file> --shots <folder>   headless: runs the scenario against the key window,
//                                        writes its pictures into the folder and ends (exit code 0
//                                        when every line went well, 1 otherwise)
//   --scale <pixels per point>           the window's scale (also BREVANO_WINDOW_SCALE; the option
//                                        wins); without either, the largest that fits the display
//   (nothing)                            the interactive window; without a display it ends with 2
// The remote-notification payload of a launch from a push comes from BREVANO_LAUNCH_PUSH (JSON).
#include <functional>
#include <memory>

#include "platform/ui/Application.h"

namespace ui {

int ApplicationMain(int argc, char** argv, const std::function<std::shared_ptr<ApplicationDelegate>()>& makeDelegate);

}  // namespace ui
