// Staying connected: losses, reconnects, network changes, stream errors, host fallback and the
// server's certificate.
#include "platform/foundation/TextCase.h"
#include "sdk/ChatManager/NBDeviceManager.h"
#include "sdk/ChatManager/NBNetworkMonitor.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPManager.h"

using platform::xmpp::Element;
using platform::xmpp::ElementPtr;
using platform::xmpp::Stream;

namespace {

// Keeps the session connected across drops, network switches and server errors by replacing the
// stream and retrying on the session's queue. Losses and network changes call disconnect, which
// swaps in a fresh stream carrying the old JID, host and port. They then call connectAfterDelay,
// whose retry runs only if that same stream is still current and the state is not none.
// loginState_ moves between logged in, reconnecting and none. reconnectPending_ stops a loss from
// adding a second retry while connect's own is waiting. TLS peer names and trust checks are
// answered here too.
constexpr const char* kStreamsNamespace = "urn:ietf:params:xml:ns:xmpp-streams";

bool isStreamError(const Element& e) { return e.name() == "stream:error" || e.name() == "error"; }

bool isConflictWithText(const Element& e, const std::string& text) {
    if (!isStreamError(e) || !e.element("conflict", kStreamsNamespace)) return false;
    auto child = e.element("text", kStreamsNamespace);
    // Compared without regard to case, so "user removed" matches "User removed".
    return child && platform::lowercaseString(child->stringValue()) == platform::lowercaseString(text);
}

}  // namespace

std::string XMPPManager::connectionType2String(int64_t type) { return NBNetworkMonitor::connectionType2String(type); }

bool XMPPManager::networkPresent() const {
    return NBDeviceManager::sharedInstance()->networkMonitor()->currentConnectionType() != NBConnectionNone;
}

// --- connecting

bool XMPPManager::connect() {
    // A retry already scheduled by an earlier failure wins: this call does nothing and returns
    // false.
    if (reconnectPending_) return false;
    auto stream = xmppStream();
    platform::xmpp::Error error;
    const bool started = stream && stream->connectWithTimeout(-1, &error);
    // Cleared whatever the outcome, then set again below only when a retry is scheduled.
    reconnectPending_ = false;
    if (!started && stream && error.code == platform::xmpp::errc::kInvalidState) {
        // The stream still believes it is connecting: retry once on a fresh stream.
        disconnect();
        reconnectPending_ = true;
        // The weak pointer names the fresh stream made by disconnect, and connectAttempt skips it
        // if that stream has been replaced or freed by then.
        xmppQueue_->after(reconnectDelay(), [this, retried = std::weak_ptr(xmppStream())] { connectAttempt(retried); });
    }
    return started;
}

bool XMPPManager::isStillDue(const std::shared_ptr<Stream>& scheduled) const {
    // False for an expired or replaced stream, or once the login state is none.
    return scheduled && scheduled == xmppStream() && loginState() != XMPPLoginStateNone;
}

void XMPPManager::connectAttempt(const std::weak_ptr<Stream>& retried) {
    if (auto stream = retried.lock(); isStillDue(stream)) stream->connectWithTimeout(-1);
    reconnectPending_ = false;
}

void XMPPManager::connectAfterDelay() {
    xmppQueue_->after(reconnectDelay(), [this, scheduled = std::weak_ptr(xmppStream())] {
        if (isStillDue(scheduled.lock())) connect();
    });
}

void XMPPManager::onSessionQueue(const std::function<void()>& work) {
    if (xmppQueue_->isCurrent())
        work();
    else
        xmppQueue_->sync(work);
}

void XMPPManager::disconnect() {
    // On the session's queue, so that no event of the old stream is being handled meanwhile.
    onSessionQueue([this] { replaceStream(); });
}

void XMPPManager::replaceStream() {
    auto old = xmppStream();
    platform::xmpp::JID jid;
    std::string host;
    int32_t port = 0;
    if (old) {
        jid = old->myJID();
        host = old->hostName();
        port = old->hostPort();
        // The old stream is let go after sending what it has queued. The new one takes its host,
        // port and JID, and an empty host or port 0 is passed on as is.
        old->disconnectAfterSending();
    }
    setupStreamWithHostName(host, port, true);
    if (auto stream = xmppStream(); stream && jid.isValid()) stream->setMyJID(jid);
    reconnectPending_ = false;
}

void XMPPManager::tryReconnect() {
    onSessionQueue([this] {
        if (loginState() == XMPPLoginStateReconnecting && networkPresent()) connect();
    });
}

void XMPPManager::scheduleReconnect() {
    onSessionQueue([this] {
        int64_t expected = XMPPLoginStateLoggedIn;
        // Only a logged-in session moves to reconnecting and is dropped; in any other state this
        // does nothing.
        if (loginState_.compare_exchange_strong(expected, XMPPLoginStateReconnecting)) disconnect();
    });
}

// --- losses

