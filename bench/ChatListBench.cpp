// The conversation list end to end: 1,000 conversations of a logged-in member (each with a message
// from its peer in the store) refreshed, then scrolled from top to bottom a screen at a time with
// every screen drawn, so that every row is built and drawn once. Beside it, the bare toolkit table
// drawing the same 1,000 names and lines with the same heights, in the same run. Both report rows
// per second.
//
// Run by hand against a running service:
//   tools/testservice/start --env-file /tmp/im.json
//   BREVANO_TESTSERVICE_ENV=/tmp/im.json BREVANO_HOME=$(mktemp -d) build/bench/bench_chat_list
#include <benchmark/benchmark.h>

#include "ScreenBenchSupport.h"
#include "app/Chat/ChatListViewController.h"
#include "app/Common/DataModel.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/Window.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/testing/Testing.h"
#include "sdk/ChatManager/NBChatManager.h"
#include "sdk/Model/NBMessage.h"
#include "sdk/Model/NBMessageBodies.h"

namespace {

constexpr int kConversations = 1000;

std::string peerName(int i) { return "peer" + std::to_string(100000 + i); }
std::string nickname(int i) { return "第" + std::to_string(i + 1) + "位研友"; }
std::string line(int i) { return "明天一起复习第" + std::to_string(i % 12 + 1) + "章 [:D]"; }

// The member logged in with its 1,000 conversations; false without a service.
bool memberWithConversations() {
    static const bool ready = [] {
        const auto member = screenbench::loginNewMember("listbench");
        if (!member) return false;
        auto chat = NBChatManager::sharedInstance();
        for (int i = 0; i < kConversations; ++i) {
            auto message = NBMessage::initWithReceiver(
                *member, {NBTextMessageBody::initWithChatObject(NBChatText::initWithText(line(i)))});
            message->setFrom(peerName(i));
            message->setExt(platform::Value{{"nickname", nickname(i)}});
            message->setTimestamp(1700000000000 + i);
            chat->insertMessageToDB(message, true);
        }
        DataModel::getModel().setSessionKey("bench");
        return true;
    }();
    return ready;
}

void BM_ConversationListRefreshAndScroll(benchmark::State& state) {
    if (!memberWithConversations()) {
        state.SkipWithError("no messaging service (BREVANO_TESTSERVICE_ENV)");
        return;
    }
    ui::testing::setUp();
    ui::TextMetrics::setCurrent(std::make_shared<ui::PangoTextMetrics>());
    auto list = std::make_shared<ChatListViewController>();
    auto window = ui::testing::showInWindow(ui::NavigationController::withRoot(list));
    screenbench::ScreenCanvas drawing;
    for (auto _ : state) {
        list->refreshDataSource();
        screenbench::drawEveryRow(*list->tableView(), *window, drawing);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(list->dataSource().size()));
    state.counters["rows"] = double(list->dataSource().size());
}
BENCHMARK(BM_ConversationListRefreshAndScroll)->Unit(benchmark::kMillisecond)->MinTime(3);

// The toolkit's own table with the same names, lines and heights.
class BareList : public ui::ViewController, public ui::TableViewDataSource {
public:
    void viewDidLoad() override {
        table = std::make_shared<ui::TableView>(view()->bounds());
        table->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        table->setRowHeight(60);
        table->setDataSource(std::static_pointer_cast<BareList>(shared_from_this()));
        view()->addSubview(table);
    }
    int64_t numberOfRows(ui::TableView&, int64_t) override { return kConversations; }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& t, ui::IndexPath ip) override {
        auto cell = t.dequeueReusableCell("row");
        if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "row");
        cell->textLabel()->setText(nickname(int(ip.row)));
        cell->detailTextLabel()->setText(line(int(ip.row)));
        return cell;
    }
    std::shared_ptr<ui::TableView> table;
};

void BM_BareTableSameTexts(benchmark::State& state) {
    ui::testing::setUp();
    ui::TextMetrics::setCurrent(std::make_shared<ui::PangoTextMetrics>());
    auto list = std::make_shared<BareList>();
    auto window = ui::testing::showInWindow(ui::NavigationController::withRoot(list));
    screenbench::ScreenCanvas drawing;
    for (auto _ : state) {
        list->table->reloadData();
        screenbench::drawEveryRow(*list->table, *window, drawing);
    }
    state.SetItemsProcessed(state.iterations() * kConversations);
}
BENCHMARK(BM_BareTableSameTexts)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace
