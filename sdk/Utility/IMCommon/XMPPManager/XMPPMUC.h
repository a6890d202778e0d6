#pragma once
// The session's multi-user-chat module: tells which presences and messages come from rooms,
// recognises the SDK's group notices in incoming messages (invitations, declines, applications,
// acceptances, rejections, removal notices) and runs the room queries (my rooms, public rooms,
// whether a room exists, the services). Works on the session's "xmpp_queue"; its listener (the
// session) hears of everything there.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/xmpp/IDTracker.h"
#include "platform/xmpp/Module.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPRoomPresenceRecognizer.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPRoomRoughInfo.h"

inline constexpr const char* kXMPPMUCNamespace = "http://jabber.org/protocol/muc";
inline constexpr const char* kXMPPMUCUserNamespace = "http://jabber.org/protocol/muc#user";
inline constexpr const char* kXMPPMUCOwnerNamespace = "http://jabber.org/protocol/muc#owner";
inline constexpr const char* kXMPPMUCAdminNamespace = "http://jabber.org/protocol/muc#admin";
inline constexpr const char* kXMPPDiscoInfoNamespace = "http://jabber.org/protocol/disco#info";
inline constexpr const char* kXMPPDiscoItemsNamespace = "http://jabber.org/protocol/disco#items";
inline constexpr const char* kXMPPDataFormsNamespace = "jabber:x:data";
inline constexpr const char* kXMPPConferenceNamespace = "jabber:x:conference";

class XMPPMUC;

// Listener of the module; every callback is optional and runs on the listener's queue.
class XMPPMUCDelegate {
public:
    using ElementPtr = platform::xmpp::ElementPtr;
    using JID = platform::xmpp::JID;
    virtual ~XMPPMUCDelegate() = default;

    virtual void xmppMUCRoomJIDDidReceiveInvitation(XMPPMUC&, const JID& /*sender*/, const ElementPtr& /*message*/) {}
    virtual void xmppMUCRoomJIDDidReceiveInvitationDecline(XMPPMUC&, const JID& /*sender*/,
                                                           const ElementPtr& /*message*/) {}
    virtual void xmppMUCDidReceiveApplyJoinGroup(XMPPMUC&, const ElementPtr& /*message*/) {}
    virtual void xmppMUCDidReceiveRejectApplyJoinGroup(XMPPMUC&, const ElementPtr& /*message*/) {}
    virtual void xmppMUCDidReceiveAcceptApplyJoinGroup(XMPPMUC&, const ElementPtr& /*message*/) {}
    virtual void xmppMUCDidReceiveBeKickFromGroup(XMPPMUC&, const ElementPtr& /*message*/) {}
    // The answer's sender and the answer.
    virtual void xmppMUCRoomJIDDidCheckRoomExistency(XMPPMUC&, const JID& /*room*/, const ElementPtr& /*iq*/) {}
    // An error answer (its sender and the answer) or a time-out (neither).
    virtual void xmppMUCRoomJIDDidNotCheckRoomExistency(XMPPMUC&, const std::optional<JID>& /*room*/,
                                                        const ElementPtr& /*iq*/) {}
    virtual void xmppMUCDidFetchServices(XMPPMUC&, const std::vector<JID>& /*services*/) {}
    virtual void xmppMUCDidFetchMyRoomsList(XMPPMUC&, const std::vector<XMPPRoomRoughInfo>& /*rooms*/) {}
    virtual void xmppMUCDidFetchAllPublicRoomList(XMPPMUC&, const std::vector<XMPPRoomRoughInfo>& /*rooms*/) {}
};

class XMPPMUC : public platform::xmpp::ModuleWithDelegates<XMPPMUCDelegate>, public XMPPRoomPresenceRecognizer {
public:
    using Element = platform::xmpp::Element;
    using ElementPtr = platform::xmpp::ElementPtr;
    using JID = platform::xmpp::JID;

    static constexpr double kRequestTimeout = 60;   // seconds
    static constexpr double kRoomForgetDelay = 30;  // a room's last presences still count this long
    static constexpr const char* kFeature = "http://jabber.org/protocol/muc";

    static std::shared_ptr<XMPPMUC> create(std::shared_ptr<platform::dispatch::Queue> queue);

    // A room summary from a service-discovery information answer; none without an answer.
    static std::optional<XMPPRoomRoughInfo> generateRoughInfoFromIQ(const ElementPtr& iq);

    // Whether the stanza's sender is a room registered on the stream (or was, in the last 30 s).
    bool isMUCRoomPresence(const Element& presence) const override;
    bool isMUCRoomMessage(const Element& message) const;

    // Queries; the answers come as listener callbacks. A time-out gives no list callback.
    void fetchMyRoomsList();
    void fetchAllPublicRoomList();
    void checkRoomExistency(const JID& room);
    void discoverServices();

    void xmppStreamDidReceiveMessage(platform::xmpp::Stream&, const ElementPtr& message) override;
    bool xmppStreamDidReceiveIQ(platform::xmpp::Stream&, const ElementPtr& iq) override;
    void xmppStreamDidRegisterModule(platform::xmpp::Stream&, const std::shared_ptr<platform::xmpp::Module>&) override;
    void xmppStreamWillUnregisterModule(platform::xmpp::Stream&,
                                        const std::shared_ptr<platform::xmpp::Module>&) override;

protected:
    using ModuleWithDelegates::ModuleWithDelegates;
    void didActivate(platform::xmpp::Stream& stream) override;
    void willDeactivate(platform::xmpp::Stream& stream) override;

private:
    using Handler = void (XMPPMUC::*)(const ElementPtr&, const platform::xmpp::TrackingInfo&);
    template <class Event>
    void notify(Event event) {
        multicastDelegate_.invoke([self = std::static_pointer_cast<XMPPMUC>(shared_from_this()),
                                   event = std::move(event)](XMPPMUCDelegate& d) { event(d, *self); });
    }
    void onQueue(std::function<void()> block);
    bool isFromRoom(const Element& stanza) const;
    void sendQuery(const std::string& to, const char* xmlns, const std::string& node, Handler handler);
    void handleMyRoomsResponse(const ElementPtr& answer, const platform::xmpp::TrackingInfo&);
    void handlePublicRoomsResponse(const ElementPtr& answer, const platform::xmpp::TrackingInfo&);
    void handleRoomExistencyResponse(const ElementPtr& answer, const platform::xmpp::TrackingInfo&);
    void handleServicesResponse(const ElementPtr& answer, const platform::xmpp::TrackingInfo&);
    static std::optional<std::vector<XMPPRoomRoughInfo>> roomList(const ElementPtr& answer);

    // On the module queue only.
    std::map<std::string, int> rooms_;  // bare room address -> registrations, counting the 30 s grace
    std::shared_ptr<platform::xmpp::IDTracker> responseTracker_;
};
