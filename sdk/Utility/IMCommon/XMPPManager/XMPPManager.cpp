// The session's core: stream set-up and tear-down, login, authentication, logoff.
#include "sdk/Utility/IMCommon/XMPPManager/XMPPManager.h"

#include <cmath>
#include <cstdio>

#include "platform/foundation/TextCase.h"
#include "sdk/ChatManager/NBDeviceManager.h"
#include "sdk/ChatManager/NBUsernameConverter.h"
#include "sdk/Core/DirectoryUtils.h"
#include "sdk/Core/NBConfigManager.h"

using platform::Value;
using platform::xmpp::Element;
using platform::xmpp::ElementPtr;
using platform::xmpp::JID;
using platform::xmpp::Stream;

namespace {

// Runs the XMPP session's life cycle for a process-wide manager: building a stream with its
// roster, capabilities, privacy and multi-user-chat modules, logging in or registering, handling
// connect and authentication events, and logging off. Login stores the address, password and
// resource in the config manager's login info and then connects. xmppStreamDidConnect picks
// authentication or registration by loginState_, and xmppStreamDidAuthenticate sets the logged-in
// state and reports either a first login or a reconnection. Stream and module pointers are swapped
// under streamMutex_ and read through copying accessors, while module callbacks run on the serial
// xmpp_queue.
double nowMilliseconds() { return platform::Date::now().secondsSince1970 * 1000.0; }

// "2.1.5" -> "2.15": every "." after the first is dropped.
std::string versionText(const std::string& version) {
    auto dot = version.find('.');
    // A version with no dot comes back unchanged.
    if (dot == std::string::npos) return version;
    std::string rest = version.substr(dot + 1);
    std::erase(rest, '.');
    return version.substr(0, dot + 1) + rest;
}

}  // namespace

std::shared_ptr<XMPPManager> XMPPManager::sharedInstance() {
    // Lives for the process: its queue's delayed work may still run while the process exits.
    static const auto* instance = new std::shared_ptr<XMPPManager>(new XMPPManager());
    return *instance;
}

// The one serial queue, xmpp_queue, is the queue given to every module and delegate registration
// in setupStreamWithHostName.
XMPPManager::XMPPManager()
    : xmppQueue_(platform::dispatch::Queue::serial("xmpp_queue")),
      usernameConverter_(std::make_shared<NBUsernameConverter>()) {}

XMPPManager::~XMPPManager() = default;

// --- listeners

void XMPPManager::addDelegate(const std::shared_ptr<XMPPDelegate>& delegate,
                              std::shared_ptr<platform::dispatch::Queue> queue) {
    if (!delegate) return;
    std::lock_guard lock(gLock_);
    // Without a queue, the delegate is called on the main queue.
    delegates_.add(delegate, queue ? std::move(queue) : platform::dispatch::Queue::main());
}

void XMPPManager::removeDelegate(const XMPPDelegate* delegate) {
    if (!delegate) return;
    std::lock_guard lock(gLock_);
    delegates_.remove(delegate);
}

void XMPPManager::reportLogin(const std::optional<NBError>& error) {
    // Reads the login info as it stands at the time of the call, so a failure after
    // changeLoginInfo still reports the new address.
    Value info = NBConfigManager::shareManager()->loginInfo();
    notify([info, error](XMPPDelegate& d) { d.xmppDidLoginWithInfoError(*sharedInstance(), info, error); });
}

// --- login

bool XMPPManager::loginWithJid(const std::string& jid, const std::string& password, std::optional<NBError>* error) {
    auto host = NBConfigManager::shareManager()->imServerModel()->activityHost();
    // A port that std::stoi cannot read stays -1, and setupStreamWithHostName then falls back to
    // the server model's port.
    int32_t port = -1;
    try {
        port = std::stoi(host->port());
    } catch (...) {
    }
    return loginWithJid(jid, password, host->hostName(), port, error);
}

