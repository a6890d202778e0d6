#pragma once
// The SDK's one XMPP session with its messaging service.
//
// Contract for the layers above (chat manager, friends, rooms, calls):
// - Login and logoff: loginWithJid() starts a login and returns at once; its outcome always comes
//   as XMPPDelegateLogin::xmppDidLoginWithInfoError, also after a login that returned false.
//   logoff() ends the session 0.1 s later and reports xmppDidLogoff.
// - loginState(): 0 not logged in, 1 logging in, 2 logged in, 3 reconnecting, 4 registering. Once
//   logged in the session keeps itself connected: after a loss, a network change or a server
//   shutdown it reconnects 2 to 4 s later (xmppDidDisconnect, xmppWillReconnect, xmppDidReconnect).
//   A login elsewhere with the same resource, or the account's removal, ends it (state 0).
// - Chats: sendMessage() sends a chat stanza while the stream is up and answers true; while it is
//   down it answers false and holds the chat, which goes out right after the next reconnect (never
//   after a fresh login, never on another account's stream; logoff drops held chats). The server's
//   acknowledgement comes as xmppDidMessageSendSuccess (chatId = our id, mid = the server's id).
//   Every received chat with a body, group chat and "normal" message is answered with a received
//   receipt; duplicates of the last 10 ids are dropped after that.
// - Threads: the session, its stream and its modules run on the serial queue "xmpp_queue"
//   (xmppQueue()); stream events and network changes arrive there. Login runs on its caller's
//   thread; sendMessage, sendAck and sendDelivered may be called from any thread. Listeners are
//   called on their own queues (the main queue when they gave none), never on the caller's stack.
// - Rooms: the group layer keeps its rooms (stream modules) in chatrooms(); each new stream gets
//   them attached again.
// - Groups: activateRoom/deactivateRoom enter and leave the room table; the multi-user-chat module
//   (xmppMuc(), made with each stream on xmpp_queue) turns the group notices and room lists into
//   XMPPDelegateGroup events.
// - Friends and block list: the roster module (made anew with every stream, fetching only on
//   request) and the privacy list "special" (XMPPManager+Buddy.cpp, XMPPManager+BlockList.cpp).
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/MulticastDelegate.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Value.h"
#include "platform/xmpp/Capabilities.h"
#include "platform/xmpp/Privacy.h"
#include "platform/xmpp/RosterMemoryStorage.h"
#include "platform/xmpp/Stream.h"
#include "sdk/ChatManager/IUsernameConverter.h"
#include "sdk/ChatManager/NBDeviceManagerDelegate.h"
#include "sdk/Core/NBError.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPBuddyData.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPBuddyGroupData.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPChatdata.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPDelegate.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPMUC.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPReceipt.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPRoster.h"

class XMPPRoom;

enum XMPPLoginState : int64_t {
    XMPPLoginStateNone = 0,
    XMPPLoginStateLoggingIn = 1,
    XMPPLoginStateLoggedIn = 2,
    XMPPLoginStateReconnecting = 3,
    XMPPLoginStateRegistering = 4,
};

