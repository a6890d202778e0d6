// scenarios/account-personal.txt walked headless by the application itself (build/app/brevano),
// against the local API server and a messaging service of its own: a registration from the
// personal tab, the card and menu, the profile editor with a save, and the log-out. Its pictures are
// kept in the build folder ("scenario-shots/account-personal").
#include <gtest/gtest.h>

#include "tests/app/Shell/Scenario/ScenarioSupport.h"
#include "tools/apiserver/ApiServer.h"

namespace fs = std::filesystem;

namespace {

using scenariotest::MessagingService;
using scenariotest::readFile;

std::string param(const apiserver::Pairs& pairs, const std::string& key) {
    for (const auto& [k, v] : pairs)
        if (k == key) return v;
    return "<missing>";
}

TEST(AccountScenarioTest, RegistrationCardMenuProfileEditorAndLogOut) {
    fs::path folder = fs::path(std::getenv("BREVANO_HOME")) / "account-scenario";
    fs::path shots = fs::path(BREVANO_BINARY_DIR) / "scenario-shots" / "account-personal";
    fs::remove_all(shots);
    fs::create_directories(shots);
    fs::create_directories(folder / "library");
    fs::copy_file(fs::path(BREVANO_SOURCE_DIR) / "resources/images/StartPage_1@2x.jpg", folder / "library/a.jpg",
                  fs::copy_options::overwrite_existing);
    MessagingService service(folder);
    ASSERT_TRUE(service.started()) << "the messaging service did not start";
    // The registered member logs in to the messaging service with the password typed.
    ASSERT_TRUE(service.addAccount("13600001111", "demo1234"));
    apiserver::ApiServer api;
    // The profile of the member the registration reply makes.
    platform::Value profile = *api.fixture("member/profile");
    profile["info"].update({{"ID", "10120"},
                            {"sLoginName", "13600001111"},
                            {"sName", "考研新人"},
                            {"sPhone", "13600001111"},
                            {"sAvatar", ""},
                            {"sBeGoodAt", "英语"},
                            {"BeGoodAtID", "english"}});
    api.setReply("member/profile", apiserver::Reply::raw(profile.dump(), "application/json"));
    ASSERT_TRUE(api.start());

    // The photo library the avatar is chosen from.
    setenv("BREVANO_PHOTO_LIBRARY", (folder / "library").c_str(), 1);
    int rc = scenariotest::walkScenario("account-personal.txt", api.baseURL(), service, folder, shots);
    ASSERT_EQ(rc, 0) << readFile(folder / "app.log");

    for (const char* shot :
         {"personal-logged-out", "registration", "personal-card", "web-about", "invite-share", "editor",
          "editor-subjects", "editor-edited", "editor-saved", "personal-after-save", "settings", "logged-out"})
        EXPECT_GT(fs::file_size(shots / (std::string(shot) + ".png")), 1000u) << shot;

    // The registration, then the profile on every appearance of the personal tab, with the new key.
    ASSERT_EQ(api.requestsFor("member/register").size(), 1u);
    EXPECT_EQ(param(api.requestsFor("member/register")[0].formParams, "sPass"), "demo1234");
    const std::string key = (*api.fixture("member/register"))["info"]["SID"].get<std::string>();
    auto profiles = api.requestsFor("member/profile");
    ASSERT_GE(profiles.size(), 3u);  // the card, the editor, the card again after the save
    EXPECT_EQ(param(profiles[0].queryParams, "MemberID"), "10120");
    EXPECT_EQ(param(profiles[0].queryParams, "SID"), key);
    // The web row with the key.
    auto pages = api.requestsFor("apph5/aboutus");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].query, "SID=" + key);
    // The save: the typed nickname, the subjects chosen, a 200 x 200 avatar picture.
    auto saves = api.requestsFor("member/editprofile");
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(param(saves[0].formParams, "sName"), "考研新人2");
    EXPECT_EQ(param(saves[0].formParams, "BeGoodAtID"), "english;math");
    EXPECT_GT(param(saves[0].formParams, "sAvatar").size(), 1000u);

    // The messaging login with the password typed at the registration.
    std::string log = readFile(service.env()["log_file"].get<std::string>());
    EXPECT_NE(log.find("Authenticated as tlifeth#dvdlmpu_13600001111@"), std::string::npos);
}

}  // namespace
