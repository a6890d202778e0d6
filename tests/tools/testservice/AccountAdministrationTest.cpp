// The administrative routes of the local messaging service as the deployment's API server uses
// them: what the password route does with each kind of account, the rename, the end of every
// stream of an earlier credential, and what a take-back or a removal empties.
#include "OwnTestService.h"
#include "ServiceClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/xmpp/StreamNegotiation.h"
#include "platform/xmpp/StreamParser.h"

using namespace testservice;
using platform::net::Method;

namespace {

using NegotiationState = platform::xmpp::StreamNegotiation::State;

constexpr const char* kRosterNs = "jabber:iq:roster";
constexpr const char* kSaslNs = "urn:ietf:params:xml:ns:xmpp-sasl";
constexpr const char* kBindNs = "urn:ietf:params:xml:ns:xmpp-bind";

// A client stream on a socket of the test's own, negotiated by the platform's negotiation, that
// holds back one step until the test releases it: the final message of the SCRAM exchange (a
// stream caught mid-authentication) or the resource bind (a stream authenticated but not bound).
class HeldStream : public platform::xmpp::StreamNegotiation::Host {
public:
    enum class Held { ScramResponse, Bind };

    HeldStream(const TestService& service, const User& user, Held held)
        : held_(held),
          jid_(*platform::xmpp::JID::parse(user.jid + "/held")),
          negotiation_(*this, {jid_, platform::xmpp::Stream::StartTLSPolicy::Allowed, false}) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(service.c2sPort);
        inet_pton(AF_INET, service.host.c_str(), &address.sin_addr);
        closed_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
        if (closed_) return;
        negotiation_.opened();
        readUntil([&] { return negotiation_.state() == NegotiationState::Ready; });
        if (negotiation_.claim(NegotiationState::Authenticating))
            negotiation_.authenticate(user.password, "SCRAM-SHA-1", jid_);
        readUntil([&] { return held_element_ != nullptr || refused_; });
    }
    ~HeldStream() override { ::close(fd_); }
    HeldStream(const HeldStream&) = delete;
    HeldStream& operator=(const HeldStream&) = delete;

    // Whether the stream waits at its held step.
    bool holding() const { return held_element_ && !closed_; }
    // Sends the held step, then reads until the stream binds, is refused or ends (at most 10 s).
    void release() {
        released_ = true;
        if (held_element_) write(held_element_);
        readUntil([&] { return bound_ || refused_; });
    }
    // Reads until the server ends the stream (at most `seconds`).
    void readUntilEnd(double seconds = 10) {
        readUntil([] { return false; }, seconds);
    }

    // Whether the server declared the authentication a success.
    bool authenticated() const { return authenticated_; }
    bool bound() const { return bound_; }
    bool refused() const { return refused_; }
    bool closed() const { return closed_; }
    const ElementPtr& streamError() const { return stream_error_; }
    // Stanzas received outside the negotiation (messages, presence).
    const std::vector<ElementPtr>& stanzas() const { return stanzas_; }

    void negotiationSend(const ElementPtr& element) override {
        const bool isHeld = held_ == Held::ScramResponse
                                ? element->localName() == "response" && element->xmlns() == kSaslNs
                                : element->isIQ() && element->element("bind", kBindNs) != nullptr;
        if (isHeld && !released_ && !held_element_)
            held_element_ = element;
        else
            write(element);
    }
    void negotiationOpenStream() override {
        parser_.reset();
        send("<?xml version='1.0'?><stream:stream to='" + jid_.domain() +
             "' version='1.0' xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>");
    }
    void negotiationStartTls(const std::string&) override { end(); }
    bool negotiationStartCompression() override { return false; }
    void negotiationFail(const platform::xmpp::Error&, const std::string&) override { end(); }
    void negotiationAwaits(std::optional<NegotiationState>) override {}
    void negotiationDidConnect() override {}
    void negotiationDidBind(const platform::xmpp::JID&) override { bound_ = true; }
    void negotiationDidAuthenticate() override {}
    void negotiationDidNotAuthenticate(const ElementPtr&) override { refused_ = true; }
    void negotiationDidRegister(const ElementPtr&, bool) override {}

private:
    void send(const std::string& bytes) {
        if (!closed_ && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != ssize_t(bytes.size())) end();
    }
    void write(const ElementPtr& element) {
        std::string out;
        element->write(out, platform::xmpp::ns::kClient);
        send(out);
    }
    void end() {
        if (!closed_) negotiation_.closed();
        closed_ = true;
    }

