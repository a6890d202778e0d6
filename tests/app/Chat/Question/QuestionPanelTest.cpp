// The chat screen's question panel: the banner's strip, the panel's heights and contents at the
// width of 320, expanding and collapsing with the table kept between the panel and the input bar,
// filling from a peer's messages on the local messaging service, and its picture arriving later.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "LoopbackHttpServer.h"
#include "app/Chat/TopChatQuestionView.h"
#include "app/QA/AddAskCellView.h"
#include "app/QA/QDetailCellView.h"
#include "app/Views/KVLazyImageView.h"
#include "app/Views/SHLUILabel.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/render/Renderer.h"
#include "tests/app/Chat/Screen/ChatScreenTestSupport.h"

namespace {

using namespace chatscreentest;

constexpr double kWidth = 320;

// Pictures that are served only once the test releases them.
class SlowPictureServer {
public:
    SlowPictureServer() {
        const auto png = ui::Image::fromPixels(200, 120, std::vector<uint8_t>(size_t(200) * 120 * 4, 90))->pngData();
        body_.assign(png.begin(), png.end());
        server_.Get(R"(/slow/.*)", [this](const httplib::Request&, httplib::Response& res) {
            ++requests;
            std::unique_lock<std::mutex> lock(mutex_);
            // Only a guard against a test that never releases.
            released_.wait_for(lock, std::chrono::seconds(30), [this] { return isReleased_; });
            res.set_content(body_, "image/png");
        });
        port_ = testsupport::serveOnLoopback(server_, thread_);
    }
    ~SlowPictureServer() {
        release();
        server_.stop();
        thread_.join();
    }
    std::string url(const std::string& name) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/slow/" + name;
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            isReleased_ = true;
        }
        released_.notify_all();
    }
    std::atomic<int> requests{0};

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::string body_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool isReleased_ = false;
};

