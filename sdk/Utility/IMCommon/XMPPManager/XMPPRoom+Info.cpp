// The room's reading requests: room information, the affiliation lists, the public-room search,
// and the application to join.
#include "platform/foundation/TextCase.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPMUC.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPRoom.h"

namespace {

// Both sides are lowercased, so ids are matched against the tags regardless of letter case.
bool containsIgnoringCase(const std::string& text, const std::string& part) {
    return platform::lowercaseString(text).find(platform::lowercaseString(part)) != std::string::npos;
}

// "none" is left out, so occupants with that affiliation are never stored in any list.
bool isStoredAffiliation(const std::string& affiliation) {
    return affiliation == "owner" || affiliation == "admin" || affiliation == "member" || affiliation == "outcast";
}

}  // namespace

// --- room information

void XMPPRoom::fetchRoomInfoWithOccupants(bool withOccupants) {
    onQueue([this, withOccupants] {
        // The id ends in ".1" or ".0" so that the response handler knows whether to go on and
        // fetch the affiliation lists.
        auto iq = makeIQ("get", newUUID() + "." + (withOccupants ? "1" : "0"));
        iq->addChild("query", kXMPPDiscoInfoNamespace);
        sendTracked(iq, &XMPPRoom::handleFetchRoomRoughInfoResponse);
    });
}

void XMPPRoom::handleFetchRoomRoughInfoResponse(const ElementPtr& answer, const TrackingInfo& info) {
    // A failed answer and an answer the parser cannot read both end as DidNotUpdateRoomInfo.
    auto summary = answer && answer->type() == "result" ? XMPPMUC::generateRoughInfoFromIQ(answer) : std::nullopt;
    if (!summary) {
        notify([answer](XMPPRoomDelegate& d, XMPPRoom& room) { d.xmppRoomDidNotUpdateRoomInfo(room, answer); });
        return;
    }
    roomSubject_ = summary->roomSubject;
    roomDescription_ = summary->roomDescription;
    NBGroupStyleSetting setting;
    setting.setGroupStyle(summary->groupStyle());
    // A maximum of zero or less leaves the setting's own default in place.
    if (summary->maxUsers > 0) setting.setGroupMaxUsersCount(summary->maxUsers);
    {
        std::lock_guard lock(fieldsMutex_);
        // An owner named by the room information replaces the whole owner list with that single
        // entry.
        if (!summary->roomOwner.empty()) owners_ = {XMPPRoomOccupantNimbrel(JID::parse(summary->roomOwner), "owner")};
        roomSetting_ = setting;
        // Negative counts leave the stored counts unchanged.
        if (summary->onlineOccupantsCount >= 0) roomOnlineOccupantsCount_ = summary->onlineOccupantsCount;
        if (summary->occupantsCount >= 0) roomOccupantsCount_ = summary->occupantsCount;
    }
    const std::string& id = info.elementID;
    // The text after the last dot is the flag: for "<uuid>.1" that is "1", which starts the list
    // chain.
    const bool withOccupants = id.substr(id.rfind('.') + 1) == "1";
    if (withOccupants)
        fetchAllMembersList();  // reported at the end of the chain
    else
        notify([answer](XMPPRoomDelegate& d, XMPPRoom& room) {
            d.xmppRoomDidUpdateRoomInfoIncludesOccupants(room, answer, false);
        });
}

// --- affiliation lists

void XMPPRoom::fetchAllMembersList() {
    // Room information has just named the owner: its list needs no request.
    if (owners().empty())
        fetchOwnersList();
    else
        fetchAdminsList();
}

// An empty ending means the request is part of the chain that walks owner, admin, member and then
// outcast.
void XMPPRoom::fetchOwnersList() { fetchOccupantsByAffiliationType("owner", ""); }
void XMPPRoom::fetchAdminsList() { fetchOccupantsByAffiliationType("admin", ""); }
void XMPPRoom::fetchMembersList() { fetchOccupantsByAffiliationType("member", ""); }
void XMPPRoom::fetchBanList() { fetchOccupantsByAffiliationType("outcast", ""); }
// The "alone" ending makes the response go straight to the delegates instead of continuing the
// chain.
void XMPPRoom::fetchOwnerListOnly() { fetchOccupantsByAffiliationType("owner", kTagListAlone); }
void XMPPRoom::fetchBanListOnly() { fetchOccupantsByAffiliationType("outcast", kTagListAlone); }

void XMPPRoom::fetchOccupantsByAffiliationType(const std::string& affiliation, const std::string& ending) {
    onQueue([this, affiliation, ending] {
        // For example, the owner list in the chain gets the id "<uuid>_" + kTagFetchList +
        // "_owner", which the handler parses back.
        auto iq = makeIQ("get", newUUID() + "_" + kTagFetchList + "_" + affiliation + ending);
        iq->addChild("query", kXMPPMUCAdminNamespace)->addChild("item")->setAttribute("affiliation", affiliation);
        sendTracked(iq, &XMPPRoom::handleFetchOccupantsByAffiliationResponse);
    });
}

