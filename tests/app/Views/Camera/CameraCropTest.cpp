// The application's camera and photo crop screens on the launched application: the camera's
// layout and cancel, a capture into the crop screen and back, the turn of a picture, the crop
// frame's geometry and handles, and the hand-over of the cut to the asking screen and the question
// detail below, uploaded to the local API server. The camera is a double handing out a picture.
#include <map>

#include "../../Class/NavController/ShellTestSupport.h"
#include "app/QA/AddQuestionViewController.h"
#include "app/QA/QuestionDetailViewController.h"
#include "app/Views/Camera/BRVCamaraViewController.h"
#include "app/Views/Camera/BRVUserPhotoViewController.h"
#include "platform/media/Picture.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImagePicker.h"
#include "platform/ui/NavigationController.h"
#include "sdk/Utility/catagory/NBEncryption.h"

namespace {

namespace t = ui::testing;
using Pixel = std::array<uint8_t, 4>;

const Pixel kRed{255, 0, 0, 255};
const Pixel kBlue{0, 0, 255, 255};
const Pixel kGreen{0, 255, 0, 255};
const Pixel kYellow{255, 255, 0, 255};

// Top half red, bottom half blue.
std::shared_ptr<ui::Image> twoColours(int w, int h, double scale = 1) {
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Pixel& p = y < h / 2 ? kRed : kBlue;
            std::copy(p.begin(), p.end(), rgba.begin() + (ptrdiff_t(y) * w + x) * 4);
        }
    return ui::Image::fromPixels(w, h, std::move(rgba), scale);
}

// Quarters: red top left, green top right, blue bottom left, yellow bottom right.
std::shared_ptr<ui::Image> quarters(int w, int h) {
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Pixel& p = y < h / 2 ? (x < w / 2 ? kRed : kGreen) : (x < w / 2 ? kBlue : kYellow);
            std::copy(p.begin(), p.end(), rgba.begin() + (ptrdiff_t(y) * w + x) * 4);
        }
    return ui::Image::fromPixels(w, h, std::move(rgba));
}

class FixtureCamera : public ui::PictureSource {
public:
    bool hasCamera() const override { return true; }
    std::shared_ptr<ui::Image> takePicture() override {
        ++shots;
        return picture;
    }
    std::shared_ptr<ui::Image> previewPicture() const override { return picture; }
    std::shared_ptr<ui::Image> picture = twoColours(320, 568);
    int shots = 0;
};

// A screen that opens the camera and records what it is handed.
class Opener : public ui::ViewController, public BRVcamaraViewgate {
public:
    void captureImage(const std::shared_ptr<ui::Image>& p) override { received.push_back(p); }
    std::vector<std::shared_ptr<ui::Image>> received;
};

// Notes whether the camera ran when each screen was about to show.
class ShowLog : public ui::NavigationControllerDelegate {
public:
    void willShowViewController(ui::NavigationController&, ui::ViewController& vc, bool) override {
        if (dynamic_cast<BRVUserPhotoViewController*>(&vc)) cameraRunningAtCrop.push_back(camera->isRunning());
    }
    std::shared_ptr<ui::CameraCaptureView> camera;
    std::vector<bool> cameraRunningAtCrop;
};

class CameraCropTest : public shelltest::ShellTest {
protected:
    void SetUp() override {
        shelltest::ShellTest::SetUp();
        launch();
        ui::ImagePicker::setPictureSource(source);
        nav = tab().getCurrentNavController();
    }
    void TearDown() override {
        ui::ImagePicker::setPictureSource(nullptr);
        shelltest::ShellTest::TearDown();
    }

    // Pushes `opener` and the camera over it, as the asking and answering screens do.
    std::shared_ptr<BRVCamaraViewController> openCamera(const std::shared_ptr<ui::ViewController>& opener) {
        opener->setHidesBottomBarWhenPushed(true);
        nav->pushViewController(opener, false);
        auto camera = std::make_shared<BRVCamaraViewController>();
        if (auto gate = std::dynamic_pointer_cast<BRVcamaraViewgate>(opener)) camera->setDelegate(gate);
        nav->pushViewController(camera, true);
        t::advance(0.5);
        return camera;
    }
    std::shared_ptr<BRVUserPhotoViewController> capture(const std::shared_ptr<BRVCamaraViewController>& camera) {
        EXPECT_TRUE(t::tap(camera->snapButton()));
        t::advance(0.5);
        return std::dynamic_pointer_cast<BRVUserPhotoViewController>(nav->topViewController());
    }

