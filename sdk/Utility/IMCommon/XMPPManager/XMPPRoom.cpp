// The room: creation, binding to the session's stream, state, tracked requests, joining, the owner
// form, leaving, destroying, and the room's presences and messages.
#include "sdk/Utility/IMCommon/XMPPManager/XMPPRoom.h"

#include <atomic>
#include <utility>

#include "platform/foundation/Logging.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPMUC.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPManager.h"

using platform::dispatch::Queue;
using platform::xmpp::Stream;

namespace {

// A child that is present but empty counts the same as a missing one.
bool hasNonEmptyChild(const platform::xmpp::Element& e, const char* name) {
    auto child = e.element(name);
    return child && !child->stringValue().empty();
}

}  // namespace

// --- creation and attachment

XMPPRoom::XMPPRoom(std::shared_ptr<Queue> queue, JID roomJID)
    : ModuleWithDelegates(std::move(queue)), roomJID_(std::move(roomJID)) {}

XMPPRoom::~XMPPRoom() = default;

std::shared_ptr<XMPPRoom> XMPPRoom::initWithRoomStorage(std::shared_ptr<platform::xmpp::RoomStorage> storage,
                                                        const JID& jid, std::shared_ptr<Queue> queue) {
    // No room is made without storage or with an invalid JID.
    if (!storage || !jid.isValid()) return nullptr;
    // A missing or concurrent queue is replaced by a serial one. The counter keeps the labels of
    // rooms with the same JID apart, for example "xmpp.room.<bare>.1" and then ".2".
    if (!queue || queue->kind() == Queue::Kind::Concurrent) {
        static std::atomic<int> counter{0};
        queue = Queue::serial("xmpp.room." + jid.bare() + "." + std::to_string(++counter));
    }
    // The room always keeps the bare JID, even when it is given a full one.
    std::shared_ptr<XMPPRoom> room(new XMPPRoom(queue, jid.bareJID()));
    // If storage refuses the configuration, the room is still returned, but storage_ stays null
    // and every storage hook is skipped.
    if (storage->configureWithParent(room, queue))
        room->storage_ = std::move(storage);
    else
        platform::logError("%s", "Unable to configure storage!");
    return room;
}

void XMPPRoom::addDelegate(const std::shared_ptr<XMPPRoomDelegate>& delegate, std::shared_ptr<Queue> queue) {
    // A concurrent queue would let two callbacks of this room run at once, or out of order.
    if (queue && queue->kind() == Queue::Kind::Concurrent)
        queue = Queue::serial(queue->label() + ".room." + roomJID_.bare());
    ModuleWithDelegates::addDelegate(delegate, std::move(queue));
}

void XMPPRoom::didActivate(Stream&) {
    runOnModuleQueue([this] {
        // During the rebinding in xmppStream the tracker is kept, so answers to requests sent
        // before the move still reach their handlers.
        if (rebinding_) return;
        responseTracker_ = platform::xmpp::IDTracker::create(moduleQueue());
    });
}

void XMPPRoom::willDeactivate(Stream& stream) {
    runOnModuleQueue([this, &stream] {
        if (rebinding_) return;
        // Deactivating while joined sends an unavailable presence to the room first.
        if (state_ & kStateJoined) leaveRoomOn(stream);
        // Outstanding requests end without any callback.
        if (responseTracker_) responseTracker_->removeAllIDs();
        responseTracker_.reset();
    });
}

// This getter also binds the room. It attaches the room to the session's current stream, or moves
// it there when it is attached to a different stream, and then returns the attached stream, which
// may be null.
std::shared_ptr<Stream> XMPPRoom::xmppStream() {
    std::shared_ptr<Stream> result;
    runOnModuleQueue([this, &result] {
        auto current = XMPPManager::sharedInstance()->xmppStream();
        auto attached = Module::xmppStream();
        if (attached && current && attached != current) {
            // Move to the session's current stream, keeping the outstanding requests.
            rebinding_ = true;
            Module::deactivate();
            Module::activate(current);
            rebinding_ = false;
        } else if (!attached && current) {
            Module::activate(current);
        }
        result = Module::xmppStream();
    });
    return result;
}

// --- helpers

void XMPPRoom::onQueue(std::function<void()> block) {
    // On the room's queue the block runs at once. Anywhere else it is queued with a strong
    // reference, so the room outlives the block.
    if (moduleQueue()->isCurrent())
        block();
    else
        moduleQueue()->async([self = shared_from_this(), block = std::move(block)] { block(); });
}