    void readUntil(const std::function<bool()>& done, double seconds = 10) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!closed_ && !done()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return;
            pollfd readable{fd_, POLLIN, 0};
            if (::poll(&readable, 1, int(left.count())) <= 0) continue;
            char buffer[8192];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return end();
            for (const auto& event : parser_.feed(buffer, size_t(n))) {
                using Kind = platform::xmpp::StreamParser::Event::Kind;
                if (event.kind == Kind::StreamClose || event.kind == Kind::Error) return end();
                if (event.kind != Kind::Stanza) continue;
                if (event.element->localName() == "error" && event.element->xmlns() == platform::xmpp::ns::kStreams)
                    stream_error_ = event.element;
                else if (!negotiation_.handle(event.element))
                    stanzas_.push_back(event.element);
                authenticated_ |= event.element->localName() == "success" && event.element->xmlns() == kSaslNs;
            }
        }
    }

    Held held_;
    int fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    platform::xmpp::JID jid_;
    platform::xmpp::StreamParser parser_;
    platform::xmpp::StreamNegotiation negotiation_;
    ElementPtr held_element_, stream_error_;
    std::vector<ElementPtr> stanzas_;
    bool released_ = false, authenticated_ = false, bound_ = false, refused_ = false, closed_ = false;
};

std::string chatTo(const std::string& to, const std::string& id, const std::string& body) {
    return "<message type='chat' to='" + to + "' id='" + id + "'><body>" + body + "</body></message>";
}

std::string serverIdOf(const ElementPtr& acknowledgement) {
    return acknowledgement ? acknowledgement->element("received", kReceipts)->attributeString("mid") : "";
}

// The subscription of the client's roster item of `jid`; "" without an item.
std::string rosterSubscriptionOf(Client& client, const std::string& jid) {
    auto roster = client.request("<iq type='get'><query xmlns='" + std::string(kRosterNs) + "'/></iq>");
    if (!roster || !roster->element("query", kRosterNs)) return "no roster";
    for (const auto& item : roster->element("query", kRosterNs)->elements("item"))
        if (item->attributeString("jid") == jid) return item->attributeString("subscription");
    return "";
}

// The two become friends as the clients make them: each subscribed to the other.
void befriendClients(Client& a, Client& b) {
    const auto& aJid = a.user().jid;
    const auto& bJid = b.user().jid;
    auto subscribeFrom = [](const std::string& jid) {
        return [jid](const Element& e) {
            return e.isPresence() && e.type() == "subscribe" && e.attributeString("from") == jid;
        };
    };
    a.request("<iq type='set'><query xmlns='" + std::string(kRosterNs) + "'><item jid='" + bJid + "'/></query></iq>");
    a.send("<presence type='subscribe' to='" + bJid + "'/>");
    ASSERT_TRUE(b.waitFor(subscribeFrom(aJid)));
    b.request("<iq type='set'><query xmlns='" + std::string(kRosterNs) + "'><item jid='" + aJid + "'/></query></iq>");
    b.send("<presence type='subscribed' to='" + aJid + "'/>");
    b.send("<presence type='subscribe' to='" + aJid + "'/>");
    ASSERT_TRUE(a.waitFor(subscribeFrom(bJid)));
    a.send("<presence type='subscribed' to='" + bJid + "'/>");
    ASSERT_EQ(rosterSubscriptionOf(a, bJid), "both");
    ASSERT_EQ(rosterSubscriptionOf(b, aJid), "both");
}

// The block list the clients keep: "special" denying the peer's messages, default and active.
void blockMessagesOf(Client& blocker, const std::string& peer) {
    const std::string privacy = "jabber:iq:privacy";
    auto set =
        blocker.request("<iq type='set'><query xmlns='" + privacy + "'><list name='special'><item type='jid' value='" +
                        peer + "' action='deny' order='2'><message/></item></list></query></iq>");
    ASSERT_TRUE(set && set->type() == "result");
    for (const auto* which : {"default", "active"}) {
        auto chosen = blocker.request("<iq type='set'><query xmlns='" + privacy + "'><" + which +
                                      " name='special'/></query></iq>");
        ASSERT_TRUE(chosen && chosen->type() == "result") << which;
    }
}

// A persistent members-only group the client owns; its address.
std::string createOwnedGroup(Client& owner, const TestService& service) {
    const auto room = service.appKey + "_" + uniqueName("7") + "@" + service.groupDomain;
    owner.send("<presence to='" + room + "/" + owner.user().name + "'><x xmlns='" + kMuc + "'/><create xmlns='" + kMuc +
               "'/></presence>");
    EXPECT_TRUE(owner.waitFor([&](const Element& e) {
        return e.isPresence() && e.attributeString("from") == room + "/" + owner.user().name;
    }));
    auto configured = owner.request(
        "<iq type='set' to='" + room + "'><query xmlns='" + kMucOwner + "'><x xmlns='" + kDataForms +
        "' type='submit'><field var='FORM_TYPE'><value>http://jabber.org/protocol/muc#roomconfig</value></field>"
        "<field var='muc#roomconfig_persistentroom'><value>1</value></field>"
        "<field var='muc#roomconfig_membersonly'><value>1</value></field></x></query></iq>");
    EXPECT_TRUE(configured && configured->type() == "result");
    return room;
}

