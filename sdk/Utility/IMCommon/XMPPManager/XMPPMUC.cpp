/*
 * Keeps the multi-user-chat module's state and queries together. `rooms_` counts registrations per
 * bare room address and is touched only on the module queue; `isFromRoom` reads it to tell room
 * stanzas apart. Incoming messages are sorted into group notices and multicast to the listeners.
 * Disco queries go out through `sendQuery` and come back through `responseTracker_`. That tracker
 * exists only between `didActivate` and `willDeactivate`, so any query asked outside that span is
 * dropped without a callback.
 */
#include "sdk/Utility/IMCommon/XMPPManager/XMPPMUC.h"

#include <cstdlib>

#include "platform/foundation/Logging.h"
#include "platform/xmpp/Capabilities.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPRoom.h"

using platform::xmpp::Stream;
using platform::xmpp::TrackingInfo;

namespace {

// The leading decimal integer of a text, 0 when there is none.
int64_t leadingInteger(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

// Returns the first Capabilities module found on the stream, or null. When it is null, adding or
// removing the feature is simply skipped.
std::shared_ptr<platform::xmpp::Capabilities> capabilitiesOf(Stream& stream) {
    for (const auto& module : stream.modules())
        if (auto caps = std::dynamic_pointer_cast<platform::xmpp::Capabilities>(module)) return caps;
    return nullptr;
}

}  // namespace

std::shared_ptr<XMPPMUC> XMPPMUC::create(std::shared_ptr<platform::dispatch::Queue> queue) {
    return std::shared_ptr<XMPPMUC>(new XMPPMUC(std::move(queue)));
}

// --- room summaries

std::optional<XMPPRoomRoughInfo> XMPPMUC::generateRoughInfoFromIQ(const ElementPtr& iq) {
    if (!iq) return std::nullopt;
    XMPPRoomRoughInfo info;
    // Starts as true and is cleared only by a "muc_open" feature, so an answer without features
    // reports a member-by-default room.
    info.isMemberByDefault = true;
    auto query = iq->element("query", kXMPPDiscoInfoNamespace);
    // Falls back to a query in any namespace, so an answer whose query carries no disco#info
    // namespace is still read.
    if (!query) query = iq->element("query");
    if (query) {
        if (auto identity = query->element("identity"))
            if (auto name = identity->attributeString("name"); !name.empty()) info.roomSubject = name;
        if (auto form = query->element("x", kXMPPDataFormsNamespace))
            for (const auto& field : form->elements("field")) {
                const std::string var = field->attributeString("var");
                const std::string value = field->childText("value");
                // Fields with an empty value change nothing, so an empty description leaves
                // `roomDescription` unset.
                if (value.empty()) continue;
                if (var == "muc#roominfo_description") {
                    info.roomDescription = value;
                    // Anonymous groups are made with the description "true".
                    if (value == "true") info.isAllowPrivateMessage = true;
                } else if (var == "muc#roominfo_maxusers") {
                    // `strtoll` reads the leading digits, so "50 users" gives 50 and "abc" gives
                    // 0. A maximum must be positive, while the counts below accept 0.
                    if (auto n = leadingInteger(value); n > 0) info.maxUsers = n;
                } else if (var == "muc#roominfo_affiliations") {
                    if (auto n = leadingInteger(value); n >= 0) info.occupantsCount = n;
                } else if (var == "muc#roominfo_occupants") {
                    if (auto n = leadingInteger(value); n >= 0) info.onlineOccupantsCount = n;
                } else if (var == "muc#roominfo_owner") {
                    info.roomOwner = value;
                }
            }
        for (const auto& feature : query->elements("feature")) {
            const std::string var = feature->attributeString("var");
            if (var == "muc_membersonly") info.isMembersOnly = true;
            if (var == "muc_public") info.isPublic = true;
            if (var == "muc_allowinvites") info.isAllowInvite = true;
            if (var == "muc_open") info.isMemberByDefault = false;
        }
    }
    // Set even when there is no query. If "from" is missing or does not parse, `roomJid` stays
    // empty.
    info.roomJid = JID::parse(iq->attributeString("from"));
    return info;
}

// --- rooms on the stream

void XMPPMUC::onQueue(std::function<void()> block) {
    // Runs inline when already on the module queue. Otherwise the block is queued, and the
    // captured self keeps the module alive until it runs.
    if (moduleQueue()->isCurrent())
        block();
    else
        moduleQueue()->async([self = shared_from_this(), block = std::move(block)] { block(); });
}

bool XMPPMUC::isFromRoom(const Element& stanza) const {
    auto sender = JID::parse(stanza.attributeString("from"));
    if (!sender) return false;
    bool found = false;
    // `found` is captured by reference and read right after the call, so this call waits for the
    // block on the module queue.
    runOnModuleQueue([&] { found = rooms_.count(sender->bare()) > 0; });
    return found;
}

bool XMPPMUC::isMUCRoomPresence(const Element& presence) const { return isFromRoom(presence); }
bool XMPPMUC::isMUCRoomMessage(const Element& message) const { return isFromRoom(message); }

void XMPPMUC::xmppStreamDidRegisterModule(Stream&, const std::shared_ptr<platform::xmpp::Module>& module) {
    // Counting instead of flagging means that if one address is registered twice, a single
    // unregistration does not forget the room.
    if (auto room = std::dynamic_pointer_cast<XMPPRoom>(module)) ++rooms_[room->roomJID().bare()];
}

void XMPPMUC::xmppStreamWillUnregisterModule(Stream&, const std::shared_ptr<platform::xmpp::Module>& module) {
    auto room = std::dynamic_pointer_cast<XMPPRoom>(module);
    if (!room) return;
    // The room's last presences are still on their way.
    moduleQueue()->after(kRoomForgetDelay, [weak = weak_from_this(), jid = room->roomJID().bare()] {
        auto self = std::static_pointer_cast<XMPPMUC>(weak.lock());
        if (!self) return;
        auto it = self->rooms_.find(jid);
        // Erased only when the count reaches 0. Example: a room re-registered during the grace
        // period goes 1→2, and this drops it back to 1.
        if (it != self->rooms_.end() && --it->second <= 0) self->rooms_.erase(it);
    });
}

void XMPPMUC::didActivate(Stream& stream) {
    // The module list is copied before the block, so rooms registered before activation are
    // counted as well.
    auto rooms = stream.modules();
    runOnModuleQueue([&] {
        responseTracker_ = platform::xmpp::IDTracker::create(moduleQueue());
        for (const auto& module : rooms)
            if (auto room = std::dynamic_pointer_cast<XMPPRoom>(module)) ++rooms_[room->roomJID().bare()];
    });
    // Advertised outside the queue block, on the caller's thread.
    if (auto caps = capabilitiesOf(stream)) caps->addFeature(kFeature);
}

void XMPPMUC::willDeactivate(Stream& stream) {
    runOnModuleQueue([&] {
        // Outstanding query IDs are discarded with the tracker. Queries asked before the next
        // activation are skipped by `sendQuery`.
        if (responseTracker_) responseTracker_->removeAllIDs();
        responseTracker_.reset();
    });
    if (auto caps = capabilitiesOf(stream)) {
        auto features = caps->features();
        // Removes every copy of the feature string from the advertised list.
        std::erase(features, std::string(kFeature));
        caps->setFeatures(std::move(features));
    }
}

// --- group notices

void XMPPMUC::xmppStreamDidReceiveMessage(Stream&, const ElementPtr& message) {
    auto x = message->element("x", kXMPPMUCUserNamespace);
    auto invite = x ? x->element("invite") : nullptr;
    auto decline = x ? x->element("decline") : nullptr;
    auto apply = x ? x->element("apply") : nullptr;
    auto accept = x ? x->element("accept") : nullptr;
    auto conference = message->element("x", kXMPPConferenceNamespace);
    auto sender = JID::parse(message->attributeString("from"));

    // Checked in a fixed order: decline, then invite or conference, then apply, then accept. A
    // message carrying both a decline and an invite is reported only as a decline.
    if (decline) {
        const std::string type = decline->attributeString("type");
        // A decline typed "apply" means a rejected application and "beKick" a removal. An untyped
        // decline is an invitation decline, but only with a parsable sender; any other type is
        // ignored.
        if (type == "apply")
            notify([message](XMPPMUCDelegate& d, XMPPMUC& m) { d.xmppMUCDidReceiveRejectApplyJoinGroup(m, message); });
        else if (type == "beKick")
            notify([message](XMPPMUCDelegate& d, XMPPMUC& m) { d.xmppMUCDidReceiveBeKickFromGroup(m, message); });
        else if (type.empty() && sender)
            notify([message, room = *sender](XMPPMUCDelegate& d, XMPPMUC& m) {
                d.xmppMUCRoomJIDDidReceiveInvitationDecline(m, room, message);
            });
    } else if (invite || conference) {
        if (sender)
            notify([message, room = *sender](XMPPMUCDelegate& d, XMPPMUC& m) {
                d.xmppMUCRoomJIDDidReceiveInvitation(m, room, message);
            });
    } else if (apply) {
        notify([message](XMPPMUCDelegate& d, XMPPMUC& m) { d.xmppMUCDidReceiveApplyJoinGroup(m, message); });
    } else if (accept) {
        notify([message](XMPPMUCDelegate& d, XMPPMUC& m) { d.xmppMUCDidReceiveAcceptApplyJoinGroup(m, message); });
    }
}

// --- queries

bool XMPPMUC::xmppStreamDidReceiveIQ(Stream&, const ElementPtr& iq) {
    // Only answers are matched. It returns true just when the tracker knew the ID, so other IQs
    // stay unclaimed by this module.
    if (iq->type() != "result" && iq->type() != "error") return false;
    return responseTracker_ && responseTracker_->invokeForID(iq->id(), iq);
}

void XMPPMUC::sendQuery(const std::string& to, const char* xmlns, const std::string& node, Handler handler) {
    onQueue([this, to, xmlns, node, handler] {
        auto stream = xmppStream();
        // Before activation or after deactivation, the query is neither sent nor tracked, and no
        // callback follows.
        if (!stream || !responseTracker_) return;
        auto iq = Element::make("iq");
        iq->setAttribute("type", "get");
        iq->setAttribute("id", stream->generateUUID());
        iq->setAttribute("to", to);
        auto query = iq->addChild("query", xmlns);
        if (!node.empty()) query->setAttribute("node", node);
        stream->sendElement(iq);
        // The tracker holds only a weak pointer, so a pending query does not keep the module
        // alive. Once the module is gone, the answer is dropped.
        std::weak_ptr<XMPPMUC> weak = std::static_pointer_cast<XMPPMUC>(shared_from_this());
        responseTracker_->addID(
            iq->id(),
            [weak, handler](const ElementPtr& answer, const TrackingInfo& info) {
                // The handler is a member pointer called on the module itself. The handlers below
                // treat a null answer as no answer at all.
                if (auto self = weak.lock()) ((*self).*handler)(answer, info);
            },
            kRequestTimeout);
    });
}

void XMPPMUC::fetchMyRoomsList() {
    // My rooms are asked of the group domain with no node. The public list asks the same domain
    // but uses the app key as the node.
    sendQuery(NBConfigManager::shareManager()->sdkConfig()->groupDomain(), kXMPPDiscoItemsNamespace, "",
              &XMPPMUC::handleMyRoomsResponse);
}

void XMPPMUC::fetchAllPublicRoomList() {
    auto manager = NBConfigManager::shareManager();
    sendQuery(manager->sdkConfig()->groupDomain(), kXMPPDiscoItemsNamespace, manager->appkey(),
              &XMPPMUC::handlePublicRoomsResponse);
}

void XMPPMUC::checkRoomExistency(const JID& room) {
    sendQuery(room.full(), kXMPPDiscoInfoNamespace, "", &XMPPMUC::handleRoomExistencyResponse);
}

void XMPPMUC::discoverServices() {
    sendQuery(NBConfigManager::shareManager()->sdkConfig()->chatDomain(), kXMPPDiscoItemsNamespace, "",
              &XMPPMUC::handleServicesResponse);
}

// The rooms of a disco#items answer of any type; none without such a query (or without an answer).
std::optional<std::vector<XMPPRoomRoughInfo>> XMPPMUC::roomList(const ElementPtr& answer) {
    // An error answer without a disco#items query, or a null answer, yields no list, so the caller
    // sends no callback.
    auto query = answer ? answer->element("query", kXMPPDiscoItemsNamespace) : nullptr;
    if (!query) return std::nullopt;
    std::vector<XMPPRoomRoughInfo> rooms;
    for (const auto& item : query->elements("item")) {
        auto jid = JID::parse(item->attributeString("jid"));
        if (!jid) {
            // Items without a valid address are logged and left out, so the list can be shorter
            // than the answer.
            platform::logWarning("XMPPMUC - room list item without a valid address: %s", item->toString().c_str());
            continue;
        }
        XMPPRoomRoughInfo info;
        info.roomJid = jid;
        info.roomSubject = item->attributeString("name");
        rooms.push_back(std::move(info));
    }
    return rooms;
}

void XMPPMUC::handleMyRoomsResponse(const ElementPtr& answer, const TrackingInfo&) {
    if (auto rooms = roomList(answer))
        notify([rooms = *rooms](XMPPMUCDelegate& d, XMPPMUC& m) { d.xmppMUCDidFetchMyRoomsList(m, rooms); });
}

void XMPPMUC::handlePublicRoomsResponse(const ElementPtr& answer, const TrackingInfo&) {
    if (auto rooms = roomList(answer))
        notify([rooms = *rooms](XMPPMUCDelegate& d, XMPPMUC& m) { d.xmppMUCDidFetchAllPublicRoomList(m, rooms); });
}

void XMPPMUC::handleRoomExistencyResponse(const ElementPtr& answer, const TrackingInfo&) {
    // Example: a "result" from a parsable sender reports success with that address. An "error"
    // answer reports failure with its sender. A null answer reports failure with neither.
    auto sender = answer ? JID::parse(answer->attributeString("from")) : std::nullopt;
    if (answer && answer->type() == "result" && sender)
        notify([room = *sender, answer](XMPPMUCDelegate& d, XMPPMUC& m) {
            d.xmppMUCRoomJIDDidCheckRoomExistency(m, room, answer);
        });
    else
        notify([sender, answer](XMPPMUCDelegate& d, XMPPMUC& m) {
            d.xmppMUCRoomJIDDidNotCheckRoomExistency(m, sender, answer);
        });
}

void XMPPMUC::handleServicesResponse(const ElementPtr& answer, const TrackingInfo&) {
    // Only a null answer is dropped. An error answer without a query still reports an empty
    // service list.
    if (!answer) return;
    std::vector<JID> services;
    if (auto query = answer->element("query", kXMPPDiscoItemsNamespace))
        for (const auto& item : query->elements("item"))
            if (auto jid = JID::parse(item->attributeString("jid"))) services.push_back(*jid);
    notify([services](XMPPMUCDelegate& d, XMPPMUC& m) { d.xmppMUCDidFetchServices(m, services); });
}