void XMPPRoom::handleFetchOccupantsByAffiliationResponse(const ElementPtr& answer, const TrackingInfo& info) {
    const std::string& id = info.elementID;
    // The affiliation is read back from the id by searching for the list tag followed by "_" and
    // each candidate. If none matches, it stays empty and the list is not stored.
    const bool alone = containsIgnoringCase(id, kTagListAlone);
    std::string affiliation;
    for (const char* candidate : {"admin", "member", "owner", "outcast"})
        if (containsIgnoringCase(id, std::string(kTagFetchList).append("_").append(candidate))) {
            affiliation = candidate;
            break;
        }

    // In the chain, any failure ends the whole room-info update with DidNotUpdateRoomInfo.
    if (!answer || answer->type() != "result") {
        if (alone)
            notify([answer, affiliation](XMPPRoomDelegate& d, XMPPRoom& room) {
                d.xmppRoomDidNotFetchOccupantsForType(room, answer, affiliation);
            });
        else
            notify([answer](XMPPRoomDelegate& d, XMPPRoom& room) { d.xmppRoomDidNotUpdateRoomInfo(room, answer); });
        return;
    }

    OccupantList occupants;
    std::vector<JID> addresses;
    if (auto query = answer->element("query", kXMPPMUCAdminNamespace))
        for (const auto& item : query->elements("item")) {
            auto jid = JID::parse(item->attributeString("jid"));
            if (jid) addresses.push_back(*jid);
            // An item whose jid does not parse is still kept as an occupant, but it is left out of
            // the addresses given to the delegates.
            occupants.emplace_back(jid, item->attributeString("affiliation"), item->attribute("nick"));
        }
    addOccupantsForAffiliation(occupants, affiliation);

    // The chain goes owner, then admin, then member, then outcast. Only the outcast step reports,
    // and it reports with occupants set to true.
    if (alone) {
        notify([addresses, affiliation](XMPPRoomDelegate& d, XMPPRoom& room) {
            d.xmppRoomDidFetchOccupantsForType(room, addresses, affiliation);
        });
    } else if (affiliation == "owner") {
        fetchAdminsList();
    } else if (affiliation == "admin") {
        fetchMembersList();
    } else if (affiliation == "member") {
        fetchBanList();
    } else if (affiliation == "outcast") {
        notify([answer](XMPPRoomDelegate& d, XMPPRoom& room) {
            d.xmppRoomDidUpdateRoomInfoIncludesOccupants(room, answer, true);
        });
    }
}

void XMPPRoom::addOccupantsForAffiliation(const OccupantList& occupants, const std::string& affiliation) {
    // An affiliation that was not recognised, including the empty one, leaves all four lists
    // untouched.
    if (!isStoredAffiliation(affiliation)) return;
    OccupantList kept;
    for (const auto& occupant : occupants)
        if (isStoredAffiliation(occupant.affiliation())) kept.push_back(occupant);
    std::lock_guard lock(fieldsMutex_);
    if (affiliation == "owner")
        owners_ = std::move(kept);
    else if (affiliation == "admin")
        admins_ = std::move(kept);
    else if (affiliation == "member")
        members_ = std::move(kept);
    else
        bans_ = std::move(kept);
}

// --- search

void XMPPRoom::searchRoom() {
    onQueue([this] {
        auto iq = makeIQ("get", newUUID());
        iq->addChild("query", kXMPPDiscoInfoNamespace);
        sendTracked(iq, &XMPPRoom::handleSearchRoomRoughInfoResponse);
    });
}

void XMPPRoom::handleSearchRoomRoughInfoResponse(const ElementPtr& answer, const TrackingInfo&) {
    // Unlike the room information, a search stores only the subject, the description and the group
    // style; the counts and the owner stay as they were.
    auto summary = answer && answer->type() == "result" ? XMPPMUC::generateRoughInfoFromIQ(answer) : std::nullopt;
    if (!summary) {
        notify([answer](XMPPRoomDelegate& d, XMPPRoom& room) { d.xmppRoomDidNotSearchRoomInfo(room, answer); });
        return;
    }
    roomSubject_ = summary->roomSubject;
    roomDescription_ = summary->roomDescription;
    NBGroupStyleSetting setting;
    setting.setGroupStyle(summary->groupStyle());
    setRoomSetting(setting);
    notify([answer](XMPPRoomDelegate& d, XMPPRoom& room) { d.xmppRoomDidSearchRoomInfo(room, answer); });
}

// --- application to join

void XMPPRoom::sendApplyJoinFrom(const JID& applicant, const JID& owner, const std::string& roomName,
                                 const std::optional<std::string>& message) {
    onQueue([this, applicant, owner, roomName, message] {
        auto stanza = Element::make("message");
        stanza->setAttribute("to", owner.full());
        stanza->setAttribute("from", applicant.full());
        stanza->setAttribute("id", newUUID());
        auto apply = stanza->addChild("x", kXMPPMUCUserNamespace)->addChild("apply");
        // The application is sent to the owner and not to the room; the room's full JID and the
        // room name travel inside the apply element.
        apply->setAttribute("to", roomJID_.full());
        apply->setAttribute("from", applicant.bare());
        apply->setAttribute("toNick", roomName);
        if (message && !message->empty()) apply->addChild(Element::makeWithText("reason", *message));
        send(stanza);
    });
}
