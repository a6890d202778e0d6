// Asking a question on the launched application, against the local API server: the ask screen's
// text, placeholder and picture upload, the wait of next for the upload, the subject grid, the
// speciality cascade, the post and the way back to the question list.
#include "../../Class/NavController/ShellTestSupport.h"
#include "app/Common/CommonData.h"
#include "app/Common/DataModel.h"
#include "app/QA/AddQuestionViewController.h"
#include "app/QA/QSubjectSelectViewController.h"
#include "app/QA/RequestAnswerViewController.h"
#include "app/Views/Camera/BRVCamaraViewController.h"
#include "app/Views/ImagePickerController.h"
#include "app/Views/Web/CommonClient.h"
#include "platform/foundation/Utf16.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImagePicker.h"
#include "platform/ui/NavigationController.h"
#include "sdk/Utility/catagory/NBEncryption.h"

namespace {

using platform::Value;
namespace t = ui::testing;

std::shared_ptr<ui::Image> picture(int w, int h) {
    // The pixels are RGBA, 4 bytes each, all set to 180. The size_t casts keep w * h * 4 out of
    // int arithmetic.
    return ui::Image::fromPixels(w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 4, 180));
}

// The album and the camera of the device.
struct Source : ui::PictureSource {
    // Tests flip `camera` to change what the picture sheet offers. The library always holds one
    // 640 x 480 picture.
    bool camera = false;
    bool hasCamera() const override { return camera; }
    std::vector<std::shared_ptr<ui::Image>> library() const override { return {picture(640, 480)}; }
};

class AskQuestionTest : public shelltest::ShellTest {
protected:
    void SetUp() override {
        // The picture source is installed before launch, so the launched application picks from
        // it. The session key and user id are set after launch.
        shelltest::ShellTest::SetUp();
        source = std::make_shared<Source>();
        ui::ImagePicker::setPictureSource(source);
        launch();
        DataModel::getModel().setSessionKey(std::string("sid-1"));
        DataModel::getModel().setUserId(Value("10001"));
        tab().showSysStatusTip(true);  // the login strip follows the session
    }
    void TearDown() override {
        // The picture source and the random source are reset, so the next test starts from the
        // defaults.
        ui::ImagePicker::setPictureSource(nullptr);
        AddQuestionViewController::setRandomSource({});
        shelltest::ShellTest::TearDown();
    }

    // Both are read through the tab on each call, so they follow whichever navigation controller
    // is current.
    static std::shared_ptr<ui::NavigationController> nav() { return tab().getCurrentNavController(); }
    static std::shared_ptr<ui::ViewController> top() { return nav()->topViewController(); }

