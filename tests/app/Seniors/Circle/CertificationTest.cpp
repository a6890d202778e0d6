// The two steps of the certification request on the launched application against the local API
// server: step one's profile lines, pickers and hand-over; step two's panels, uploads, request and
// leave.
#include "CircleTestSupport.h"
#include "app/Seniors/BecomeSeniorFirstViewController.h"
#include "app/Seniors/BecomeSeniorViewController.h"
#include "app/Views/ImagePickerController.h"

namespace {

using namespace circletest;

// Drives the certification request flow through its real screens while the server records each
// request and answers from canned replies. SetUp fills the shared DataModel profile before any
// step is built, so step one reads those values when it is created. openStepOne pushes step one,
// and next taps its button and returns step two from the top of the navigation stack. pickDate and
// pickPicture work the pickers and the action sheet, advancing simulated time between taps so each
// appearance settles first. Requests are counted per action path, and the tests compare those
// counts with expected totals.
constexpr const char* kUpload = "attach/uploadpic";
constexpr const char* kApply = "member/applysenior";

class CertificationTest : public CircleTest {
protected:
    // The base setup runs first, then the profile fields that step one displays are overridden; a
    // test that needs another speciality changes the model before it opens step one.
    void SetUp() override {
        CircleTest::SetUp();
        auto& model = DataModel::getModel();
        model.setUserName(Value("林晓雨"));
        model.setSeniorUniversity(Value("南京大学"));
        model.setSpeciality(Value("汉语言文字学"));
        model.setSpecialityId(Value("50103"));
    }
    // Each call pushes a fresh step one, so a test that opens it in a loop must pop it at the end
    // of each pass.
    static std::shared_ptr<BecomeSeniorFirstViewController> openStepOne() {
        auto step = std::make_shared<BecomeSeniorFirstViewController>();
        push(step);
        return step;
    }
    // Returns null rather than failing when the top screen is not step two, so callers ASSERT on
    // the result.
    static std::shared_ptr<BecomeSeniorViewController> next(const std::shared_ptr<BecomeSeniorFirstViewController>& s) {
        EXPECT_TRUE(t::tap(s->btNext()));
        t::runUntilIdle();
        return std::dynamic_pointer_cast<BecomeSeniorViewController>(top());
    }
    // A date picker of step one set to `date` and saved.
    static void pickDate(const std::shared_ptr<BecomeSeniorFirstViewController>& step,
                         const std::shared_ptr<ui::View>& area, platform::Date date) {
        ASSERT_TRUE(t::tap(area));
        // Half a second of simulated time lets the picker appear before datePicker() is read.
        t::advance(0.5);
        auto picker = step->datePicker();
        ASSERT_TRUE(picker);
        // The date is set straight on the picker's inner control with no wheel turns; saving hands
        // it to step one, which may still refuse it.
        picker->locatePicker()->setDate(date);
        ASSERT_TRUE(t::tap(picker->saveButton()));
        t::advance(0.5);
    }
    // The album picture for panel `kind` (0 identity card, 1 diploma), uploaded.
    void pickPicture(const std::shared_ptr<BecomeSeniorViewController>& step, int64_t kind) {
        // Waits for no pending request, then 1.5 s more, the same wait that clears the toast in
        // the date test, before the upload button is tapped.
        ASSERT_TRUE(waitFor([] { return idle(); }));
        t::advance(1.5);
        // kind 0 selects the identity-card panel and any other value the diploma panel; both are
        // cast to the shared panel type so btUpload is reached the same way.
        auto panel = kind == 0 ? std::static_pointer_cast<SeniorCertificationPanel>(step->cardView())
                               : std::static_pointer_cast<SeniorCertificationPanel>(step->diplomaView());
        ASSERT_TRUE(t::tap(panel->btUpload()));
        ASSERT_FALSE(t::sheets().empty());
        EXPECT_EQ(t::sheets().back()->numberOfButtons(), 2);  // no camera: the album and cancel
        // Answers the sheet by the album button's title and fails the test if no such button
        // exists.
        ASSERT_TRUE(t::answerSheet("从相册里选择"));
        t::advance(0.5);
        // Checks for an empty list first so back() is never called on it.
        auto picker =
            t::presented().empty() ? nullptr : std::dynamic_pointer_cast<ImagePickerController>(t::presented().back());
        ASSERT_TRUE(picker);
        EXPECT_TRUE(picker->allowsEditing());
        // Picking the first library picture starts the upload; the caller waits for it with
        // settle.
        picker->pick(ui::ImagePicker::pictureSource()->library()[0]);
        t::advance(0.5);
    }
    // A null image means the panel's image view shows nothing.
    static std::shared_ptr<ui::Image> shown(const std::shared_ptr<BecomeSeniorViewController>& step, int64_t kind) {
        return kind == 0 ? step->cardView()->imageViewIDCard()->image()
                         : step->diplomaView()->imageViewDiploma()->image();
    }
};

TEST_F(CertificationTest, StepOneShowsTheProfileAndTheSpecialityLineOnlyWithASpeciality) {
    // Runs once with a speciality and once without; each pass pops its step so the next
    // openStepOne starts from the same stack.
    for (bool withSpeciality : {true, false}) {
        SCOPED_TRACE(withSpeciality ? "speciality" : "none");
        DataModel::getModel().setSpeciality(Value(withSpeciality ? "汉语言文字学" : ""));
        auto step = openStepOne();
        EXPECT_EQ(step->navigationItem().title(), "申请研究生认证");
        EXPECT_EQ(step->textFieldName()->text(), "林晓雨");
        EXPECT_EQ(step->labSeniorUniversity()->text(), "南京大学");
        const auto texts = t::texts(step->viewCollege());
        const bool specialityShown = std::find(texts.begin(), texts.end(), "汉语言文字学") != texts.end();
        EXPECT_EQ(specialityShown, withSpeciality);
        // The college area is 75 points tall with the speciality line and 45 without, checked on
        // both the constraint and the laid-out frame.
        EXPECT_EQ(step->layoutConstCollegeHeight().constant, withSpeciality ? 75 : 45);
        EXPECT_EQ(step->viewCollege()->frame().height(), withSpeciality ? 75 : 45);
        nav()->popViewController(false);
    }
}

TEST_F(CertificationTest, PickersChooseSexAndPastDatesAndNextHandsThemOver) {
    auto step = openStepOne();
    // The sex picker saved without a turn: the first entry.
    ASSERT_TRUE(t::tap(step->viewSex()));
    t::advance(0.5);
    ASSERT_TRUE(step->locateSectionPicker());
    ASSERT_TRUE(t::tap(step->locateSectionPicker()->saveButton()));
    t::advance(0.5);
    // Saving without moving the picker gives the first entry; the label is what step one shows,
    // and the id is what step two receives.
    EXPECT_EQ(step->labSex()->text(), "女");
    EXPECT_EQ(step->sexId(), std::optional<std::string>("female"));

    pickDate(step, step->viewBirthDay(), platform::dateFromComponents({1994, 5, 20, 12, 0, 0}));
    EXPECT_EQ(step->labBirthDay()->text(), "1994-05-20");
    // A date three days ahead is refused: a toast appears and the label stays empty.
    pickDate(step, step->viewDate(), platform::Date::now().addingSeconds(3 * 86400));
    EXPECT_TRUE(toastShows("不能超过当前时间"));
    EXPECT_EQ(step->labDate()->text(), "");
    t::advance(1.5);  // the box goes
    pickDate(step, step->viewDate(), platform::dateFromComponents({2016, 9, 1, 12, 0, 0}));
    EXPECT_EQ(step->labDate()->text(), "2016-09-01");

    // next hands over every picked value, and step two's getters are compared with what step one
    // showed.
    auto two = next(step);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->navigationItem().title(), "申请研究生认证");
    EXPECT_TRUE(two->hidesBottomBarWhenPushed());
    EXPECT_EQ(two->name(), "林晓雨");
    EXPECT_EQ(two->SexId(), std::optional<std::string>("female"));
    EXPECT_EQ(two->birthDayDate(), "1994-05-20");
    EXPECT_EQ(two->seniorDate(), "2016-09-01");
    // 1001 is not one of the values SetUp sets; the speciality id, 50103, is.
    EXPECT_EQ(two->UniversityId(), "1001");
    EXPECT_EQ(two->SpecialityId(), "50103");
}