bool XMPPManager::loginWithJid(const std::string& jid, const std::string& password, const std::string& hostName,
                               int32_t hostPort, std::optional<NBError>* error) {
    // Each failure path reports ServerNotReachable both through error and to the delegates.
    auto fail = [&] {
        const NBError failure = NBError::make(NBErrorCode::ServerNotReachable);
        if (error) *error = failure;
        reportLogin(failure);
        return false;
    };
    {
        std::lock_guard lock(datesMutex_);
        // Start time for the im_login_time value that xmppStreamDidAuthenticate sends.
        imLoginBeginDate_ = platform::Date::now();
    }
    const std::string address = platform::lowercaseString(jid);
    // Set before the stream exists, so that xmppStreamDidConnect takes the authentication path.
    loginState_ = XMPPLoginStateLoggingIn;
    const std::string resource = NBConfigManager::shareManager()->sdkConfig()->loginResource();

    setupStreamWithHostName(hostName, hostPort, true);
    auto stream = xmppStream();
    if (!stream) return fail();
    // With resource "phone", "Ann@x" is lowercased and becomes "ann@x/phone"; with no resource the
    // bare lowercased address is used.
    auto full = JID::parse(resource.empty() ? address : address + "/" + resource);
    if (!full) return fail();
    stream->setMyJID(*full);
    NBConfigManager::shareManager()->changeLoginInfo([&](Value& info) {
        // An empty password keeps the stored one, and LastLoginTime is stored as rounded
        // milliseconds since 1970.
        if (!password.empty()) info["password"] = password;
        info["jid"] = address;
        if (!resource.empty()) info["resource"] = resource;
        info["LastLoginTime"] = int64_t(std::llround(nowMilliseconds()));
    });

    // When connecting is started, true only means the attempt began; authentication follows in
    // xmppStreamDidConnect and its outcome reaches the delegates through reportLogin.
    if (stream->isDisconnected()) {
        if (!stream->connectWithTimeout(kLoginConnectTimeout)) return fail();
        if (error) *error = std::nullopt;
        return true;
    }
    // A stream that is already connected is authenticated at once.
    if (loginState() == XMPPLoginStateLoggingIn && authenticate(nullptr)) return true;
    return fail();
}

std::optional<Value> XMPPManager::loginInfo() const {
    Value info = NBConfigManager::shareManager()->loginInfo();
    Value result = Value::object();
    for (const char* key : {"jid", "LastLoginTime", "password", "resource"}) {
        // All four keys must be present; if any is missing, or the info is not an object, the
        // result is nullopt.
        if (!info.is_object() || !info.contains(key)) return std::nullopt;
        result[key] = info[key];
    }
    return result;
}

bool XMPPManager::authenticate(std::optional<NBError>* error) {
    auto stream = xmppStream();
    Value info = NBConfigManager::shareManager()->loginInfo();
    // The password comes from the stored login info, not from the caller; a missing one is sent as
    // empty.
    const std::string password = info.value("password", "");
    platform::xmpp::Error failure;
    if (stream && stream->authenticateWithPassword(password, &failure)) return true;
    // Without a stream, a "No stream." error is built so that the caller still gets a reason.
    if (!stream)
        failure = platform::xmpp::makeError(platform::xmpp::errc::kStreamDomain, platform::xmpp::errc::kInvalidState,
                                            "No stream.");
    if (error) *error = NBError::errorWithNSError(failure);
    return false;
}

bool XMPPManager::registerAccount(std::optional<NBError>* error) {
    auto stream = xmppStream();
    Value info = NBConfigManager::shareManager()->loginInfo();
    platform::xmpp::Error failure = platform::xmpp::makeError(
        platform::xmpp::errc::kStreamDomain, platform::xmpp::errc::kInvalidState, "No address to register.");
    if (stream) {
        // Registers the bare form of the stored address; a missing or unparseable jid leaves the
        // "No address to register." error.
        if (auto jid = JID::parse(info.value("jid", ""))) {
            stream->setMyJID(jid->bareJID());
            if (stream->registerWithPassword(info.value("password", ""), &failure)) return true;
        }
    }
    if (error) *error = NBError::errorWithNSError(failure);
    return false;
}

