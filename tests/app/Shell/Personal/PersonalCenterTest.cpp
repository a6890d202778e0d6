// The personal centre against the local API server: the card, the menu and their taps.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/Common/Utility.h"
#include "app/Shell/EditPersonalInfoViewController.h"
#include "app/Shell/LoginViewController.h"
#include "app/Shell/OtherSetViewController.h"
#include "app/Seniors/SeniorScreens.h"
#include "app/Views/KVLazyImageView.h"
#include "app/Views/Web/NewWebPageViewController.h"
#include "platform/foundation/HomeFolder.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/render/Renderer.h"
#include "tests/app/Shell/Personal/PersonalTestSupport.h"

namespace {

namespace t = ui::testing;
using personaltest::kSession;

class PersonalCenterTest : public personaltest::PersonalTest {
protected:
    // Until the profile reply has been handled and the loading panel is gone.
    bool waitForReply(const std::shared_ptr<PersonalCenterViewController>& centre) {
        // Idle covers both the reply being handled and the loading panel being removed.
        return waitForIdle(centre->view());
    }
    // The menu row's cell, built afresh.
    std::shared_ptr<ui::TableViewCell> menuCell(const std::shared_ptr<PersonalCenterViewController>& centre,
                                                int64_t row) {
        auto table = centre->tabviewOtherSet();
        // Calls the controller's data source method directly, so the cell is built new rather than
        // taken from the table.
        return centre->cellForRow(*table, {0, row});
    }
    // The wealth row's value label and coin picture.
    std::pair<std::shared_ptr<ui::Label>, std::shared_ptr<ui::ImageView>> wealthViews(
        const std::shared_ptr<PersonalCenterViewController>& centre) {
        // In the wealth row's content, the last label is taken as the value and the last picture
        // as the coin.
        auto content = centre->getCellView({0, PersonalCenterViewController::kWealth});
        auto labels = t::find<ui::Label>(content);
        auto pictures = t::find<ui::ImageView>(content);
        return {labels.back(), pictures.back()};
    }
    std::shared_ptr<PersonalCenterViewController> showWithProfileReply() {
        auto centre = showCentre();
        // EXPECT rather than ASSERT because the helper returns a value; callers ASSERT on the
        // pointer.
        EXPECT_TRUE(waitForReply(centre));
        return centre;
    }
};

TEST_F(PersonalCenterTest, LoggedOutThePromptOpensTheLoginAndRowsAskToLogIn) {
    launch();
    auto centre = showCentre();
    ASSERT_TRUE(centre);
    EXPECT_EQ(centre->navigationItem().title(), "个人中心");
    // Logged out, the table header is the off-line view, above eight menu rows.
    EXPECT_EQ(centre->tabviewOtherSet()->tableHeaderView(), centre->offLineView());
    EXPECT_EQ(centre->tabviewOtherSet()->numberOfRows(0), 8);
    auto [wealth, coin] = wealthViews(centre);
    EXPECT_TRUE(wealth->isHidden());
    EXPECT_TRUE(coin->isHidden());

    // A row asks for the login and opens nothing.
    ASSERT_TRUE(t::selectRow(centre->tabviewOtherSet(), {0, PersonalCenterViewController::kAboutUs}));
    EXPECT_EQ(alertMessages(), std::vector<std::string>{"您还未登录，是否登录？"});
    EXPECT_EQ(top(), centre);
    ASSERT_TRUE(t::answerAlert("取消"));

    // The prompt opens the login, and no profile request is made while logged out.
    ASSERT_TRUE(t::tap(centre->loginPrompt()));
    t::advance(0.31);
    EXPECT_TRUE(std::dynamic_pointer_cast<LoginViewController>(top()));
    EXPECT_TRUE(server.requestsFor("member/profile").empty());
}

TEST_F(PersonalCenterTest, EveryAppearanceAsksForTheProfileAndTheReplyRedrawsTheCard) {
    // Display length 8: six for three CJK characters, two for two Latin letters.
    launchAs({{"sName", "林晓雨ab"}, {"SexID", "female"}, {"StudentTypeID", "senior"}, {"lWealth", "320"}});
    // The reply is held back, so that the card is first seen as the stored profile draws it.
    profileReplies({{"sName", "林晓雨ab"}, {"SexID", "male"}}, true);
    auto centre = showCentre();
    ASSERT_TRUE(centre);
    auto card = centre->seniorsCellView();
    // Built from the stored profile.
    EXPECT_EQ(card->labUserName()->text(), "林晓雨ab");
    EXPECT_EQ(card->layoutContraintLabName().constant, 68);
    EXPECT_EQ(card->imageViewSex()->image(), ui::Image::named("UserInfo_Sex_female"));
    // The senior badge shows for the stored senior identity.
    EXPECT_FALSE(card->viewWithTag(PersonalCenterViewController::kSeniorBadgeTag)->isHidden());

    // Releases the held reply.
    server.release("member/profile");
    ASSERT_TRUE(waitForReply(centre));
    auto request = params(server.requestsFor("member/profile")[0]);
    EXPECT_EQ(request["MemberID"], "10086");
    EXPECT_EQ(request["sLoginName"], "13800138000");
    EXPECT_EQ(request["SID"], kSession);
    // After the reply the header switches from the off-line view to the card.
    EXPECT_EQ(centre->tabviewOtherSet()->tableHeaderView(), centre->headerView());
    EXPECT_EQ(card->layoutContraintLabName().constant, 73);
    // University and speciality joined by a space.
    EXPECT_EQ(card->labProfessional()->text(), "南京大学 汉语言文字学");
    EXPECT_EQ(card->labContent()->text(), "一战上岸，二战不慌。");
    EXPECT_EQ(card->layoutConstSpecifyTrailing().constant, -60);
    // The professional line leaves room for the edit button.
    card->layoutIfNeeded();
    // The line's right edge stops 60 short of the 320-wide screen: 320 - 60 = 260.
    EXPECT_EQ(card->labProfessional()->frame().maxX(), 320 - 60);
    EXPECT_EQ(card->kvImageHead()->imageURL(), "http://127.0.0.1:8680/avatar/10086/180x180.jpg");
    EXPECT_TRUE(card->viewBottomLine()->isHidden());
    // The reply's name and sex are kept in memory only.
    EXPECT_EQ(Utility::convertToString(DataModel::getModel().userSexId()), "male");
    EXPECT_FALSE(DataModel::loadDataFromFile());

    // Sex pictures: "female", and a missing "SexID" counts as male.
    struct Case {
        platform::Value sex;
        const char* picture;
    } cases[] = {{"female", "UserInfo_Sex_female"}, {nullptr, "UserInfo_Sex_male"}, {"male", "UserInfo_Sex_male"}};
    // One request so far, and each case adds exactly one more.
    size_t sent = 1;
    for (const auto& c : cases) {
        // Starts from the server's fixture and changes only SexID, removing it for the null case.
        platform::Value reply = *server.fixture("member/profile");
        if (c.sex.is_null())
            reply["info"].erase("SexID");
        else
            reply["info"]["SexID"] = c.sex;
        server.setReply("member/profile", apiserver::Reply::raw(reply.dump(), "application/json"));
        // Clearing the picture first keeps a case from passing on the image left by the case
        // before.
        card->imageViewSex()->setImage(nullptr);
        // Calling viewWillAppear directly makes another profile request.
        centre->viewWillAppear(false);
        ASSERT_TRUE(waitForRequests("member/profile", ++sent));
        ASSERT_TRUE(waitForReply(centre));
        EXPECT_EQ(card->imageViewSex()->image(), ui::Image::named(c.picture)) << c.picture;
    }
}

TEST_F(PersonalCenterTest, TheLevelBadgeOfTheFirstLoginInAFreshHomeIsDrawn) {
    // Fresh home, nobody logged in: the card is built before any level is known.
    launch();
    auto centre = showCentre();
    // Logs in through the screens, starting from a fresh home.
    ASSERT_TRUE(t::tap(centre->loginPrompt()));
    t::advance(0.31);
    auto login = std::dynamic_pointer_cast<LoginViewController>(top());
    ASSERT_TRUE(login);
    t::type(login->textFieldUserName(), "13800138000");
    t::type(login->textFieldPassword(), "pw 1");
    ASSERT_TRUE(t::tap(login->btLogin()));
    // Waits until the login has set a session key.
    ASSERT_TRUE(waitFor([] { return !Utility::stringIsNull(DataModel::getModel().sessionKey()); }));
    t::advance(1.1);
    // Switching to the first tab shows the same centre instance again, which then refreshes.
    tab().setSelectedIndex(0);
    ui::testing::runUntilIdle();
    ASSERT_EQ(showCentre(), centre);
    ASSERT_TRUE(waitForReply(centre));
    ASSERT_EQ(centre->tabviewOtherSet()->tableHeaderView(), centre->headerView());

    // The login reply's level 3, not certified.
    auto vip = centre->seniorsCellView()->imgViewVip();
    // The badge must be a real image, not a placeholder, with a nonempty size and a nonempty
    // frame.
    auto badge = vip->image();
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->name(), "MainIndex_VipFlagExpire_level_3");
    EXPECT_FALSE(badge->isPlaceholder());
    EXPECT_GT(badge->size().width, 0);
    EXPECT_GT(badge->size().height, 0);
    EXPECT_FALSE(vip->frame().isEmpty());
    // Records the key window's draw operations; the badge must be among the picture draws, so it
    // is really drawn, not just assigned.
    const auto drawn = ui::render::Renderer().record(*t::keyWindow());
    EXPECT_TRUE(std::any_of(drawn.ops.begin(), drawn.ops.end(), [&](const ui::render::DrawOp& op) {
        return op.kind == ui::render::DrawOp::Kind::Picture && op.image == badge;
    }));
}

