#pragma once
// The look every navigation bar of the application gets when placed on screen.
#include "platform/ui/NavigationController.h"

void kvStyleNavigationBar(ui::NavigationBar& bar);
// Installs kvStyleNavigationBar for every bar (the application does this at launch).
void installKVNavBarAppearance();
