#pragma once
// Bar buttons of the application: custom buttons sit 12 points nearer the screen edge. Every
// screen sets its bar buttons through these.
#include <memory>

#include "platform/ui/BarItems.h"

// From system 7.0 on, an item with a custom view (or none) goes after a fixed space of -12;
// otherwise the item alone.
void setLeftBarButtonItem(ui::NavigationItem& item, std::shared_ptr<ui::BarButtonItem> button);
void setRightBarButtonItem(ui::NavigationItem& item, std::shared_ptr<ui::BarButtonItem> button);