TEST_F(PersonalCenterTest, WealthWidthsProfessionalLinesAndTheWealthRow) {
    launchAs({{"sNowUniversity", "南大"}, {"sSpeciality", "法学"}});
    profileReplies({{"sUniversity", "南京大学"}, {"sSpeciality", "法学"}});
    auto centre = showWithProfileReply();
    ASSERT_TRUE(centre);
    struct Case {
        const char* wealth;
        double width;
    } widths[] = {{"999", 30}, {"1000", 40}, {"9999", 40}, {"10000", 50}};
    for (const auto& c : widths) {
        DataModel::getModel().setWealthVal(std::string(c.wealth));
        // The views are fetched again after each change to the model's wealth.
        auto [label, coin] = wealthViews(centre);
        EXPECT_EQ(label->frame().width(), c.width) << c.wealth;
        EXPECT_EQ(label->frame().x(), 320 - 54 - c.width) << c.wealth;
        EXPECT_EQ(label->text(), c.wealth);
        EXPECT_FALSE(label->isHidden());
        EXPECT_FALSE(coin->isHidden());
        EXPECT_EQ(coin->frame().x(), label->frame().x() - 21);
    }
    // An empty wealth hides the coin.
    DataModel::getModel().setWealthVal(std::string());
    EXPECT_TRUE(wealthViews(centre).second->isHidden());

    // The wealth row has no arrow and its tap opens nothing; every other row has the arrow.
    for (int64_t row = 0; row < 8; ++row)
        EXPECT_EQ(menuCell(centre, row)->viewWithTag(PersonalCenterViewController::kArrowTag) == nullptr,
                  row == PersonalCenterViewController::kWealth)
            << row;
    // Selecting the wealth row pushes nothing.
    ASSERT_TRUE(t::selectRow(centre->tabviewOtherSet(), {0, PersonalCenterViewController::kWealth}));
    EXPECT_EQ(top(), centre);

    // A short professional line keeps one line; one longer than the width takes two.
    auto card = centre->seniorsCellView();
    EXPECT_EQ(card->labProfessional()->text(), "南京大学 法学");
    // A short line stays on one line with the constraint at 18; the long one takes two lines and
    // 34.
    EXPECT_EQ(card->labProfessional()->numberOfLines(), 1);
    EXPECT_EQ(card->layoutContraintLabProf().constant, 18);
    // A new profile reply, picked up on the next appearance.
    profileReplies({{"sUniversity", "中国人民解放军国防科学技术大学研究生院"}, {"sSpeciality", "计算机科学与技术"}});
    centre->viewWillAppear(false);
    ASSERT_TRUE(waitForReply(centre));
    EXPECT_EQ(card->labProfessional()->text(), "中国人民解放军国防科学技术大学研究生院 计算机科学与技术");
    EXPECT_EQ(card->labProfessional()->numberOfLines(), 2);
    EXPECT_EQ(card->layoutContraintLabProf().constant, 34);
}