    // The question list, then its ask button.
    std::shared_ptr<AddQuestionViewController> openFromList() {
        // The list is pushed, then the test waits for its first asklist request and the end of its
        // loading before tapping the ask button. The 0.5 s advance lets the push finish. EXPECT is
        // used rather than ASSERT because gtest's fatal asserts cannot return a value; on failure
        // the caller gets a null pointer.
        auto list = std::make_shared<RequestAnswerViewController>();
        list->setHidesBottomBarWhenPushed(true);
        nav()->pushViewController(list, false);
        t::runUntilIdle();
        EXPECT_TRUE(waitForRequests("ask/asklist", 1));
        EXPECT_TRUE(waitFor([&] { return !list->isShowLoading(); }));
        EXPECT_TRUE(t::tap(list->btQuestion()));
        t::advance(0.5);
        auto ask = std::dynamic_pointer_cast<AddQuestionViewController>(top());
        EXPECT_TRUE(ask);
        return ask;
    }
    static std::shared_ptr<AddQuestionViewController> openAsk() {
        // The ask screen is pushed directly, without the list, so no asklist request is made.
        auto ask = std::make_shared<AddQuestionViewController>();
        ask->setHidesBottomBarWhenPushed(true);
        nav()->pushViewController(ask, false);
        t::runUntilIdle();
        return ask;
    }
    // The album through the picture sheet: its first picture chosen.
    static void pickFromAlbum(const std::shared_ptr<AddQuestionViewController>& ask) {
        // This is a void helper, so a failed ASSERT here leaves only the helper; the caller
        // carries on. It chooses the library's first picture, the same 640 x 480 one each time.
        ASSERT_TRUE(t::tap(ask->imageViewPic()));
        ASSERT_TRUE(t::answerSheet("从相册里选择"));
        t::advance(0.5);
        ASSERT_FALSE(t::presented().empty());
        auto picker = std::dynamic_pointer_cast<ImagePickerController>(t::presented().back());
        ASSERT_TRUE(picker);
        picker->pick(ui::ImagePicker::pictureSource()->library()[0]);
        t::advance(0.5);
    }
    bool uploadsSettled(size_t count, const std::shared_ptr<AddQuestionViewController>& ask) {
        // `count` is the total number of uploadpic requests the server has recorded in this test,
        // not the new ones. After that count is reached, the test waits until the screen has no
        // upload running.
        return waitForRequests("attach/uploadpic", count) && waitFor([&] { return ask->uploadsOutstanding() == 0; });
    }
    // The pixel size of the JPEG an upload carried, and its kind.
    std::pair<ui::Size, std::string> upload(size_t index) const {
        // at() throws when fewer uploads were recorded. sAttach is base64 of the JPEG; if it does
        // not decode, the size comes back empty while sType is still returned.
        auto request = server.requestsFor("attach/uploadpic").at(index);
        auto bytes = nb_base64DecodedData(param(request, "sAttach"));
        auto decoded = bytes ? ui::Image::fromBytes(*bytes) : nullptr;
        return {decoded ? decoded->size() : ui::Size{}, param(request, "sType")};
    }
    static std::string param(const apiserver::RecordedRequest& r, const std::string& name) {
        for (auto& [k, v] : r.queryParams)
            if (k == name) return v;
        for (auto& [k, v] : r.formParams)
            if (k == name) return v;
        return "<none>";
    }
    static std::vector<std::string> paramNames(const apiserver::RecordedRequest& r) {
        std::vector<std::string> names;
        // If the request has any form parameters, their names are returned in recorded order;
        // otherwise the query parameter names are.
        for (auto& [k, v] : (r.formParams.empty() ? r.queryParams : r.formParams)) names.push_back(k);
        return names;
    }
    static std::shared_ptr<ui::Button> subjectButton(const std::shared_ptr<QSubjectSelectViewController>& subject,
                                                     const std::string& title) {
        // A button without a title compares as an empty title.
        for (auto& b : subject->mbtArray())
            if (b->title().value_or("") == title) return b;
        return nullptr;
    }

    // This is the same object the ImagePicker was given in SetUp, so changing `camera` takes
    // effect at once.
    std::shared_ptr<Source> source;
};