std::string XMPPRoom::newUUID() { return Stream::uuid(); }

XMPPRoom::ElementPtr XMPPRoom::makeIQ(const std::string& type, const std::string& id) {
    auto iq = Element::make("iq");
    iq->setAttribute("type", type);
    iq->setAttribute("to", roomJID_.bare());
    iq->setAttribute("id", id);
    return iq;
}

void XMPPRoom::send(const ElementPtr& stanza) {
    if (auto stream = xmppStream()) stream->sendElement(stanza);
}

// On the room's queue.
void XMPPRoom::sendTracked(const ElementPtr& iq, Handler handler) {
    send(iq);
    // The request is still sent, but with no tracker its answer is never routed to the handler.
    if (!responseTracker_) return;  // not attached: the request cannot be answered
    // The tracker holds only a weak reference, so a pending request does not keep the room alive;
    // if the room is gone, the handler is skipped.
    std::weak_ptr<XMPPRoom> weak = std::static_pointer_cast<XMPPRoom>(shared_from_this());
    responseTracker_->addID(
        iq->id(),
        [weak, handler](const ElementPtr& answer, const TrackingInfo& info) {
            if (auto self = weak.lock()) ((*self).*handler)(answer, info);
        },
        kRequestTimeout);
}

std::string XMPPRoom::nicknameOnQueue() {
    // An empty nickname is filled from the login account and cached, or set to the empty string
    // when there is no account.
    if (myNickname_.empty()) myNickname_ = NBConfigManager::shareManager()->loginAccount().value_or("");
    return myNickname_;
}

// --- state

XMPPRoom::JID XMPPRoom::myRoomJID() {
    JID result;
    runOnModuleQueue([&] {
        // The JID is rebuilt when it is unset or has no user part, using the nickname as the
        // resource.
        if (!myRoomJID_ || myRoomJID_->user().empty()) {
            myRoomJID_ = JID::make(roomJID_.user(), roomJID_.domain(), nicknameOnQueue());
            if (!myRoomJID_) myRoomJID_ = roomJID_;  // a nickname that is no valid resource
        }
        result = *myRoomJID_;
    });
    return result;
}

std::string XMPPRoom::myNickname() {
    std::string result;
    runOnModuleQueue([&] { result = nicknameOnQueue(); });
    return result;
}

std::string XMPPRoom::roomSubject() {
    std::string result;
    runOnModuleQueue([&] { result = roomSubject_; });
    return result;
}
void XMPPRoom::setRoomSubject(const std::string& subject) {
    runOnModuleQueue([&] { roomSubject_ = subject; });
}
std::string XMPPRoom::roomDescription() {
    std::string result;
    runOnModuleQueue([&] { result = roomDescription_; });
    return result;
}
void XMPPRoom::setRoomDescription(const std::string& description) {
    runOnModuleQueue([&] { roomDescription_ = description; });
}
std::string XMPPRoom::roomName() {
    std::string result;
    runOnModuleQueue([&] { result = roomName_; });
    return result;
}
uint16_t XMPPRoom::state() {
    uint16_t result = 0;
    runOnModuleQueue([&] { result = state_; });
    return result;
}
// These read a snapshot of state_ taken on the room's queue.
bool XMPPRoom::isJoined() { return state() & kStateJoined; }
bool XMPPRoom::isJoining() { return state() & kStateJoining; }
void XMPPRoom::setIsJoined(bool joined) {
    runOnModuleQueue([&] { state_ = joined ? (state_ | kStateJoined) : (state_ & ~kStateJoined); });
}
void XMPPRoom::setIsJoining(bool joining) {
    runOnModuleQueue([&] { state_ = joining ? (state_ | kStateJoining) : (state_ & ~kStateJoining); });
}
// This is true only when neither the joined bit nor the joining bit is set, so a room that is only
// leaving counts as needing a join.
bool XMPPRoom::isNeedJoin() { return !(state() & (kStateJoined | kStateJoining)); }

// --- plain fields

#define NB_PLAIN_FIELD(Type, getter, setter, field) \
    Type XMPPRoom::getter() const {                 \
        std::lock_guard lock(fieldsMutex_);         \
        return field;                               \
    }                                               \
    void XMPPRoom::setter(Type value) {             \
        std::lock_guard lock(fieldsMutex_);         \
        field = std::move(value);                   \
    }
// Each generated accessor takes fieldsMutex_, so these fields can be read from any thread, unlike
// the fields read through runOnModuleQueue.
NB_PLAIN_FIELD(bool, isLeavingRoom, setIsLeavingRoom, isLeavingRoom_)
NB_PLAIN_FIELD(int64_t, roomOccupantsCount, setRoomOccupantsCount, roomOccupantsCount_)
NB_PLAIN_FIELD(int64_t, roomOnlineOccupantsCount, setRoomOnlineOccupantsCount, roomOnlineOccupantsCount_)
NB_PLAIN_FIELD(XMPPRoom::OccupantList, owners, setOwners, owners_)
NB_PLAIN_FIELD(XMPPRoom::OccupantList, admins, setAdmins, admins_)
NB_PLAIN_FIELD(XMPPRoom::OccupantList, members, setMembers, members_)
NB_PLAIN_FIELD(XMPPRoom::OccupantList, bans, setBans, bans_)
#undef NB_PLAIN_FIELD

NBGroupStyleSetting XMPPRoom::roomSetting() const {
    std::lock_guard lock(fieldsMutex_);
    return roomSetting_;
}
void XMPPRoom::setRoomSetting(const NBGroupStyleSetting& setting) {
    std::lock_guard lock(fieldsMutex_);
    roomSetting_ = setting;
}
std::shared_ptr<NBGroupInternal> XMPPRoom::groupInternal() const {
    std::lock_guard lock(fieldsMutex_);
    return groupInternal_.lock();
}
void XMPPRoom::setGroupInternal(const std::shared_ptr<NBGroupInternal>& group) {
    std::lock_guard lock(fieldsMutex_);
    groupInternal_ = group;
}

// --- joining and creating

void XMPPRoom::joinRoomUsingNickname(const std::string& nickname, const ElementPtr& history,
                                     const std::optional<std::string>& password) {
    onQueue([this, nickname, history, password] { joinRoom(nickname, history, password, false); });
}

void XMPPRoom::createRoomWithNickname(const std::string& nickname) {
    onQueue([this, nickname] { joinRoom(nickname, nullptr, std::nullopt, true); });
}

bool XMPPRoom::preJoinWithNickname(const std::string& nickname) {
    // Any bit other than leaving blocks the join; for example, a room that is only leaving may
    // join again, but a created or joining room may not.
    if (state_ & ~kStateLeaving) {
        platform::logWarning("%s[%s] - Cannot create/join room when already creating/joining/joined", "XMPPRoom",
                             roomJID_.bare().c_str());
        return false;
    }
    auto occupant = JID::make(roomJID_.user(), roomJID_.domain(), nickname);
    if (!occupant) {
        platform::logWarning("XMPPRoom[%s] - Cannot join with the nickname \"%s\"", roomJID_.bare().c_str(),
                             nickname.c_str());
        return false;
    }
    // The nickname and occupant JID are set before the presence is sent, so the self-presence that
    // comes back is recognised as our own.
    myNickname_ = nickname;
    myRoomJID_ = occupant;
    return true;
}

void XMPPRoom::joinRoom(const std::string& nickname, const ElementPtr& history,
                        const std::optional<std::string>& password, bool isCreate) {
    if (!preJoinWithNickname(nickname)) return;
    auto x = Element::make("x", kXMPPMUCNamespace);
    // The history element is copied so that the caller's element is not placed into this presence.
    if (history) x->addChild(history->copy());
    if (password) x->addChild(Element::makeWithText("password", *password));
    auto presence = Element::make("presence");
    presence->setAttribute("to", myRoomJID_->full());
    presence->addChild(x);
    // The create or join marker goes next to x in the MUC namespace.
    presence->addChild(isCreate ? "create" : "join", kXMPPMUCNamespace);
    send(presence);
    // The joining bit and isCreating_ are what xmppStreamDidReceivePresence later uses to tell a
    // success, a failed join and a refused create apart.
    state_ |= kStateJoining;
    isCreating_ = isCreate;
    roomPassword_ = password;
}

// --- owner form

void XMPPRoom::fetchConfigurationForm() {
    onQueue([this] { fetchConfigurationFormWithElementId(newUUID()); });
}

void XMPPRoom::fetchConfigurationFormWithElementId(const std::string& id) {
    onQueue([this, id] {
        auto iq = makeIQ("get", id);
        iq->addChild("query", kXMPPMUCOwnerNamespace);
        sendTracked(iq, &XMPPRoom::handleConfigurationFormResponse);
    });
}

