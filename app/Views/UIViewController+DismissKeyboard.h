#pragma once
// A tap anywhere on the screen's view ends editing while the keyboard is up.
#include "platform/ui/ViewController.h"

// Adds the tap when the keyboard is about to show and takes it away when it is about to hide; the
// observers hold the screen weakly and go with it.
void setupForDismissKeyboard(ui::ViewController& controller);
void tapAnywhereToDismissKeyboard(ui::ViewController& controller);