TEST_F(CertificationTest, StepTwoUploadsEachPictureAndSendsTheRequestWithWhatIsUploaded) {
    // Remembers the screen below step one so the end can check that both steps were removed.
    auto below = top();
    auto step = openStepOne();
    auto two = next(step);
    ASSERT_TRUE(two);
    // Each panel is its instructions plus the fixed part; the diploma's follows the card's.
    for (auto panel : {std::static_pointer_cast<SeniorCertificationPanel>(two->cardView()),
                       std::static_pointer_cast<SeniorCertificationPanel>(two->diplomaView())})
        EXPECT_EQ(panel->frame().height(), panel->shlabIdCardRemark()->frame().height() + 168);
    // The diploma panel starts where the card panel ends, so a longer card remark pushes the
    // diploma panel down.
    EXPECT_EQ(two->diplomaView()->frame().y(), two->cardView()->frame().height());
    EXPECT_EQ(two->cardView()->shlabIdCardRemark()->text(), IDCardSeniorView::kRemark);

    // Nothing uploaded: no request and no message.
    ASSERT_TRUE(t::tap(two->confirmButton()));
    t::runUntilIdle();
    // A confirm with neither picture id sends no apply request and shows no toast.
    EXPECT_EQ(count(kApply), 0u);
    EXPECT_TRUE(t::toasts().empty());

    // The reply is queued before the pick, and its ID lands in the panel that was uploaded, here
    // the diploma despite the value's name.
    reply(kUpload, {{"ID", "card-1.jpg"}});
    pickPicture(two, 1);
    ASSERT_TRUE(settle(kUpload, 1));
    EXPECT_EQ(lastParam(kUpload, "sType"), "Member");
    EXPECT_FALSE(lastParam(kUpload, "sAttach").empty());
    // The diploma panel shows the chosen picture at 200 by 200.
    EXPECT_EQ(shown(two, 1)->size(), (ui::Size{200, 200}));
    EXPECT_EQ(two->diplomaPicId(), "card-1.jpg");
    // The card id stays empty, so each panel keeps its own id.
    EXPECT_EQ(two->idCardPicId(), "");

    ASSERT_TRUE(tapWhenSettled(two->confirmButton()));
    ASSERT_TRUE(settle(kApply, 1));
    // Takes the latest apply request and lists its form field names in order; the expected list
    // fixes both the set of fields and their order.
    auto sent = server.requestsFor(kApply).back();
    std::vector<std::string> names;
    for (const auto& [name, value] : sent.formParams) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"sName", "SexID", "dBirthday", "UniversityID", "SpecialityID", "dSenior",
                                               "sIDPic", "sCertPic", "SID", "DeviceID"}));
    // The card picture field is still sent when no card was uploaded, with an empty value.
    EXPECT_EQ(param(sent, "sIDPic"), "");
    EXPECT_EQ(param(sent, "sCertPic"), "card-1.jpg");
    EXPECT_EQ(param(sent, "sName"), "林晓雨");
    EXPECT_TRUE(toastShows("认证申请已提交，请耐心等待审核"));
    // One second of simulated time after the toast lets the screen close both steps.
    t::advance(1.0);
    t::runUntilIdle();
    EXPECT_EQ(top(), below);  // both steps closed
}