TEST_F(PersonalCenterTest, WebRowsCarryTheKeyTheInvitationSharesWithoutIt) {
    launchAs();
    auto centre = showWithProfileReply();
    ASSERT_TRUE(centre);
    // Each web row opens its path under the server root with the session key added as an SID
    // query, e.g. root + "taskh5/task?SID=" + key for row 1.
    const std::string root = server.baseURL();
    struct Case {
        int64_t row;
        std::string url, title;
    } pages[] = {
        {0, root + "myattentionh5/myattentionh5", "我的关注"},
        {1, root + "taskh5/task", "任务中心"},
        {4, root + "apph5/aboutus", "关于我们"},
        {6, root + "main/zykzl", "专业课资料"},
        {7, root + "main/zt/fdb", "专业辅导班"},
    };
    for (const auto& c : pages) {
        ASSERT_TRUE(t::selectRow(centre->tabviewOtherSet(), {0, c.row})) << c.row;
        t::advance(0.5);
        auto page = std::dynamic_pointer_cast<NewWebPageViewController>(top());
        ASSERT_TRUE(page) << c.row;
        EXPECT_EQ(page->startPage(), c.url + "?SID=" + kSession);
        EXPECT_EQ(page->title(), c.title);
        EXPECT_EQ(page->lbType(), "0");
        EXPECT_EQ(page->rbType(), "0");
        EXPECT_TRUE(page->hidesBottomBarWhenPushed());
        // The centre reappears and asks for the profile again; waiting for the reply keeps the
        // next row's check clean.
        tab().getCurrentNavController()->popViewController(false);
        ASSERT_TRUE(waitForReply(centre));
    }

    // The invite row opens a share panel on the tab, without the session key, and pushes nothing.
    ASSERT_TRUE(t::selectRow(centre->tabviewOtherSet(), {0, PersonalCenterViewController::kInvite}));
    auto share = tab().shareView();
    ASSERT_TRUE(share);
    EXPECT_EQ(share->shareUrl(), root + "apph5/invite");
    EXPECT_EQ(share->shareContent(), "亲，考研路上怎能没有你！【Brevano】欢迎您加入学霸征途。");
    EXPECT_EQ(share->sharePic(), "CommonShare_Icon");
    EXPECT_EQ(share->shareTitle(), "[Brevano]");
    EXPECT_EQ(top(), centre);
    // Closes the panel before the next selection.
    tab().closeShareView();
    t::advance(0.5);

    // The settings row pushes the other-settings screen.
    ASSERT_TRUE(t::selectRow(centre->tabviewOtherSet(), {0, PersonalCenterViewController::kSettings}));
    t::advance(0.5);
    EXPECT_TRUE(std::dynamic_pointer_cast<OtherSetViewController>(top()));
}