    // The first upload's picture once it has reached the server, with its kind.
    std::shared_ptr<platform::media::Picture> uploadedPicture(std::string& kind) {
        if (!waitForRequests("attach/uploadpic", 1)) return nullptr;
        auto form = server.requestsFor("attach/uploadpic")[0].formParams;
        std::map<std::string, std::string> fields(form.begin(), form.end());
        kind = fields["sType"];
        auto jpeg = nb_base64DecodedData(fields["sAttach"]);
        return jpeg ? platform::media::Picture::decode(*jpeg) : nullptr;
    }

    std::shared_ptr<FixtureCamera> source = std::make_shared<FixtureCamera>();
    std::shared_ptr<ui::NavigationController> nav;
};

TEST_F(CameraCropTest, CameraLayoutAndCancelBackToTheOpener) {
    auto opener = std::make_shared<Opener>();
    auto camera = openCamera(opener);
    EXPECT_TRUE(nav->isNavigationBarHidden());
    EXPECT_TRUE(camera->camera()->isRunning());
    EXPECT_EQ(camera->camera()->view()->image(), source->picture);  // the live preview
    EXPECT_EQ(camera->camera()->quality(), 3);
    EXPECT_FALSE(camera->camera()->fixOrientationAfterCapture());
    EXPECT_EQ(camera->camera()->view()->frame(), (ui::Rect{0, 0, 320, 568}));
    EXPECT_EQ(camera->view()->subviews().front(), camera->camera()->view());
    auto snap = camera->snapButton();
    EXPECT_EQ(snap->frame(), (ui::Rect{125, 488, 70, 70}));
    EXPECT_EQ(snap->layer().cornerRadius, 35);
    EXPECT_EQ(snap->layer().borderWidth, 2);
    EXPECT_EQ(snap->backgroundColor()->alpha, 0.5);
    EXPECT_EQ(camera->cancelButton()->frame(), (ui::Rect{20, 505.5, 70, 35}));
    EXPECT_EQ(camera->cancelButton()->currentTitle(), "取消");
    EXPECT_FALSE(camera->switchButton());
    EXPECT_FALSE(camera->flashButton());

    ASSERT_TRUE(t::tap(camera->cancelButton()));
    t::advance(0.5);
    EXPECT_EQ(nav->topViewController(), opener);
    EXPECT_FALSE(nav->isNavigationBarHidden());
    EXPECT_TRUE(opener->received.empty());
    EXPECT_EQ(source->shots, 0);
}

TEST_F(CameraCropTest, ACaptureStopsTheCameraBeforeTheCropScreenAndItsCancelRestartsIt) {
    auto log = std::make_shared<ShowLog>();
    auto opener = std::make_shared<Opener>();
    auto camera = openCamera(opener);
    log->camera = camera->camera();
    nav->setDelegate(log);
    auto crop = capture(camera);
    ASSERT_TRUE(crop);
    EXPECT_EQ(log->cameraRunningAtCrop, std::vector<bool>{false});
    EXPECT_EQ(crop->image(), source->picture);
    EXPECT_EQ(crop->delegate().get(), static_cast<BRVUsePhotoViewgate*>(camera.get()));
    EXPECT_TRUE(nav->isNavigationBarHidden());

    ASSERT_TRUE(t::tap(crop->cancelButton()));
    t::advance(0.5);
    EXPECT_EQ(nav->topViewController(), camera);
    EXPECT_TRUE(camera->camera()->isRunning());
    EXPECT_TRUE(nav->isNavigationBarHidden());
    EXPECT_TRUE(opener->received.empty());
}

TEST_F(CameraCropTest, TurningAPicture) {
    struct Case {
        int code;
        ui::Size size;
        Pixel topLeft, bottomRight;
    };
    // Top half red: a quarter turn anticlockwise puts the former top edge on the left.
    const Case cases[] = {
        {2, {400, 300}, kRed, kBlue}, {3, {400, 300}, kBlue, kRed}, {1, {300, 400}, kBlue, kRed},
        {0, {300, 400}, kRed, kBlue}, {7, {300, 400}, kRed, kBlue},
    };
    auto picture = twoColours(300, 400);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        auto turned = BRVCamaraViewController::image(picture, c.code);
        ASSERT_TRUE(turned);
        EXPECT_EQ(turned->size(), c.size);
        EXPECT_EQ(turned->pixel(0, 0), c.topLeft);
        EXPECT_EQ(turned->pixel(turned->pixelWidth() - 1, turned->pixelHeight() - 1), c.bottomRight);
    }
    // One pixel per point, whatever the picture's scale.
    auto doubled = BRVUserPhotoViewController::image(twoColours(60, 80, 2), 2);
    EXPECT_EQ(doubled->pixelWidth(), 40);
    EXPECT_EQ(doubled->pixelHeight(), 30);
    EXPECT_FALSE(BRVCamaraViewController::image(nullptr, 2));
    EXPECT_EQ(BRVCamaraViewController::fixOrientation(picture), picture);
}

TEST_F(CameraCropTest, TheFlashButtonIsSelectedExactlyWhileTheFlashIsOff) {
    auto camera = openCamera(std::make_shared<Opener>());
    camera->setFlashButton(ui::Button::withType(ui::ButtonType::Custom));
    std::vector<bool> selected;
    for (int i = 0; i < 3; ++i) {
        camera->flashButtonPressed(*camera->flashButton());
        selected.push_back(camera->flashButton()->isSelected());
    }
    EXPECT_EQ(selected, (std::vector<bool>{false, false, true}));  // on, auto, off
    camera->switchButtonPressed(*camera->snapButton());
    EXPECT_EQ(camera->camera()->position(), ui::CameraPosition::Front);
}

TEST_F(CameraCropTest, UsePhotoCutsTheFrameTurnsItAndLandsOnTheAskingScreen) {
    auto ask = std::make_shared<AddQuestionViewController>();
    auto camera = openCamera(ask);
    auto crop = capture(camera);
    ASSERT_TRUE(crop);
    auto frame = crop->lastEditedView();
    const ui::Rect f = frame->frame();
    EXPECT_NEAR(f.x(), 96.67, 0.005);
    EXPECT_EQ(f.y(), 30);
    EXPECT_NEAR(f.width(), 126.67, 0.005);
    EXPECT_EQ(f.height(), 473);  // down to 10 points above the buttons' row
    EXPECT_TRUE(frame->editingHandlesShown());
    EXPECT_EQ(crop->imageView()->frame(), (ui::Rect{0, 0, 320, 568}));
    EXPECT_EQ(crop->photoButton()->frame(), (ui::Rect{190, 513, 70, 35}));
    EXPECT_EQ(crop->cancelButton()->frame(), (ui::Rect{30, 513, 70, 35}));

    // The frame's cut, widened to whole pixels, before any turn.
    auto cut = BRVUserPhotoViewController::captureView(*crop->imageView(), f.insetBy(10, 10));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->size(), (ui::Size{108, 453}));

    ASSERT_TRUE(t::tap(crop->photoButton()));
    t::advance(0.5);
    EXPECT_EQ(t::navStack(nav).back(), ask);
    for (auto& screen : t::navStack(nav)) {
        EXPECT_FALSE(std::dynamic_pointer_cast<BRVCamaraViewController>(screen));
        EXPECT_FALSE(std::dynamic_pointer_cast<BRVUserPhotoViewController>(screen));
    }
    auto handed = ask->imageQuestion();
    ASSERT_TRUE(handed);
    // 453 x 108 turned, narrowed to 320 x 76.29 (whole pixels: 76 rows).
    EXPECT_EQ(handed->pixelWidth(), 320);
    EXPECT_EQ(handed->pixelHeight(), 76);
    // The cut's rows 40..283 were red, 284..492 blue: the former top lies on the left.
    EXPECT_EQ(handed->pixel(5, 36), kRed);
    EXPECT_EQ(handed->pixel(314, 36), kBlue);
    EXPECT_EQ(handed->pixel(168, 36), kRed);  // 244 of 453 columns red: 172 of 320
    EXPECT_EQ(handed->pixel(177, 36), kBlue);

    // The asking screen uploads what it was handed.
    std::string kind;
    auto uploaded = uploadedPicture(kind);
    ASSERT_TRUE(uploaded);
    EXPECT_EQ(kind, "Ask");
    EXPECT_EQ(uploaded->width(), 320);
    EXPECT_EQ(uploaded->height(), 76);
}

