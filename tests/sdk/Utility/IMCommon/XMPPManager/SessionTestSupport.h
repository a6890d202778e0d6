#pragma once
// What the session tests share: a listener that records every session event with the clock time
// and thread it arrived on, the configuration record the tests log in with, and a network whose
// state the test sets.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "EventRecorder.h"
#include "LoopbackTestSupport.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/net/Reachability.h"
#include "sdk/ChatManager/NBDeviceManager.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Core/NBSDKConfigModel.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPManager.h"

namespace sessiontest {

struct Event {
    Event(std::string eventName = {}) : name(std::move(eventName)) {}
    std::string name;  // "login", "logoff", "otherDevice", "removed", "willReconnect", "didReconnect",
                       // "disconnect", "message", "state", "success", "read", "delivered", "failure"
    platform::Value info;
    std::optional<NBError> error;
    std::shared_ptr<XMPPChatdata> chat;
    std::shared_ptr<XMPPReceiptResp> receipt;
    platform::xmpp::ElementPtr stanza;
    std::string from;
    int64_t state = 0;
    double clock = 0;  // platform clock time of delivery
    std::thread::id thread;
};

class Listener : public XMPPDelegate, public testsupport::EventRecorder<Event> {
public:
    void xmppChatStateDidChangedNewState(XMPPManager&, const std::string& from, int64_t state) override {
        Event e{"state"};
        e.from = from;
        e.state = state;
        add(e);
    }
    void xmppDidReceiveMessage(XMPPManager&, const std::shared_ptr<XMPPChatdata>& chat) override {
        Event e{"message"};
        e.chat = chat;
        add(e);
    }
    void xmppDidMessageSendFailure(XMPPManager&, const platform::xmpp::ElementPtr& stanza) override {
        Event e{"failure"};
        e.stanza = stanza;
        add(e);
    }
    void xmppDidMessageSendSuccess(XMPPManager&, const std::shared_ptr<XMPPReceiptResp>& r) override {
        addReceipt("success", r);
    }
    void xmppDidReceiveHasReadResponse(XMPPManager&, const std::shared_ptr<XMPPReceiptResp>& r) override {
        addReceipt("read", r);
    }
    void xmppDidReceiveHasDeliveredResponse(XMPPManager&, const std::shared_ptr<XMPPReceiptResp>& r) override {
        addReceipt("delivered", r);
    }
    void xmppDidLoginWithInfoError(XMPPManager&, const platform::Value& info,
                                   const std::optional<NBError>& error) override {
        Event e{"login"};
        e.info = info;
        e.error = error;
        add(e);
    }
    void xmppDidLogoff(XMPPManager&) override { add({"logoff"}); }
    void xmppDidLoginFromOtherDevice(XMPPManager&) override { add({"otherDevice"}); }
    void xmppDidRemovedFromServer(XMPPManager&) override { add({"removed"}); }
    void xmppWillReconnect(XMPPManager&) override { add({"willReconnect"}); }
    void xmppDidReconnect(XMPPManager&) override { add({"didReconnect"}); }
    void xmppDidDisconnect(XMPPManager&) override { add({"disconnect"}); }

private:
    void addReceipt(const char* name, const std::shared_ptr<XMPPReceiptResp>& r) {
        Event e{name};
        e.receipt = r;
        add(e);
    }
    void add(Event e) {
        e.clock = platform::Clock::now();
        e.thread = std::this_thread::get_id();
        EventRecorder::add(std::move(e));
    }
};

// The configuration record of the tests, with overrides.
inline platform::Value sessionConfig(const std::string& domain, const std::string& imAddress, int64_t imPort,
                                     const platform::Value& overrides = platform::Value::object()) {
    platform::Value record = {{"NIMBREL_SDKVERSION", "2.1.5"},
                              {"NIMBREL_LOGIN_RESOURCE", "mobile"},
                              {"NIMBREL_PING_INTERVAL_WIFI", 30},
                              {"NIMBREL_PING_INTERVAL_WWAN", 60},
                              {"NIMBREL_USING_SSL", true},
                              {"NIMBREL_CHAT_DOMAIN", domain},
                              {"NIMBREL_GROUP_DOMAIN", "conference." + domain},
                              {"NIMBREL_IM_ADDRESS", imAddress},
                              {"NIMBREL_IM_PORT", imPort},
                              {"NIMBREL_ENABLE_IP_ACCESS", false}};
    for (auto& [key, value] : overrides.items()) record[key] = value;
    return record;
}

inline void applyConfig(const platform::Value& record) {
    NBSDKConfigModel::shareSDKConfig()->takeValuesFromDictionary(record);
    NBConfigManager::shareManager()->imServerModel()->setActivityHost(nullptr);
}

// Installs a network the test drives (Wi-Fi at first) and makes the device manager on the main
// queue, where the network's changes then arrive.
inline std::shared_ptr<platform::net::ManualReachabilitySource> installNetwork() {
    auto network = std::make_shared<platform::net::ManualReachabilitySource>();
    platform::net::Reachability::setSource(network);
    NBDeviceManager::sharedInstance();
    return network;
}

// Changes the network and runs the main queue until the device manager has seen it.
inline void switchNetwork(platform::net::ManualReachabilitySource& network, int64_t status) {
    network.setState({status, false});
    testsupport::runMainUntil(
        [&] { return NBDeviceManager::sharedInstance()->networkMonitor()->currentConnectionType() == status; }, 5);
}

// Waits (real time) for a condition; the limit only catches a hang, so it is generous enough for a
// loaded machine.
inline bool eventually(const std::function<bool()>& done, double seconds = 60) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace sessiontest