void XMPPManager::logoff() {
    // Runs on the global queue after 0.1: it disconnects after pending sends, tells delegates,
    // clears stored login data and held chats, and only then resets the state.
    platform::dispatch::Queue::global()->after(0.1, [this] {
        if (auto stream = xmppStream()) stream->disconnectAfterSending();
        notify([](XMPPDelegate& d) { d.xmppDidLogoff(*sharedInstance()); });
        clearLoginInfo();
        {
            // Held chats belong to the account that is leaving.
            std::lock_guard lock(pendingChatsLock_);
            pendingChats_.clear();
        }
        loginState_ = XMPPLoginStateNone;
    });
}

void XMPPManager::clearLoginInfo() {
    NBConfigManager::shareManager()->changeLoginInfo([](Value& info) {
        if (!info.is_object()) return;
        // Only these four keys are removed; any other login info stays.
        for (const char* key : {"jid", "password", "resource", "LastLoginTime"}) info.erase(key);
    });
    {
        std::lock_guard lock(lastMessagesLock_);
        lastMessages_.clear();
    }
    // Stops stream events and network-change events for this manager.
    unregisterNotifications();
}

bool XMPPManager::isConnected() const {
    auto stream = xmppStream();
    // Counts as connected only once authenticated, not merely on the socket connecting.
    return stream && stream->isAuthenticated();
}
bool XMPPManager::isConnecting() const {
    auto stream = xmppStream();
    return stream && stream->isConnecting();
}
bool XMPPManager::isDisconnected() const {
    auto stream = xmppStream();
    // No stream at all counts as disconnected.
    return !stream || stream->isDisconnected();
}
uint64_t XMPPManager::numberOfBytesSent() const {
    auto stream = xmppStream();
    return stream ? stream->numberOfBytesSent() : 0;
}
uint64_t XMPPManager::numberOfBytesReceived() const {
    auto stream = xmppStream();
    return stream ? stream->numberOfBytesReceived() : 0;
}

std::optional<platform::Date> XMPPManager::imLoginBeginDate() const {
    std::lock_guard lock(datesMutex_);
    return imLoginBeginDate_;
}
std::optional<platform::Date> XMPPManager::chatLoginBeginDate() const {
    std::lock_guard lock(datesMutex_);
    return chatLoginBeginDate_;
}
void XMPPManager::setChatLoginBeginDate(std::optional<platform::Date> date) {
    std::lock_guard lock(datesMutex_);
    chatLoginBeginDate_ = date;
}

// --- stream set-up

std::shared_ptr<Stream> XMPPManager::xmppStream() const {
    std::lock_guard lock(streamMutex_);
    return xmppStream_;
}
std::shared_ptr<platform::xmpp::RosterMemoryStorage> XMPPManager::xmppRosterStorage() const {
    std::lock_guard lock(streamMutex_);
    return xmppRosterStorage_;
}
std::shared_ptr<XMPPRoster> XMPPManager::xmppRoster() const {
    std::lock_guard lock(streamMutex_);
    return xmppRoster_;
}
std::shared_ptr<platform::xmpp::Capabilities> XMPPManager::xmppCapabilities() const {
    std::lock_guard lock(streamMutex_);
    return xmppCapabilities_;
}
std::shared_ptr<platform::xmpp::Privacy> XMPPManager::xmppPrivacy() const {
    std::lock_guard lock(streamMutex_);
    return xmppPrivacy_;
}

double XMPPManager::keepAliveInterval() const {
    auto config = NBConfigManager::shareManager()->sdkConfig();
    // Connection type 1 selects the WWAN ping interval; any other type uses the Wi-Fi one.
    const bool mobile = NBDeviceManager::sharedInstance()->networkMonitor()->currentConnectionType() == 1;
    const int64_t ping = mobile ? config->pingIntervalWWAN() : config->pingIntervalWIFI();
    // Example: a ping interval of 30 gives 100, and one of 5 gives 0.
    return double(ping * 4 - 20);
}

