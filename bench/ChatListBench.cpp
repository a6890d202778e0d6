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

#include <fstream>
#include <unistd.h>

#include "app/Chat/ChatListViewController.h"
#include "app/Common/DataModel.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/Window.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/testing/Testing.h"
#include "platform/xmpp/Stream.h"
#include "sdk/ChatManager/NBChatManager.h"
#include "sdk/Core/Nimbrel.h"
#include "sdk/Model/NBMessage.h"
#include "sdk/Model/NBMessageBodies.h"

namespace {

constexpr int kConversations = 1000;
constexpr double kScale = 2;

std::string peerName(int i) { return "peer" + std::to_string(100000 + i); }
std::string nickname(int i) { return "第" + std::to_string(i + 1) + "位研友"; }
std::string line(int i) { return "明天一起复习第" + std::to_string(i % 12 + 1) + "章 [:D]"; }

// The member logged in with its 1,000 conversations; false without a service.
bool memberWithConversations() {
    static const bool ready = [] {
        const char* path = std::getenv("BREVANO_TESTSERVICE_ENV");
        if (!path) return false;
        std::ifstream in(path);
        const auto env = platform::Value::parse(in, nullptr, false);
        if (env.is_discarded()) return false;
        platform::xmpp::Stream::addTrustedCertificateAuthorities(env["ca_file"].get<std::string>());
        const std::string rest = env["rest_base_url"];
        const auto hostStart = rest.find("://") + 3;
        Nimbrel::sharedInstance()->registerPrivateServerWithParams(
            {{"NIMBREL_APPKEY", env["app_key"]},
             {"NIMBREL_API_ADDRESS", rest.substr(hostStart, rest.find('/', hostStart) - hostStart)},
             {"NIMBREL_IM_ADDRESS", env["host"]},
             {"NIMBREL_IM_PORT", env["c2s_port"]},
             {"NIMBREL_CHAT_DOMAIN", env["chat_domain"]},
             {"NIMBREL_GROUP_DOMAIN", env["group_domain"]}});
        auto chat = NBChatManager::sharedInstance();
        const std::string member = "listbench" + std::to_string(::getpid());
        std::optional<NBError> error;
        chat->registerNewAccount(member, "bench-secret", &error);
        chat->loginWithUsername(member, "bench-secret", &error);
        if (error) return false;
        for (int i = 0; i < kConversations; ++i) {
            auto message = NBMessage::initWithReceiver(
                member, {NBTextMessageBody::initWithChatObject(NBChatText::initWithText(line(i)))});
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

// Scrolls the table from its top to its end a screen at a time, drawing the window at each stop.
void drawEveryRow(ui::TableView& table, ui::Window& window, ui::render::Renderer& renderer,
                  ui::render::Canvas& canvas) {
    const double page = table.bounds().height();
    const double end = std::max(0.0, table.contentSize().height - page);
    for (double y = 0;; y = std::min(end, y + page)) {
        table.setContentOffset({0, y});
        window.layoutIfNeeded();
        renderer.rasterize(renderer.record(window), canvas);
        if (y >= end) break;
    }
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
    ui::render::Renderer renderer({kScale});
    ui::render::Canvas canvas(int(320 * kScale), int(568 * kScale));
    for (auto _ : state) {
        list->refreshDataSource();
        drawEveryRow(*list->tableView(), *window, renderer, canvas);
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
    ui::render::Renderer renderer({kScale});
    ui::render::Canvas canvas(int(320 * kScale), int(568 * kScale));
    for (auto _ : state) {
        list->table->reloadData();
        drawEveryRow(*list->table, *window, renderer, canvas);
    }
    state.SetItemsProcessed(state.iterations() * kConversations);
}
BENCHMARK(BM_BareTableSameTexts)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace
