#pragma once
// Asynchronous requests: a queue runs at most `maxConcurrent` transfers at once, the others wait
// in order. Each request ends in exactly one completion on the main queue, unless it is cancelled:
// once cancel() or cancelAll() has returned, neither its completion nor its progress is delivered.
#include "platform/net/Http.h"

#include <cstddef>
#include <functional>
#include <memory>

namespace platform::net {

namespace detail {
struct QueueCore;
}

using Completion = std::function<void(const Response&)>;

class Operation {
public:
    virtual ~Operation() = default;
    virtual void cancel() = 0;
    virtual bool isCancelled() const = 0;
};

class RequestQueue {
public:
    explicit RequestQueue(int maxConcurrent = 5);
    // Cancels every request of the queue, without completions.
    ~RequestQueue();
    RequestQueue(const RequestQueue&) = delete;
    RequestQueue& operator=(const RequestQueue&) = delete;

    std::shared_ptr<Operation> add(Request request, Completion completion);
    void cancelAll();

    // Requests added and neither completed nor cancelled.
    size_t operationCount() const;
    int maxConcurrent() const;

private:
    std::shared_ptr<detail::QueueCore> core_;
};

}  // namespace platform::net