TEST_F(AskQuestionTest, AskFromTheListWithTextAndASubjectPostsAndReturnsToTheReloadedList) {
    auto ask = openFromList();
    ASSERT_TRUE(ask);
    EXPECT_TRUE(ask->hidesBottomBarWhenPushed());
    EXPECT_EQ(ask->navigationItem().title(), "添加问题");
    ASSERT_TRUE(t::type(ask->textViewContent(), "考研英语怎么复习"));
    EXPECT_TRUE(ask->labPlaceholder()->isHidden());
    // A tap beside the box (above the keyboard) puts the keyboard away; the text keeps the
    // placeholder hidden.
    ASSERT_TRUE(t::tap(ask->view(), ui::Point{305, 250}));
    EXPECT_FALSE(ask->textViewContent()->isFirstResponder());
    EXPECT_TRUE(ask->labPlaceholder()->isHidden());
    ASSERT_TRUE(t::tap(ask->btNext()));
    t::advance(0.5);
    auto subject = std::dynamic_pointer_cast<QSubjectSelectViewController>(top());
    ASSERT_TRUE(subject);
    EXPECT_EQ(subject->navigationItem().title(), "选择科目");
    // The subject screen receives the typed text and no attach id, since no picture was picked.
    EXPECT_EQ(subject->qContent(), "考研英语怎么复习");
    EXPECT_FALSE(subject->qAttachId());

    // Without a subject nothing is posted.
    ASSERT_TRUE(t::tap(subject->btSubmit()));
    t::runUntilIdle();
    EXPECT_EQ(t::toasts(), std::vector<std::string>{"请选择专业"});
    t::advance(1.5);

    auto politics = subjectButton(subject, "政治");
    ASSERT_TRUE(politics);
    ASSERT_TRUE(t::tap(politics));
    // The chosen button is filled orange with a white title; the buttons that are not chosen keep
    // an orange title.
    EXPECT_EQ(subject->subjectTypeId(), "politics");
    EXPECT_EQ(politics->backgroundColor(), ui::Color::rgb255(240, 133, 25));
    EXPECT_EQ(politics->titleColor(), ui::Color::whiteColor());
    EXPECT_EQ(subjectButton(subject, "英语")->titleColor(), ui::Color::rgb255(240, 133, 25));

    // The recorder is created before the submit, so it can catch the refresh that comes later.
    t::NotificationRecorder refresh({"RefreshAnswerOrQuestion"});
    ASSERT_TRUE(t::tap(subject->btSubmit()));
    ASSERT_TRUE(waitForRequests("ask/ask", 1));
    ASSERT_TRUE(waitFor([] { return !t::toasts().empty(); }));
    EXPECT_EQ(t::toasts(), std::vector<std::string>{"提问成功，学长学姐很快会来回答"});
    auto post = server.requestsFor("ask/ask")[0];
    EXPECT_EQ(post.method, "POST");
    auto names = paramNames(post);
    // Only the first four names are compared, and their order is checked too.
    names.resize(4);  // the session's own parameters follow
    EXPECT_EQ(names, (std::vector<std::string>{"sDescription", "sAttach", "SpecialityID", "lPrize"}));
    EXPECT_EQ(param(post, "sDescription"), "考研英语怎么复习");
    // Without a picture, sAttach is sent empty, and so is lPrize.
    EXPECT_EQ(param(post, "sAttach"), "");
    EXPECT_EQ(param(post, "SpecialityID"), "politics");
    EXPECT_EQ(param(post, "lPrize"), "");

    // 1.0 s later both ask screens are gone and the list asks its first page again.
    t::advance(0.9);
    // At 0.9 s the subject screen is still on top and no refresh has been posted; another 0.6 s
    // passes that point.
    EXPECT_EQ(top(), subject);
    EXPECT_TRUE(refresh.posted().empty());
    t::advance(0.6);
    EXPECT_TRUE(std::dynamic_pointer_cast<RequestAnswerViewController>(top()));
    EXPECT_EQ(refresh.posted().size(), 1u);
    // The reloaded list makes a second asklist request.
    EXPECT_TRUE(waitForRequests("ask/asklist", 2));
}

TEST_F(AskQuestionTest, PlaceholderComesFromTheSampleQuestionsAndStandsInForAnEmptyText) {
    CommonData::getCommonData().setArrayQuestionBaseData(Value::array({"样例一", "样例二", "样例三"}));
    AddQuestionViewController::setRandomSource([] { return uint32_t(7); });  // 7 mod 3 = 1
    auto ask = openAsk();
    // With three samples and the fixed random value, index 1 gives the second sample.
    EXPECT_EQ(ask->labPlaceholder()->text(), "样例二");
    EXPECT_FALSE(ask->labPlaceholder()->isHidden());

    // Neither text nor picture: nothing goes on.
    ASSERT_TRUE(t::tap(ask->btNext()));
    t::runUntilIdle();
    // The toast is shown and the screen stays on top.
    EXPECT_EQ(t::toasts(), std::vector<std::string>{"请填写问题内容"});
    EXPECT_EQ(top(), ask);
    t::advance(1.5);

    // A picture alone: the album's 640 x 480 picture goes up as 450 x 450 "Ask", and the subject
    // screen gets the placeholder's text and the upload's id.
    pickFromAlbum(ask);
    ASSERT_TRUE(uploadsSettled(1, ask));
    // The uploaded JPEG is decoded back so its pixel size can be checked; it differs from the
    // album picture's 640 x 480.
    EXPECT_EQ(upload(0), std::make_pair(ui::Size{450, 450}, std::string("Ask")));
    EXPECT_FALSE(ask->imageViewPic()->isHidden());  // an album picture lies over the slot
    // The id comes from the server's fixture reply.
    EXPECT_EQ(ask->attachId(), "20150601093012_4f7a.jpg");
    ASSERT_TRUE(t::tap(ask->btNext()));
    t::advance(0.5);
    auto subject = std::dynamic_pointer_cast<QSubjectSelectViewController>(top());
    ASSERT_TRUE(subject);
    // The placeholder's sample stands in for the text that was never typed.
    EXPECT_EQ(subject->qContent(), "样例二");
    EXPECT_EQ(subject->qAttachId(), "20150601093012_4f7a.jpg");

    // Without samples the layout file's placeholder stays.
    CommonData::getCommonData().setArrayQuestionBaseData(Value::array({""}));
    auto plain = openAsk();
    EXPECT_EQ(plain->labPlaceholder()->text(), "写下你的问题，学长学姐来为你解答");
}

