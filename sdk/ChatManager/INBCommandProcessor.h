#pragma once
// A processor of command messages, kept in the chat manager's list of command processors.
#include <any>

class INBCommandProcessor {
public:
    virtual ~INBCommandProcessor() = default;
    virtual bool canProcess(const std::any& command) = 0;
    virtual bool process(const std::any& command) = 0;
};