TEST_F(PersonalCenterTest, TheEditButtonOpensTheEditorTheCardTheMembersPage) {
    launchAs();
    auto centre = showWithProfileReply();
    ASSERT_TRUE(centre);
    ASSERT_TRUE(t::tap(centre->editButton()));
    t::advance(0.5);
    auto editor = std::dynamic_pointer_cast<EditPersonalInfoViewController>(top());
    ASSERT_TRUE(editor);
    // The editor's delegate is the centre itself, so the editor's refresh reaches it.
    EXPECT_EQ(editor->delegate(), std::dynamic_pointer_cast<EditPersonalInfoDelegate>(centre));
    EXPECT_TRUE(editor->hidesBottomBarWhenPushed());
    // Two screens: the centre and the editor.
    EXPECT_EQ(t::navStack().size(), 2u);
    tab().getCurrentNavController()->popViewController(false);
    ASSERT_TRUE(waitForReply(centre));

    // Anywhere else on the card.
    ASSERT_TRUE(t::tap(centre->headerView(), ui::Point{150, 80}));
    t::advance(0.5);
    auto page = std::dynamic_pointer_cast<SeniorPersonPageInfoViewController>(top());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->memberId(), "10086");
    EXPECT_EQ(page->memberName(), "林晓雨");
    EXPECT_EQ(page->memberPhone(), "13800138000");
    EXPECT_EQ(t::navStack().size(), 2u);
}

TEST_F(PersonalCenterTest, AnErrorReplyShowsItsMessageAndAnExpiredSessionEnds) {
    launchAs();
    // The -3 reply's message becomes the toast. The header still switches to the card, and the
    // loading panel is gone.
    server.setReply("member/profile", apiserver::Reply::status(-3, "资料暂时无法获取"));
    auto centre = showCentre();
    ASSERT_TRUE(waitFor([] { return !t::toasts().empty(); }));
    EXPECT_EQ(t::toasts(), std::vector<std::string>{"资料暂时无法获取"});
    EXPECT_EQ(centre->tabviewOtherSet()->tableHeaderView(), centre->headerView());
    EXPECT_FALSE(centre->isShowLoading());
    t::advance(1.5);

    // This code shows a fixed message instead of the server's text and clears the session key.
    server.setReply("member/profile", apiserver::Reply::status(-1004, "session expired"));
    centre->viewWillAppear(false);
    ASSERT_TRUE(waitFor([] { return !t::toasts().empty(); }));
    EXPECT_EQ(t::toasts(), std::vector<std::string>{"session失效，请重新登录"});
    EXPECT_EQ(DataModel::getModel().sessionKey(), "");
}