TEST_F(AskQuestionTest, TextIsLimitedTo500Units) {
    auto ask = openAsk();
    auto text = ask->textViewContent();
    struct Case {
        const char* name;
        std::string before;
        ui::TextRange at;
        std::string inserted;
        std::string after;
    };
    // `full` is 500 ASCII units. `middle` is 10 + 1 + 489 = 500 UTF-16 units, since 问 is a single
    // unit.
    const std::string full(500, 'a');
    const std::string middle = std::string(10, 'a').append("问").append(489, 'a');
    // Worked cases: the 501st character is refused and the text stays as it was; 600 pasted
    // characters are cut to the first 500; 问 inserted at 10 into a full box is kept, and the box
    // loses its last 'a' to stay at 500.
    const Case cases[] = {
        {"501st at the end", full, {500, 0}, "b", full},
        {"600 pasted into an empty box", "", {0, 0}, std::string(600, 'c'), std::string(500, 'c')},
        {"inserted in the middle of a full box", full, {10, 0}, "问", middle},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        text->setText(c.before);
        ASSERT_TRUE(text->becomeFirstResponder());
        text->setSelectedRange(c.at);
        text->insertText(c.inserted);
        t::runUntilIdle();
        EXPECT_EQ(text->text(), c.after);
        EXPECT_EQ(platform::utf16Length(text->text()), 500u);
        EXPECT_EQ(t::toasts(), std::vector<std::string>{"字符限制在500字"});
        t::advance(1.5);
    }
    // Within the limit the change goes through.
    text->setText(std::string(499, 'a'));
    text->setSelectedRange({499, 0});
    text->insertText("z");
    EXPECT_EQ(platform::utf16Length(text->text()), 500u);
    EXPECT_TRUE(t::toasts().empty());
}

TEST_F(AskQuestionTest, PictureSheetOffersTheCameraOnlyWhenThereIsOne) {
    auto ask = openAsk();
    ASSERT_TRUE(t::tap(ask->imageViewPic()));
    ASSERT_EQ(t::sheets().size(), 1u);
    // Without a camera the sheet has two buttons, and index 1 is the cancel.
    EXPECT_EQ(t::sheets()[0]->numberOfButtons(), 2);
    ASSERT_TRUE(t::answerSheet(int64_t(1)));  // "取消"
    t::advance(0.5);
    EXPECT_TRUE(t::presented().empty());
    EXPECT_EQ(top(), ask);

    // With a camera, index 1 pushes the application's camera with this screen as its receiver.
    source->camera = true;
    ASSERT_TRUE(t::tap(ask->imageViewPic()));
    ASSERT_EQ(t::sheets().size(), 1u);
    EXPECT_EQ(t::sheets()[0]->numberOfButtons(), 3);
    ASSERT_TRUE(t::answerSheet("拍照"));
    t::advance(0.5);
    auto camera = std::dynamic_pointer_cast<BRVCamaraViewController>(top());
    ASSERT_TRUE(camera);
    // The camera's delegate is the ask screen itself, seen as a camera receiver.
    EXPECT_EQ(camera->delegate(), std::static_pointer_cast<BRVcamaraViewgate>(ask));
}

