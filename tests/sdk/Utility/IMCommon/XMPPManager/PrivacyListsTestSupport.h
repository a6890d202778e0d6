#pragma once
// Privacy lists kept by the scripted XMPP server as a server keeps them, for the block-list tests
// of the session and of the chat manager.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "FakeXmppServer.h"

namespace privacytest {

constexpr const char* kPrivacy = "jabber:iq:privacy";

using platform::xmpp::Element;
using platform::xmpp::testing::FakeXmppServer;

// Privacy lists on the scripted server: gets, sets (answered, then pushed), default and active.
struct PrivacyLists {
    std::mutex mutex;
    std::map<std::string, std::string> lists;  // name -> items XML
    bool answerGets = true;
    std::string getError;  // when set, every list get gets this error reply

    void install(FakeXmppServer& server) {
        server.answer([](const Element& e) { return e.isIQ() && e.element("query", kPrivacy); },
                      [this](const Element& e) { return answer(e); });
    }

    std::vector<std::string> answer(const Element& iq) {
        std::lock_guard lock(mutex);
        auto query = iq.element("query", kPrivacy);
        auto list = query->element("list");
        const std::string result = "<iq type='result' id='" + iq.id() + "'/>";
        if (iq.type() == "get" && !list) {
            std::string names;
            for (auto& [name, items] : lists) names += "<list name='" + name + "'/>";
            return {"<iq type='result' id='" + iq.id() + "'><query xmlns='jabber:iq:privacy'>" + names +
                    "</query></iq>"};
        }
        if (iq.type() == "get") {
            if (!answerGets) return {};
            const std::string name = list->attributeString("name");
            if (!getError.empty()) return {"<iq type='error' id='" + iq.id() + "'>" + getError + "</iq>"};
            if (!lists.count(name))
                return {"<iq type='error' id='" + iq.id() +
                        "'><error code='404' type='cancel'><item-not-found "
                        "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>"};
            return {"<iq type='result' id='" + iq.id() + "'><query xmlns='jabber:iq:privacy'><list name='" + name +
                    "'>" + lists[name] + "</list></query></iq>"};
        }
        if (!list) return {result};  // default or active
        const std::string name = list->attributeString("name");
        std::string items;
        for (auto& item : list->elements("item")) items += item->toString(kPrivacy);
        if (items.empty())
            lists.erase(name);
        else
            lists[name] = items;
        return {result, "<iq type='set' id='push-" + name + "'><query xmlns='jabber:iq:privacy'><list name='" + name +
                            "'/></query></iq>"};
    }
};

}  // namespace privacytest
