#pragma once
// One multi-user-chat room as this client sees it: a module of the session's stream that sends the
// room's presences and requests, reads the room's presences, messages and answers, keeps what it
// learns about the room and reports every outcome to its listeners (XMPPRoomDelegate).
//
// Contract for the group layer:
// - Threads. Each room works on a serial queue of its own (moduleQueue()): the queue given at
//   creation when it is serial, a new one otherwise (a concurrent queue would let two blocks of
//   one room touch its flags at once). Requests, answer handlers, time-outs and stream events all
//   run there, one at a time. Requests may be called from any thread: they are queued (run inline
//   when already on the room's queue) and return at once. The state readers and writers (myRoomJID,
//   myNickname, roomSubject, roomDescription, roomName, isJoined, isJoining, isNeedJoin, state)
//   run synchronously on the room's queue. The plain fields (isLeavingRoom, roomSetting, counts,
//   the four lists, groupInternal) are guarded by a lock of their own and readable anywhere.
// - Listeners are called on the queue they registered with, in sending order. A listener that
//   registers with a concurrent queue gets a serial queue of its own instead, so that one room's
//   callbacks never overlap and never arrive out of order.
// - Requests. Every IQ request is tracked under its id for 60 s. Its outcome always comes as one
//   callback: the success callback for an answer of type "result", the failure callback with the
//   answer otherwise, or with no answer (null) after 60 s. Exceptions, where nothing at all
//   follows: a join or create while already creating, joining or joined; an affiliation text
//   other than "owner", "admin", "member", "none", "outcast"; a removal by user name in a room
//   whose style is not 3; a form fetch (plain, rename or description) refused or timed out; a
//   rename or description change whose form lacks its field; invitations, applications, subject,
//   nickname and room messages (their answers come as presences or messages).
//     join / create        -> xmppRoomDidSucceedToJoinWithElement or xmppRoomDidFailToJoinWithElement
//                             (create also xmppRoomDidCreate first)
//     fetchConfigurationForm -> xmppRoomDidFetchConfigurationForm
//     configureRoomUsingOptions -> xmppRoomDidConfigure / DidNotConfigure
//     leaveRoom            -> xmppRoomDidChangeRole (membership kept) or xmppRoomDidLeaveReason
//                             (2 when isLeavingRoom was set), or nothing
//     destroyRoom          -> xmppRoomDidDestroy / DidNotDestroy, then xmppRoomDidLeaveReason 3
//     changeAffiliation, blockOccupants, unblockOccupants, kickOccupants(WithUsername)
//                          -> DidChangeAffiliations, DidBlockOccupants, DidUnblockOccupants,
//                             DidKickOccupants (or their DidNot forms)
//     editRoomPrivileges   -> xmppRoomDidEditPrivileges (any answer, or none)
//     changeRoomName       -> DidChangeRoomName / DidNotChangeRoomName (roomName and roomSubject
//                             are the new name after a success, the old one after a failure)
//     changeDescription    -> DidChangeDescription / DidNotChangeDescription
//     fetchRoomInfoWithOccupants, fetchAllMembersList
//                          -> xmppRoomDidUpdateRoomInfoIncludesOccupants / DidNotUpdateRoomInfo
//     fetchOwnerListOnly, fetchBanListOnly -> DidFetchOccupantsForType / DidNotFetchOccupantsForType
//     searchRoom           -> DidSearchRoomInfo / DidNotSearchRoomInfo
// - Leave reasons (xmppRoomDidLeaveReason): 1 removed by the owner, 2 own leave (isLeavingRoom
//   set), 3 destroyed by this client, 4 destroyed by someone else.
// - Stream. The room always works on the session's current stream. The session attaches its
//   active rooms to every new stream; after a new authentication every room counts as not joined
//   (isNeedJoin is true). Deactivation (detach) leaves a joined room and drops the outstanding
//   requests without any callback.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/xmpp/IDTracker.h"
#include "platform/xmpp/Module.h"
#include "platform/xmpp/RoomStorage.h"
#include "sdk/Group/NBGroupStyleSetting.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPRoomDelegate.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPRoomOccupant.h"

