#pragma once
// Completion blocks of the SDK's asynchronous forms: called with their results on the queue the
// caller gave, or on the main queue; an empty block is not called.
#include <memory>

#include "platform/dispatch/Queue.h"

template <class Completion, class... Args>
void nb_complete(const std::shared_ptr<platform::dispatch::Queue>& queue, const Completion& completion, Args... args) {
    if (!completion) return;
    platform::dispatch::asyncOrMain(queue, [completion, args...] { completion(args...); });
}