void XMPPManager::xmppStreamDidDisconnect(Stream& stream, const std::optional<platform::xmpp::Error>& error) {
    notify([](XMPPDelegate& d) { d.xmppDidDisconnect(*sharedInstance()); });
    auto manager = NBConfigManager::shareManager();
    // Refusal is recognised by the text of the error's description.
    const bool refused = error && error->localizedDescription() == kConnectionRefusedText;

    if (manager->sdkConfig()->enableIPAccess() && error &&
        (error->code == platform::xmpp::errc::kSocketFailure || refused)) {
        // Try the default host. After the delay: a host that keeps refusing must not spin.
        auto hosts = manager->imServerModel();
        hosts->setActivityHostLose();
        auto host = hosts->getDefaultHost();
        stream.setHostName(host->hostName());
        int port = 0;
        // A port that is not a number, is 0 or is above 65535 becomes 0: "5222" gives 5222,
        // "70000" gives 0.
        try {
            port = std::stoi(host->port());
        } catch (...) {
        }
        stream.setHostPort(port > 0 && port <= 65535 ? uint16_t(port) : 0);
        if (networkPresent()) connectAfterDelay();
        // This path leaves loginState_ and any pending login answer untouched.
        return;
    }

    int64_t expected = XMPPLoginStateLoggedIn;
    // Only logged in becomes reconnecting; a login in progress is answered with an error instead.
    loginState_.compare_exchange_strong(expected, XMPPLoginStateReconnecting);
    if (loginState() == XMPPLoginStateLoggingIn)
        reportLogin(NBError::make(refused ? NBErrorCode::ConnectionRefused : NBErrorCode::ServerNotReachable));

    if (error && error->code == platform::xmpp::errc::kInvalidState) {
        // A failed login has had its answer: it is not followed by a silent one.
        const int64_t state = loginState();
        if (state == XMPPLoginStateNone || state == XMPPLoginStateLoggingIn) return;
        disconnect();
        loginState_ = XMPPLoginStateReconnecting;
        if (networkPresent()) connectAfterDelay();
        return;
    }
    // When connect has already scheduled its own retry, no second one is added.
    if (loginState() == XMPPLoginStateReconnecting && !reconnectPending_) {
        disconnect();
        if (networkPresent()) connectAfterDelay();
    }
}

// --- network changes

void XMPPManager::didConnectionChanged(int64_t newType, int64_t previousType) {
    const int64_t state = loginState();
    if (newType == NBConnectionNone) {
        disconnect();
        return;
    }
    // A switch between two networks restarts only when the type really changed and a session
    // exists.
    if (previousType != NBConnectionNone) {
        if (newType == previousType || state == XMPPLoginStateNone) return;
        disconnect();
        if (networkPresent()) connectAfterDelay();
        // A login keeps waiting for its authentication, which answers it.
        if (state != XMPPLoginStateLoggingIn) loginState_ = XMPPLoginStateReconnecting;
        return;
    }
    // The network is back.
    if (state == XMPPLoginStateLoggedIn) loginState_ = XMPPLoginStateReconnecting;
    // state was read at entry, so a session marked reconnecting on the line above still counts as
    // logged in here, and both restart.
    if (state == XMPPLoginStateLoggedIn || state == XMPPLoginStateReconnecting || state == XMPPLoginStateLoggingIn) {
        disconnect();
        if (networkPresent()) connectAfterDelay();
    }
}

// --- stream errors

bool XMPPManager::isLoginFromOtherDevice(const Element& error) {
    return isConflictWithText(error, "Replaced by new connection");
}

bool XMPPManager::isRemovedFromServer(const Element& error) { return isConflictWithText(error, "User removed"); }

bool XMPPManager::isServerShutdown(const Element& error) {
    // Only the name stream:error counts here, and system-shutdown is looked up without a
    // namespace.
    return error.name() == "stream:error" && error.element("system-shutdown");
}

void XMPPManager::xmppStreamDidReceiveError(Stream&, const ElementPtr& error) {
    if (!error) return;
    if (isLoginFromOtherDevice(*error)) {
        // Setting none ends the session: scheduled retries see it in isStillDue and stop.
        loginState_ = XMPPLoginStateNone;
        notify([](XMPPDelegate& d) { d.xmppDidLoginFromOtherDevice(*sharedInstance()); });
    } else if (isRemovedFromServer(*error)) {
        loginState_ = XMPPLoginStateNone;
        notify([](XMPPDelegate& d) { d.xmppDidRemovedFromServer(*sharedInstance()); });
    } else if (isServerShutdown(*error)) {
        // A shutdown only marks the session as reconnecting. The restart is left to
        // xmppStreamDidDisconnect, which reconnects from that state.
        loginState_ = XMPPLoginStateReconnecting;
    }
}

// --- TLS

void XMPPManager::xmppStreamWillSecureWithSettings(Stream& stream, platform::xmpp::TLSSettings& settings) {
    const auto jid = stream.myJID();
    if (jid.isValid()) settings.peerName = jid.domain();
    // Manual trust evaluation is turned on only when customCertEvaluation_ is set.
    if (customCertEvaluation_) settings.manualTrustEvaluation = true;
}

void XMPPManager::xmppStreamDidReceiveTrust(Stream&, const std::shared_ptr<platform::xmpp::ServerTrust>& trust,
                                            std::function<void(bool)> completion) {
    // Evaluation runs on a background queue and completion is called there. A null trust counts as
    // Invalid and refuses, while Proceed or Unspecified accept.
    platform::dispatch::Queue::global(platform::dispatch::Queue::Priority::Background)->async([trust, completion] {
        using Result = platform::xmpp::ServerTrust::Result;
        const Result result = trust ? trust->evaluate() : Result::Invalid;
        completion(result == Result::Proceed || result == Result::Unspecified);
    });
}