void XMPPRoom::handleConfigurationFormResponse(const ElementPtr& answer, const TrackingInfo& info) {
    // A failed form fetch reaches no delegate, not even in the rename and description flows.
    if (!answer || answer->type() != "result") return;  // reported to no one
    const std::string& id = info.elementID;
    // The description tag is checked before the name tag, and the values passed on are the ones
    // already stored by changeDescription or changeRoomName.
    if (id.find(kTagChangeDescription) != std::string::npos)
        return continueChangeRoomDescription(roomDescription_, answer);
    if (id.find(kTagChangeRoomName) != std::string::npos) return continueChangeRoomName(roomName_, answer);
    auto query = answer->element("query", kXMPPMUCOwnerNamespace);
    auto form = query ? query->element("x", kXMPPDataFormsNamespace) : nullptr;
    notify([form](XMPPRoomDelegate& d, XMPPRoom& room) { d.xmppRoomDidFetchConfigurationForm(room, form); });
}

void XMPPRoom::configureRoomUsingOptions(const ElementPtr& form) {
    // The form is copied before queueing, so marking it as a submit does not change the caller's
    // element.
    auto copy = form ? form->copy() : nullptr;
    onQueue([this, copy] { configureRoomUsingOptionsElementId(copy, newUUID()); });
}

void XMPPRoom::configureRoomUsingOptionsElementId(const ElementPtr& form, const std::string& id) {
    auto iq = makeIQ("set", id);
    auto query = iq->addChild("query", kXMPPMUCOwnerNamespace);
    // A null form submits an empty form of type submit.
    if (form) {
        form->setAttribute("type", "submit");
        query->addChild(form);
    } else {
        // An instant room.
        query->addChild("x", kXMPPDataFormsNamespace)->setAttribute("type", "submit");
    }
    sendTracked(iq, &XMPPRoom::handleConfigureRoomResponse);
}

// Submits tagged by a rename or a description change are answered through their own handlers,
// which roll the value back on failure.
void XMPPRoom::handleConfigureRoomResponse(const ElementPtr& answer, const TrackingInfo& info) {
    const std::string& id = info.elementID;
    if (id.find(kTagChangeDescription) != std::string::npos) return handleChangeDescriptionResponse(answer, info);
    if (id.find(kTagChangeRoomName) != std::string::npos) return handleChangeRoomNameResponse(answer, info);
    if (answer && answer->type() == "result")
        notify([answer](XMPPRoomDelegate& d, XMPPRoom& room) { d.xmppRoomDidConfigure(room, answer); });
    else
        notify([answer](XMPPRoomDelegate& d, XMPPRoom& room) { d.xmppRoomDidNotConfigure(room, answer); });
}

// --- leaving and destroying

void XMPPRoom::leaveRoom() {
    // Without a stream no presence can be sent, so only the state moves to leaving.
    onQueue([this] {
        if (auto stream = xmppStream())
            leaveRoomOn(*stream);
        else
            state_ = (state_ & ~(kStateJoining | kStateJoined)) | kStateLeaving;
    });
}

void XMPPRoom::leaveRoomOn(Stream& stream) {
    auto presence = Element::make("presence");
    // The presence goes to our occupant JID when it is known, and otherwise to the bare room.
    presence->setAttribute("to", myRoomJID_ ? myRoomJID_->full() : roomJID_.bare());
    presence->setAttribute("type", "unavailable");
    stream.sendElement(presence);
    state_ = (state_ & ~(kStateJoining | kStateJoined)) | kStateLeaving;
}

void XMPPRoom::destroyRoom() {
    onQueue([this] {
        // The flag is set before the request, so a destroy presence that follows is reported as
        // destroyed by me.
        isDestroyingChatroom_ = true;
        auto iq = makeIQ("set", newUUID());
        iq->addChild("query", kXMPPMUCOwnerNamespace)->addChild("destroy");
        sendTracked(iq, &XMPPRoom::handleDestroyRoomResponse);
    });
}

void XMPPRoom::handleDestroyRoomResponse(const ElementPtr& answer, const TrackingInfo&) {
    if (answer && answer->type() == "result") {
        notify([answer](XMPPRoomDelegate& d, XMPPRoom& room) { d.xmppRoomDidDestroy(room, answer); });
        return;
    }
    // No destroy notice follows a refusal: a later destroy by the owner is not ours.
    isDestroyingChatroom_ = false;
    notify([answer](XMPPRoomDelegate& d, XMPPRoom& room) { d.xmppRoomDidNotDestroy(room, answer); });
}

// --- presences

bool XMPPRoom::isLeaveRoomPresence(const Element& presence) {
    // A leave presence must be unavailable and carry an item with a real affiliation (not "none")
    // and role "none", plus exactly one status of code 110.
    if (presence.type() != "unavailable") return false;
    auto x = presence.element("x", kXMPPMUCUserNamespace);
    auto item = x ? x->element("item") : nullptr;
    if (!item) return false;
    auto affiliation = item->attribute("affiliation");
    if (!affiliation || *affiliation == "none" || item->attributeString("role") != "none") return false;
    auto statuses = x->elements("status");
    return statuses.size() == 1 && statuses[0]->attributeInt("code") == 110;
}

// A destroy presence clears both affiliation and role to "none" and carries a destroy element.
bool XMPPRoom::isDestroyRoomPresence(const Element& presence) {
    if (presence.type() != "unavailable") return false;
    auto x = presence.element("x", kXMPPMUCUserNamespace);
    auto item = x ? x->element("item") : nullptr;
    return item && item->attributeString("affiliation") == "none" && item->attributeString("role") == "none" &&
           x->element("destroy");
}

void XMPPRoom::xmppStreamDidReceivePresence(Stream&, const ElementPtr& presence) {
    auto sender = JID::parse(presence->attributeString("from"));
    // Only presences whose bare sender is this room are handled.
    if (!sender || !sender->isEqual(roomJID_, JID::Bare)) return;
    if (storage_) storage_->handlePresence(presence, *this);

    if (presence->type() == "error") {
        // An error is acted on only when it concerns a join or a create still pending. It then
        // clears all state, and a pending create is reported as a creation failure.
        const bool refusedCreate = isCreating_ && (state_ & kStateJoining);
        if (!presence->element("join") && !refusedCreate) return;
        state_ = 0;
        isCreating_ = false;
        auto error = presence->element("error");
        if (refusedCreate)
            notify([error](XMPPRoomDelegate& d, XMPPRoom& room) { d.xmppRoomDidFailToCreate(room, error); });
        else
            notify([error](XMPPRoomDelegate& d, XMPPRoom& room) { d.xmppRoomDidFailToJoinWithElement(room, error); });
        return;
    }
    // Losing membership this way resets state and is reported as a role change, not as a leave.
    if (isLeaveRoomPresence(*presence)) {
        state_ = 0;
        notify([presence](XMPPRoomDelegate& d, XMPPRoom& room) { d.xmppRoomDidChangeRole(room, presence); });
        return;
    }

    const std::string type = presence->type();
    const bool available = type.empty() || type == "available";
    const bool unavailable = type == "unavailable";
    const bool destroyed = isDestroyRoomPresence(*presence);
    const bool leavingOnPurpose = isLeavingRoom();
    bool own = false, created = false, nicknameChange = false, removed = false;
    if (auto x = presence->element("x", kXMPPMUCUserNamespace))
        for (const auto& status : x->elements("status")) switch (status->attributeInt("code").value_or(0)) {
                case 110:
                    own = true;
                    break;
                case 201:
                    own = created = true;
                    break;
                case 210:
                case 303:
                    own = nicknameChange = true;
                    break;
                case 307:
                case 321:
                    if (!leavingOnPurpose) removed = true;
                    break;
            }
    // Without a self status code, a presence whose resource equals our nickname is still taken as
    // ours.
    if (!own) own = sender->resource() == nicknameOnQueue();

    if (created) {
        state_ |= kStateCreated;
        notify([](XMPPRoomDelegate& d, XMPPRoom& room) { d.xmppRoomDidCreate(room); });
    }
    if (own && available) {
        // Our occupant JID and nickname follow whatever the room assigned us.
        myRoomJID_ = *sender;
        myNickname_ = sender->resource();
        if (state_ & kStateJoining) {
            state_ = (state_ & ~kStateJoining) | kStateJoined;
            if (storage_ && storage_->handlesJoin()) storage_->handleDidJoinRoom(*this, myNickname_);
            notify([](XMPPRoomDelegate& d, XMPPRoom& room) { d.xmppRoomDidSucceedToJoinWithElement(room, nullptr); });
            // If we asked to create the room but no 201 status came, the room already existed: the
            // join succeeded, and the creation is reported as failed.
            if (std::exchange(isCreating_, false) && !created)
                notify([](XMPPRoomDelegate& d, XMPPRoom& room) { d.xmppRoomDidFailToCreate(room, nullptr); });
        }
    } else if (own && unavailable && !nicknameChange) {
        state_ = 0;
        if (storage_) storage_->handleDidLeaveRoom(*this);
        int64_t reason = 0;
        // The first matching case sets the reason: kicked, then destroyed by me, then destroyed by
        // others, then left on purpose. If none matches, the reason stays 0 and no leave is
        // reported.
        if (removed && !destroyed) {
            reason = XMPPRoomLeaveReasonKicked;
        } else if (destroyed && isDestroyingChatroom_) {
            isDestroyingChatroom_ = false;
            reason = XMPPRoomLeaveReasonDestroyedByMe;
        } else if (destroyed) {
            reason = XMPPRoomLeaveReasonDestroyedByOthers;
        } else if (leavingOnPurpose) {
            setIsLeavingRoom(false);
            reason = XMPPRoomLeaveReasonLeft;
        }
        if (reason) notify([reason](XMPPRoomDelegate& d, XMPPRoom& room) { d.xmppRoomDidLeaveReason(room, reason); });
    } else if (!own && (available || unavailable)) {
        auto occupant = *sender;
        if (available)
            notify([occupant, presence](XMPPRoomDelegate& d, XMPPRoom& room) {
                d.xmppRoomOccupantDidJoinWithPresence(room, occupant, presence);
            });
        else
            notify([occupant, presence](XMPPRoomDelegate& d, XMPPRoom& room) {
                d.xmppRoomOccupantDidLeaveWithPresence(room, occupant, presence);
            });
    }
}