class NBGroupInternal;

class XMPPRoom : public platform::xmpp::ModuleWithDelegates<XMPPRoomDelegate> {
public:
    using Element = platform::xmpp::Element;
    using ElementPtr = platform::xmpp::ElementPtr;
    using JID = platform::xmpp::JID;
    using TrackingInfo = platform::xmpp::TrackingInfo;
    using OccupantList = std::vector<XMPPRoomOccupantNimbrel>;

    // Flags of state().
    enum State : uint16_t {
        kStateCreated = 2,  // our own presence carried status 201
        kStateJoining = 8,  // a join or create was sent and not yet accepted
        kStateJoined = 16,
        kStateLeaving = 32,  // our leave presence was sent
    };

    static constexpr double kRequestTimeout = 60;  // seconds
    // Request tags: the text after the UUID of a tracked request's id.
    static constexpr const char* kTagChangeRoomName = "nimbrel_change_roomname";
    static constexpr const char* kTagChangeDescription = "nimbrel_change_description";
    static constexpr const char* kTagChangeAffiliation = "nimbrel_occupants_change_affiliation";
    static constexpr const char* kTagBlock = "nimbrel_occupants_block";
    static constexpr const char* kTagUnblock = "nimbrel_occupants_unblock";
    static constexpr const char* kTagKick = "nimbrel_occupants_kick";
    static constexpr const char* kTagFetchList = "fetch_list_by_affiliation";
    static constexpr const char* kTagListAlone = "_end";

    // A room at `jid` (kept bare) with its storage, working on `queue` when it is serial and on a
    // serial queue of its own otherwise. Null without storage or a valid address. A storage that
    // declines the room is dropped ("Unable to configure storage!"); the room works without it.
    static std::shared_ptr<XMPPRoom> initWithRoomStorage(std::shared_ptr<platform::xmpp::RoomStorage> storage,
                                                         const JID& jid,
                                                         std::shared_ptr<platform::dispatch::Queue> queue = nullptr);
    ~XMPPRoom() override;

    // Listeners; see the header comment for concurrent queues.
    void addDelegate(const std::shared_ptr<XMPPRoomDelegate>& delegate,
                     std::shared_ptr<platform::dispatch::Queue> queue);

    const std::shared_ptr<platform::xmpp::RoomStorage>& xmppRoomStorage() const { return storage_; }
    const JID& roomJID() const { return roomJID_; }

    // The session's current stream, to which the room (re)binds itself; null without one.
    std::shared_ptr<platform::xmpp::Stream> xmppStream();

    // --- state (synchronously on the room's queue)
    // Built from the room address and myNickname() when none is known yet.
    JID myRoomJID();
    // Falls back to the login account's user name while empty.
    std::string myNickname();
    std::string roomSubject();
    void setRoomSubject(const std::string& subject);  // local only
    std::string roomDescription();
    void setRoomDescription(const std::string& description);  // local only
    std::string roomName();                                   // the name asked for by the last rename
    uint16_t state();
    bool isJoined();
    bool isJoining();
    void setIsJoined(bool joined);
    void setIsJoining(bool joining);
    // Neither joined nor joining.
    bool isNeedJoin();

    // --- plain fields (own lock)
    bool isLeavingRoom() const;
    void setIsLeavingRoom(bool leaving);
    NBGroupStyleSetting roomSetting() const;
    void setRoomSetting(const NBGroupStyleSetting& setting);
    int64_t roomOccupantsCount() const;
    void setRoomOccupantsCount(int64_t count);
    int64_t roomOnlineOccupantsCount() const;
    void setRoomOnlineOccupantsCount(int64_t count);
    OccupantList owners() const;
    void setOwners(OccupantList list);
    OccupantList admins() const;
    void setAdmins(OccupantList list);
    OccupantList members() const;
    void setMembers(OccupantList list);
    OccupantList bans() const;
    void setBans(OccupantList list);
    std::shared_ptr<NBGroupInternal> groupInternal() const;
    void setGroupInternal(const std::shared_ptr<NBGroupInternal>& group);