void XMPPManager::setupStreamWithHostName(const std::string& hostName, int32_t hostPort, bool needActivityRooms) {
    // Any earlier stream and its modules are detached before the new ones are built.
    teardownStream();
    auto manager = NBConfigManager::shareManager();
    auto config = manager->sdkConfig();
    auto stream = Stream::create();
    if (config->usingSSL()) stream->setStartTLSPolicy(Stream::StartTLSPolicy::Preferred);
    int64_t port = hostPort;
    // A negative port means none was given: the server model's port is used, and an unreadable one
    // becomes 0.
    if (port < 0) {
        try {
            port = std::stoll(manager->imServerModel()->port());
        } catch (...) {
            port = 0;
        }
    }
    stream->setHostName(hostName);
    // Ports outside 1..65535 become 0: 70000 gives 0, and 5222 is kept.
    stream->setHostPort(port > 0 && port <= 65535 ? uint16_t(port) : 0);
    stream->setEnableCompression(config->enableXMPPCompression());

    auto rosterStorage = platform::xmpp::RosterMemoryStorage::create();
    // The roster module and the multi-user-chat module attach here, on xmppQueue_. The roster is
    // fetched only on request, and presences count before it is held.
    auto roster = XMPPRoster::create(rosterStorage, xmppQueue_);
    roster->setAutoFetchRoster(false);
    roster->setAllowRosterlessOperation(true);
    roster->setAutoAcceptKnownPresenceSubscriptionRequests(true);
    roster->activate(stream);
    roster->addDelegate(shared_from_this(), xmppQueue_);
    auto capabilities = platform::xmpp::Capabilities::create(xmppQueue_);
    capabilities->activate(stream);
    stream->setKeepAliveInterval(keepAliveInterval());
    {
        std::lock_guard lock(buddyListLock_);
        // The blocked list belongs to the old stream and is rebuilt from the new one.
        blockedBuddyJIDs_.clear();
    }
    resetBlockListHolds();  // no answer of the old stream's list sets will come
    auto privacy = platform::xmpp::Privacy::create(xmppQueue_);
    privacy->activate(stream);
    privacy->addDelegate(shared_from_this(), xmppQueue_);
    // No call-signalling module exists in this system: its slot stays empty.
    // The multi-user-chat module before the rooms, so that it sees them register.
    auto muc = XMPPMUC::create(xmppQueue_);
    muc->activate(stream);
    muc->addDelegate(shared_from_this(), xmppQueue_);
    if (needActivityRooms) {
        for (auto& [jid, room] : chatrooms()) {
            // Each held room is detached before it is attached to the new stream, so it leaves the
            // old one.
            room->deactivate();
            room->activate(stream);
        }
    }
    {
        // All the new pointers are published together, after every module is attached.
        std::lock_guard lock(streamMutex_);
        xmppStream_ = stream;
        xmppRosterStorage_ = rosterStorage;
        xmppCapabilities_ = capabilities;
        xmppPrivacy_ = privacy;
        xmppMuc_ = muc;
        xmppRoster_ = roster;
    }
    customCertEvaluation_ = true;
    registerNotifications();
}

