#pragma once
// Lets a send that finds the session down wait until the session is back (a login or a reconnect
// finished without error), the network is reported lost, the chat manager clears its memory, or
// the caller's time-out passes: blocking its own thread, or as a block called then on a queue. It
// sends nothing itself: the caller looks at the session again afterwards, and does not learn why
// the wait ended.
//
// Each waiting send has one release in a table by message id; a release of all calls every recorded
// one once and empties the table. A second wait under the same id replaces the first entry,
// so only the later one is released early. The releases arrive as chat-manager events on the main
// queue, or from the thread that clears the chat manager's memory.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/dispatch/Queue.h"
#include "sdk/ChatManager/IChatManagerDelegate.h"

class NBMessage;
class NBNetworkMonitor;
class NBChatManager;

class NBMessageSendBuffer : public NBChatManagerDelegate, public std::enable_shared_from_this<NBMessageSendBuffer> {
public:
    static std::shared_ptr<NBMessageSendBuffer> initWithNetworkMonitor(std::shared_ptr<NBNetworkMonitor> monitor);

    // Registers the buffer as one of the chat manager's delegates (on the main queue).
    void activeWithChatManager(NBChatManager& chatManager);

    // Blocks until released or `timeOut` seconds of the platform clock have passed. Returns at once
    // for no message or a message without an id.
    void addMessageToBuffer(const std::shared_ptr<NBMessage>& message, double timeOut);
    // The same without a thread: `then` runs once on `queue` when released or timed out (at once
    // for no message or one without an id).
    void addMessageToBuffer(const std::shared_ptr<NBMessage>& message, double timeOut,
                            const std::shared_ptr<platform::dispatch::Queue>& queue, std::function<void()> then);
    // Releases every recorded wait and empties the table.
    void sendAllSemaphoreSignal();
    void clearAllBuffer() { sendAllSemaphoreSignal(); }

    const std::shared_ptr<NBNetworkMonitor>& networkMonitor() const { return networkMonitor_; }
    // Waits recorded now (tests).
    size_t waitingCount() const;

    void didConnectionStateChanged(uint64_t state) override;
    void willAutoReconnect() override {}
    void didAutoReconnectFinishedWithError(const std::optional<NBError>& error) override;
    void didLoginWithInfo(const std::optional<platform::Value>& info, const std::optional<NBError>& error) override;

private:
    explicit NBMessageSendBuffer(std::shared_ptr<NBNetworkMonitor> monitor) : networkMonitor_(std::move(monitor)) {}

    std::shared_ptr<NBNetworkMonitor> networkMonitor_;
    mutable std::mutex tableLock_;
    std::unordered_map<std::string, std::function<void()>> releases_;
};
