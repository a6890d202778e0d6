/*
 * Starts the platform's application loop with a new AppDelegate as application delegate.
 */
#include <memory>

#include "app/Shell/AppDelegate.h"
#include "platform/ui/main/ApplicationMain.h"

int main(int argc, char** argv) {
    return ui::ApplicationMain(argc, argv, [] { return std::make_shared<AppDelegate>(); });
}