class QuestionPanelTest : public ChatScreenTest {
protected:
    // The description's height as the panel measures it: 16 points, line spacing 5, word wrapped.
    static double textHeight(const std::string& text, double width = kWidth - 54) {
        SHLUILabel label;
        label.setText(text);
        label.setFont(ui::Font::systemFont(16));
        label.setLinesSpacing(5);
        label.setLineBreakMode(ui::LineBreakMode::WordWrap);
        label.setNumberOfLines(0);
        return double(label.getAttributedStringHeightWidthValue(int64_t(width)));
    }
    static double defaultPictureHeight() { return ui::Image::named("default_big")->size().height; }
    // A picture of that size already in the picture cache under the address.
    static void cachePicture(const std::string& url, int width, int height) {
        std::filesystem::create_directories(KVLazyImageView::cacheFolder());
        const auto png =
            ui::Image::fromPixels(width, height, std::vector<uint8_t>(size_t(width) * height * 4, 150))->pngData();
        std::ofstream(KVLazyImageView::cachePathForURL(url), std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
    // Opened as the question detail opens it for the asker (0) or an answerer (1).
    std::shared_ptr<ChatViewController> openAbout(const Value& record, int64_t type,
                                                  const std::string& chatter = "13800000031") {
        return open(chatter, false, [&](ChatViewController& s) {
            s.setDicQuestion(record);
            s.setNAnswerType(type);
            s.setBQuestionDetail(true);
        });
    }
    static ui::Rect tableBelow(ChatViewController& screen, double top) {
        const double bottom = screen.view()->bounds().height() - screen.chatToolBar()->frame().height();
        return {0, top, kWidth, bottom - top};
    }
    template <class T>
    static std::shared_ptr<T> layoutOf(ChatViewController& screen) {
        auto found = t::find<T>(screen.topChatQView());
        return found.empty() ? nullptr : found.front();
    }
    // The picture views inside a picture area.
    static size_t picturesIn(const std::shared_ptr<ui::View>& area) { return t::find<KVLazyImageView>(area).size(); }
    static size_t storedCount(const std::string& chatter) {
        auto conversation = chat()->conversationForChatter(chatter, false);
        auto loaded = conversation->loadNumbersOfMessages(50, nowMs() + 1000);
        return loaded ? loaded->size() : 0;
    }
};

// The banner asks its delegate from its strip only, and only a delegate that answers the toggle.
TEST_F(QuestionPanelTest, TheStripAsksOnlyADelegateThatAnswers) {
    struct Toggle : CommonshowOrHideTopChatViewDelegate {
        bool answers = true;
        int calls = 0;
        bool respondsToShowOrHideTopChatView() const override { return answers; }
        void showOrHideTopChatView() override { ++calls; }
    };
    auto root = std::make_shared<ui::ViewController>();
    t::showInWindow(root);
    auto banner = TopChatQuestionView::loadFromNib();
    ASSERT_TRUE(banner && banner->viewHideQView());
    banner->setFrame({0, 0, kWidth, 100});
    root->view()->addSubview(banner);
    auto toggle = std::make_shared<Toggle>();
    banner->setDelegate(toggle);
    banner->initView();
    EXPECT_EQ(banner->backgroundColor(), ui::Color::rgba(0, 0, 0, 0.65));
    auto strip = banner->viewHideQView();
    EXPECT_EQ(strip->frame(), (ui::Rect{0, 70, kWidth, 30}));

    ASSERT_TRUE(t::tap(strip));
    t::advance(0.5);
    EXPECT_EQ(toggle->calls, 1);
    ASSERT_TRUE(t::tap(banner, ui::Point{160, 20}));  // above the strip
    t::advance(0.5);
    EXPECT_EQ(toggle->calls, 1);
    toggle->answers = false;
    ASSERT_TRUE(t::tap(strip));
    t::advance(0.5);
    EXPECT_EQ(toggle->calls, 1);
    toggle->answers = true;
    strip->removeFromSuperview();
    ASSERT_TRUE(t::tap(banner, ui::Point{160, 85}));
    t::advance(0.5);
    EXPECT_EQ(toggle->calls, 1);
}

// H = 104 (question) or 84 (any other type) + the picture shown at once + the description's height
// at 266 + 9, and the contents of each layout.
TEST_F(QuestionPanelTest, HeightsAndContentsAtTheWidthOf320) {
    launchChatting();
    const std::string cached = "http://127.0.0.1:9/cached.jpg", unreachable = "http://127.0.0.1:9/missing.jpg";
    cachePicture(cached, 400, 120);
    // Two lines at 266, one at 320: the width measured is the panel's.
    const std::string longText = "数学一线性代数第三章矩阵题怎么入手";
    ASSERT_GT(textHeight(longText), textHeight(longText, kWidth));
    struct Case {
        const char* what;
        Value record;
        int64_t type;
        double base, picture, nameWidth;
        bool prizeShown;
    } cases[] = {
        {"question without pictures or bounty, three Chinese characters",
         {{"sDescription", "完形填空怎么提分？"},
          {"arrPic", Value::array()},
          {"sName", "林晓雨"},
          {"sSpeciality", "英语"},
          {"lPrize", ""}},
         0,
         104,
         0,
         45,
         false},
        {"question with a cached picture and a bounty, \"ab\"",
         {{"sDescription", longText},
          {"arrPic", {{{"sThumb", cached}, {"sOrigPic", "http://127.0.0.1:9/o.jpg"}}}},
          {"sName", "ab"},
          {"sSpeciality", "数学"},
          {"lPrize", "20"},
          {"dNewDate", "2015-06-01 08:15:00"}},
         0,
         104,
         120,
         15,
         true},
        {"answer with a picture still loading, \"abc\"",
         {{"sDescription", "先做真题。"}, {"arrPic", {{{"sThumb", unreachable}}}}, {"sName", "abc"}},
         1,
         84,
         defaultPictureHeight(),
         30,
         false},
        {"another type",
         {{"sDescription", "先做真题。"}, {"arrPic", Value::array()}, {"sName", "Tom"}},
         2,
         84,
         0,
         0,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto screen = openAbout(c.record, c.type);
        const double h = c.base + c.picture + textHeight(c.record["sDescription"].get<std::string>()) + 9;
        EXPECT_EQ(screen->fTopChatViewHeight(), h);
        auto banner = screen->topChatQView();
        EXPECT_EQ(banner->frame(), (ui::Rect{0, 0, kWidth, h}));
        ASSERT_EQ(banner->subviews().size(), 1u);
        auto container = banner->subviews().front();
        EXPECT_EQ(container->frame(), (ui::Rect{0, 0, kWidth, h}));
        EXPECT_EQ(container->backgroundColor(), ui::Color::whiteColor());
        // The handle, last, at the bottom middle with its picture.
        auto handle = container->subviews().back();
        EXPECT_EQ(handle->frame(), (ui::Rect{140, h - 30, 40, 30}));
        auto handlePicture = t::find<ui::ImageView>(handle);
        ASSERT_EQ(handlePicture.size(), 1u);
        EXPECT_EQ(handlePicture[0]->frame(), (ui::Rect{6.5, 7.5, 27, 15}));
        EXPECT_TRUE(handlePicture[0]->image());

        if (c.type == 0) {
            auto cell = layoutOf<QDetailCellView>(*screen);
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->frame(), (ui::Rect{0, 0, kWidth, h - 30}));
            EXPECT_EQ(cell->labName()->text(), c.record["sName"]);
            EXPECT_EQ(cell->layoutConstNameWidth().constant, c.nameWidth);
            EXPECT_EQ(cell->labProfessional()->text(), c.record["sSpeciality"]);
            EXPECT_EQ(cell->labProfessional()->font().pointSize, 15);
            EXPECT_EQ(cell->layoutConstProfressNameWidth().constant, 30);  // two Chinese characters
            EXPECT_EQ(cell->labForce()->isHidden(), !c.prizeShown);
            EXPECT_EQ(cell->imagViewPrizeFlag()->isHidden(), !c.prizeShown);
            EXPECT_EQ(cell->labForce()->text(), c.record["lPrize"]);
            EXPECT_EQ(cell->layoutConstContentHeight().constant,
                      textHeight(c.record["sDescription"].get<std::string>()));
            EXPECT_EQ(cell->shlabContent()->frame().width(), 266);
            EXPECT_EQ(cell->layoutConstQuestionPicHeight().constant, c.picture);
            EXPECT_EQ(picturesIn(cell->viewPicBk()), c.picture > 0 ? 1u : 0u);
            EXPECT_TRUE(cell->viewBottomSeparatorLine()->isHidden());
            EXPECT_EQ(cell->kvLazyHead()->layer().cornerRadius, cell->kvLazyHead()->frame().height() / 2);
        } else if (c.type == 1) {
            auto cell = layoutOf<AddAskCellView>(*screen);
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->frame(), (ui::Rect{0, 0, kWidth, h - 30}));
            EXPECT_TRUE(cell->viewMyAsk()->isHidden());
            EXPECT_EQ(cell->layoutConstAskViewHeight().constant, 0);
            EXPECT_EQ(cell->layoutConstNameWidth().constant, c.nameWidth);
            EXPECT_EQ(cell->layoutConstAnswerPicBkHeight().constant, c.picture);
            // The default picture shows while the picture loads.
            auto pictures = t::find<KVLazyImageView>(cell->viewAnswerPicBk());
            ASSERT_EQ(pictures.size(), 1u);
            EXPECT_EQ(pictures[0]->lazyImageView()->image()->size().height, c.picture);
            EXPECT_TRUE(cell->viewBottomSeparatorLine()->isHidden());
        } else {
            EXPECT_EQ(container->subviews().size(), 1u);
        }
        EXPECT_EQ(screen->tableView()->frame(), tableBelow(*screen, h));
        nav()->popViewController(false);
        t::runUntilIdle();
    }

    // Without a record the banner is there, hidden, 0 high, and the table starts at the top.
    auto plain = open("13800000032");
    ASSERT_TRUE(plain->topChatQView());
    EXPECT_TRUE(plain->topChatQView()->isHidden());
    EXPECT_EQ(plain->topChatQView()->frame().height(), 0);
    EXPECT_FALSE(plain->bShowTopChat());
    EXPECT_EQ(plain->tableView()->frame(), tableBelow(*plain, 0));
}

// From the question detail the panel is expanded; a tap on the strip or the panel collapses it to
// its strip and expands it again, the table always below it and above the input bar, whatever
// the bar's height.
TEST_F(QuestionPanelTest, ExpandedCollapsedAndExpandedAgainWithTheTableBelow) {
    launchChatting();
    const std::string cached = "http://127.0.0.1:9/states.jpg";
    // A panel taller than the room the keyboard leaves.
    cachePicture(cached, 200, 300);
    const int64_t now = nowMs();
    for (int i = 0; i < 3; ++i) storeText("13800000031", "第" + std::to_string(i) + "条", now - (3 - i) * 1000);
    auto screen = openAbout({{"sDescription", "复试要准备什么？"},
                             {"arrPic", {{{"sThumb", cached}}}},
                             {"sName", "林晓雨"},
                             {"lPrize", "5"}},
                            0);
    auto banner = screen->topChatQView();
    const double h = screen->fTopChatViewHeight();
    ASSERT_GT(h, 30);
    auto expectExpanded = [&](bool expanded, const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(screen->bShowTopChat(), expanded);
        EXPECT_FALSE(banner->isHidden());
        EXPECT_EQ(banner->frame(), (ui::Rect{0, expanded ? 0 : 30 - h, kWidth, h}));
        EXPECT_EQ(screen->tableView()->frame(), tableBelow(*screen, expanded ? h : 30));
    };
    expectExpanded(true, "opened");
    const ui::Point onHandle{160, h - 15};
    ASSERT_TRUE(t::tap(banner, onHandle));
    t::advance(0.5);
    expectExpanded(false, "first tap");
    ASSERT_TRUE(t::tap(banner, onHandle));
    t::advance(0.5);
    expectExpanded(true, "second tap");
    ASSERT_TRUE(t::tap(banner, ui::Point{100, 70}));  // on the text
    t::advance(0.5);
    expectExpanded(false, "a tap on the text");

    // The bar grows with the more panel and shrinks back: the table keeps between, and the bar
    // stays in front of a panel it may overlap.
    auto bar = screen->chatToolBar();
    const auto& layers = screen->view()->subviews();
    EXPECT_LT(std::find(layers.begin(), layers.end(), banner), std::find(layers.begin(), layers.end(), bar));
    t::tap(bar->moreButton());
    t::advance(0.5);
    ASSERT_GT(bar->frame().height(), 46);
    expectExpanded(false, "more panel, collapsed");
    ASSERT_TRUE(t::tap(banner, onHandle));
    t::advance(0.5);
    expectExpanded(true, "more panel, expanded");
    screen->didChangeFrameToHeight(46);
    t::advance(0.5);
    EXPECT_EQ(screen->tableView()->frame(), (ui::Rect{0, h, kWidth, screen->view()->bounds().height() - 46 - h}));

    // The keyboard would leave the table no room under the expanded panel: while it is up the
    // panel shows as its strip and the newest row is drawn between the strip and the bar; the
    // panel comes back when the keyboard goes.
    ASSERT_TRUE(t::tap(bar->inputTextView()));
    t::advance(0.5);
    expectExpanded(false, "keyboard up");
    EXPECT_GE(screen->tableView()->frame().height(), ChatViewController::kFewRowsHeight);
    std::optional<double> newestRowY;
    for (const auto& op : ui::render::Renderer().record(*t::keyWindow()).ops)
        if (op.kind == ui::render::DrawOp::Kind::Text && op.text == "第2条")
            newestRowY = op.ctm.apply(op.rect.origin).y;
    ASSERT_TRUE(newestRowY);
    const ui::Rect rows = screen->tableView()->convertRect(screen->tableView()->bounds(), nullptr);
    EXPECT_GT(*newestRowY, rows.minY());
    EXPECT_LT(*newestRowY, rows.maxY());
    screen->keyBoardHidden();
    t::advance(0.5);
    expectExpanded(true, "keyboard gone");
    // Expanded by a tap while the keyboard is up, it stays expanded.
    ASSERT_TRUE(t::tap(bar->inputTextView()));
    t::advance(0.5);
    ASSERT_TRUE(t::tap(banner, onHandle));
    t::advance(0.5);
    expectExpanded(true, "expanded over the keyboard");
    screen->keyBoardHidden();
    t::advance(0.5);
    expectExpanded(true, "expanded, keyboard gone");
    ASSERT_TRUE(t::tap(banner, onHandle));
    t::advance(0.5);
    expectExpanded(false, "after the keyboard");
    auto table = screen->tableView();
    ASSERT_LT(table->contentSize().height, table->frame().height());
    EXPECT_EQ(table->contentOffset().y, 0);
}

// A load fills the panel from every received message carrying a question or an answer, whatever
// its kind, the newest winning: shown expanded at the new height. The picture comes later from the
// API server, held: the default at once, then the panel laid out again at the picture's height.
TEST_F(QuestionPanelTest, FilledFromThePeersNewestQuestionOrAnswer) {
    launchChatting();
    const auto png = ui::Image::fromPixels(200, 120, std::vector<uint8_t>(size_t(200) * 120 * 4, 90))->pngData();
    server.setReply("slow/question.png",
                    apiserver::Reply::raw(std::string(png.begin(), png.end()), "image/png").held());
    auto senior = peer("senior");
    const std::string slow = server.baseURL() + "slow/question.png";
    // A picture carrying the question, the first message of the chat.
    senior.send(me.name, {{"image", {64, 48}},
                          {"ext",
                           {{"question_image", slow},
                            {"question_content", "线代第三题怎么做？"},
                            {"head_id", "20031"},
                            {"nickname", "陈思远"}}}});
    ASSERT_TRUE(waitFor([&] { return storedCount(senior.user.name) == 1; }, 20));

    auto screen = open(senior.user.name);
    ASSERT_TRUE(waitForRows(*screen, [&] { return messageRowCount(*screen) == 1; }));
    const std::string question = "线代第三题怎么做？";
    EXPECT_EQ(screen->nAnswerType(), 0);
    EXPECT_EQ(screen->dicQuestion(),
              (Value{{"sDescription", question}, {"arrPic", {{{"sThumb", slow}}}}, {"sName", senior.user.name}}));
    EXPECT_TRUE(screen->bShowTopChat());
    EXPECT_FALSE(screen->topChatQView()->isHidden());
    // The picture is not opened, so not acknowledged, yet it filled the panel.
    EXPECT_FALSE(chatRowModel(screen->dataSource().back())->message()->isReadAcked());
    auto cell = layoutOf<QDetailCellView>(*screen);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->labName()->text(), senior.user.name);
    EXPECT_EQ(cell->layoutConstQuestionPicHeight().constant, defaultPictureHeight());
    double h = 104 + defaultPictureHeight() + textHeight(question) + 9;
    EXPECT_EQ(screen->fTopChatViewHeight(), h);
    EXPECT_EQ(screen->topChatQView()->frame(), (ui::Rect{0, 0, kWidth, h}));
    EXPECT_EQ(screen->tableView()->frame(), tableBelow(*screen, h));

