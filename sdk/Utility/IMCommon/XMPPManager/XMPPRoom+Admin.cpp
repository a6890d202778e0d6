// The room's administration requests: affiliations, removals, bans, rename and description through
// the owner form, subject, nickname, invitations and room messages.
#include <algorithm>
#include <array>

#include "sdk/Utility/IMCommon/XMPPManager/XMPPMUC.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPRoom.h"

using platform::xmpp::Stream;

namespace {

// These are the only values changeAffiliation accepts; any other string makes it send nothing.
constexpr std::array<const char*, 5> kAffiliations = {"owner", "admin", "member", "none", "outcast"};

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

// --- items

XMPPRoom::ElementPtr XMPPRoom::itemWithAffiliation(const std::optional<std::string>& affiliation,
                                                   const std::optional<JID>& jid) {
    // Each attribute is set only when its optional holds a value, so an item can carry only a jid,
    // or have no attributes at all.
    auto item = Element::make("item");
    if (affiliation) item->setAttribute("affiliation", *affiliation);
    if (jid) item->setAttribute("jid", jid->full());
    return item;
}

XMPPRoom::ElementPtr XMPPRoom::itemWithRoleJid(const std::optional<std::string>& role, const std::optional<JID>& jid) {
    auto item = Element::make("item");
    if (role) item->setAttribute("role", *role);
    if (jid) item->setAttribute("jid", jid->full());
    return item;
}

XMPPRoom::ElementPtr XMPPRoom::itemWithRoleUsername(const std::optional<std::string>& role,
                                                    const std::optional<std::string>& nickname) {
    auto item = Element::make("item");
    if (role) item->setAttribute("role", *role);
    if (nickname) item->setAttribute("nick", *nickname);
    return item;
}

// --- item lists

std::string XMPPRoom::editRoomPrivileges(const std::vector<ElementPtr>& items) {
    // The id is returned so that a caller can match the later delegate callback to this request.
    const std::string id = newUUID();
    editRoomPrivilegesElementId(items, id);
    return id;
}

void XMPPRoom::editRoomPrivilegesElementId(const std::vector<ElementPtr>& items, const std::string& id) {
    // The items are captured by value because the block may run later on the room's queue.
    onQueue([this, items, id] {
        auto iq = makeIQ("set", id);
        auto query = iq->addChild("query", kXMPPMUCAdminNamespace);
        for (const auto& item : items) query->addChild(item);
        sendTracked(iq, &XMPPRoom::handleEditRoomPrivilegesResponse);
    });
}

void XMPPRoom::sendItemsTagged(const std::vector<ElementPtr>& items, const char* tag) {
    // The tag placed in the id is what handleEditRoomPrivilegesResponse uses to pick the delegate
    // callback; for example "<uuid>_" followed by kTagBlock routes to the block callbacks.
    editRoomPrivilegesElementId(items, newUUID() + "_" + tag);
}

void XMPPRoom::changeAffiliation(const std::string& affiliation, const std::vector<JID>& occupants) {
    // An unknown affiliation returns silently: nothing is sent and no delegate is called.
    if (std::find(kAffiliations.begin(), kAffiliations.end(), affiliation) == kAffiliations.end()) return;
    std::vector<ElementPtr> items;
    for (const auto& jid : occupants) items.push_back(itemWithAffiliation(affiliation, jid));
    sendItemsTagged(items, kTagChangeAffiliation);
}

void XMPPRoom::blockOccupants(const std::vector<JID>& occupants) {
    std::vector<ElementPtr> items;
    for (const auto& jid : occupants) items.push_back(itemWithAffiliation("outcast", jid));
    sendItemsTagged(items, kTagBlock);
}

void XMPPRoom::unblockOccupants(const std::vector<JID>& occupants) {
    std::vector<ElementPtr> items;
    for (const auto& jid : occupants) items.push_back(itemWithAffiliation("none", jid));
    sendItemsTagged(items, kTagUnblock);
}

void XMPPRoom::kickOccupants(const std::vector<JID>& occupants) {
    std::vector<ElementPtr> items;
    // Each occupant yields two items, so kicking two occupants sends four items in one request.
    for (const auto& jid : occupants) {
        items.push_back(itemWithAffiliation("none", jid));  // ends the membership
        items.push_back(itemWithRoleJid("none", jid));      // and the presence in the room
    }
    sendItemsTagged(items, kTagKick);
}

void XMPPRoom::kickOccupantsWithUsername(const std::map<std::string, JID>& occupants) {
    // Only rooms of the open-join style are handled; for any other style the call does nothing.
    if (roomSetting().groupStyle() != NBGroupStylePublicOpenJoin) return;
    std::vector<ElementPtr> affiliations, roles;
    for (const auto& [username, jid] : occupants) {
        affiliations.push_back(itemWithAffiliation("none", jid));
        roles.push_back(itemWithRoleUsername("none", username));
    }
    const std::string uuid = newUUID();
    // Two requests go out. The first has no tag, so its answer reaches the generic
    // xmppRoomDidEditPrivileges. The second carries the kick tag, so its answer reaches the kick
    // callbacks.
    editRoomPrivilegesElementId(affiliations, uuid);
    editRoomPrivilegesElementId(roles, uuid + "_" + kTagKick);
}

void XMPPRoom::handleEditRoomPrivilegesResponse(const ElementPtr& answer, const TrackingInfo& info) {
    using Callback = void (XMPPRoomDelegate::*)(XMPPRoom&, const ElementPtr&);
    struct Route {
        const char* tag;
        Callback success, failure;
    };
    // The first tag found in the id decides.
    static const Route routes[] = {
        {kTagKick, &XMPPRoomDelegate::xmppRoomDidKickOccupants, &XMPPRoomDelegate::xmppRoomDidNotKickOccupants},
        {kTagChangeAffiliation, &XMPPRoomDelegate::xmppRoomDidChangeAffiliations,
         &XMPPRoomDelegate::xmppRoomDidNotChangeAffiliations},
        {kTagBlock, &XMPPRoomDelegate::xmppRoomDidBlockOccupants, &XMPPRoomDelegate::xmppRoomDidNotBlockOccupants},
        {kTagUnblock, &XMPPRoomDelegate::xmppRoomDidUnblockOccupants,
         &XMPPRoomDelegate::xmppRoomDidNotUnblockOccupants},
    };
    for (const auto& route : routes) {
        if (!contains(info.elementID, route.tag)) continue;
        // A missing answer or any type other than "result" counts as failure.
        Callback callback = answer && answer->type() == "result" ? route.success : route.failure;
        notify([answer, callback](XMPPRoomDelegate& d, XMPPRoom& room) { (d.*callback)(room, answer); });
        return;
    }
    // Ids that carry none of the tags fall through to the generic callback, which gets the answer
    // whether it succeeded or not.
    notify([answer](XMPPRoomDelegate& d, XMPPRoom& room) { d.xmppRoomDidEditPrivileges(room, answer); });
}

// --- rename and description through the owner form

void XMPPRoom::changeRoomName(const std::string& name) {
    // The new name is stored before the form is fetched, and the old one is kept so that a failed
    // submit can restore it.
    runOnModuleQueue([&] {
        prevRoomName_ = roomName_;
        roomName_ = name;
    });
    // The tag in the id makes handleConfigurationFormResponse continue with the name field instead
    // of reporting the form to the delegates.
    fetchConfigurationFormWithElementId(newUUID() + "_" + kTagChangeRoomName);
}

void XMPPRoom::changeDescription(const std::string& description) {
    runOnModuleQueue([&] {
        prevRoomDescription_ = roomDescription_;
        roomDescription_ = description;
    });
    fetchConfigurationFormWithElementId(newUUID() + "_" + kTagChangeDescription);
}

void XMPPRoom::continueChangeRoomName(const std::string& name, const ElementPtr& answer) {
    continueWithFormField(answer, "muc#roomconfig_roomname", name, kTagChangeRoomName);
}

void XMPPRoom::continueChangeRoomDescription(const std::string& description, const ElementPtr& answer) {
    continueWithFormField(answer, "muc#roomconfig_roomdesc", description, kTagChangeDescription);
}

// Sets one field of the room's form and submits the whole form; false (nothing sent) when the
// answer has no form or the form no such field.
bool XMPPRoom::continueWithFormField(const ElementPtr& answer, const char* var, const std::string& value,
                                     const char* tag) {
    // Each lookup tolerates a null result, so a missing answer, query or form all end in the same
    // false.
    auto query = answer ? answer->element("query", kXMPPMUCOwnerNamespace) : nullptr;
    auto form = query ? query->element("x", kXMPPDataFormsNamespace) : nullptr;
    if (!form) return false;
    // The form is detached from the answer so that it can become the child of the new submit
    // request.
    form->detach();
    ElementPtr field;
    for (const auto& candidate : form->elements("field"))
        if (candidate->attributeString("var") == var) {
            field = candidate;
            break;
        }
    if (!field) return false;
    // A field with no value child is still submitted, but unchanged.
    if (auto valueElement = field->element("value")) valueElement->setText(value);
    // The tag is carried again, so handleConfigureRoomResponse sends the submit's answer to the
    // rename or description handler.
    configureRoomUsingOptionsElementId(form, newUUID() + "_" + tag);
    return true;
}

void XMPPRoom::handleChangeRoomNameResponse(const ElementPtr& answer, const TrackingInfo&) {
    const bool success = answer && answer->type() == "result";
    // On failure the name stored by changeRoomName is rolled back to the previous one.
    if (!success) roomName_ = prevRoomName_;
    // The room's subject is its name.
    roomSubject_ = roomName_;
    if (success)
        notify([answer](XMPPRoomDelegate& d, XMPPRoom& room) { d.xmppRoomDidChangeRoomName(room, answer); });
    else
        notify([answer](XMPPRoomDelegate& d, XMPPRoom& room) { d.xmppRoomDidNotChangeRoomName(room, answer); });
}

void XMPPRoom::handleChangeDescriptionResponse(const ElementPtr& answer, const TrackingInfo&) {
    if (answer && answer->type() == "result") {
        notify([answer](XMPPRoomDelegate& d, XMPPRoom& room) { d.xmppRoomDidChangeDescription(room, answer); });
        return;
    }
    // A failed or missing answer restores the description saved by changeDescription.
    roomDescription_ = prevRoomDescription_;
    notify([answer](XMPPRoomDelegate& d, XMPPRoom& room) { d.xmppRoomDidNotChangeDescription(room, answer); });
}

// --- subject, nickname, invitations and room messages

void XMPPRoom::changeRoomSubject(const std::string& subject) {
    // The previous subject is kept so that an error message about the subject can restore it in
    // xmppStreamDidReceiveMessage.
    runOnModuleQueue([&] {
        prevRoomSubject_ = roomSubject_;
        roomSubject_ = subject;
        auto stream = xmppStream();
        auto message = Element::make("message");
        message->setAttribute("type", "groupchat");
        message->setAttribute("to", roomJID_.bare());
        // Without a stream the message gets no from attribute and is never sent, but the local
        // subject has already changed.
        if (stream) message->setAttribute("from", stream->myJID().full());
        message->setAttribute("id", newUUID());
        message->addChild(Element::makeWithText("subject", subject));
        if (stream) stream->sendElement(message);
    });
}

void XMPPRoom::changeNickname(const std::string& nickname) {
    runOnModuleQueue([&] {
        auto occupant = JID::make(roomJID_.user(), roomJID_.domain(), nickname);
        if (!occupant) return;  // not a valid nickname: nothing to ask
        // The old nickname is kept before the switch; the new occupant JID takes effect locally
        // before the room answers.
        myOldNickname_ = myNickname_;
        myNickname_ = nickname;
        myRoomJID_ = occupant;
        auto presence = Element::make("presence");
        presence->setAttribute("to", occupant->full());
        send(presence);
    });
}

void XMPPRoom::inviteUser(const JID& invitee, const std::optional<std::string>& message) {
    onQueue([this, invitee, message] {
        auto stanza = Element::make("message");
        stanza->setAttribute("to", roomJID_.bare());
        auto invite = stanza->addChild("x", kXMPPMUCUserNamespace)->addChild("invite");
        invite->setAttribute("to", invitee.full());
        // An empty message adds no reason element, the same as no message at all.
        if (message && !message->empty()) invite->addChild(Element::makeWithText("reason", *message));
        send(stanza);
    });
}

void XMPPRoom::sendMessage(const ElementPtr& message) {
    // A null message is dropped before any queueing.
    if (!message) return;
    onQueue([this, message] {
        // The caller's element is changed in place: it is addressed to the room and typed
        // groupchat.
        message->setAttribute("to", roomJID_.bare());
        message->setAttribute("type", "groupchat");
        send(message);
    });
}

void XMPPRoom::sendMessageWithBody(const std::string& body) {
    // An empty body sends nothing.
    if (body.empty()) return;
    auto message = Element::make("message");
    message->addChild(Element::makeWithText("body", body));
    sendMessage(message);
}