TEST_F(CameraCropTest, AWideFrameIsNotTurnedAndGoesToTheQuestionDetail) {
    auto detail = std::make_shared<QuestionDetailViewController>();
    detail->setDicQuestion({{"ID", "7"}, {"MemberID", "m7"}, {"sDescription", "问题"}});
    auto camera = openCamera(detail);
    auto crop = capture(camera);
    ASSERT_TRUE(crop);
    crop->lastEditedView()->setFrame({0, 250, 320, 100});
    ASSERT_TRUE(t::tap(crop->photoButton()));
    t::advance(0.5);
    EXPECT_EQ(t::navStack(nav).back(), detail);
    std::string kind;
    auto uploaded = uploadedPicture(kind);
    ASSERT_TRUE(uploaded);
    EXPECT_EQ(uploaded->width(), 300);  // (10, 260, 300, 80): wider than tall, kept as it is
    EXPECT_EQ(uploaded->height(), 80);
}

// The camera's landscape picture (16:9) is shown whole in its own proportions, as the preview
// showed it, not squeezed to the upright screen; the frame lies over the picture only, and
// "使用照片" cuts the part of the picture that it encloses.
TEST_F(CameraCropTest, ALandscapeCaptureKeepsItsProportionsAndIsCutWhereTheFrameLies) {
    source->picture = quarters(960, 540);
    auto ask = std::make_shared<AddQuestionViewController>();
    auto crop = capture(openCamera(ask));
    ASSERT_TRUE(crop);
    // Fitted to the screen's width, 320 x 180 points, in the middle of its height.
    const ui::Rect shown = crop->imageView()->imageRect();
    EXPECT_EQ(shown, (ui::Rect{0, 194, 320, 180}));
    EXPECT_EQ(crop->cropArea()->frame(), shown);
    auto drawn = BRVUserPhotoViewController::captureView(*crop->imageView(), {0, 0, 320, 568});
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->pixel(80, 240), kRed);
    EXPECT_EQ(drawn->pixel(240, 330), kYellow);
    EXPECT_NE(drawn->pixel(80, 150), kRed);  // above the picture
    const ui::Rect f = crop->lastEditedView()->frame();
    EXPECT_NEAR(f.x(), 96.67, 0.005);
    EXPECT_EQ(f.y(), 0);
    EXPECT_EQ(f.height(), 180);

    // Over the bottom right quarter: its yellow, (175, 105, 130, 60) of the picture as shown.
    crop->lastEditedView()->setFrame({165, 95, 150, 80});
    ASSERT_TRUE(t::tap(crop->photoButton()));
    t::advance(0.5);
    auto handed = ask->imageQuestion();
    ASSERT_TRUE(handed);
    EXPECT_EQ(handed->size(), (ui::Size{130, 60}));
    for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {129, 0}, {0, 59}, {129, 59}})
        EXPECT_EQ(handed->pixel(x, y), kYellow);
}

TEST_F(CameraCropTest, TheFrameAndItsHandlesStayAboveTheButtons) {
    auto crop = capture(openCamera(std::make_shared<Opener>()));
    ASSERT_TRUE(crop);
    auto frame = crop->lastEditedView();
    // Each of the frame's views (its border and handles included) against each button.
    auto overlaps = [&] {
        std::vector<std::shared_ptr<ui::View>> parts = frame->subviews();
        parts.push_back(frame);
        for (const auto& part : parts) {
            const ui::Rect r = part->convertRect(part->bounds(), crop->view().get());
            for (const auto& button : {crop->photoButton(), crop->cancelButton()})
                if (r.intersects(button->frame())) return true;
        }
        return false;
    };
    EXPECT_FALSE(overlaps());
    // Its bottom edge pulled down to the screen's bottom, then the whole frame pushed there.
    const ui::Rect f = frame->frame();
    ASSERT_TRUE(t::drag(frame, {f.width() / 2, f.height() - 5}, 0, 200));
    EXPECT_FALSE(overlaps());
    ASSERT_TRUE(t::drag(frame, {f.width() / 2, f.height() / 2}, 0, 300));
    EXPECT_FALSE(overlaps());
    EXPECT_TRUE(frame->editingHandlesShown());
}