    ASSERT_TRUE(waitFor([&] { return !server.requestsFor("slow/question.png").empty(); }, 20));
    server.release("slow/question.png");
    h = 104 + 120 + textHeight(question) + 9;
    ASSERT_TRUE(waitFor(
        [&] {
            t::runUntilIdle();
            return screen->fTopChatViewHeight() == h;
        },
        20));
    cell = layoutOf<QDetailCellView>(*screen);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->layoutConstQuestionPicHeight().constant, 120);
    EXPECT_EQ(t::find<KVLazyImageView>(cell->viewPicBk()).front()->lazyImageView()->image()->size().height, 120);
    EXPECT_EQ(screen->topChatQView()->frame(), (ui::Rect{0, 0, kWidth, h}));
    EXPECT_EQ(screen->tableView()->frame(), tableBelow(*screen, h));
    nav()->popViewController(false);
    t::runUntilIdle();

    // A later text carrying an answer without a picture: it wins, and has no picture area.
    senior.send(me.name, {{"text", "我的回答"},
                          {"ext", {{"answer_image", ""}, {"answer_content", "先做真题。"}, {"nickname", "陈思远"}}}});
    ASSERT_TRUE(waitFor([&] { return storedCount(senior.user.name) == 2; }, 20));
    screen = open(senior.user.name);
    ASSERT_TRUE(waitForRows(*screen, [&] { return messageRowCount(*screen) == 2; }));
    EXPECT_EQ(screen->nAnswerType(), 1);
    EXPECT_EQ(screen->dicQuestion()["sDescription"], "先做真题。");
    EXPECT_EQ(screen->dicQuestion()["arrPic"], Value::array());
    auto answer = layoutOf<AddAskCellView>(*screen);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->layoutConstAnswerPicBkHeight().constant, 0);
    EXPECT_EQ(picturesIn(answer->viewAnswerPicBk()), 0u);
    h = 84 + textHeight("先做真题。") + 9;
    EXPECT_EQ(screen->fTopChatViewHeight(), h);
    EXPECT_TRUE(screen->bShowTopChat());
    EXPECT_EQ(screen->tableView()->frame(), tableBelow(*screen, h));
}

// A picture a peer names is fetched only from our own hosts, the API server's address and the
// messaging service's REST hosts (scheme, host and port). Anywhere else it is not requested: the
// record keeps no address and the panel's picture keeps its placeholder.
TEST_F(QuestionPanelTest, APeersPictureIsFetchedOnlyFromOurOwnHosts) {
    launchChatting();
    std::atomic<int> foreignRequests{0};
    httplib::Server foreign;
    foreign.set_pre_routing_handler([&](const httplib::Request&, httplib::Response& res) {
        ++foreignRequests;
        res.status = 404;
        return httplib::Server::HandlerResponse::Handled;
    });
    std::thread foreignThread;
    const std::string elsewhere = "127.0.0.1:" + std::to_string(testsupport::serveOnLoopback(foreign, foreignThread));
    const std::string api = server.baseURL(), apiAuthority = api.substr(7, api.size() - 8);
    const auto png = ui::Image::fromPixels(20, 10, std::vector<uint8_t>(20 * 10 * 4, 90))->pngData();
    server.setReply("own/q.png", apiserver::Reply::raw(std::string(png.begin(), png.end()), "image/png"));

    struct Case {
        const char* what;
        bool answer;
        std::string url;
        bool own;
    } cases[] = {
        {"another port, in the peer's message", false, "http://" + elsewhere + "/q.png", false},
        {"another port, an answer", true, "http://" + elsewhere + "/a.png", false},
        {"our address as credentials before another host", false, "http://" + apiAuthority + "@" + elsewhere + "/q.png",
         false},
        {"our address in another scheme", false, "https://" + apiAuthority + "/q.png", false},
        {"the API server", false, api + "own/q.png", true},
        {"the messaging service's REST host", true, service.restBaseUrl + "/chatfiles/q.png", true},
    };
    // The first case comes in a message of a peer on the service, the others as loads hand them on.
    auto senior = peer("senior");
    senior.send(me.name, {{"text", "看图"},
                          {"ext",
                           {{"question_image", cases[0].url},
                            {"question_content", "这题呢？"},
                            {"head_id", "20031"},
                            {"nickname", "陈思远"}}}});
    ASSERT_TRUE(waitFor([&] { return storedCount(senior.user.name) == 1; }, 20));
    auto screen = open(senior.user.name);
    ASSERT_TRUE(waitForRows(*screen, [&] { return messageRowCount(*screen) == 1; }));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (&c != &cases[0]) {
            if (c.answer)
                screen->addAnswerContent("先做真题。", c.url, senior.user.name);
            else
                screen->addQuestionContent("这题呢？", c.url, senior.user.name);
        }
        EXPECT_EQ(screen->dicQuestion()["arrPic"], (Value{{{"sThumb", c.own ? c.url : ""}}}));
        auto area = c.answer ? layoutOf<AddAskCellView>(*screen)->viewAnswerPicBk()
                             : layoutOf<QDetailCellView>(*screen)->viewPicBk();
        auto pictures = t::find<KVLazyImageView>(area);
        ASSERT_EQ(pictures.size(), 1u);
        EXPECT_EQ(pictures[0]->imageURL(), c.own ? std::optional(c.url) : std::nullopt);
        if (c.own) {
            EXPECT_TRUE(waitFor([&] { return !pictures[0]->isDownloading(); }, 20));
        } else {
            EXPECT_FALSE(pictures[0]->isDownloading());
            EXPECT_EQ(pictures[0]->lazyImageView()->image()->size().height, defaultPictureHeight());
        }
    }
    // Our own host was asked, the other never.
    EXPECT_EQ(server.requestsFor("own/q.png").size(), 1u);
    EXPECT_EQ(foreignRequests, 0);
    foreign.stop();
    foreignThread.join();
}

// The panel's picture still loading when the screen goes: its arrival changes nothing.
TEST_F(QuestionPanelTest, APictureArrivingAfterTheScreenWentDoesNothing) {
    launchChatting();
    SlowPictureServer pictures;
    const std::string slow = pictures.url("gone.png");
    std::weak_ptr<ChatViewController> gone;
    {
        auto screen = openAbout({{"sDescription", "复试要准备什么？"}, {"arrPic", {{{"sThumb", slow}}}}}, 0);
        gone = screen;
        ASSERT_TRUE(waitFor([&] { return pictures.requests > 0; }, 20));
        nav()->popViewController(false);
    }
    ASSERT_TRUE(waitFor(
        [&] {
            t::runUntilIdle();
            return gone.expired();
        },
        10));
    pictures.release();
    waitFor([] { return false; }, 1);
    t::runUntilIdle();
    // The download went with its view: nothing was kept for it either.
    EXPECT_FALSE(std::filesystem::exists(KVLazyImageView::cachePathForURL(slow)));
}

}  // namespace