TEST_F(AskQuestionTest, NextWaitsForAnOutstandingUploadSoTheQuestionKeepsItsPicture) {
    auto ask = openAsk();
    ASSERT_TRUE(t::type(ask->textViewContent(), "这道题怎么做"));
    // The held reply keeps the upload running until it is released.
    server.setReply("attach/uploadpic", apiserver::Reply::fixture().held());
    pickFromAlbum(ask);
    ASSERT_TRUE(waitForRequests("attach/uploadpic", 1));
    ASSERT_EQ(ask->uploadsOutstanding(), 1);
    // The loading panel lies over the button while the upload runs; next may still come.
    ask->btClickNext(*ask->btNext());
    t::advance(0.5);
    // Next was called while the upload was still running, so after 0.5 s the ask screen is still
    // on top.
    EXPECT_EQ(top(), ask);  // still waiting
    server.release("attach/uploadpic");
    ASSERT_TRUE(waitFor([] { return std::dynamic_pointer_cast<QSubjectSelectViewController>(top()) != nullptr; }));
    auto subject = std::dynamic_pointer_cast<QSubjectSelectViewController>(top());
    // Once released, the upload finishes and next goes on with both the new id and the text.
    EXPECT_EQ(subject->qAttachId(), "20150601093012_4f7a.jpg");
    EXPECT_EQ(subject->qContent(), "这道题怎么做");
}

TEST_F(AskQuestionTest, AFailedUploadShowsTheErrorAndNextGoesOnWithoutAnId) {
    auto ask = openAsk();
    // A status of 0 makes the upload fail, and its message becomes the toast.
    server.setReply("attach/uploadpic", apiserver::Reply::status(0, "上传失败"));
    pickFromAlbum(ask);
    ASSERT_TRUE(uploadsSettled(1, ask));
    t::runUntilIdle();
    EXPECT_EQ(t::toasts(), std::vector<std::string>{"上传失败"});
    EXPECT_FALSE(ask->attachId());
    // The picture's data stays after the failure, even though there is no id.
    ASSERT_TRUE(ask->dataObj());
    t::advance(1.5);
    ASSERT_TRUE(t::tap(ask->btNext()));
    t::advance(0.5);
    auto subject = std::dynamic_pointer_cast<QSubjectSelectViewController>(top());
    ASSERT_TRUE(subject);
    EXPECT_FALSE(subject->qAttachId());
    // The test goes back to the ask screen to pick again.
    nav()->popViewController(false);
    t::runUntilIdle();

    // The slot still answers under the album picture: another try goes up, and a later failure
    // keeps the id of the last success.
    server.setReply("attach/uploadpic", apiserver::Reply::fixture());
    pickFromAlbum(ask);
    ASSERT_TRUE(uploadsSettled(2, ask));
    // After the retry succeeds, the second upload brings the fixture's id.
    EXPECT_EQ(ask->attachId(), "20150601093012_4f7a.jpg");
    server.setReply("attach/uploadpic", apiserver::Reply::status(0, "上传失败"));
    pickFromAlbum(ask);
    ASSERT_TRUE(uploadsSettled(3, ask));
    // The third upload fails, and the id from the second one is kept.
    EXPECT_EQ(ask->attachId(), "20150601093012_4f7a.jpg");
}

TEST_F(AskQuestionTest, ACroppedPictureIsUploadedAgainOnEveryAppearance) {
    auto ask = std::make_shared<AddQuestionViewController>();
    // The picture is set before the push, so the upload starts when the screen appears.
    ask->setImageQuestion(picture(320, 73));
    nav()->pushViewController(ask, false);
    t::runUntilIdle();
    ASSERT_TRUE(uploadsSettled(1, ask));
    // The slot is hidden and the picture is shown in the background, aspect-filled. It goes up at
    // its own 320 x 73 size, unlike the album picture.
    EXPECT_TRUE(ask->imageViewPic()->isHidden());
    EXPECT_EQ(ask->imageViewBk()->contentMode(), ui::ContentMode::ScaleAspectFill);
    EXPECT_EQ(upload(0), std::make_pair(ui::Size{320, 73}, std::string("Ask")));

    // The next upload will answer with the id "second.jpg".
    server.setReply("attach/uploadpic",
                    apiserver::Reply::raw(R"({"status":{"code":1,"message":"ok"},"info":{"ID":"second.jpg"}})",
                                          "application/json"));
    ASSERT_TRUE(t::tap(ask->btNext()));  // the picture stands for the text
    t::advance(0.5);
    ASSERT_TRUE(std::dynamic_pointer_cast<QSubjectSelectViewController>(top()));
    nav()->popViewController(false);
    t::runUntilIdle();
    // Popping back makes the screen appear again, and that sends the second upload.
    ASSERT_TRUE(uploadsSettled(2, ask));
    EXPECT_EQ(ask->attachId(), "second.jpg");
}