    // --- joining, configuration, leaving, destruction
    void joinRoomUsingNickname(const std::string& nickname, const ElementPtr& history = nullptr,
                               const std::optional<std::string>& password = std::nullopt);
    void createRoomWithNickname(const std::string& nickname);
    void fetchConfigurationForm();
    // Submits the owner form (a copy, typed "submit"); with none, asks for an instant room.
    void configureRoomUsingOptions(const ElementPtr& form);
    void leaveRoom();
    void destroyRoom();

    // --- administration
    // "item" elements of the admin namespace; an attribute is written only when given.
    static ElementPtr itemWithAffiliation(const std::optional<std::string>& affiliation, const std::optional<JID>& jid);
    static ElementPtr itemWithRoleJid(const std::optional<std::string>& role, const std::optional<JID>& jid);
    static ElementPtr itemWithRoleUsername(const std::optional<std::string>& role,
                                           const std::optional<std::string>& nickname);
    void changeAffiliation(const std::string& affiliation, const std::vector<JID>& occupants);
    void blockOccupants(const std::vector<JID>& occupants);
    void unblockOccupants(const std::vector<JID>& occupants);
    // Affiliation "none" and role "none" for each, in one request.
    void kickOccupants(const std::vector<JID>& occupants);
    // Style-3 rooms only: from user name to address; the role items name the occupants by nickname.
    void kickOccupantsWithUsername(const std::map<std::string, JID>& occupants);
    // Sends the items with an untagged id, which it returns.
    std::string editRoomPrivileges(const std::vector<ElementPtr>& items);
    void changeRoomName(const std::string& name);
    void changeDescription(const std::string& description);
    void changeRoomSubject(const std::string& subject);
    void changeNickname(const std::string& nickname);
    void inviteUser(const JID& invitee, const std::optional<std::string>& message);
    void sendMessage(const ElementPtr& message);
    void sendMessageWithBody(const std::string& body);

    // --- information, member lists, search, application
    void fetchRoomInfoWithOccupants(bool withOccupants);
    void fetchAllMembersList();
    void fetchOwnersList();
    void fetchAdminsList();
    void fetchMembersList();
    void fetchBanList();
    void fetchOwnerListOnly();
    void fetchBanListOnly();
    void searchRoom();
    void sendApplyJoinFrom(const JID& applicant, const JID& owner, const std::string& roomName,
                           const std::optional<std::string>& message);

    // --- stream events (on the room's queue)
    void xmppStreamDidAuthenticate(platform::xmpp::Stream&) override;
    bool xmppStreamDidReceiveIQ(platform::xmpp::Stream&, const ElementPtr& iq) override;
    void xmppStreamDidReceivePresence(platform::xmpp::Stream&, const ElementPtr& presence) override;
    void xmppStreamDidReceiveMessage(platform::xmpp::Stream&, const ElementPtr& message) override;
    void xmppStreamDidSendMessage(platform::xmpp::Stream&, const ElementPtr& message) override;
    void xmppStreamDidDisconnect(platform::xmpp::Stream&, const std::optional<platform::xmpp::Error>&) override;

protected:
    void didActivate(platform::xmpp::Stream& stream) override;
    void willDeactivate(platform::xmpp::Stream& stream) override;

private:
    XMPPRoom(std::shared_ptr<platform::dispatch::Queue> queue, JID roomJID);
    using Handler = void (XMPPRoom::*)(const ElementPtr&, const TrackingInfo&);