void XMPPManager::teardownStream() {
    if (auto stream = xmppStream()) stream->removeDelegate(this);
    std::shared_ptr<Stream> stream;
    std::shared_ptr<platform::xmpp::Capabilities> capabilities;
    std::shared_ptr<platform::xmpp::Privacy> privacy;
    std::shared_ptr<platform::xmpp::RosterMemoryStorage> rosterStorage;
    std::shared_ptr<XMPPMUC> muc;
    std::shared_ptr<XMPPRoster> roster;
    {
        // Moved out under the lock, so the accessors return null while teardown runs.
        std::lock_guard lock(streamMutex_);
        muc = std::move(xmppMuc_);
        stream = std::move(xmppStream_);
        capabilities = std::move(xmppCapabilities_);
        privacy = std::move(xmppPrivacy_);
        rosterStorage = std::move(xmppRosterStorage_);
        roster = std::move(xmppRoster_);
    }
    auto work = [&] {
        // Call signalling (none), privacy, capabilities, then the multi-user-chat and roster modules.
        if (privacy) privacy->deactivate();
        if (capabilities) capabilities->deactivate();
        if (muc) {
            muc->removeDelegate(this);
            muc->deactivate();
        }
        if (roster) {
            roster->removeDelegate(this);
            roster->deactivate();
        }
        if (stream) stream->disconnect();
    };
    // Already on xmppQueue_, the work runs directly, since waiting with sync on its own serial
    // queue would wait on itself; from elsewhere, teardown waits until the modules are detached.
    if (xmppQueue_->isCurrent())
        work();
    else
        xmppQueue_->sync(work);
}

void XMPPManager::registerNotifications() {
    auto self = shared_from_this();
    if (auto stream = xmppStream()) {
        // Removed first so that a repeated call does not register this manager twice.
        stream->removeDelegate(this);
        stream->addDelegate(self, xmppQueue_);
    }
    // Network changes are followed once for the whole login, across stream replacements: removing
    // the registration drops the changes already posted to it, such as the network coming back
    // while the change that took it away replaces the stream.
    if (!followsNetwork_.exchange(true)) NBDeviceManager::sharedInstance()->addDelegate(self, xmppQueue_);
}

void XMPPManager::unregisterNotifications() {
    if (auto stream = xmppStream()) stream->removeDelegate(this);
    NBDeviceManager::sharedInstance()->removeDelegate(this);
    // Cleared so that the next registerNotifications follows network changes again.
    followsNetwork_ = false;
}

void XMPPManager::setChatroom(const std::string& roomJid, std::shared_ptr<platform::xmpp::Module> room) {
    std::lock_guard lock(chatroomDictLock_);
    // Replaces any room already stored under the same address.
    chatroomDict_[roomJid] = std::move(room);
}
void XMPPManager::removeChatroom(const std::string& roomJid) {
    std::lock_guard lock(chatroomDictLock_);
    chatroomDict_.erase(roomJid);
}
std::map<std::string, std::shared_ptr<platform::xmpp::Module>> XMPPManager::chatrooms() const {
    std::lock_guard lock(chatroomDictLock_);
    // Returns a copy, so callers iterate without holding chatroomDictLock_.
    return chatroomDict_;
}

// --- stream events

void XMPPManager::xmppStreamDidConnect(Stream&) {
    // Example: a random draw of 150 gives a delay of 3.5.
    reconnectDelay_ = 2.0 + double(DirectoryUtils::randomNumber(0, 200)) / 100.0;
    std::optional<NBError> error;
    bool started = true;
    switch (loginState()) {
        case XMPPLoginStateLoggingIn:
            started = authenticate(&error);
            break;
        // A connect while logged in is a reconnection: delegates are told first, and the state
        // becomes Reconnecting so that authentication ends in handleReconnect.
        case XMPPLoginStateLoggedIn:
            notify([](XMPPDelegate& d) { d.xmppWillReconnect(*sharedInstance()); });
            started = authenticate(&error);
            loginState_ = XMPPLoginStateReconnecting;
            break;
        case XMPPLoginStateReconnecting:
            notify([](XMPPDelegate& d) { d.xmppWillReconnect(*sharedInstance()); });
            started = authenticate(&error);
            break;
        case XMPPLoginStateRegistering:
            started = registerAccount(&error);
            break;
        default:
            break;
    }
    // Only a failed first login is reported here; a failed reconnect start reaches no delegate
    // from this method.
    if (!started && loginState() == XMPPLoginStateLoggingIn) reportLogin(error);
}

