// The trend composer on the launched application against the local API server: the text limit, the
// picture sheet and uploads, publishing with its waits, the reset, the notification and the pop.
#include "MemberTestSupport.h"
#include "app/Seniors/PublishTrendsInfoViewController.h"
#include "app/Views/ImagePickerController.h"
#include "platform/foundation/Utf16.h"
#include "sdk/Utility/catagory/NBEncryption.h"

namespace {

using namespace membertest;

class ComposerTest : public MemberTest {
protected:
    // The parent type defaults to 0; PublishWaitsForUploadsAndAFailedUploadFreesItsPlace opens
    // with 1 and sees kRefreshCircle posted instead.
    std::shared_ptr<PublishTrendsInfoViewController> open(int64_t parentType = 0) {
        auto composer = std::make_shared<PublishTrendsInfoViewController>();
        composer->setNParentType(parentType);
        push(composer);
        return composer;
    }
    // The album through the picture sheet: its picture chosen.
    static void pickComposerPicture(const std::shared_ptr<PublishTrendsInfoViewController>& composer) {
        t::advance(1.5);  // the panels of the last reply fade away
        // The add-picture image opens the sheet, and the album item is chosen from it.
        ASSERT_TRUE(t::tap(composer->imagViewPicBk()));
        ASSERT_TRUE(t::answerSheet("从相册里选择"));
        t::advance(0.5);
        // The album must come up as a presented picker that allows editing.
        ASSERT_FALSE(t::presented().empty());
        auto picker = std::dynamic_pointer_cast<ImagePickerController>(t::presented().back());
        ASSERT_TRUE(picker);
        EXPECT_TRUE(picker->allowsEditing());
        // The first picture of the photo library double is picked.
        picker->pick(ui::ImagePicker::pictureSource()->library()[0]);
        t::advance(0.5);
    }
    bool uploadsDone(const std::shared_ptr<PublishTrendsInfoViewController>& composer, size_t requests) {
        // Done means both that the request count was reached and that no upload is still
        // outstanding.
        return waitForRequests("attach/uploadpic", requests) &&
               waitFor([&] { return composer->uploadsOutstanding() == 0; });
    }
    void replyUploadId(const std::string& id) { reply("attach/uploadpic", {{"ID", id}}); }
};

TEST_F(ComposerTest, TheTextStopsAt1000UnitsAndKeepsWholeCharacters) {
    auto composer = open();
    EXPECT_EQ(composer->navigationItem().title(), "发表动态");
    // The counter counts down in UTF-16 units: "考研" is two units, so 1000 becomes 998.
    EXPECT_EQ(composer->labMaxWord()->text(), "1000字");
    auto text = composer->textViewContent();
    ASSERT_TRUE(t::type(text, "考研"));
    EXPECT_TRUE(composer->labPlaceholder()->isHidden());
    EXPECT_EQ(composer->labMaxWord()->text(), "998字");

    // The 1001st character is refused.
    text->setText(std::string(1000, 'a'));
    // The text is set straight to 1000 units, so this typed "b" is the one that must be refused.
    ASSERT_TRUE(t::type(text, "b"));
    EXPECT_EQ(text->text(), std::string(1000, 'a'));
    EXPECT_TRUE(toastShows("字符限制在1000字"));
    EXPECT_EQ(composer->labMaxWord()->text(), "0字");

    // Each case calls shouldChangeText with an empty range at the end of the text; it returns
    // false because the composer writes the trimmed text itself.
    struct Case {
        const char* what;
        std::string before, pasted, after;
    } cases[] = {
        {"a paste keeps 1000", std::string(990, 'a'), std::string(30, 'c'),
         std::string(990, 'a') + std::string(10, 'c')},
        // An emoji (two units) across the limit goes whole.
        {"the emoji edge", std::string(999, 'a'), "😀", std::string(999, 'a')},
        {"an emoji that fits", std::string(998, 'a'), "😀x", std::string(998, 'a') + "😀"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        text->setText(c.before);
        EXPECT_FALSE(composer->shouldChangeText(*text, {platform::utf16Length(c.before), 0}, c.pasted));
        EXPECT_EQ(text->text(), c.after);
        // No half surrogate pair may be left in the text.
        EXPECT_TRUE(platform::isValidUtf8(text->text()));
        // The counter is 1000 minus the units kept, so the emoji-edge case shows "1字".
        EXPECT_EQ(composer->labMaxWord()->text(), std::to_string(1000 - platform::utf16Length(c.after)) + "字");
    }
}

TEST_F(ComposerTest, NothingToPublishSendsNothing) {
    auto composer = open();
    ASSERT_TRUE(t::tap(composer->rightBtn()));
    EXPECT_TRUE(toastShows("请填写相关内容"));
    t::runUntilIdle();
    // The empty form shows its toast and sends no post.
    EXPECT_EQ(count("mydynamic/post"), 0u);
}

TEST_F(ComposerTest, PicturesUploadAs200SquareJpegsAndPublishJoinsTheirIds) {
    auto composer = open();
    const char* ids[] = {"7", "8", "9"};
    for (size_t i = 0; i < 3; ++i) {
        // Each reply is set before its pick, so picture i is given ids[i].
        replyUploadId(ids[i]);
        pickComposerPicture(composer);
        ASSERT_TRUE(uploadsDone(composer, i + 1));
        EXPECT_EQ(composer->tiles().size(), i + 1);
    }
    // The tiles sit side by side; the add-picture image hides after the third.
    const double side = composer->imagViewPicBk()->frame().width();
    for (size_t i = 0; i < 3; ++i) {
        // Tiles are placed at i × (side + 5): 0, side + 5 and 2 × side + 10.
        EXPECT_EQ(composer->tiles()[i]->frame().x(), double(i) * (side + 5));
        EXPECT_EQ(composer->tiles()[i]->tag(), PublishTrendsInfoViewController::kTileTag);
    }
    EXPECT_TRUE(composer->imagViewPicBk()->isHidden());
    auto upload = server.requestsFor("attach/uploadpic").at(0);
    // The first upload is typed MyDynamic, and its sAttach holds base64 image bytes.
    EXPECT_EQ(param(upload, "sType"), "MyDynamic");
    auto bytes = nb_base64DecodedData(param(upload, "sAttach"));
    ASSERT_TRUE(bytes);
    auto sent = ui::Image::fromBytes(*bytes);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->size(), (ui::Size{200, 200}));
    // A JPEG starts with the bytes FF D8.
    EXPECT_EQ((*bytes)[0], 0xFF);  // JPEG
    EXPECT_EQ((*bytes)[1], 0xD8);

    // Pictures alone: an empty text with the three ids.
    t::NotificationRecorder posted(
        {PublishTrendsInfoViewController::kRefreshPersonPage, PublishTrendsInfoViewController::kRefreshCircle});
    reply("mydynamic/post", Value::object(), "发布成功");
    ASSERT_TRUE(t::tap(composer->rightBtn()));
    ASSERT_TRUE(waitFor([&] { return composer->bIsPublished(); }));
    // The upload ids are joined with ";" in the order they were picked.
    EXPECT_EQ(lastParam("mydynamic/post", "sAttach"), "7;8;9");
    EXPECT_EQ(lastParam("mydynamic/post", "sContent"), "");
    // Success resets the form, tells the own page and pops.
    EXPECT_TRUE(composer->tiles().empty());
    EXPECT_EQ(composer->attachId(), "");
    EXPECT_EQ(composer->labMaxWord()->text(), "1000字");
    EXPECT_FALSE(composer->imagViewPicBk()->isHidden());
    EXPECT_EQ(composer->layoutConstPicBkLeft().constant, 0);
    ASSERT_EQ(posted.posted().size(), 1u);
    EXPECT_EQ(posted.posted()[0].name, PublishTrendsInfoViewController::kRefreshPersonPage);
    // A second after success the composer is no longer on top: it was popped.
    t::advance(1);
    EXPECT_NE(top(), composer);
}

TEST_F(ComposerTest, PublishWaitsForUploadsAndAFailedUploadFreesItsPlace) {
    auto composer = open(1);
    replyUploadId("7");
    pickComposerPicture(composer);
    ASSERT_TRUE(uploadsDone(composer, 1));
    // The second upload is refused: its toast shows and no tile is added.
    refuse("attach/uploadpic", 0, "上传失败");
    pickComposerPicture(composer);
    ASSERT_TRUE(uploadsDone(composer, 2));
    EXPECT_TRUE(toastShows("上传失败"));
    ASSERT_EQ(composer->tiles().size(), 1u);
    // The add-picture image moves right by one tile width plus the 5-point gap.
    EXPECT_EQ(composer->layoutConstPicBkLeft().constant, composer->imagViewPicBk()->frame().width() + 5);
    EXPECT_EQ(composer->imagViewPicBk()->frame().x(), composer->layoutConstPicBkLeft().constant);

    // A slow upload: publish waits for it, then carries both ids.
    t::advance(1.5);
    ASSERT_TRUE(t::type(composer->textViewContent(), "hi"));
    // The third upload answers after half a second, so the publish tap comes while it is still
    // outstanding.
    replyAfter("attach/uploadpic", {{"ID", "8"}}, 0.5);
    pickComposerPicture(composer);
    ASSERT_TRUE(waitForRequests("attach/uploadpic", 3));
    t::NotificationRecorder posted({PublishTrendsInfoViewController::kRefreshCircle});
    ASSERT_TRUE(t::tap(composer->rightBtn()));
    t::runUntilIdle();
    // No post goes out while an upload is still outstanding.
    EXPECT_EQ(count("mydynamic/post"), 0u);
    ASSERT_TRUE(waitForRequests("mydynamic/post", 1));
    // The failed upload left no id, so the late one follows directly: "7;8".
    EXPECT_EQ(lastParam("mydynamic/post", "sAttach"), "7;8");
    EXPECT_EQ(lastParam("mydynamic/post", "sContent"), "hi");
    ASSERT_TRUE(waitFor([&] { return composer->bIsPublished(); }));
    // With parent type 1, exactly one kRefreshCircle is posted.
    EXPECT_EQ(posted.posted().size(), 1u);
}

TEST_F(ComposerTest, ADoubleTapPostsOnceAndAFailureKeepsTheForm) {
    auto composer = open();
    ASSERT_TRUE(t::type(composer->textViewContent(), "  "));  // spaces alone may be published
    // A held refusal keeps the first post in flight, so the second tap lands while it is on its
    // way.
    server.setReply("mydynamic/post", apiserver::Reply::status(0, "发布失败").held());
    ASSERT_TRUE(t::tap(composer->rightBtn()));
    ASSERT_TRUE(t::tap(composer->rightBtn()));
    ASSERT_TRUE(waitForRequests("mydynamic/post", 1));
    server.release("mydynamic/post");
    ASSERT_TRUE(waitFor([&] { return !composer->isPublishing(); }));
    // The double tap gives one post.
    EXPECT_EQ(count("mydynamic/post"), 1u);
    EXPECT_TRUE(toastShows("发布失败"));
    // The failure keeps the text and leaves the composer on top.
    EXPECT_EQ(composer->textViewContent()->text(), "  ");
    EXPECT_EQ(top(), composer);
    // -1004 ends the session.
    refuse("mydynamic/post", -1004, "expired");
    // The time moves on before the next tap.
    t::advance(1.5);
    ASSERT_TRUE(t::tap(composer->rightBtn()));
    ASSERT_TRUE(waitFor([] { return toastShows("session失效，请重新登录"); }));
}

TEST_F(ComposerTest, TheSheetOffersTheCameraOnlyWhenThereIsOne) {
    auto composer = open();
    for (bool camera : {false, true}) {
        SCOPED_TRACE(camera);
        source->camera = camera;
        ASSERT_TRUE(t::tap(composer->imagViewPicBk()));
        ASSERT_EQ(t::sheets().size(), 1u);
        // The album and cancel are always offered; a camera adds a third button.
        EXPECT_EQ(t::sheets()[0]->numberOfButtons(), camera ? 3 : 2);
        ASSERT_TRUE(t::answerSheet("取消"));
        t::advance(0.5);
        // Cancel presents nothing.
        EXPECT_TRUE(t::presented().empty());
    }
}

TEST_F(ComposerTest, AClosedComposerHearsNoReply) {
    auto composer = open();
    // The upload reply is held, so it is released only after the composer is gone.
    server.setReply("attach/uploadpic", apiserver::Reply::status(1, "ok").held());
    pickComposerPicture(composer);
    ASSERT_TRUE(waitForRequests("attach/uploadpic", 1));
    std::weak_ptr<PublishTrendsInfoViewController> weak = composer;
    t::advance(1.5);
    ASSERT_TRUE(t::tap(composer->leftBtn()));
    composer.reset();
    t::advance(1);
    // Nothing else may hold the composer once it has been closed and released.
    EXPECT_TRUE(weak.expired());
    server.release("attach/uploadpic");
    // The loop runs the full 0.6 seconds after the release, so the late reply is delivered to a
    // freed controller.
    testsupport::runMainUntil([] { return false; }, 0.6);  // the reply would have come by now
}

}  // namespace
