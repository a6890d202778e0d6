// The configuration record (read from the enciphered bundle file) and the configuration manager's
// app key, login information and token.
#include "sdk/Core/NBConfigManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/foundation/HomeFolder.h"
#include "platform/foundation/PropertyList.h"
#include "sdk/Core/NBSDKConfigModel.h"
#include "sdk/Utility/catagory/NBEncryption.h"

namespace fs = std::filesystem;

namespace {

// A resources folder of the test's own, holding an SDK bundle with the given record file.
class BundleFolder {
public:
    // Creates the root folder and its bundle folder, and points BREVANO_RESOURCES at the root
    // while the object lives. The destructor unsets the variable so it does not reach later tests.
    explicit BundleFolder(const std::string& name) : root_(fs::path(platform::homePath()) / name) {
        fs::create_directories(root_ / "Nimbrel.bundle");
        setenv("BREVANO_RESOURCES", root_.c_str(), 1);
    }
    ~BundleFolder() { unsetenv("BREVANO_RESOURCES"); }

    void writeRecord(const platform::Bytes& content) {
        ASSERT_TRUE(platform::writeFileAtomically((root_ / NBSDKConfigModel::kConfigResource).string(), content));
    }
    // The record is turned into property-list XML, then enciphered with the default key, the form
    // the config model reads.
    void writeEncipheredRecord(const platform::Value& record) {
        auto xml = platform::propertyListToXml(record);
        ASSERT_TRUE(xml);
        writeRecord(*NBAES256Encrypt(platform::Bytes(xml->begin(), xml->end())));
    }

private:
    fs::path root_;
};

// These are the defaults of an unloaded record: empty strings, port 0, false flags and a null
// appkey table.
void expectEmpty(const NBSDKConfigModel& record) {
    EXPECT_EQ(record.sdkVersion(), "");
    EXPECT_EQ(record.chatDomain(), "");
    EXPECT_EQ(record.imPort(), 0);
    EXPECT_FALSE(record.enableIPAccess());
    EXPECT_FALSE(record.usingSSL());
    EXPECT_TRUE(record.dnsAppkeyDic().is_null());
}

// Builds the main addresses, a table that maps the service "vip1" to the listed appkeys, and the
// VIP1 alternative addresses.
platform::Value vipRecord(platform::Value listed) {
    return {{"NIMBREL_IM_ADDRESS", "im.main.test"},
            {"NIMBREL_API_ADDRESS", "rest.main.test"},
            {"NIMBREL_SERVICE", "nimbrel"},
            {"NIMBREL_VIP_DNSAPPKEY", {{"vip1", std::move(listed)}}},
            {"NIMBREL_VIP1_IM_ADDRESS", "im.vip.test"},
            {"NIMBREL_VIP1_API_ADDRESS", "rest.vip.test"}};
}

}  // namespace

TEST(SDKConfigRecord, TheSharedRecordIsTheBuiltBundle) {
    // Each call returns the same shared record, filled from the bundle that was built with the
    // SDK.
    auto record = NBSDKConfigModel::shareSDKConfig();
    EXPECT_EQ(record, NBSDKConfigModel::shareSDKConfig());
    EXPECT_FALSE(record->sdkVersion().empty());
    EXPECT_EQ(record->chatDomain(), "im.brevano.test");
    EXPECT_EQ(record->groupDomain(), "conference.brevano.test");
    EXPECT_EQ(record->imAddress(), "127.0.0.1");
    EXPECT_GT(record->imPort(), 0);
    EXPECT_FALSE(record->dnsServerId().empty());
    EXPECT_EQ(record->service(), "nimbrel");
    EXPECT_TRUE(record->dnsAppkeyDic().contains("vip1"));
}

TEST(SDKConfigRecord, AMissingOrUnreadableFileGivesAnEmptyRecord) {
    BundleFolder bundle("missing");
    NBSDKConfigModel missing;
    // With no record file, loading fails and every value stays at its default.
    EXPECT_FALSE(missing.initSDKConfigInfo());
    expectEmpty(missing);

    // A record that is not enciphered, and one enciphered under another key.
    const std::string plain = *platform::propertyListToXml(platform::Value{{"NIMBREL_SDKVERSION", "9"}});
    const platform::Bytes plainBytes(plain.begin(), plain.end());
    const platform::Bytes otherKey(32, 'k');
    // Three unreadable contents are tried: plain XML, XML enciphered under a 32-byte key of 'k',
    // and an empty file. Each one fails to load and leaves the record empty.
    for (const auto& content : {plainBytes, *NBAES256EncryptWithKey(plainBytes, otherKey), platform::Bytes{}}) {
        bundle.writeRecord(content);
        NBSDKConfigModel record;
        EXPECT_FALSE(record.initSDKConfigInfo());
        expectEmpty(record);
    }
}

TEST(SDKConfigRecord, ValuesAreTakenByTheirKind) {
    BundleFolder bundle("kinds");
    bundle.writeEncipheredRecord({{"NIMBREL_SDKVERSION", "3.0.1"},
                                  {"NIMBREL_LOGIN_RESOURCE", "mobile"},
                                  {"NIMBREL_PING_INTERVAL_WIFI", "45s"},
                                  {"NIMBREL_PING_INTERVAL_WWAN", 90},
                                  {"NIMBREL_USING_SSL", "YES"},
                                  {"NIMBREL_USING_HTTPS", "0"},
                                  {"NIMBREL_ENABLE_IP_ACCESS", 1},
                                  {"NIMBREL_ENABLE_XMPP_COMPRESSION", true},
                                  {"NIMBREL_ENABLE_CONSOLE_LOGGER", "no"},
                                  {"NIMBREL_IM_PORT", "5223"},
                                  {"NIMBREL_DNS_SERVER_ID", "svc"}});
    NBSDKConfigModel record;
    ASSERT_TRUE(record.initSDKConfigInfo());
    // Values are converted by kind. "45s" gives 45, the string "5223" gives port 5223, "YES", 1
    // and true read as on, and "0" and "no" read as off.
    EXPECT_EQ(record.sdkVersion(), "3.0.1");
    EXPECT_EQ(record.loginResource(), "mobile");
    EXPECT_EQ(record.pingIntervalWIFI(), 45);
    EXPECT_EQ(record.pingIntervalWWAN(), 90);
    EXPECT_TRUE(record.usingSSL());
    EXPECT_FALSE(record.usingHttps());
    EXPECT_TRUE(record.enableIPAccess());
    EXPECT_TRUE(record.enableXMPPCompression());
    EXPECT_FALSE(record.enableConsoleLogger());
    EXPECT_EQ(record.imPort(), 5223);
    EXPECT_EQ(record.dnsServerId(), "svc");
    EXPECT_EQ(record.chatDomain(), "");  // missing keys stay empty
    EXPECT_EQ(record.stunPort(), 0);
    EXPECT_FALSE(record.enableDBEncryption());
}

TEST(SDKConfigRecord, AlternativeAddressesAreChosenByAppkey) {
    struct Case {
        platform::Value listed;
        std::string appkey;
        bool switches;
    } cases[] = {
        {{"other#app", "org#app"}, "org#app", true},
        {{"org#app"}, "ORG#App", true},   // the key is compared in lower case
        {{"ORG#APP"}, "ORG#APP", false},  // an upper-case entry never matches
        {{"org#app"}, "org#other", false},
        {platform::Value::array(), "org#app", false},
        {{"org#app"}, "", false},
    };
    // One bundle folder serves every case. Each case rewrites the record file and loads a fresh
    // record.
    BundleFolder bundle("vip");
    for (const auto& c : cases) {
        bundle.writeEncipheredRecord(vipRecord(c.listed));
        NBSDKConfigModel record;
        ASSERT_TRUE(record.initSDKConfigInfo());
        record.refreshAddressWithAppkey(c.appkey);
        // A match switches the IM and API addresses to the VIP1 ones and sets the service to the
        // table key "vip1".
        EXPECT_EQ(record.imAddress(), c.switches ? "im.vip.test" : "im.main.test") << c.appkey;
        EXPECT_EQ(record.apiAddress(), c.switches ? "rest.vip.test" : "rest.main.test") << c.appkey;
        EXPECT_EQ(record.service(), c.switches ? "vip1" : "nimbrel") << c.appkey;
    }

    // This record was never loaded and has no table, so the refresh keeps the address that was
    // set.
    NBSDKConfigModel withoutTable;
    withoutTable.setImAddress("im.main.test");
    withoutTable.refreshAddressWithAppkey("org#app");
    EXPECT_EQ(withoutTable.imAddress(), "im.main.test");
}

TEST(ConfigManager, AppkeyAndItsURLForm) {
    auto manager = NBConfigManager::shareManager();
    EXPECT_EQ(manager, NBConfigManager::shareManager());
    EXPECT_EQ(manager->appkey(), "");
    EXPECT_EQ(manager->serverName(), manager->sdkConfig()->dnsServerId());
    manager->setAppkey("brevano#chat");
    // The URL form replaces '#' with '/'. After setAppkey, the IM, API and resolver server models
    // carry the new key.
    EXPECT_EQ(manager->urlAppkey(), "brevano/chat");
    manager->setAppkey("org#app");
    EXPECT_EQ(manager->urlAppkey(), "org/app");  // the cached form follows the new key
    EXPECT_EQ(manager->imServerModel()->appkey(), "org#app");
    EXPECT_EQ(manager->apiServerModel()->urlAppkey(), "org/app");
    EXPECT_EQ(manager->resolverServerModel()->appkey(), "org#app");
    manager->setApnsCertName("cert");
    EXPECT_EQ(manager->apnsCertName(), "cert");
}

TEST(ConfigManager, LoginAccountAndTokens) {
    auto manager = NBConfigManager::shareManager();
    manager->setLoginInfo(platform::Value::object());
    // Empty login info gives an empty account, not nullopt, and an empty REST token.
    EXPECT_EQ(manager->loginAccount(), std::optional<std::string>(""));
    EXPECT_EQ(manager->restToken(), "");

    manager->setLoginInfo({{"token", "abc"}});
    // Info without "username" gives nullopt. A token "abc" is sent as "Bearer abc".
    EXPECT_EQ(manager->loginAccount(), std::nullopt);
    EXPECT_EQ(manager->loginToken(), "abc");
    EXPECT_EQ(manager->restToken(), "Bearer abc");

    // changeLoginInfo edits the info in place. An empty or erased token gives an empty REST token,
    // without the "Bearer " prefix.
    manager->changeLoginInfo([](platform::Value& info) {
        info["username"] = "alice";
        info["token"] = "";
    });
    EXPECT_EQ(manager->loginAccount(), std::optional<std::string>("alice"));
    EXPECT_EQ(manager->loginToken(), "");
    EXPECT_EQ(manager->restToken(), "");
    manager->changeLoginInfo([](platform::Value& info) { info.erase("token"); });
    EXPECT_EQ(manager->restToken(), "");
}

TEST(ConfigManager, LoginInformationIsChangedWholeUnderItsLock) {
    // Writers keep "username" and "token" equal; a reader must never see them differ.
    auto manager = NBConfigManager::shareManager();
    manager->setLoginInfo(platform::Value::object());
    std::atomic<bool> stop = false;
    std::vector<std::thread> writers;
    // Four writers each set both fields to the same "w-i" value in one change, until the reader
    // finishes.
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; !stop; ++i)
                manager->changeLoginInfo([&](platform::Value& info) {
                    std::string value = std::to_string(w) + "-" + std::to_string(i);
                    info["username"] = value;
                    info["token"] = value;
                });
        });
    int torn = 0;
    for (int i = 0; i < 20000; ++i) {
        auto info = manager->loginInfo();
        // The empty check skips reads made before any writer's first change, when the info is
        // still an empty object.
        if (!info.empty() && info["username"] != info["token"]) ++torn;
    }
    stop = true;
    // Writers are stopped and joined before the count is checked, so none outlives the test body.
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(torn, 0);
}

TEST(ConfigManager, TheHostCacheLivesInTheDataFolder) {
    auto manager = NBConfigManager::shareManager();
    auto folder = manager->dbDirectoryPath();
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, platform::libraryPath() + "/nimbrelDB");
    EXPECT_TRUE(fs::is_directory(*folder));
    // The hosts file is nimbrelHosts.xml inside the data folder, which must already exist as a
    // directory.
    EXPECT_EQ(manager->sdkDnsPath(), *folder + "/nimbrelHosts.xml");
}