TEST_F(AskQuestionTest, SubjectGridAndTheOtherMajorCascade) {
    DataModel::getModel().setSpeciality(Value("计算机科学"));
    // The profile's speciality becomes the fifth button: its title and its id.
    DataModel::getModel().setSpecialityId(Value("80812"));
    auto ask = openAsk();
    ASSERT_TRUE(t::type(ask->textViewContent(), "问题"));
    // The keyboard covers the next button until a tap beside the box puts it away.
    EXPECT_FALSE(t::tap(ask->btNext()));
    ASSERT_TRUE(t::tap(ask->view(), ui::Point{305, 250}));
    ASSERT_TRUE(t::tap(ask->btNext()));
    t::advance(0.5);
    auto subject = std::dynamic_pointer_cast<QSubjectSelectViewController>(top());
    ASSERT_TRUE(subject);

    // Three rows of two; tags 1000 to 1005; "其他专业" on the right of the third row.
    const std::vector<std::string> titles = {"英语", "数学", "政治", "考研常识", "计算机科学", "其他专业"};
    const auto& buttons = subject->mbtArray();
    ASSERT_EQ(buttons.size(), 6u);
    for (size_t i = 0; i < buttons.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(buttons[i]->tag(), int64_t(1000 + i));
        EXPECT_EQ(buttons[i]->title(), titles[i]);
        EXPECT_EQ(buttons[i]->layer().borderWidth, 1);
        auto row = buttons[i]->superview()->superview();
        // Row i / 2 sits 50 points down per row; for example, button 5 is in the row at y = 100.
        EXPECT_EQ(row->frame(), (ui::Rect{0, 50.0 * double(i / 2), 320, 50}));
        const auto rowButtons = std::static_pointer_cast<QSubjectSelectCellView>(buttons[i]->superview());
        // Each button's parent view is its row's cell view: even indexes are on the left, odd ones
        // on the right.
        EXPECT_EQ(i % 2 == 0 ? rowButtons->btLeft() : rowButtons->btRight(), buttons[i]);
    }

    ASSERT_TRUE(t::tap(buttons[4]));
    // The profile button selects the profile's id and name.
    EXPECT_EQ(subject->subjectTypeId(), "80812");
    EXPECT_EQ(subject->subjectType(), "计算机科学");

    // "其他专业" draws every button unchosen and opens the cascade (provinces fetched once).
    ASSERT_TRUE(t::tap(buttons[5]));
    for (auto& b : buttons) EXPECT_EQ(b->titleColor(), ui::Color::rgb255(240, 133, 25));
    ASSERT_TRUE(waitFor([&] { return subject->locatePicker() != nullptr; }));
    auto picker = subject->locatePicker();
    // Saving with nothing chosen gives the toast and leaves no subject chosen.
    ASSERT_TRUE(t::tap(picker->saveButton()));
    t::runUntilIdle();
    EXPECT_EQ(t::toasts(), std::vector<std::string>{"请选择专业"});
    EXPECT_FALSE(subject->subjectTypeId());
    t::advance(1.5);

    // The sheet is gone with its save; the button opens it again from the kept provinces.
    ASSERT_TRUE(t::tap(buttons[5]));
    // Each opening builds a new picker.
    ASSERT_NE(subject->locatePicker(), picker);
    picker = subject->locatePicker();
    auto tapRow = [&](int level, size_t row) {
        // Each level's rows load before they can be tapped. The tap goes to the view that holds
        // the row's label.
        ASSERT_TRUE(waitFor([&] { return picker->rows(level).size() > row; }));
        ASSERT_TRUE(t::tap(picker->rows(level)[row].labText->superview()));
    };
    // Going down four levels, the rows chosen are 2, 0, 0 and 1.
    tapRow(0, 2);
    tapRow(1, 0);
    tapRow(2, 0);
    tapRow(3, 1);
    ASSERT_GT(picker->rows(3).size(), 1u);
    const std::string name = picker->rows(3)[1].labText->text();
    ASSERT_TRUE(t::tap(picker->saveButton()));
    t::runUntilIdle();
    // The saved id comes from the row chosen at the last level, and the name of that row becomes
    // button 5's title.
    EXPECT_EQ(subject->subjectTypeId(), "50105");
    EXPECT_EQ(subject->otherSpecifyId(), "50105");
    EXPECT_EQ(buttons[5]->title(), name);
    EXPECT_EQ(buttons[5]->backgroundColor(), ui::Color::rgb255(240, 133, 25));

    // The saved speciality, tapped again, is chosen again and the cascade opens again.
    ASSERT_TRUE(t::tap(buttons[0]));
    ASSERT_TRUE(t::tap(buttons[5]));
    // Tapping English and then the other major brings the saved speciality back and opens a new
    // picker.
    EXPECT_EQ(subject->subjectTypeId(), "50105");
    EXPECT_EQ(buttons[5]->backgroundColor(), ui::Color::rgb255(240, 133, 25));
    EXPECT_NE(subject->locatePicker(), picker);
    // Provinces were requested only once in the whole test.
    EXPECT_EQ(server.requestsFor("fieldenum/province").size(), 1u);
}