void affiliate(Client& owner, const std::string& room, const std::string& jid, const std::string& affiliation) {
    auto set = owner.request("<iq type='set' to='" + room + "'><query xmlns='" + kMucAdmin + "'><item jid='" + jid +
                             "' affiliation='" + affiliation + "'/></query></iq>");
    ASSERT_TRUE(set && set->type() == "result") << (set ? set->toString() : "no answer");
}

// The groups the client is affiliated with, as its room list names them.
std::vector<std::string> groupsOf(Client& client, const TestService& service) {
    auto items =
        client.request("<iq type='get' to='" + service.groupDomain + "'><query xmlns='" + kDiscoItems + "'/></iq>");
    std::vector<std::string> rooms;
    if (items && items->element("query", kDiscoItems))
        for (const auto& item : items->element("query", kDiscoItems)->elements("item"))
            rooms.push_back(item->attributeString("jid"));
    return rooms;
}

// The addresses a group lists with the affiliation.
std::vector<std::string> affiliatedWith(Client& asker, const std::string& room, const std::string& affiliation) {
    auto list = asker.request("<iq type='get' to='" + room + "'><query xmlns='" + kMucAdmin + "'><item affiliation='" +
                              affiliation + "'/></query></iq>");
    std::vector<std::string> jids;
    if (list && list->element("query", kMucAdmin))
        for (const auto& item : list->element("query", kMucAdmin)->elements("item"))
            jids.push_back(item->attributeString("jid"));
    return jids;
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// A chat file of `size` bytes uploaded with the token.
RestReply uploadFilled(const TestService& service, const std::string& token, size_t size) {
    const auto path = std::filesystem::temp_directory_path() / uniqueName("chatfile-");
    std::ofstream(path, std::ios::binary) << std::string(size, 'f');
    platform::net::Request request;
    request.method = Method::Post;
    request.url = service.restBaseUrl + "/chatfiles";
    request.headers = bearer(token);
    request.multipart = platform::net::MultipartUpload{"file", path.string(), "", "", {}};
    auto response = platform::net::sendSynchronous(request);
    std::filesystem::remove(path);
    RestReply reply{response.status, platform::Value::parse(response.text(), nullptr, false), response.body};
    if (reply.json.is_discarded()) reply.json = nullptr;
    return reply;
}

long downloadStatus(const RestReply& uploaded) {
    const auto& entity = uploaded.json["entities"].back();
    platform::net::Request request;
    request.url = uploaded.json.value("uri", "") + "/" + entity.value("uuid", "");
    request.headers = {{"share-secret", entity.value("share-secret", "")}};
    return platform::net::sendSynchronous(request).status;
}

class AccountAdministration : public TestServiceTest {
protected:
    // The service the requests go to: the fixture's, or the test's own once it started one.
    const TestService& target() const { return own_ ? own_->service() : service(); }
    std::string url(const std::string& path) const { return target().restBaseUrl + "/" + path; }

    RestReply setPassword(const std::string& name, const std::string& password, bool fresh = false) {
        return rest(Method::Put, url("admin/users/" + name + "/password"), {{"password", password}, {"fresh", fresh}},
                    bearer(target().adminSecret));
    }
    RestReply rename(const std::string& name, const std::string& to) {
        return rest(Method::Post, url("admin/users/" + name + "/rename"), {{"to", to}}, bearer(target().adminSecret));
    }
    User account(const std::string& name, const std::string& password) const {
        return {name, password, target().appKey + "_" + name + "@" + target().chatDomain};
    }
    std::shared_ptr<Client> login(const User& user) {
        auto client = Client::login(target(), user);
        EXPECT_TRUE(client->loggedIn()) << user.jid << " with " << user.password;
        return client;
    }
    // Whether the password opens the account (on a resource of its own, which ends no other stream).
    bool opens(const User& user) { return Client::login(target(), user, "check")->loggedIn(); }
    platform::Value record(const User& user) {
        auto reply = rest(Method::Get, url("users/" + user.name), nullptr, bearer(fetchToken(target(), user)));
        return reply.status == 200 ? reply.json["entities"].back() : platform::Value(nullptr);
    }

    std::unique_ptr<testsupport::OwnTestService> own_;
};

// Each kind of account the password route meets: the outcome it answers, whether the account's
// data (its REST record here) stays, and whether a stream of the account ends.
TEST_F(AccountAdministration, ThePasswordRouteMakesKeepsChangesOrTakesBackAnAccount) {
    enum class Made { Not, ByOpenRegistration, ByTheAdministrator };
    struct Case {
        const char* name;
        Made made;
        std::string earlierPassword;
        std::string password;
        bool fresh;
        bool created, changed, takenBack;
    };
    const Case cases[] = {
        {"an absent account is made", Made::Not, "", "member-pw", false, true, false, false},
        {"the member's own account is left whole", Made::ByOpenRegistration, "member-pw", "member-pw", false, false,
         false, false},
        {"the administrator's own account keeps its data when its password changes", Made::ByTheAdministrator,
         "member-pw", "new-member-pw", false, false, true, false},
        {"the administrator's own account with its password is left as it is", Made::ByTheAdministrator, "member-pw",
         "member-pw", false, false, false, false},
        {"a squatter's account is taken back", Made::ByOpenRegistration, "taker-pw", "member-pw", false, false, true,
         true},
        {"fresh takes back even an account the password opens", Made::ByOpenRegistration, "member-pw", "member-pw",
         true, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto name = uniqueName("acct");
        const User earlier = account(name, c.earlierPassword), now = account(name, c.password);
        std::shared_ptr<Client> stream;
        if (c.made != Made::Not) {
            if (c.made == Made::ByOpenRegistration)
                ASSERT_EQ(
                    rest(Method::Post, url("users"), {{"username", name}, {"password", c.earlierPassword}}).status,
                    200);
            else
                ASSERT_TRUE(setPassword(name, c.earlierPassword).json.value("created", false));
            ASSERT_EQ(rest(Method::Put, url("users/" + name), {{"nickname", "earlier"}},
                           bearer(fetchToken(target(), earlier)))
                          .status,
                      200);
            stream = login(earlier);
        }

        auto reply = setPassword(name, c.password, c.fresh);
        ASSERT_EQ(reply.status, 200) << reply.json.dump();
        EXPECT_EQ(reply.json.value("created", !c.created), c.created);
        EXPECT_EQ(reply.json.value("changed", !c.changed), c.changed);
        EXPECT_EQ(reply.json.value("taken_back", !c.takenBack), c.takenBack);

        EXPECT_TRUE(opens(now));
        if (c.earlierPassword != c.password && c.made != Made::Not) {
            EXPECT_FALSE(opens(earlier));
        }
        if (stream) {
            EXPECT_EQ(stream->waitForEvent("disconnect", c.changed ? 20 : 1), c.changed);
            EXPECT_EQ(record(now).value("nickname", ""), c.takenBack ? "" : "earlier");
        }
    }
}

// Only a valid request is carried out.
TEST_F(AccountAdministration, InvalidRequestsAreRefused) {
    const auto name = uniqueName("valid");
    ASSERT_TRUE(setPassword(name, "pw").json.value("created", false));
    struct Case {
        const char* name;
        Method method;
        std::string path;
        platform::Value body;
        long status;
    };
    const Case cases[] = {
        {"an empty password", Method::Put, "admin/users/" + name + "/password", {{"password", ""}}, 400},
        {"fresh that is no boolean",
         Method::Put,
         "admin/users/" + name + "/password",
         {{"password", "pw"}, {"fresh", "yes"}},
         400},
        {"a name of another form", Method::Put, "admin/users/Has%20Space/password", {{"password", "pw"}}, 400},
        {"a rename of an absent account",
         Method::Post,
         "admin/users/" + uniqueName("absent") + "/rename",
         {{"to", uniqueName("to")}},
         404},
        {"a rename to an invalid name", Method::Post, "admin/users/" + name + "/rename", {{"to", "Has Space"}}, 400},
        {"a rename to the account's own name", Method::Post, "admin/users/" + name + "/rename", {{"to", name}}, 400},
        {"a rename without a name", Method::Post, "admin/users/" + name + "/rename", {{"to", 42}}, 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = rest(c.method, url(c.path), c.body, bearer(target().adminSecret));
        EXPECT_EQ(reply.status, c.status) << reply.json.dump();
        EXPECT_FALSE(reply.json.value("error", "").empty());
    }
    EXPECT_TRUE(opens(account(name, "pw")));
}

// Streams of the taker made before the take-back, in every state: bound, authenticated but not
// bound, and in the middle of its SCRAM exchange. After the take-back none of them can bind or
// receive: the member alone gets the account's messages, and the taker's token opens nothing.
TEST_F(AccountAdministration, NoStreamOfTheEarlierCredentialActsAfterATakeBack) {
    const auto taker = registerUser(target(), "taken");
    const auto peerUser = registerUser(target(), "peer");
    auto peer = login(peerUser);
    const auto takerToken = fetchToken(target(), taker);
    auto bound = login(taker);
    HeldStream unbound(target(), taker, HeldStream::Held::Bind);
    HeldStream midScram(target(), taker, HeldStream::Held::ScramResponse);
    ASSERT_TRUE(unbound.holding() && midScram.holding());

    auto reply = setPassword(taker.name, "member-pw");
    ASSERT_EQ(reply.status, 200);
    ASSERT_TRUE(reply.json.value("taken_back", false));

    EXPECT_TRUE(bound->waitForEvent("disconnect"));
    unbound.readUntilEnd();
    EXPECT_TRUE(unbound.closed());
    EXPECT_TRUE(unbound.streamError());
    unbound.release();
    EXPECT_FALSE(unbound.bound());
    midScram.release();
    EXPECT_TRUE(midScram.refused());
    EXPECT_FALSE(midScram.authenticated());
    EXPECT_FALSE(midScram.bound());
    EXPECT_EQ(rest(Method::Get, url("users/" + taker.name), nullptr, bearer(takerToken)).status, 401);

    // An offline message, then one to the member's stream: the member gets both, the held streams nothing.
    peer->send(chatTo(taker.jid, "while-away", "offline for the member"));
    ASSERT_TRUE(peer->waitFor(acknowledgementOf("while-away")));
    auto member = login(account(taker.name, "member-pw"));
    EXPECT_TRUE(member->waitFor(messageWithBody("offline for the member")));
    peer->send(chatTo(taker.jid, "live", "live for the member"));
    EXPECT_TRUE(member->waitFor(messageWithBody("live for the member")));
    midScram.readUntilEnd(1);
    EXPECT_TRUE(unbound.stanzas().empty());
    EXPECT_TRUE(midScram.stanzas().empty());
}

// The other changes of an account's credentials hold the same for the streams that predate them:
// an in-band password change (only the stream that made it goes on), and the account's removal
// followed by an open registration of its name by someone else.
TEST_F(AccountAdministration, NoStreamPredatingAnInBandChangeOrARegistrationAnewActs) {
    struct Case {
        const char* name;
        std::function<void(const User&, Client&)> change;
        std::string passwordAfter;
        bool changerStays;
    };
    const Case cases[] = {
        {"an in-band password change",
         [&](const User& user, Client& changer) {
             const auto node = target().appKey + "_" + user.name;
             auto changed = changer.request("<iq type='set'><query xmlns='jabber:iq:register'><username>" + node +
                                            "</username><password>changed-in-band</password></query></iq>");
             ASSERT_TRUE(changed && changed->type() == "result") << (changed ? changed->toString() : "no answer");
         },
         "changed-in-band", true},
        {"a removal, then a registration anew",
         [&](const User& user, Client&) {
             ASSERT_EQ(
                 rest(Method::Delete, url("users/" + user.name), nullptr, bearer(fetchToken(target(), user))).status,
                 200);
             ASSERT_EQ(rest(Method::Post, url("users"), {{"username", user.name}, {"password", "someone-else"}}).status,
                       200);
         },
         "someone-else", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto user = registerUser(target(), "changed");
        auto changer = login(user);
        HeldStream unbound(target(), user, HeldStream::Held::Bind);
        HeldStream midScram(target(), user, HeldStream::Held::ScramResponse);
        ASSERT_TRUE(unbound.holding() && midScram.holding());

        c.change(user, *changer);
        unbound.readUntilEnd();
        EXPECT_TRUE(unbound.closed());
        unbound.release();
        EXPECT_FALSE(unbound.bound());
        midScram.release();
        EXPECT_FALSE(midScram.authenticated());
        EXPECT_FALSE(midScram.bound());
        EXPECT_EQ(changer->waitForEvent("disconnect", c.changerStays ? 1 : 20), !c.changerStays);
        EXPECT_TRUE(opens(account(user.name, c.passwordAfter)));
    }
}

// What the taker planted in an account, and how the member finds it gone once the name is theirs.
struct TakeBackScene {
    User taker, member;
    std::string takerToken;
    std::string device;  // the push device the taker registered
    std::shared_ptr<Client> takerClient, second, friendClient, peer, memberClient;
    std::string memberToken;
    std::string group;          // the group the taker made
    RestReply takerFile;        // the taker's chat file
    std::string takerServerId;  // what the service gave the taker's chat "planted-1"
};

// The name passes from the taker to the member in each way it can: the administrator takes the
// account back, or the taker removes it (through REST or in band) and the member registers the
// name anew. On a service of the test's own, with a chat file quota of 3,000,000 bytes (the taker
// fills two thirds of it), restarted at the end: the emptied account and the forgotten ids hold
// across it.
TEST_F(AccountAdministration, ATakenBackOrRemovedAccountLeavesNothingToTheNamesNextHolder) {
    own_ = std::make_unique<testsupport::OwnTestService>("take-back-", "--chatfile-quota 3000000");
    ASSERT_TRUE(own_->started());
    const auto& service = target();

    struct Planting {
        const char* what;
        std::function<void(TakeBackScene&)> plant, checkGone;
    };
    const std::vector<Planting> plantings = {
        {"roster", [&](TakeBackScene& s) { befriendClients(*s.takerClient, *s.friendClient); },
         [&](TakeBackScene& s) {
             EXPECT_EQ(rosterSubscriptionOf(*s.memberClient, s.friendClient->user().jid), "");
             // The friend keeps its item of the account, without a subscription.
             EXPECT_EQ(rosterSubscriptionOf(*s.friendClient, s.member.jid), "none");
         }},
        {"block list", [&](TakeBackScene& s) { blockMessagesOf(*s.takerClient, s.friendClient->user().jid); },
         [&](TakeBackScene& s) {
             s.friendClient->send(chatTo(s.member.jid, "after-block", "the friend's chat"));
             EXPECT_TRUE(s.memberClient->waitFor(messageWithBody("the friend's chat")));
         }},
        {"owned group with the taker's second account",
         [&](TakeBackScene& s) {
             s.group = createOwnedGroup(*s.takerClient, service);
             affiliate(*s.takerClient, s.group, s.second->user().jid, "member");
             ASSERT_TRUE(contains(groupsOf(*s.second, service), s.group));
         },
         [&](TakeBackScene& s) {
             EXPECT_FALSE(contains(groupsOf(*s.second, service), s.group));
             EXPECT_TRUE(groupsOf(*s.memberClient, service).empty());
             // The member of the destroyed group was told, as on any destroy.
             EXPECT_TRUE(s.second->waitFor([&](const Element& e) {
                 auto x = e.element("x", kMucUser);
                 return e.attributeString("from") == s.group && x && x->element("decline");
             }));
         }},
        {"REST record and device",
         [&](TakeBackScene& s) {
             const platform::Value planted = {{"nickname", "the taker"},
                                              {"notification_no_disturbing", true},
                                              {"device_token", "taker-token"},
                                              {"notifier_name", "cert"},
                                              {"notification_ignore_123", true}};
             ASSERT_EQ(rest(Method::Put, url("users/" + s.taker.name), planted, bearer(s.takerToken)).status, 200);
             s.device = uniqueName("device-");
             ASSERT_EQ(rest(Method::Post, url("devices"), {{"model", "ios"}, {"token", s.device}}, bearer(s.takerToken))
                           .status,
                       200);
         },
         [&](TakeBackScene& s) {
             auto record = rest(Method::Get, url("users/" + s.member.name), nullptr, bearer(s.memberToken));
             ASSERT_EQ(record.status, 200);
             for (const auto* key :
                  {"nickname", "notification_no_disturbing", "device_token", "notification_ignore_123"})
                 EXPECT_FALSE(record.json["entities"].back().contains(key)) << key << ": " << record.json.dump();
             // The device is free for whoever registers it now.
             EXPECT_EQ(
                 rest(Method::Post, url("devices"), {{"model", "ios"}, {"token", s.device}}, bearer(s.memberToken))
                     .status,
                 200);
         }},
        {"chat files and their quota",
         [&](TakeBackScene& s) {
             s.takerFile = uploadFilled(service, s.takerToken, 2000000);
             ASSERT_EQ(s.takerFile.status, 200);
         },
         [&](TakeBackScene& s) {
             EXPECT_EQ(downloadStatus(s.takerFile), 404);
             EXPECT_EQ(uploadFilled(service, s.memberToken, 2 << 20).status, 200);
         }},
        {"resend ids",
         [&](TakeBackScene& s) {
             for (const auto* id : {"planted-1", "planted-2"}) {
                 s.takerClient->send(chatTo(s.peer->user().jid, id, std::string("the taker's ") + id));
                 auto ack = s.takerClient->waitFor(acknowledgementOf(id));
                 ASSERT_TRUE(ack);
                 if (std::string(id) == "planted-1") s.takerServerId = serverIdOf(ack);
             }
         },
         [&](TakeBackScene& s) {
             s.memberClient->send(chatTo(s.peer->user().jid, "planted-1", "the member's own"));
             EXPECT_NE(serverIdOf(s.memberClient->waitFor(acknowledgementOf("planted-1"))), s.takerServerId);
             EXPECT_TRUE(s.peer->waitFor(messageWithBody("the member's own")));
         }},
    };

    auto registerAnew = [&](const User& user) {
        auto reply = rest(Method::Post, url("users"), {{"username", user.name}, {"password", user.password}});
        ASSERT_EQ(reply.status, 200) << reply.json.dump();
    };
    struct Ending {
        const char* how;
        std::function<void(TakeBackScene&)> passOn;
        bool administered;  // the account is the administrator's afterwards
    };
    const Ending endings[] = {
        {"taken back",
         [&](TakeBackScene& s) {
             auto reply = setPassword(s.taker.name, s.member.password);
             ASSERT_EQ(reply.status, 200);
             ASSERT_TRUE(reply.json.value("taken_back", false)) << reply.json.dump();
         },
         true},
        {"removed through REST, then registered anew",
         [&](TakeBackScene& s) {
             ASSERT_EQ(rest(Method::Delete, url("users/" + s.taker.name), nullptr, bearer(s.takerToken)).status, 200);
             registerAnew(s.member);
         },
         false},
        {"removed in band, then registered anew",
         [&](TakeBackScene& s) {
             s.takerClient->send("<iq type='set' id='remove'><query xmlns='jabber:iq:register'><remove/></query></iq>");
             ASSERT_TRUE(s.takerClient->waitForEvent("disconnect"));
             registerAnew(s.member);
         },
         false},
    };

    std::vector<TakeBackScene> scenes(std::size(endings));
    for (size_t i = 0; i < scenes.size(); ++i) {
        SCOPED_TRACE(endings[i].how);
        auto& scene = scenes[i];
        scene.taker = registerUser(service, "taken");
        scene.member = account(scene.taker.name, "member-pw");
        scene.takerToken = fetchToken(service, scene.taker);
        scene.takerClient = login(scene.taker);
        scene.second = login(registerUser(service, "second"));
        scene.friendClient = login(registerUser(service, "friend"));
        scene.peer = login(registerUser(service, "peer"));
        for (const auto& planting : plantings) {
            SCOPED_TRACE(std::string("planting ") + planting.what);
            planting.plant(scene);
        }

        endings[i].passOn(scene);
        scene.memberClient = login(scene.member);
        scene.memberToken = fetchToken(service, scene.member);
        for (const auto& planting : plantings) {
            SCOPED_TRACE(std::string("afterwards: ") + planting.what);
            planting.checkGone(scene);
        }
    }

    // After a restart the taker's other id is still forgotten, and an account taken back is still
    // the administrator's: its password changes without a take-back.
    ASSERT_TRUE(own_->restart());
    for (size_t i = 0; i < scenes.size(); ++i) {
        SCOPED_TRACE(endings[i].how);
        auto& scene = scenes[i];
        scene.memberClient = login(scene.member);
        scene.peer = login(scene.peer->user());
        scene.memberClient->send(chatTo(scene.peer->user().jid, "planted-2", "the member's second"));
        EXPECT_TRUE(scene.peer->waitFor(messageWithBody("the member's second")));
        if (endings[i].administered) {
            auto changed = setPassword(scene.member.name, "member-pw-2");
            EXPECT_TRUE(changed.json.value("changed", false));
            EXPECT_FALSE(changed.json.value("taken_back", true));
        }
    }
}

// A rename moves everything to the new name, over a squatter's account there (taken back), and
// leaves the old name with nothing; the old name's streams end. On a service of the test's own with
// a quota of 3,000,000 bytes, so that the moved quota shows.
TEST_F(AccountAdministration, ARenameMovesTheAccountWholeAndLeavesTheOldNameEmpty) {
    own_ = std::make_unique<testsupport::OwnTestService>("rename-", "--chatfile-quota 3000000");
    ASSERT_TRUE(own_->started());
    const auto& service = target();
    const auto before = account(uniqueName("old"), "member-pw");
    const auto after = account(uniqueName("new"), "member-pw");
    ASSERT_TRUE(setPassword(before.name, before.password).json.value("created", false));
    auto friendClient = login(registerUser(service, "friend"));
    auto blocked = login(registerUser(service, "blocked"));
    auto blocker = login(registerUser(service, "blocker"));
    auto groupOwner = login(registerUser(service, "owner"));

    // What the account holds.
    std::string ownGroup, otherGroup, firstServerId;
    RestReply file;
    {
        auto client = login(before);
        const auto address = client->fullJid();
        befriendClients(*client, *friendClient);
        blockMessagesOf(*client, blocked->user().jid);
        blockMessagesOf(*blocker, before.jid);
        ownGroup = createOwnedGroup(*client, service);
        affiliate(*client, ownGroup, friendClient->user().jid, "member");
        otherGroup = createOwnedGroup(*groupOwner, service);
        affiliate(*groupOwner, otherGroup, before.jid, "member");
        const auto token = fetchToken(service, before);
        ASSERT_EQ(rest(Method::Put, url("users/" + before.name), {{"nickname", "the member"}}, bearer(token)).status,
                  200);
        file = uploadFilled(service, token, 2000000);
        ASSERT_EQ(file.status, 200);
        client->send(chatTo(friendClient->user().jid, "sent-before", "before the rename"));
        firstServerId = serverIdOf(client->waitFor(acknowledgementOf("sent-before")));
        ASSERT_TRUE(friendClient->waitFor(messageWithBody("before the rename")));
        client.reset();
        ASSERT_TRUE(waitUntilSessionDropped(*friendClient, address));
    }
    friendClient->send(chatTo(before.jid, "waiting", "waiting offline"));
    ASSERT_TRUE(friendClient->waitFor(acknowledgementOf("waiting")));
    // A squatter holds the new name, and a stream of the old name waits to bind.
    const auto squatter = account(after.name, "squatter-pw");
    ASSERT_EQ(rest(Method::Post, url("users"), {{"username", squatter.name}, {"password", squatter.password}}).status,
              200);
    ASSERT_EQ(rest(Method::Put, url("users/" + squatter.name), {{"nickname", "the squatter"}},
                   bearer(fetchToken(service, squatter)))
                  .status,
              200);
    auto squatterClient = login(squatter);
    HeldStream oldStream(service, before, HeldStream::Held::Bind);
    ASSERT_TRUE(oldStream.holding());

    auto reply = rename(before.name, after.name);
    ASSERT_EQ(reply.status, 200) << reply.json.dump();
    EXPECT_TRUE(reply.json.value("taken_back", false));
    EXPECT_TRUE(squatterClient->waitForEvent("disconnect"));
    oldStream.release();
    EXPECT_FALSE(oldStream.bound());

    // The old name holds nothing; the squatter's password opens nothing.
    EXPECT_FALSE(opens(before));
    EXPECT_EQ(rest(Method::Post, url("token"),
                   {{"grant_type", "password"}, {"username", before.name}, {"password", before.password}})
                  .status,
              401);
    EXPECT_FALSE(opens(squatter));

    auto client = login(after);
    EXPECT_TRUE(client->waitFor(messageWithBody("waiting offline")));
    EXPECT_EQ(rosterSubscriptionOf(*client, friendClient->user().jid), "both");
    EXPECT_EQ(rosterSubscriptionOf(*friendClient, after.jid), "both");
    EXPECT_EQ(rosterSubscriptionOf(*friendClient, before.jid), "");
    // Its block list, and another's that names it.
    blocked->send(chatTo(after.jid, "from-blocked", "from the blocked"));
    EXPECT_TRUE(blocked->waitFor([](const Element& e) { return e.type() == "error" && e.id() == "from-blocked"; }));
    client->send(chatTo(blocker->user().jid, "to-blocker", "to the blocker"));
    EXPECT_TRUE(client->waitFor([](const Element& e) { return e.type() == "error" && e.id() == "to-blocker"; }));
    // Its groups.
    const auto groups = groupsOf(*client, service);
    EXPECT_TRUE(contains(groups, ownGroup) && contains(groups, otherGroup));
    EXPECT_EQ(affiliatedWith(*friendClient, ownGroup, "owner"), std::vector<std::string>{after.jid});
    EXPECT_TRUE(contains(affiliatedWith(*groupOwner, otherGroup, "member"), after.jid));
    EXPECT_FALSE(contains(affiliatedWith(*groupOwner, otherGroup, "member"), before.jid));
    // Its REST record, its file and the quota the file counts.
    const auto token = fetchToken(service, after);
    EXPECT_EQ(record(after).value("nickname", ""), "the member");
    EXPECT_EQ(downloadStatus(file), 200);
    // 2,000,000 bytes counted: 1,000,000 more would go beyond the quota. (A refused body of at most a
    // megabyte is read, so that the client gets the answer.)
    EXPECT_EQ(uploadFilled(service, token, 1000000).status, 413);
    // The ids of its chats: a resend is known.
    client->send(chatTo(friendClient->user().jid, "sent-before", "before the rename"));
    EXPECT_EQ(serverIdOf(client->waitFor(acknowledgementOf("sent-before"))), firstServerId);
    // The administrator's mark: another password changes without a take-back.
    auto changed = setPassword(after.name, "member-pw-2");
    EXPECT_TRUE(changed.json.value("changed", false));
    EXPECT_FALSE(changed.json.value("taken_back", true));
}

}  // namespace