    void onQueue(std::function<void()> block);  // async, or inline when on the room's queue
    template <class Event>
    void notify(Event event) {
        multicastDelegate_.invoke([self = std::static_pointer_cast<XMPPRoom>(shared_from_this()),
                                   event = std::move(event)](XMPPRoomDelegate& d) { event(d, *self); });
    }
    std::string newUUID();
    ElementPtr makeIQ(const std::string& type, const std::string& id);
    void send(const ElementPtr& stanza);
    void sendTracked(const ElementPtr& iq, Handler handler);
    std::string nicknameOnQueue();
    bool isChatMessage(const Element& message, const JID& peer) const;

    // joining, configuration, leaving, destruction
    bool preJoinWithNickname(const std::string& nickname);
    void joinRoom(const std::string& nickname, const ElementPtr& history, const std::optional<std::string>& password,
                  bool isCreate);
    void fetchConfigurationFormWithElementId(const std::string& id);
    void configureRoomUsingOptionsElementId(const ElementPtr& form, const std::string& id);
    static bool isLeaveRoomPresence(const Element& presence);
    static bool isDestroyRoomPresence(const Element& presence);
    void handleConfigurationFormResponse(const ElementPtr& answer, const TrackingInfo& info);
    void handleConfigureRoomResponse(const ElementPtr& answer, const TrackingInfo& info);
    void handleDestroyRoomResponse(const ElementPtr& answer, const TrackingInfo& info);
    void leaveRoomOn(platform::xmpp::Stream& stream);

    // administration
    void editRoomPrivilegesElementId(const std::vector<ElementPtr>& items, const std::string& id);
    void sendItemsTagged(const std::vector<ElementPtr>& items, const char* tag);
    void continueChangeRoomName(const std::string& name, const ElementPtr& answer);
    void continueChangeRoomDescription(const std::string& description, const ElementPtr& answer);
    bool continueWithFormField(const ElementPtr& answer, const char* var, const std::string& value, const char* tag);
    void handleEditRoomPrivilegesResponse(const ElementPtr& answer, const TrackingInfo& info);
    void handleChangeRoomNameResponse(const ElementPtr& answer, const TrackingInfo& info);
    void handleChangeDescriptionResponse(const ElementPtr& answer, const TrackingInfo& info);

    // information
    void fetchOccupantsByAffiliationType(const std::string& affiliation, const std::string& ending);
    void addOccupantsForAffiliation(const OccupantList& occupants, const std::string& affiliation);
    void handleFetchRoomRoughInfoResponse(const ElementPtr& answer, const TrackingInfo& info);
    void handleFetchOccupantsByAffiliationResponse(const ElementPtr& answer, const TrackingInfo& info);
    void handleSearchRoomRoughInfoResponse(const ElementPtr& answer, const TrackingInfo& info);

    std::shared_ptr<platform::xmpp::RoomStorage> storage_;
    const JID roomJID_;

    // Touched only on the room's queue.
    std::optional<JID> myRoomJID_;
    std::string myNickname_, myOldNickname_;
    std::string roomSubject_, prevRoomSubject_;
    std::string roomDescription_, prevRoomDescription_;
    std::string roomName_, prevRoomName_;
    std::optional<std::string> roomPassword_;
    uint16_t state_ = 0;
    bool isDestroyingChatroom_ = false;
    bool isCreating_ = false;  // the join in flight is a create
    bool rebinding_ = false;   // moving to the session's current stream: keep requests and flags
    std::shared_ptr<platform::xmpp::IDTracker> responseTracker_;

    // Plain fields.
    mutable std::mutex fieldsMutex_;
    bool isLeavingRoom_ = false;
    NBGroupStyleSetting roomSetting_;
    int64_t roomOccupantsCount_ = 0;
    int64_t roomOnlineOccupantsCount_ = 0;
    OccupantList owners_, admins_, members_, bans_;
    std::weak_ptr<NBGroupInternal> groupInternal_;
};