// --- messages

bool XMPPRoom::isChatMessage(const Element& message, const JID& peer) const {
    // From an occupant, a message counts only as groupchat with a non-empty body; from the bare
    // room, any body element is enough.
    if (peer.isFull()) return message.type() == "groupchat" && hasNonEmptyChild(message, "body");
    return message.element("body") != nullptr;
}

void XMPPRoom::xmppStreamDidReceiveMessage(Stream&, const ElementPtr& message) {
    auto sender = JID::parse(message->attributeString("from"));
    if (!sender || !sender->isEqual(roomJID_, JID::Bare)) return;
    // A non-empty groupchat subject is a subject change and is never stored as a chat message.
    if (message->type() == "groupchat" && hasNonEmptyChild(*message, "subject")) {
        roomSubject_ = message->childText("subject");
        notify([message](XMPPRoomDelegate& d, XMPPRoom& room) { d.xmppRoomDidChangeSubject(room, message); });
    } else if (message->type() == "error" && message->element("subject")) {
        // An error message carrying a subject restores the subject saved by changeRoomSubject.
        roomSubject_ = prevRoomSubject_;
        notify([message](XMPPRoomDelegate& d, XMPPRoom& room) { d.xmppRoomDidNotChangeSubject(room, message); });
    } else if (isChatMessage(*message, *sender)) {
        if (storage_) storage_->handleIncomingMessage(message, *this);
        auto occupant = *sender;
        notify([message, occupant](XMPPRoomDelegate& d, XMPPRoom& room) {
            d.xmppRoomDidReceiveMessageFromOccupant(room, message, occupant);
        });
    }
}

void XMPPRoom::xmppStreamDidSendMessage(Stream&, const ElementPtr& message) {
    auto receiver = JID::parse(message->attributeString("to"));
    // Only chat messages sent to this room are passed to storage.
    if (!receiver || !receiver->isEqual(roomJID_, JID::Bare) || !isChatMessage(*message, *receiver)) return;
    if (storage_) storage_->handleOutgoingMessage(message, *this);
}

// --- answers and stream events

bool XMPPRoom::xmppStreamDidReceiveIQ(Stream&, const ElementPtr& iq) {
    // Only answers are routed; the return value says whether the tracker claimed the id.
    if (iq->type() != "result" && iq->type() != "error") return false;
    return responseTracker_ && responseTracker_->invokeForID(iq->id(), iq);
}

// A new authentication clears all room state, so the room has to be joined again.
void XMPPRoom::xmppStreamDidAuthenticate(Stream&) { state_ = 0; }

void XMPPRoom::xmppStreamDidDisconnect(Stream&, const std::optional<platform::xmpp::Error>&) {
    // A disconnect clears all state and tells storage that the room was left.
    state_ = 0;
    if (storage_) storage_->handleDidLeaveRoom(*this);
}