TEST_F(CertificationTest, AFailedUploadPutsThePanelsPictureBackAndKeepsItsId) {
    auto step = openStepOne();
    auto two = next(step);
    ASSERT_TRUE(two);
    // The first upload is refused with status 0; the panel showed nothing before and must still
    // show nothing.
    refuse(kUpload, 0, "上传失败");
    pickPicture(two, 0);
    ASSERT_TRUE(settle(kUpload, 1));
    EXPECT_FALSE(shown(two, 0));  // none before, none now
    EXPECT_TRUE(toastShows("上传失败"));

    reply(kUpload, {{"ID", "id-1.jpg"}});
    pickPicture(two, 0);
    ASSERT_TRUE(settle(kUpload, 2));
    // Keeps the shown image so later failures can be checked to leave that very image in place.
    auto first = shown(two, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(two->idCardPicId(), "id-1.jpg");
    // Two failures are tried, a status-0 reply and a code-1 reply whose info has no ID; each must
    // leave the image and the id from the earlier success.
    for (auto bad : {apiserver::Reply::status(0, "上传失败"),
                     apiserver::Reply::raw(R"({"status":{"code":1,"message":"ok"},"info":{}})", "application/json")}) {
        server.setReply(kUpload, bad);
        // Counting requests before each pick lets settle wait for exactly one more, whatever the
        // loop pass.
        const size_t before = count(kUpload);
        pickPicture(two, 0);
        ASSERT_TRUE(settle(kUpload, before + 1));
        EXPECT_EQ(shown(two, 0), first);
        EXPECT_EQ(two->idCardPicId(), "id-1.jpg");
    }
}

TEST_F(CertificationTest, BackLeavesBothStepsAndAPoppedStepGetsNoReplyOrTimer) {
    auto below = top();
    auto two = next(openStepOne());
    ASSERT_TRUE(two);
    // The left button of step two pops both steps at once, back to the screen below step one.
    ASSERT_TRUE(t::tap(two->leftBtn()));
    t::runUntilIdle();
    EXPECT_EQ(top(), below);

    // A step two taken away while its request is on its way, and one whose close is pending.
    reply(kUpload, {{"ID", "id-2.jpg"}});
    // Only a weak pointer outlives the block, so the test can check that the popped step was
    // destroyed.
    std::weak_ptr<BecomeSeniorViewController> gone;
    {
        auto step = next(openStepOne());
        ASSERT_TRUE(step);
        pickPicture(step, 0);
        ASSERT_TRUE(settle(kUpload, 1));
        // The apply reply is held so its request is still pending when the step is popped.
        server.setReply(kApply, apiserver::Reply::fixture().held());
        ASSERT_TRUE(tapWhenSettled(step->confirmButton()));
        ASSERT_TRUE(waitForRequests(kApply, 1));
        gone = step;
        // Popping back leaves the block's local pointer as the last strong reference, which ends
        // with the block.
        nav()->popToViewController(below, false);
    }
    t::runUntilIdle();
    // The step must already be destroyed while its request is still held.
    EXPECT_FALSE(gone.lock());
    // Releasing the held reply delivers it when no step two is left to receive it.
    server.release(kApply);
    // Runs the main loop for half a second with a condition that never holds, so the released
    // reply is handled.
    testsupport::runMainUntil([] { return false; }, 0.5);
    // Two more seconds of simulated time let any pending close timer fire; the stack must stay as
    // it was.
    t::advance(2);
    EXPECT_EQ(top(), below);
}

}  // namespace