TEST_F(AskQuestionTest, WithoutASpecialityInTheProfileItsButtonChoosesNothingToPost) {
    DataModel::getModel().setSpeciality(std::nullopt);
    auto subject = std::make_shared<QSubjectSelectViewController>();
    subject->setQContent("问题");
    nav()->pushViewController(subject, false);
    t::runUntilIdle();
    ASSERT_EQ(subject->mbtArray().size(), 6u);
    // With no speciality in the profile, the fifth button has no title.
    EXPECT_EQ(subject->mbtArray()[4]->title().value_or(""), "");
    // Tapping it chooses nothing, so the submit gives the toast and posts nothing.
    ASSERT_TRUE(t::tap(subject->mbtArray()[4]));
    ASSERT_TRUE(t::tap(subject->btSubmit()));
    t::runUntilIdle();
    EXPECT_EQ(t::toasts(), std::vector<std::string>{"请选择专业"});
    EXPECT_TRUE(server.requestsFor("ask/ask").empty());

    // An error reply leaves the screen where it is, ready to post again.
    t::advance(1.5);
    // A status of 0 makes the post fail, and its message becomes the toast.
    server.setReply("ask/ask", apiserver::Reply::status(0, "发布失败"));
    ASSERT_TRUE(t::tap(subject->mbtArray()[0]));
    ASSERT_TRUE(t::tap(subject->btSubmit()));
    ASSERT_TRUE(waitForRequests("ask/ask", 1));
    ASSERT_TRUE(waitFor([] { return !t::toasts().empty(); }));
    EXPECT_EQ(t::toasts(), std::vector<std::string>{"发布失败"});
    t::advance(2);
    // Two seconds after the failure, the subject screen is still on top.
    EXPECT_EQ(top(), subject);
}

TEST_F(AskQuestionTest, WebPageCommandOpensTheAskScreen) {
    CommonClient client;
    // The command's arguments "1" and "ask" open the ask screen with the bottom bar hidden.
    client.js(ui::WebCommand{"CommonClient", "js", "cb-1", Value::array({"1", "ask"})});
    t::runUntilIdle();
    auto ask = std::dynamic_pointer_cast<AddQuestionViewController>(top());
    ASSERT_TRUE(ask);
    EXPECT_TRUE(ask->hidesBottomBarWhenPushed());
}

}  // namespace
