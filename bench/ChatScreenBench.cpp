// The chat screen end to end over one conversation of 10,000 stored messages (texts, pictures,
// voices and places, and one text of 100,000 characters among the newest): the screen opened,
// pulled a page at a time until it holds 1,000 messages, then scrolled from top to bottom a screen
// at a time with every screen drawn, so that every row is built and drawn once. Beside it, in the
// same run, the bare toolkit table drawing the same rows (the time rows' texts and the messages'
// texts, at the screen's heights). Both report rows per second.
//
// Run by hand against a running service:
//   tools/testservice/start --env-file /tmp/im.json
//   BREVANO_TESTSERVICE_ENV=/tmp/im.json BREVANO_HOME=$(mktemp -d) build/bench/bench_chat_screen
#include <benchmark/benchmark.h>

#include "ScreenBenchSupport.h"
#include "app/Chat/ChatViewController.h"
#include "app/Chat/NBChatViewCell.h"
#include "app/Common/DataModel.h"
#include "platform/media/Picture.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/testing/Testing.h"
#include "sdk/Model/NBMessage.h"
#include "sdk/Model/NBMessageBodies.h"

namespace {

constexpr int kStored = 10000;
constexpr size_t kShown = 1000;
constexpr int kLongText = kStored - 300;  // among the newest 1,000
constexpr int64_t kFirstTime = 1700000000000;

const std::string kPeer = "chatbenchpeer";

// Every fourth message of each kind; the pictures and voices are the member's own (their files are
// on the device), the texts and places the peer's, all read and acknowledged long ago.
std::shared_ptr<NBMessage> storedMessage(int i, const std::string& member, const std::shared_ptr<NBChatImage>& picture,
                                         const std::shared_ptr<NBChatVoice>& voice) {
    std::shared_ptr<NBMessage> message;
    switch (i % 4) {
        case 0: {
            const std::string text = i == kLongText ? std::string(100000, 'x')
                                                    : "第" + std::to_string(i) + "条：今天复习了政治的马原部分 [:D]";
            message = NBMessage::initWithReceiver(
                member, kPeer, {NBTextMessageBody::initWithChatObject(NBChatText::initWithText(text))});
            break;
        }
        case 1: {
            auto body = NBImageMessageBody::initWithImage(picture, nullptr);
            body->setThumbnailDownloadStatus(NBAttachmentDownloadStatusSucceeded);
            message = NBMessage::initWithReceiver(kPeer, {body});
            break;
        }
        case 2: {
            auto body = NBVoiceMessageBody::initWithChatObject(voice);
            body->setAttachmentDownloadStatus(NBAttachmentDownloadStatusSucceeded);
            message = NBMessage::initWithReceiver(kPeer, {body});
            break;
        }
        default:
            message =
                NBMessage::initWithReceiver(member, kPeer,
                                            {NBLocationMessageBody::initWithChatObject(NBChatLocation::initWithLatitude(
                                                39.99 + i * 1e-5, 116.31, "北京市海淀区颐和园路5号"))});
    }
    message->setTimestamp(kFirstTime + int64_t(i) * 40000);  // 40 s apart: a time row every other message
    message->setIsRead(true);
    message->setIsReadAcked(true);
    message->setDeliveryState(NBMessageDeliveryStateDelivered);
    return message;
}

// The member logged in with the conversation stored; false without a service.
bool memberWithConversation() {
    static const bool ready = [] {
        const auto member = screenbench::loginNewMember("chatbench");
        if (!member) return false;
        auto picture = NBChatImage::initWithUIImage(
            platform::media::Picture::fromPixels(320, 240, std::vector<uint8_t>(320 * 240 * 4, 180)), "photo.jpg");
        auto voice = NBChatVoice::initWithData(platform::Bytes(2048, 1), "voice.amr");
        voice->setDuration(9);
        auto chat = NBChatManager::sharedInstance();
        std::vector<std::shared_ptr<NBMessage>> batch;
        for (int i = 0; i < kStored; ++i) {
            batch.push_back(storedMessage(i, *member, picture, voice));
            if (batch.size() == 1000) {
                chat->insertMessagesToDB(batch, kPeer, true);
                batch.clear();
            }
        }
        DataModel::getModel().setSessionKey("bench");
        return true;
    }();
    return ready;
}

// Lets the screen's row queue and the main queue run until both are quiet.
void settle(ChatViewController& screen) {
    for (int i = 0; i < 3; ++i) {
        screen.messageQueue()->sync([] {});
        ui::testing::runUntilIdle();
    }
}

// The screen opened on the conversation and pulled until it holds kShown messages.
struct OpenedChat {
    std::shared_ptr<ChatViewController> screen = std::make_shared<ChatViewController>(kPeer, false);
    std::shared_ptr<ui::Window> window;
    OpenedChat() {
        screen->setTitle(kPeer);
        window = ui::testing::showInWindow(ui::NavigationController::withRoot(screen));
        settle(*screen);
        while (screen->messages().size() < kShown) {
            screen->loadMoreMessages();
            settle(*screen);
        }
    }
};

void setUpDrawing() {
    ui::testing::setUp();
    ui::TextMetrics::setCurrent(std::make_shared<ui::PangoTextMetrics>());
}

void BM_ChatScreenOpenPullAndScroll(benchmark::State& state) {
    if (!memberWithConversation()) {
        state.SkipWithError("no messaging service (BREVANO_TESTSERVICE_ENV)");
        return;
    }
    setUpDrawing();
    screenbench::ScreenCanvas drawing;
    int64_t rows = 0;
    for (auto _ : state) {
        OpenedChat chat;
        screenbench::drawEveryRow(*chat.screen->tableView(), *chat.window, drawing);
        rows = int64_t(chat.screen->dataSource().size());
    }
    state.SetItemsProcessed(state.iterations() * rows);
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_ChatScreenOpenPullAndScroll)->Unit(benchmark::kMillisecond)->MinTime(5);

// One row of the bare table: a text at a height.
struct BareRow {
    std::string text;
    double height;
};

// The rows the screen shows once pulled: the time rows' texts, the messages' texts (a kind's name
// for the others), at the screen's own heights.
const std::vector<BareRow>& screenRows() {
    static const std::vector<BareRow> rows = [] {
        std::vector<BareRow> made;
        OpenedChat chat;
        for (const auto& row : chat.screen->dataSource()) {
            auto model = chatRowModel(row);
            if (!model)
                made.push_back({std::get<std::string>(row), ChatViewController::kTimeRowHeight});
            else
                made.push_back({model->type() == 1 ? model->content() : "#" + std::to_string(model->type()),
                                NBChatViewCell::tableViewHeightForRow(*model)});
        }
        return made;
    }();
    return rows;
}

// The toolkit's own table with the same texts and heights.
class BareChat : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    void viewDidLoad() override {
        table = std::make_shared<ui::TableView>(view()->bounds());
        table->setDataSource(std::static_pointer_cast<BareChat>(shared_from_this()));
        table->setDelegate(std::static_pointer_cast<BareChat>(shared_from_this()));
        view()->addSubview(table);
    }
    int64_t numberOfRows(ui::TableView&, int64_t) override { return int64_t(screenRows().size()); }
    std::optional<double> heightForRow(ui::TableView&, ui::IndexPath ip) override {
        return screenRows()[size_t(ip.row)].height;
    }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& t, ui::IndexPath ip) override {
        auto cell = t.dequeueReusableCell("row");
        if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "row");
        cell->textLabel()->setText(screenRows()[size_t(ip.row)].text);
        return cell;
    }
    std::shared_ptr<ui::TableView> table;
};

void BM_BareTableSameRows(benchmark::State& state) {
    if (!memberWithConversation()) {
        state.SkipWithError("no messaging service (BREVANO_TESTSERVICE_ENV)");
        return;
    }
    setUpDrawing();
    screenRows();
    auto list = std::make_shared<BareChat>();
    auto window = ui::testing::showInWindow(ui::NavigationController::withRoot(list));
    screenbench::ScreenCanvas drawing;
    for (auto _ : state) {
        list->table->reloadData();
        screenbench::drawEveryRow(*list->table, *window, drawing);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(screenRows().size()));
    state.counters["rows"] = double(screenRows().size());
}
BENCHMARK(BM_BareTableSameRows)->Unit(benchmark::kMillisecond)->MinTime(5);

}  // namespace
