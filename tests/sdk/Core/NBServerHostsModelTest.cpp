// Host lists: the hosts of a host-list document, the active host and its rotation when hosts fail.
#include "sdk/Core/NBServerHostsModel.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/foundation/NotificationCenter.h"
#include "sdk/Core/NBHostModel.h"
#include "sdk/Core/NBHostsDocument.h"
#include "sdk/Core/NBSDKConfigModel.h"

namespace {

// Copies each char of the text into the byte buffer that NBHostsDocument::parse reads, with no
// encoding step.
platform::Bytes bytesOf(const std::string& text) { return platform::Bytes(text.begin(), text.end()); }

// Builds one host element and leaves out every child whose value is empty. Tests use it to make
// hosts that lack a domain, an address, a port or a protocol. For example, a domain with an empty
// address gives a host holding only a domain child.
std::string hostXml(const std::string& domain, const std::string& ip, const std::string& port = "",
                    const std::string& protocol = "") {
    std::string xml = "<host>";
    if (!domain.empty()) xml += "<domain>" + domain + "</domain>";
    if (!ip.empty()) xml += "<ip>" + ip + "</ip>";
    if (!port.empty()) xml += "<port>" + port + "</port>";
    if (!protocol.empty()) xml += "<protocol>" + protocol + "</protocol>";
    return xml + "</host>";
}

// A document whose REST section (and so its <hosts> element) holds the given hosts.
std::shared_ptr<NBHostsDocument> restDocument(const std::string& hosts) {
    // When parsing fails, the expectation prints the parser's description so a broken fixture
    // shows its cause. The null document is still returned, and callers that dereference it will
    // then stop the test.
    std::optional<NBError> error;
    auto document = NBHostsDocument::parse(bytesOf("<list><rest><hosts>" + hosts + "</hosts></rest></list>"), &error);
    EXPECT_TRUE(document) << (error ? error->description() : "");
    return document;
}

// Walks from the root to its "rest" child and then to that child's "hosts" element, which is the
// element resetWithHostsElement reads.
const NBXMLElement* hostsElementOf(const NBHostsDocument& document) {
    return NBHostsDocument::firstChildElement(NBHostsDocument::firstChildElement(document.rootElement(), "rest"),
                                              "hosts");
}

// Counts the "fetchHostsFromServer" posts while it lives.
class FetchPosts {
public:
    // Observes the fetch notification from any sender, since the sender is nullptr. The lambda
    // captures this, so the counter must stay in place while it is registered.
    FetchPosts() {
        token_ = platform::NotificationCenter::defaultCenter().addObserver(
            kNBFetchHostsNotification, nullptr, [this](const platform::Notification&) { ++count_; });
    }
    // Removing the observer here means posts made after the object is gone cannot reach a
    // destroyed counter.
    ~FetchPosts() { platform::NotificationCenter::defaultCenter().removeObserver(token_); }
    int count() const { return count_; }

private:
    platform::NotificationCenter::Token token_;
    // Atomic because the observer's block may run on a thread other than the one that calls
    // count().
    std::atomic<int> count_ = 0;
};

class HostListTest : public ::testing::Test {
protected:
    // Every test starts with IP access on, plain HTTP and known default addresses, which the lists
    // fall back to. The configuration is a shared singleton, so a test that changes it (for
    // example by turning HTTPS on) relies on this SetUp to restore it for the next test.
    void SetUp() override {
        auto config = NBSDKConfigModel::shareSDKConfig();
        config->setEnableIPAccess(true);
        config->setUsingHttps(false);
        config->setDnsAddress("resolver.example.test");
        config->setImAddress("im.example.test");
        config->setImPort(5222);
        config->setApiAddress("rest.example.test:8080");
    }

    // A list that keeps the document's order.
    std::shared_ptr<NBServerHostsModel> orderedList(int64_t type, const NBHostsDocument& document) {
        // The identity shuffle has to be installed before the reset, because the reset shuffles
        // the hosts it reads. Without it, which host becomes active would be random.
        auto list = std::make_shared<NBServerHostsModel>(type);
        list->setShuffle([](std::vector<NBHostModelPtr> hosts) { return hosts; });
        list->resetWithHostsElement(hostsElementOf(document));
        return list;
    }
};

}  // namespace

// Each row builds one host and checks its three derived strings. In the second row there is no
// port and the domain is not in use: the host name and the port path use the address, and the port
// path has no ":port" suffix, while serverPath still uses the domain. In the fourth row there is
// no address, so the host name and the port path are empty. In the fifth row there is no domain
// but domain use is on, so serverPath is only the scheme prefix.
TEST(HostModel, DerivedAddresses) {
    struct Case {
        std::string domain, ip, port, protocol;
        bool useDomain;
        std::string hostName, serverPath, serverPortPath;
    } cases[] = {
        {"a.test", "10.0.0.1", "8080", "https", false, "10.0.0.1", "https://10.0.0.1", "https://10.0.0.1:8080"},
        {"a.test", "10.0.0.1", "", "http", false, "10.0.0.1", "http://a.test", "http://10.0.0.1"},
        {"a.test", "10.0.0.1", "8080", "http", true, "a.test", "http://a.test", "http://a.test:8080"},
        {"a.test", "", "8080", "http", false, "", "http://a.test", ""},
        {"", "10.0.0.1", "", "http", true, "", "http://", ""},
    };
    for (const auto& c : cases) {
        NBHostModel host(c.domain, c.ip, c.port, c.protocol);
        host.setIsUseDomain(c.useDomain);
        // The streamed domain and address identify the failing row, because the table has no case
        // names.
        EXPECT_EQ(host.hostName(), c.hostName) << c.domain << "/" << c.ip;
        EXPECT_EQ(host.serverPath(), c.serverPath) << c.domain << "/" << c.ip;
        EXPECT_EQ(host.serverPortPath(), c.serverPortPath) << c.domain << "/" << c.ip;
    }
}

// The numeric port 443 comes back as the string "443". The "isUseDomain" key is not taken from the
// dictionary, so the flag stays false. dictionaryFromModel writes only the non-empty fields, so
// protocol and isUseDomain are missing from its output. A default-constructed host differs from a
// dictionary without a protocol: it gets "http".
TEST(HostModel, DictionaryFormCarriesTheNonEmptyFieldsOnly) {
    NBHostModel host(platform::Value{{"domain", "a.test"}, {"port", 443}, {"isUseDomain", true}});
    EXPECT_EQ(host.domain(), "a.test");
    EXPECT_EQ(host.port(), "443");
    EXPECT_EQ(host.protocol(), "");  // a missing key leaves its field without a value
    EXPECT_FALSE(host.isUseDomain());
    EXPECT_EQ(host.dictionaryFromModel(), (platform::Value{{"domain", "a.test"}, {"port", "443"}}));
    EXPECT_EQ(NBHostModel().protocol(), "http");
}

// With no document loaded, each list serves a default host built from the configuration. The
// resolver path has no port, the message path uses the IM port, and the REST path carries the port
// inside the API address. Type 7 is none of the three known types, so it has no default host and
// its path is empty.
TEST_F(HostListTest, DefaultHostsComeFromTheConfiguration) {
    NBServerHostsModel resolver(NBServerHostsModel::kResolver), message(NBServerHostsModel::kMessage),
        rest(NBServerHostsModel::kRest), other(7);
    EXPECT_EQ(resolver.serverPortPath(), "http://resolver.example.test");
    EXPECT_EQ(message.serverPortPath(), "http://im.example.test:5222");
    EXPECT_EQ(message.serverName(), "im.example.test");
    EXPECT_EQ(rest.serverPortPath(), "http://rest.example.test:8080");
    EXPECT_EQ(other.serverPortPath(), "");

    // After HTTPS is switched on, the resolver's default host still uses http, while the message
    // and REST defaults take https. The REST default host is reached by its domain.
    NBSDKConfigModel::shareSDKConfig()->setUsingHttps(true);
    EXPECT_EQ(NBServerHostsModel(NBServerHostsModel::kResolver).serverPortPath(), "http://resolver.example.test");
    EXPECT_EQ(NBServerHostsModel(NBServerHostsModel::kMessage).getDefaultHost()->protocol(), "https");
    NBServerHostsModel secureRest(NBServerHostsModel::kRest);
    EXPECT_TRUE(secureRest.isUseHttps());
    EXPECT_TRUE(secureRest.activityHost()->isUseDomain());

    // urlAppkey turns the "#" of "org#app" into a "/". Both appkey paths then append "org/app" to
    // the REST default's scheme and address, and here both give the same string.
    secureRest.setAppkey("org#app");
    EXPECT_EQ(secureRest.urlAppkey(), "org/app");
    EXPECT_EQ(secureRest.serverPortAppkeyPath(), "https://rest.example.test:8080/org/app");
    EXPECT_EQ(secureRest.serverAppkeyPath(), "https://rest.example.test:8080/org/app");
}

// Of the four host elements, the first has neither a domain nor an address and is skipped, which
// leaves three hosts. The fourth host's protocol is a single blank, and it ends up as "http", the
// same as a host with no protocol. The first kept host becomes active; it has an address, so it is
// not marked for domain use, and its port 8080 shows in serverPortPath.
TEST_F(HostListTest, ResetSkipsHostsWithoutAddressAndDefaultsTheProtocol) {
    auto document = restDocument(hostXml("", "", "80") + hostXml("a.test", "10.0.0.1", "8080") +
                                 hostXml("b.test", "10.0.0.2", "", "https") + hostXml("c.test", "10.0.0.3", "", " "));
    auto list = orderedList(NBServerHostsModel::kRest, *document);
    auto hosts = list->hosts();
    ASSERT_EQ(hosts.size(), 3u);
    EXPECT_EQ(hosts[0]->protocol(), "http");
    EXPECT_EQ(hosts[1]->protocol(), "https");
    EXPECT_EQ(hosts[2]->protocol(), "http");
    EXPECT_FALSE(hosts[0]->isUseDomain());
    EXPECT_EQ(list->activityHost(), hosts[0]);
    EXPECT_EQ(list->serverPortPath(), "http://10.0.0.1:8080");
}

// The reversing shuffle counts its calls. The document holds one host without any address and two
// usable hosts, yet the shuffle runs once, and the reversal puts the third element's address
// first.
TEST_F(HostListTest, ResetShufflesAfterEveryHostElement) {
    auto document = restDocument(hostXml("", "") + hostXml("a.test", "10.0.0.1") + hostXml("b.test", "10.0.0.2"));
    NBServerHostsModel list(NBServerHostsModel::kRest);
    int calls = 0;
    list.setShuffle([&](std::vector<NBHostModelPtr> hosts) {
        ++calls;
        std::reverse(hosts.begin(), hosts.end());
        return hosts;
    });
    list.resetWithHostsElement(hostsElementOf(*document));
    EXPECT_EQ(calls, 1);  // lists of 0 or 1 host are returned as they are
    ASSERT_EQ(list.hosts().size(), 2u);
    EXPECT_EQ(list.hosts()[0]->ip(), "10.0.0.2");
    list.resetWithHostsElement(nullptr);  // nothing changes
    EXPECT_EQ(list.hosts().size(), 2u);
}

// A random source that always returns 0 turns Fisher-Yates into a fixed sequence of swaps, so the
// expected order can be worked out by hand.
TEST(HostListShuffle, FisherYatesExchangesFromTheLastIndexDown) {
    std::vector<NBHostModelPtr> hosts;
    for (int i = 0; i < 4; ++i) hosts.push_back(std::make_shared<NBHostModel>("", std::to_string(i), "", "http"));
    // Exchanges (3, 0), (2, 0), (1, 0): 0 1 2 3 -> 3 1 2 0 -> 2 1 3 0 -> 1 2 3 0.
    auto shuffled = NBServerHostsModel::fisherYates(hosts, [] { return 0u; });
    std::string order;
    for (const auto& host : shuffled) order += host->ip();
    EXPECT_EQ(order, "1230");

    // The list's own randomizer is checked only as a permutation, because its order is random. A
    // one-host input comes back unchanged.
    NBServerHostsModel list;
    auto random = list.randomizedArrayWithArray(hosts);
    EXPECT_TRUE(std::is_permutation(random.begin(), random.end(), hosts.begin()));
    EXPECT_EQ(list.randomizedArrayWithArray({hosts[0]}), std::vector<NBHostModelPtr>{hosts[0]});
}

// The address-only host is active first. Its failure removes it and switches the domain-only host
// to domain use, which leaves one host that can still serve. Because a host remains, no request
// for a new list is posted.
TEST_F(HostListTest, AnAddresslessRestHostIsReachedByItsDomainAfterAFailure) {
    // B has only an address, A only a domain.
    auto list = orderedList(NBServerHostsModel::kRest, *restDocument(hostXml("", "10.0.0.2") + hostXml("a.test", "")));
    EXPECT_EQ(list->serverName(), "10.0.0.2");
    FetchPosts posts;
    list->setActivityHostLose();
    ASSERT_EQ(list->hosts().size(), 1u);
    EXPECT_TRUE(list->activityHost()->isUseDomain());
    EXPECT_EQ(list->serverName(), "a.test");
    EXPECT_TRUE(list->haveNextHost());
    EXPECT_EQ(posts.count(), 0);
}

// The domain-only host was marked for domain use at the reset, so after the address host fails
// there is no next host even though one host is still stored. No new list is requested, and the
// configuration's default host takes over.
TEST_F(HostListTest, TheLastHostOfTheTurnIsFollowedByNone) {
    // A (domain only) is marked for domain use at the reset and B becomes active.
    auto list = orderedList(NBServerHostsModel::kRest, *restDocument(hostXml("a.test", "") + hostXml("", "10.0.0.2")));
    EXPECT_EQ(list->serverName(), "10.0.0.2");
    EXPECT_TRUE(list->hosts()[0]->isUseDomain());
    FetchPosts posts;
    list->setActivityHostLose();
    ASSERT_EQ(list->hosts().size(), 1u);
    EXPECT_FALSE(list->haveNextHost());
    EXPECT_EQ(list->serverPortPath(), "http://rest.example.test:8080");  // the default host serves
    EXPECT_EQ(posts.count(), 0);
}

// The loop records the active server after each failure while another host remains. The cap of 10
// ends the loop if rotation never runs out. The expected order is both addresses in document
// order, then both domains, and then an empty list. The list is emptied once, which posts exactly
// one fetch, and the resolver default serves afterwards.
TEST_F(HostListTest, AFailedHostIsRetriedByItsDomainThenDropped) {
    auto list = orderedList(NBServerHostsModel::kResolver,
                            *restDocument(hostXml("a.test", "10.0.0.1") + hostXml("b.test", "10.0.0.2")));
    std::vector<std::string> tried{list->serverName()};
    FetchPosts posts;
    while (list->haveNextHost() && tried.size() < 10) {
        list->setActivityHostLose();
        if (list->haveNextHost()) tried.push_back(list->serverName());
    }
    EXPECT_EQ(tried, (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "a.test", "b.test"}));
    EXPECT_TRUE(list->hosts().empty());
    EXPECT_EQ(posts.count(), 1);
    EXPECT_EQ(list->serverPortPath(), "http://resolver.example.test");
}

// A failed message host is dropped rather than retried by its domain, and the port comes from the
// active host. The second failure empties the list and falls back to the configuration's IM
// address and port 5222.
TEST_F(HostListTest, MessageHostsAreDroppedOnFailure) {
    auto list = orderedList(NBServerHostsModel::kMessage,
                            *restDocument(hostXml("a.test", "") + hostXml("b.test", "10.0.0.2", "5223") +
                                          hostXml("c.test", "10.0.0.3", "5224")));
    // The first host has no address: dropped at once.
    ASSERT_EQ(list->hosts().size(), 2u);
    EXPECT_EQ(list->serverName(), "10.0.0.2");
    EXPECT_EQ(list->port(), "5223");
    FetchPosts posts;
    list->setActivityHostLose();
    EXPECT_EQ(list->serverName(), "10.0.0.3");
    list->setActivityHostLose();
    EXPECT_EQ(posts.count(), 1);  // the last host is gone: one request for a new list
    EXPECT_FALSE(list->haveNextHost());
    EXPECT_EQ(list->serverName(), "im.example.test");
    EXPECT_EQ(list->port(), "5222");
}

// IP access is turned off only after the list is built. A failure then changes nothing and posts
// nothing, and haveNextHost reports false. clear() empties the list, and the configured default
// host serves afterwards.
TEST_F(HostListTest, WithIPAccessOffNothingRotates) {
    auto list = orderedList(NBServerHostsModel::kRest, *restDocument(hostXml("a.test", "10.0.0.1")));
    NBSDKConfigModel::shareSDKConfig()->setEnableIPAccess(false);
    FetchPosts posts;
    list->setActivityHostLose();
    EXPECT_EQ(list->hosts().size(), 1u);
    EXPECT_EQ(list->serverName(), "10.0.0.1");
    EXPECT_FALSE(list->haveNextHost());
    EXPECT_EQ(posts.count(), 0);

    list->clear();
    EXPECT_TRUE(list->hosts().empty());
    EXPECT_EQ(list->serverPortPath(), "http://rest.example.test:8080");
}

TEST_F(HostListTest, ASingleAddresslessMessageHostEmptiesTheListAtOnce) {
    // The counter must exist before the list, because the reset itself empties a message list
    // whose only host has no address, and that posts the request at once.
    FetchPosts posts;
    auto list = orderedList(NBServerHostsModel::kMessage, *restDocument(hostXml("a.test", "")));
    EXPECT_TRUE(list->hosts().empty());
    EXPECT_EQ(posts.count(), 1);
    EXPECT_EQ(list->serverName(), "im.example.test");
}
