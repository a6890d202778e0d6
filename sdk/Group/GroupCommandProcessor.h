#pragma once
// The group command processor: it takes no command.
#include "sdk/ChatManager/INBCommandProcessor.h"

class GroupCommandProcessor : public INBCommandProcessor {
public:
    bool canProcess(const std::any&) override { return false; }
    bool process(const std::any&) override { return false; }
};