class XMPPManager : public platform::xmpp::StreamDelegate,
                    public NBDeviceManagerDelegate,
                    public XMPPMUCDelegate,
                    public XMPPRosterDelegate,
                    public platform::xmpp::PrivacyDelegate,
                    public std::enable_shared_from_this<XMPPManager> {
public:
    // The stream's text of a connection the host refused.
    static constexpr const char* kConnectionRefusedText = "Connection refused";
    // Connect time-out of a login, in seconds.
    static constexpr double kLoginConnectTimeout = 40;

    static std::shared_ptr<XMPPManager> sharedInstance();
    ~XMPPManager() override;
    XMPPManager(const XMPPManager&) = delete;
    XMPPManager& operator=(const XMPPManager&) = delete;

    // --- listeners
    // Appends a registration (none queue: the main queue); twice means called twice.
    void addDelegate(const std::shared_ptr<XMPPDelegate>& delegate,
                     std::shared_ptr<platform::dispatch::Queue> queue = nullptr);
    // Removes every registration of the listener.
    void removeDelegate(const XMPPDelegate* delegate);

    // --- login and logoff
    // Logs in to the active message host.
    bool loginWithJid(const std::string& jid, const std::string& password, std::optional<NBError>* error = nullptr);
    // A port below 0 means the message-host list's port. True: started, the outcome follows as
    // xmppDidLoginWithInfoError. False: error 1003 (also reported to the listeners).
    bool loginWithJid(const std::string& jid, const std::string& password, const std::string& hostName,
                      int32_t hostPort, std::optional<NBError>* error = nullptr);
    void logoff();
    // {"jid", "LastLoginTime", "password", "resource"} when all four are known, else none.
    std::optional<platform::Value> loginInfo() const;

    int64_t loginState() const { return loginState_.load(); }
    bool isLoggedIn() const { return loginState() == XMPPLoginStateLoggedIn; }
    bool isReconnecting() const { return loginState() == XMPPLoginStateReconnecting; }
    bool isConnected() const;  // authenticated and connected
    bool isConnecting() const;
    bool isDisconnected() const;  // also when there is no stream
    uint64_t numberOfBytesSent() const;
    uint64_t numberOfBytesReceived() const;

    std::optional<platform::Date> imLoginBeginDate() const;
    std::optional<platform::Date> chatLoginBeginDate() const;
    // Set by the chat manager when its own login starts.
    void setChatLoginBeginDate(std::optional<platform::Date> date);

    // --- stream
    std::shared_ptr<platform::xmpp::Stream> xmppStream() const;
    std::shared_ptr<platform::xmpp::RosterMemoryStorage> xmppRosterStorage() const;
    std::shared_ptr<platform::xmpp::Capabilities> xmppCapabilities() const;
    std::shared_ptr<platform::xmpp::Privacy> xmppPrivacy() const;
    std::shared_ptr<XMPPRoster> xmppRoster() const;
    void setupStreamWithHostName(const std::string& hostName, int32_t hostPort, bool needActivityRooms);
    void teardownStream();
    void registerNotifications();
    void unregisterNotifications();

    const std::shared_ptr<platform::dispatch::Queue>& xmppQueue() const { return xmppQueue_; }
    IUsernameConverter& usernameConverter() const { return *usernameConverter_; }

    // Rooms of the group layer, by room address; re-attached to every new stream.
    void setChatroom(const std::string& roomJid, std::shared_ptr<platform::xmpp::Module> room);
    void removeChatroom(const std::string& roomJid);
    std::map<std::string, std::shared_ptr<platform::xmpp::Module>> chatrooms() const;

    // --- groups (XMPPManager+Group.cpp)
    std::shared_ptr<XMPPMUC> xmppMuc() const;
    // Attaches the room to the current stream and enters it in the room table (by its address).
    void activateRoom(const std::shared_ptr<XMPPRoom>& room);
    // Takes the room out of the table (only when the entry is this room) and detaches it, at once
    // on the room's queue, else queued there: it never waits, so it is safe from any thread.
    void deactivateRoom(const std::shared_ptr<XMPPRoom>& room);
    // Whether the address is the user's own (user and domain; the resource is ignored).
    bool roomJidIsEqualToUserJidStr(const std::string& jid) const;
    // Answered by xmppDidFetchMyGroupsList / xmppDidFetchAllPublicGroups (no event after a
    // time-out).
    void fetchMyGroupsList();
    void fetchAllPublicGroups();
    // Group notices.
    void rejectInvitationForGroup(const std::string& room, const std::string& inviter, const std::string& reason);
    void rejectApplyJoinGroup(const std::string& room, const std::string& groupname, const std::string& applicant,
                              const std::string& reason);
    void acceptApplyJoinGroup(const std::string& room, const std::string& groupname, const std::string& applicant,
                              const std::string& reason);
    void sendMessageForKickOccupant(const std::string& occupant, const std::string& room, const std::string& groupname);
    // Answered by xmppDidCheckIfGroupExistsIsExists.
    void checkIfGroupExists(const std::string& room);

    // --- multi-user-chat module events (on xmpp_queue)
    void xmppMUCRoomJIDDidReceiveInvitation(XMPPMUC&, const platform::xmpp::JID& sender,
                                            const platform::xmpp::ElementPtr& message) override;
    void xmppMUCRoomJIDDidReceiveInvitationDecline(XMPPMUC&, const platform::xmpp::JID& sender,
                                                   const platform::xmpp::ElementPtr& message) override;
    void xmppMUCDidReceiveApplyJoinGroup(XMPPMUC&, const platform::xmpp::ElementPtr& message) override;
    void xmppMUCDidReceiveRejectApplyJoinGroup(XMPPMUC&, const platform::xmpp::ElementPtr& message) override;
    void xmppMUCDidReceiveAcceptApplyJoinGroup(XMPPMUC&, const platform::xmpp::ElementPtr& message) override;
    void xmppMUCDidReceiveBeKickFromGroup(XMPPMUC&, const platform::xmpp::ElementPtr& message) override;
    void xmppMUCRoomJIDDidCheckRoomExistency(XMPPMUC&, const platform::xmpp::JID& room,
                                             const platform::xmpp::ElementPtr& iq) override;
    void xmppMUCRoomJIDDidNotCheckRoomExistency(XMPPMUC&, const std::optional<platform::xmpp::JID>& room,
                                                const platform::xmpp::ElementPtr& iq) override;
    void xmppMUCDidFetchMyRoomsList(XMPPMUC&, const std::vector<XMPPRoomRoughInfo>& rooms) override;
    void xmppMUCDidFetchAllPublicRoomList(XMPPMUC&, const std::vector<XMPPRoomRoughInfo>& rooms) override;

    // --- reconnection
    // Starts connecting the current stream; false when a retried connect is pending or it
    // cannot start.
    bool connect();
    // Replaces the stream by a fresh one for the same host and address (the state stays). Runs on
    // xmpp_queue and waits for it, like the two operations below.
    void disconnect();
    // Reconnecting with a network present: connect.
    void tryReconnect();
    // Logged in: become reconnecting with a fresh, unconnected stream.
    void scheduleReconnect();
    double reconnectDelay() const { return reconnectDelay_.load(); }
    bool isReconnectPending() const { return reconnectPending_.load(); }
    static std::string connectionType2String(int64_t type);

    // --- chat
    // Stream up: sends the chat (false for an empty payload). Down: holds it and answers false.
    bool sendMessage(const std::shared_ptr<XMPPChatdata>& chat);
    bool sendRawMessage(const std::string& payload, const std::string& to, bool isGroupChat,
                        const std::string& messageId, bool needEncrypt, bool isAnonymousChat = false);
    // Read and delivered acknowledgements, sent only while the stream is up: true when one was
    // handed to an authenticated stream.
    bool sendAck(const XMPPReceiptResp& receipt);
    bool sendDelivered(const XMPPReceiptResp& receipt);
    // 1 composing, 2 paused, 0 neither.
    static int64_t remoteChatStateFromMessage(const platform::xmpp::Element& message);
    // The user's own bare address is the chat's sender (its group sender for group chats).
    bool isSentFromMyself(const XMPPChatdata& chat) const;
    // Chats held while the stream was down, oldest first.
    std::vector<std::shared_ptr<XMPPChatdata>> pendingChats() const;
    // The error of a message stanza of type "error": the "code" of its "error" child and the text
    // of that child's "text"; none for other stanzas.
    static std::optional<NBError> errorWithXMPPMessage(const platform::xmpp::Element& message);

    // Status presence: 0 "unavailable", 2 "Away", 3 "Busy", 4 "Invisible", else "Online".
    void changeStatus(int64_t status);

    // --- friends (addresses are full address texts). The four requests answer false and send
    // nothing while not connected; true means handed to the stream. Answers come as events.
    bool addBuddy(const std::string& jid, const std::string& message);
    bool addBuddy(const std::string& jid, const std::string& message, const std::vector<std::string>& groups);
    bool addBuddy(const std::string& jid, const std::string& message, const std::vector<std::string>& groups,
                  bool isAccept);
    // True: the roster item is removed (the peer loses me too); false: only "unsubscribe".
    bool removeBuddy(const std::string& jid, bool removeFromRemoteParty);
    bool acceptBuddyRequest(const std::string& jid, bool addToRoster);
    // The reason is not sent.
    bool rejectBuddyRequest(const std::string& jid, const std::string& reason);
    // 1034 "Has acquired the buddy list" while a roster get is outstanding; else queues one.
    std::optional<NBError> fetchBuddyList();
    XMPPBuddyList buddyList() const;            // copies of the held records
    XMPPBuddyGroupList buddyGroupList() const;  // copies of the held groups

    // --- block list: the privacy list "special". A block or unblock is confirmed by the list
    // arriving again (xmppDidFetchBlockedListSucceed); relationship "from" blocks messages only,
    // "both" and "to" every stanza.
    static constexpr const char* kBlockListName = "special";
    std::optional<NBError> blockBuddy(const std::string& jid, const std::string& relationship);
    std::optional<NBError> unblockBuddy(const std::string& jid);
    std::optional<NBError> fetchBlockedJids();
    // Holds the list reports from now until the next block or unblock has its answer (or fails
    // before sending): a list arriving meanwhile shows the list without that change. A listener
    // that waits for the change takes the hold before it starts waiting, so that only lists
    // reported before the hold or after the change can reach it.
    void holdBlockListReportsForNextChange();
    // Ends that hold when no change follows after all.
    void dropBlockListHold() { releaseBlockListHolds(false, false); }
    std::vector<std::string> blockedBuddyJIDs() const;

    // --- roster events (on xmpp_queue)
    void xmppRosterDidPopulate(platform::xmpp::RosterMemoryStorage&) override;
    void xmppRosterDidAddUser(platform::xmpp::RosterMemoryStorage&, const platform::xmpp::RosterUserPtr&) override;
    void xmppRosterDidRemoveUser(platform::xmpp::RosterMemoryStorage&, const platform::xmpp::RosterUserPtr&) override;
    void xmppRosterDidUpdateUser(platform::xmpp::RosterMemoryStorage&, const platform::xmpp::RosterUserPtr&) override;
    void xmppRosterDidAddResource(platform::xmpp::RosterMemoryStorage&, const platform::xmpp::RosterResource&,
                                  const platform::xmpp::RosterUserPtr&) override;
    void xmppRosterDidRemoveResource(platform::xmpp::RosterMemoryStorage&, const platform::xmpp::RosterResource&,
                                     const platform::xmpp::RosterUserPtr&) override;
    void xmppRosterDidReceivePresenceSubscriptionRequest(XMPPRoster&, const platform::xmpp::ElementPtr&) override;
    void xmppRosterDidAcceptedByBuddy(XMPPRoster&, const platform::xmpp::JID&) override;
    void xmppRosterDidRemovedByBuddy(XMPPRoster&, const platform::xmpp::JID&) override;
    // --- privacy events (on xmpp_queue)
    void xmppPrivacyDidReceivePushWithListName(platform::xmpp::Privacy&, const std::string&) override;
    void xmppPrivacyDidSetListWithName(platform::xmpp::Privacy&, const std::string&) override;
    void xmppPrivacyDidNotSetListWithName(platform::xmpp::Privacy&, const std::string&,
                                          const platform::xmpp::PrivacyFailure&) override;
    void xmppPrivacyDidReceiveListWithName(platform::xmpp::Privacy&, const std::string&,
                                           const std::vector<platform::xmpp::ElementPtr>&) override;
    void xmppPrivacyDidNotReceiveListWithName(platform::xmpp::Privacy&, const std::string&,
                                              const platform::xmpp::PrivacyFailure&) override;

    // --- stream events (on xmpp_queue)
    void xmppStreamDidConnect(platform::xmpp::Stream&) override;
    void xmppStreamDidDisconnect(platform::xmpp::Stream&, const std::optional<platform::xmpp::Error>&) override;
    void xmppStreamWillSecureWithSettings(platform::xmpp::Stream&, platform::xmpp::TLSSettings&) override;
    void xmppStreamDidReceiveTrust(platform::xmpp::Stream&, const std::shared_ptr<platform::xmpp::ServerTrust>&,
                                   std::function<void(bool)> completion) override;
    void xmppStreamDidAuthenticate(platform::xmpp::Stream&) override;
    void xmppStreamDidNotAuthenticate(platform::xmpp::Stream&, const platform::xmpp::ElementPtr& failure) override;
    void xmppStreamDidReceiveError(platform::xmpp::Stream&, const platform::xmpp::ElementPtr& error) override;
    void xmppStreamDidReceiveMessage(platform::xmpp::Stream&, const platform::xmpp::ElementPtr& message) override;
    // --- network changes (on xmpp_queue)
    void didConnectionChanged(int64_t newType, int64_t previousType) override;

    // The three stream-error tests.
    static bool isLoginFromOtherDevice(const platform::xmpp::Element& error);
    static bool isRemovedFromServer(const platform::xmpp::Element& error);
    static bool isServerShutdown(const platform::xmpp::Element& error);

private:
    XMPPManager();

    template <class Event>
    void notify(Event event) {
        delegates_.invoke(std::move(event));
    }
    void reportLogin(const std::optional<NBError>& error);
    bool authenticate(std::optional<NBError>* error);
    bool registerAccount(std::optional<NBError>* error);
    void sendVersionInfo();
    void sendLoginTime(double imMilliseconds, double chatMilliseconds);
    void clearLoginInfo();
    double keepAliveInterval() const;
    bool networkPresent() const;
    // Whether a connect scheduled for this stream is still due: a session logged off meanwhile
    // stays down, and a login meanwhile has set up a stream of its own, which a late connect would
    // find busy and tear down.
    bool isStillDue(const std::shared_ptr<platform::xmpp::Stream>& scheduled) const;
    void connectAttempt(const std::weak_ptr<platform::xmpp::Stream>& retried);
    void replaceStream();
    void onSessionQueue(const std::function<void()>& work);
    void connectAfterDelay();
    static std::optional<platform::xmpp::JID> ownBareJID(const platform::xmpp::Stream* stream);
    void sendGroupNotice(const platform::xmpp::ElementPtr& message);

    // chat
    bool sendAcknowledgement(const XMPPReceiptResp& receipt, const char* child);
    void handleReconnect();
    void handleBufferedChats();
    void receiveGroupMessage(const platform::xmpp::Element& message);
    std::shared_ptr<XMPPChatdata> chatFromMessage(const platform::xmpp::Element& message, bool isGroup);
    int64_t timestampFromMessage(const platform::xmpp::Element& message) const;
    bool isDuplicatedMessage(const platform::xmpp::Element& message);

    // friends and block list
    bool runRosterRequest(const std::string& jid,
                          const std::function<void(XMPPRoster&, const std::optional<platform::xmpp::JID>&)>& request);
    void rosterUserAddedOrRemoved(const platform::xmpp::RosterUser& user, bool isAdd);
    void setBuddyState(const platform::xmpp::JID& jid, int64_t state);
    void changeOnlineStatus(const platform::xmpp::RosterUserPtr& user);
    std::optional<std::vector<platform::xmpp::ElementPtr>> heldBlockList(platform::xmpp::Privacy& privacy,
                                                                         std::optional<NBError>* error,
                                                                         bool* prefetched, const NBErrorText& failure);
    void makeBlockListDefaultAndActive(platform::xmpp::Privacy& privacy);
    bool finishBlockListPrefetch(bool arrived, const std::optional<NBError>& error);
    // Ends a change's holds (its prefetch's and its caller's): at once when no list set was sent,
    // else at the set's answer.
    void releaseBlockListHolds(bool prefetched, bool atSetAnswer);
    void releaseBlockListReportsAtSetAnswer();
    void resetBlockListHolds();
    // Reports a list outcome to the listeners unless reports are held.
    void reportBlockList(std::function<void(XMPPDelegate&)> report);

    const std::shared_ptr<platform::dispatch::Queue> xmppQueue_;
    std::shared_ptr<IUsernameConverter> usernameConverter_;

    mutable std::mutex streamMutex_;  // the stream and its modules
    std::shared_ptr<platform::xmpp::Stream> xmppStream_;
    std::shared_ptr<platform::xmpp::RosterMemoryStorage> xmppRosterStorage_;
    std::shared_ptr<platform::xmpp::Capabilities> xmppCapabilities_;
    std::shared_ptr<platform::xmpp::Privacy> xmppPrivacy_;
    std::shared_ptr<XMPPMUC> xmppMuc_;
    std::shared_ptr<XMPPRoster> xmppRoster_;
    std::atomic<bool> customCertEvaluation_{false};
    std::atomic<bool> followsNetwork_{false};  // registered for the device's network changes

    std::mutex gLock_;  // listener registration
    platform::MulticastDelegate<XMPPDelegate> delegates_;

    std::atomic<int64_t> loginState_{XMPPLoginStateNone};
    std::atomic<double> reconnectDelay_{2.0};
    std::atomic<bool> reconnectPending_{false};

    mutable std::mutex datesMutex_;
    std::optional<platform::Date> imLoginBeginDate_;
    std::optional<platform::Date> chatLoginBeginDate_;

    mutable std::mutex buddyListLock_;
    std::vector<std::string> blockedBuddyJIDs_;  // the block list's addresses (friends layer)
    XMPPBuddyList buddyList_;
    mutable std::mutex groupListLock_;  // changed on xmpp_queue only; locked for readers' copies
    XMPPBuddyGroupList groupList_;
    // A block or unblock fetching "special" before changing it: the fetch's outcome ends the wait
    // (none: the list arrived), and lists arriving meanwhile are the block's, not the listeners'.
    struct BlockListPrefetch;
    std::mutex blockListPrefetchLock_;
    std::shared_ptr<BlockListPrefetch> blockListPrefetch_;
    int blockListReportsHeld_ = 0;      // under blockListPrefetchLock_, as the two below
    int blockListCallerHolds_ = 0;      // holds taken for the next change
    std::deque<int> holdsAtSetAnswer_;  // the holds each list set in flight ends at its answer

    mutable std::mutex chatroomDictLock_;
    std::map<std::string, std::shared_ptr<platform::xmpp::Module>> chatroomDict_;

    // Incoming chats (xmpp_queue only, but for the ids' own lock).
    int64_t mTimestamp_ = -1;
    int32_t sameTimestampCount_ = 0;
    std::mutex lastMessagesLock_;
    std::deque<std::string> lastMessages_;  // the last 10 accepted ids, oldest first
    mutable std::recursive_mutex pendingChatsLock_;
    std::vector<std::shared_ptr<XMPPChatdata>> pendingChats_;
};