void XMPPManager::xmppStreamDidAuthenticate(Stream& stream) {
    reconnectPending_ = false;
    sendVersionInfo();
    const double now = nowMilliseconds();
    double im = 0, chat = 0;
    {
        std::lock_guard lock(datesMutex_);
        // Elapsed milliseconds since each start date; the dates are then cleared, so only the
        // first authentication after a login reports them.
        if (imLoginBeginDate_) im = now - imLoginBeginDate_->secondsSince1970 * 1000.0;
        if (chatLoginBeginDate_) chat = now - chatLoginBeginDate_->secondsSince1970 * 1000.0;
        imLoginBeginDate_.reset();
        chatLoginBeginDate_.reset();
    }
    sendLoginTime(im, chat);
    // The exchange returns the previous state, so each login or reconnection is reported once.
    const int64_t old = loginState_.exchange(XMPPLoginStateLoggedIn);
    if (old == XMPPLoginStateReconnecting) {
        handleReconnect();
        notify([](XMPPDelegate& d) { d.xmppDidReconnect(*sharedInstance()); });
    } else if (old == XMPPLoginStateLoggingIn) {
        reportLogin(std::nullopt);
    }
    // Recomputed because the connection type may have changed since the stream was built.
    stream.setKeepAliveInterval(keepAliveInterval());
}

void XMPPManager::xmppStreamDidNotAuthenticate(Stream&, const ElementPtr& failure) {
    reconnectPending_ = false;
    // Authentication failure ends the login, and the failure element's text goes into the error.
    loginState_ = XMPPLoginStateNone;
    reportLogin(NBError::make(NBErrorCode::AuthenticationFailed, failure ? failure->toString() : ""));
}

void XMPPManager::sendVersionInfo() {
    auto stream = xmppStream();
    if (!stream) return;
    auto config = NBConfigManager::shareManager()->sdkConfig();
    auto iq = Element::make("iq");
    iq->setAttribute("type", "result");
    iq->setAttribute("to", config->chatDomain());
    auto query = iq->addChild("query", "jabber:iq:version");
    query->addChild(Element::makeWithText("name", "nimbrel"));
    query->addChild(Element::makeWithText("version", versionText(config->sdkVersion())));
    query->addChild(Element::makeWithText("os", "ios"));
    stream->sendElement(iq);
}

void XMPPManager::sendLoginTime(double imMilliseconds, double chatMilliseconds) {
    auto stream = xmppStream();
    if (!stream) return;
    // Rounds to whole numbers: 1234.6 becomes "1235".
    auto format = [](double value) {
        char text[64];
        std::snprintf(text, sizeof text, "%.0lf", value);
        return std::string(text);
    };
    auto presence = Element::make("presence");
    presence->setAttribute("type", "time_statistics");
    presence->setAttribute("id", stream->generateUUID());
    // A zero duration, such as one with no start date, is left out of the presence.
    if (imMilliseconds > 0) presence->addChild(Element::makeWithText("im_login_time", format(imMilliseconds)));
    if (chatMilliseconds > 0) presence->addChild(Element::makeWithText("chat_login_time", format(chatMilliseconds)));
    stream->sendElement(presence);
}

void XMPPManager::changeStatus(int64_t status) {
    auto stream = xmppStream();
    if (!stream) return;
    const char* text = "Online";
    // Status 0 gives "unavailable", 2 "Away", 3 "Busy", 4 "Invisible", and any other value, 1
    // included, gives "Online".
    switch (status) {
        case 0:
            text = "unavailable";
            break;
        case 2:
            text = "Away";
            break;
        case 3:
            text = "Busy";
            break;
        case 4:
            text = "Invisible";
            break;
    }
    auto presence = Element::make("presence");
    presence->addChild(Element::makeWithText("status", text));
    stream->sendElement(presence);
}

std::optional<JID> XMPPManager::ownBareJID(const Stream* stream) {
    if (!stream) return std::nullopt;
    auto jid = stream->myJID();
    // An invalid stream address gives nullopt; otherwise its bare form is returned.
    if (!jid.isValid()) return std::nullopt;
    return jid.bareJID();
}