TEST_F(PersonalCenterTest, AfterLogOutTheCardGivesWayAndTheWealthIsHidden) {
    launchAs({{"lWealth", "1200"}});
    auto centre = showWithProfileReply();
    ASSERT_TRUE(centre);
    // Looks for a visible label with the stored wealth among the cells on screen.
    auto visibleWealth = [&] {
        for (const auto& cell : centre->tabviewOtherSet()->visibleCells())
            for (const auto& label : t::find<ui::Label>(cell))
                if (label->text() == "1200") return !label->isHidden();
        return false;
    };
    EXPECT_TRUE(visibleWealth());
    // With the model reset to its default data, the next appearance brings back the off-line
    // header and hides the wealth, and no new profile request goes out.
    DataModel::setDefaultData();
    centre->viewWillAppear(false);
    t::runUntilIdle();
    EXPECT_EQ(centre->tabviewOtherSet()->tableHeaderView(), centre->offLineView());
    EXPECT_FALSE(visibleWealth());
    EXPECT_EQ(server.requestsFor("member/profile").size(), 1u);
}

// The pictures the launched screens are still downloading (the home screen's banners and avatars),
// in every loaded screen of every tab.
bool launchedScreensDownloadPictures() {
    // Walks every tab's navigation stack; only loaded views are searched, so the walk itself loads
    // nothing.
    for (const auto& nav : CustomerUITab::sharedTabControl()->viewControllers())
        for (const auto& screen : std::dynamic_pointer_cast<ui::NavigationController>(nav)->viewControllers())
            if (screen->isViewLoaded())
                for (const auto& picture : t::find<KVLazyImageView>(screen->view()))
                    if (picture->isDownloading()) return true;
    return false;
}

TEST_F(PersonalCenterTest, CacheSizeAndClearingKeepTheFolders) {
    launch();
    auto centre = showCentre();
    ASSERT_TRUE(centre);
    namespace fs = std::filesystem;
    const fs::path caches = platform::cachesPath();
    // The launch's picture downloads write into the picture cache as they end: with the server gone
    // no new one can, and the cache is measured from empty once the last has ended.
    server.stop();
    ASSERT_TRUE(waitFor([] { return !launchedScreensDownloadPictures(); }));
    t::runUntilIdle();
    // Removes both cache folders so that only the files written below are counted.
    for (const char* folder : {"DefaultImageCaches", "Recorders"}) fs::remove_all(caches / folder);
    auto write = [](const fs::path& path, size_t bytes) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
    };
    write(caches / "DefaultImageCaches" / "a.png", 1024);
    write(caches / "Recorders" / "chat" / "b.amr", 1536);
    write(caches / "Other" / "c.bin", 4096);  // not a cache of these two
    // 1024 + 1536 = 2560 bytes across the two folders; the 4096 in Other are not counted.
    EXPECT_EQ(PersonalCenterViewController::calCacheSize(), 2560u);
    centre->updateCalCacheSize();
    // 2560 / 1024 = 2.5, shown with two decimals and KB.
    EXPECT_EQ(centre->labClearData()->text(), "2.50KB");
    write(caches / "Recorders" / "big.amr", 200 * 1024);
    centre->updateCalCacheSize();
    // 2560 + 204800 = 207360 bytes, about 0.198 MB, shown as 0.20MB.
    EXPECT_EQ(centre->labClearData()->text(), "0.20MB");

    // Clearing empties both folders but keeps the folders themselves and leaves Other alone. The
    // label becomes empty and a success toast shows.
    centre->cleanData({0, 0});
    EXPECT_EQ(PersonalCenterViewController::calCacheSize(), 0u);
    EXPECT_TRUE(fs::is_directory(caches / "DefaultImageCaches"));
    EXPECT_TRUE(fs::is_directory(caches / "Recorders"));
    EXPECT_TRUE(fs::exists(caches / "Other" / "c.bin"));
    EXPECT_EQ(centre->labClearData()->text(), "");
    EXPECT_EQ(t::toasts(), std::vector<std::string>{"清理缓存数据成功"});
    centre->updateCalCacheSize();
    // Recomputing at zero also gives empty text rather than a zero size.
    EXPECT_EQ(centre->labClearData()->text(), "");
}

}  // namespace
