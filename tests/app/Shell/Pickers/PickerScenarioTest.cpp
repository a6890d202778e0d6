// The pickers' part of tests/app/web-share-pickers.txt (the sections after its "# ---- pickers"
// line), walked on the launched application against the local API server: the cascading picker fed
// from the province, university, college and speciality actions, as the profile editor feeds it,
// then the multi-select sheet. Each section ends where the application waits for a reply.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "BuildPaths.h"
#include "app/Common/CommonBll.h"
#include "app/Shell/CommonPickerMultSelectView.h"
#include "app/Views/KLRPickerView.h"
#include "platform/ui/Window.h"
#include "platform/ui/scenario/Scenario.h"
#include "tests/app/Class/NavController/ShellTestSupport.h"

namespace fs = std::filesystem;

namespace {

// The sections of the file after the pickers marker, split at "# ---- " lines.
std::vector<std::string> pickerSections() {
    std::ifstream in(std::string(BREVANO_SOURCE_DIR) + "/tests/app/web-share-pickers.txt");
    std::vector<std::string> sections;
    bool mine = false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("# ---- ", 0) == 0) {
            if (line == "# ---- pickers") mine = true;
            if (mine) sections.emplace_back();
            continue;
        }
        if (mine) sections.back().append(line).append("\n");
    }
    return sections;
}

// Fills the picker's next column from the API server, as the screens that use it do.
struct LevelFeeder : KLRPickerDelegate, CommonBLLNetDataDelegate, std::enable_shared_from_this<LevelFeeder> {
    std::shared_ptr<CommonBll> bll = std::make_shared<CommonBll>();
    std::weak_ptr<KLRPickerView> picker;
    std::vector<HZLocation> saved;

    void start() {
        bll->setBllDelegate(weak_from_this());
        bll->searchSeniors_senior_getProvinceListInfo();
    }
    void CommonPickerSelectData(KLRPickerView& p) override {
        auto& loc = p.locate();
        switch (p.nCurItemIndex()) {
            case 0:
                return bll->searchSeniors_senior_getUniversityListInfo(loc.sectionOneKey.value_or(""));
            case 1:
                return bll->searchSeniors_senior_getCollegeListInfo(loc.sectionTwoKey.value_or(""));
            case 2:
                return bll->searchSeniors_senior_getSpecialityListInfo(loc.sectionThreeKey.value_or(""));
        }
    }
    void KLRPickerDidChangeDataStatus(KLRPickerView& p) override { saved.push_back(p.locate()); }
    void responseUpdateData(std::shared_ptr<ResponseData> response, std::shared_ptr<KVError>) override {
        auto p = picker.lock();
        if (!response || !p) return;
        static const std::map<ApiAction, std::pair<int64_t, const char*>> levels = {
            {ApiAction::ProvinceList, {0, "arrProvince"}},
            {ApiAction::UniversityList, {1, "arrUniversity"}},
            {ApiAction::CollegeList, {2, "arrCollege"}},
            {ApiAction::SpecialityList, {3, "arrSpeciality"}}};
        auto level = levels.find(response->dataType());
        if (level == levels.end()) return;
        const auto& info = response->data().value("info", platform::Value::object());
        p->createDataList(level->second.first, info.value(level->second.second, platform::Value::array()));
    }
};

struct SubjectLog : CommonPickerMultSelectDelegate {
    std::vector<std::pair<std::string, std::string>> saved;
    void CommonPickerMultSelectStatus(CommonPickerMultSelectView& v) override {
        saved.emplace_back(v.locate().sectionOneKey.value_or(""), v.locate().sectionOneName.value_or(""));
    }
};

class PickerScenarioTest : public shelltest::ShellTest {};

TEST_F(PickerScenarioTest, CascadingPickerThroughFourLevelsThenMultiSelect) {
    auto sections = pickerSections();
    ASSERT_EQ(sections.size(), 6u) << "tests/app/web-share-pickers.txt: the pickers' sections";
    launch();
    fs::path shots = fs::path(std::getenv("BREVANO_HOME")) / "picker-shots";
    fs::create_directories(shots);
    ui::scenario::ScenarioRunner runner(shots.string());
    auto run = [&](size_t i) {
        auto result = runner.run(sections[i]);
        EXPECT_TRUE(result.ok) << "section " << i << ": " << result.error;
        return result.ok;
    };
    auto screen = ui::testing::keyWindow()->rootViewController()->view();

    // The picker opens over the screen and its first column comes from the province action.
    auto feeder = std::make_shared<LevelFeeder>();
    auto picker = KLRPickerView::initWithStylePickerDate(feeder, 1);
    feeder->picker = picker;
    picker->showInView(screen);
    feeder->start();
    const char* actions[] = {"fieldenum/province", "university/university", "college/college",
                             "speciality/specialitybycollege"};
    for (size_t level = 0; level < 4; ++level) {
        ASSERT_TRUE(waitForRequests(actions[level], 1)) << actions[level];
        ASSERT_TRUE(waitFor([&] { return !picker->column(int(level))->subviews().empty(); })) << level;
        // Each section picks the row of one level (the last one also saves).
        if (!run(level)) return;
    }
    auto requests = server.requestsFor("university/university");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE((requests[0].query + requests[0].body).find("ProvinceID=3"), std::string::npos);
    EXPECT_EQ(server.requestsFor("college/college").size(), 1u);
    ASSERT_EQ(feeder->saved.size(), 1u);
    EXPECT_EQ(feeder->saved[0].sectionOneName, "江苏");
    EXPECT_EQ(feeder->saved[0].sectionTwoName, "南京大学");
    EXPECT_EQ(feeder->saved[0].sectionThreeName, "文学院");
    EXPECT_EQ(feeder->saved[0].sectionFourName, "中国古代文学");
    EXPECT_FALSE(picker->superview());

    // The subjects a member is good at, with the own speciality last.
    auto log = std::make_shared<SubjectLog>();
    auto sheet = CommonPickerMultSelectView::initWithStylePickerData(log, 0);
    sheet->setStrBeGoodat("english");
    sheet->createDataList(0, platform::Value::array({{{"sName", "英语"}, {"ID", "english"}},
                                                     {{"sName", "数学"}, {"ID", "math"}},
                                                     {{"sName", "政治"}, {"ID", "politics"}},
                                                     {{"sName", "专业课"}, {"ID", "50105"}}}));
    sheet->showInView(screen);
    if (!run(4) || !run(5)) return;
    ASSERT_EQ(log->saved.size(), 1u);
    EXPECT_EQ(log->saved[0], std::make_pair(std::string("english;politics"), std::string("英语、政治")));

    for (const char* shot : {"picker-provinces", "picker-colleges", "picker-specialities", "picker-subjects"})
        EXPECT_TRUE(fs::exists(shots / (std::string(shot) + ".png"))) << shot;
}

}  // namespace
