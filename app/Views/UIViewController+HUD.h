#pragma once
// A progress panel kept per screen, and window-wide two-second text hints.
#include <memory>
#include <string>

#include "platform/ui/ViewController.h"
#include "platform/ui/Widgets.h"

// Adds a spinner panel with the text over the view and keeps it as the screen's one panel (an
// earlier one is hidden).
void showHudInView(ui::ViewController& controller, const std::shared_ptr<ui::View>& view, const std::string& hint);
// Hides the kept panel, animated; nothing when there is none.
void hideHud(ui::ViewController& controller);
// The kept panel, or null.
std::shared_ptr<ui::ProgressHUD> HUD(const ui::ViewController& controller);
// A text-only panel on the application delegate's window that lets touches through, 200 points
// below the centre on a 568-point screen (150 otherwise) plus `yOffset`, removed 2 s later.
void showHint(ui::ViewController& controller, const std::string& hint);
void showHint(ui::ViewController& controller, const std::string& hint, float yOffset);