TEST_F(CameraCropTest, ATapOnTheFrameKeepsItsHandlesATapBesideItHidesThem) {
    auto crop = capture(openCamera(std::make_shared<Opener>()));
    ASSERT_TRUE(crop);
    auto frame = crop->lastEditedView();
    ASSERT_TRUE(t::tap(frame));
    EXPECT_TRUE(frame->editingHandlesShown());
    EXPECT_EQ(crop->currentlyEditingView(), frame);
    // Beside the frame: the area the frame lies in, over the picture.
    ASSERT_TRUE(t::tap(crop->cropArea(), ui::Point{40, 300}));
    EXPECT_FALSE(frame->editingHandlesShown());
    ASSERT_TRUE(t::tap(frame, ui::Point{60, 200}));
    EXPECT_TRUE(frame->editingHandlesShown());
}

// A recogniser whose state and touch the test sets, standing in for a pan gesture.
class ScriptedPan : public ui::GestureRecognizer {
public:
    void at(State s, ui::Point inWindow) {
        touch_.locationInWindow = inWindow;
        setState(s);
    }
};

TEST_F(CameraCropTest, TheStripCutAndTheDraggedRectangleAlsoReachTheScreenBelow) {
    // The fixed strip goes back through the camera screen to its opener, and both screens pop.
    auto opener = std::make_shared<Opener>();
    auto crop = capture(openCamera(opener));
    ASSERT_TRUE(crop);
    crop->btClickUsePhoto(*crop->photoButton());
    t::advance(1.0);
    EXPECT_EQ(nav->topViewController(), opener);
    ASSERT_EQ(opener->received.size(), 1u);
    EXPECT_EQ(opener->received[0]->size(), (ui::Size{320, 60}));  // (130, 0, 60, 320) turned
    EXPECT_EQ(opener->received[0]->pixel(0, 30), kRed);

    // A dragged rectangle: the screen's view is cut there and the picture goes to the asking screen.
    auto ask = std::make_shared<AddQuestionViewController>();
    crop = capture(openCamera(ask));
    ASSERT_TRUE(crop);
    auto pan = std::make_shared<ScriptedPan>();
    const ui::Point origin = crop->view()->convertPoint({0, 0}, nullptr);
    auto at = [&](ui::GestureRecognizer::State s, double x, double y) {
        pan->at(s, {origin.x + x, origin.y + y});
        crop->panGestureRecognizerTap(*pan);
    };
    at(ui::GestureRecognizer::State::Began, 20, 200);
    at(ui::GestureRecognizer::State::Changed, 60, 300);
    ASSERT_TRUE(crop->selectionView());
    EXPECT_EQ(crop->selectionView()->frame(), (ui::Rect{20, 200, 40, 100}));
    at(ui::GestureRecognizer::State::Changed, 220, 350);
    at(ui::GestureRecognizer::State::Ended, 220, 350);
    EXPECT_FALSE(crop->selectionView());
    t::advance(0.5);
    EXPECT_EQ(t::navStack(nav).back(), ask);
    auto handed = ask->imageQuestion();
    ASSERT_TRUE(handed);
    // The whole view's size, only the rectangle drawn; taller than wide, so turned.
    EXPECT_EQ(handed->size(), (ui::Size{568, 320}));
    EXPECT_EQ(handed->pixel(0, 0)[3], 0);
}

TEST_F(CameraCropTest, TheLineCropPathTurnsItsCutAndHandsItToTheOpener) {
    auto opener = std::make_shared<Opener>();
    auto camera = openCamera(opener);
    camera->cropTapped(twoColours(100, 50));
    t::advance(0.5);
    ASSERT_FALSE(t::presented().empty());
    auto lineCrop = std::dynamic_pointer_cast<RKCropImageController>(t::presented().back());
    ASSERT_TRUE(lineCrop);
    EXPECT_EQ(lineCrop->image()->size(), camera->view()->frame().size);  // stretched to the screen
    camera->cropImageViewControllerDidFinished(twoColours(300, 400));
    t::advance(0.5);
    ASSERT_EQ(opener->received.size(), 1u);
    EXPECT_EQ(opener->received[0]->size(), (ui::Size{400, 300}));
    EXPECT_EQ(opener->received[0]->pixel(0, 0), kRed);
    EXPECT_EQ(nav->topViewController(), opener);
}

}  // namespace
