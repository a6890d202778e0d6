#pragma once
// The phone's own (cellular) calls as events. No phone line exists here: tests report calls, and
// every call centre's handler hears each on a background thread.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace platform::media {

inline constexpr const char* CTCallStateDialing = "CTCallStateDialing";
inline constexpr const char* CTCallStateIncoming = "CTCallStateIncoming";
inline constexpr const char* CTCallStateConnected = "CTCallStateConnected";
inline constexpr const char* CTCallStateDisconnected = "CTCallStateDisconnected";

struct CellularCall {
    std::string callID;
    std::string callState;
};

class CallCenter : public std::enable_shared_from_this<CallCenter> {
public:
    static std::shared_ptr<CallCenter> create();

    void setCallEventHandler(std::function<void(const CellularCall&)> handler);

    // ---- Driven by tests.
    static void reportCall(const CellularCall& call);

private:
    CallCenter() = default;
    std::mutex mutex_;
    std::function<void(const CellularCall&)> handler_;
};

}  // namespace platform::media
