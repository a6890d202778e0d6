// The friend list over 5,000 friends, half with Chinese names, half with Latin ones: sectioning
// them by pinyin initial, one search keystroke ("li") until its result is back, and the friend
// table scrolled from top to bottom a screen at a time with every screen drawn (every row made and
// drawn once). Beside each, in the same run: a plain sort of the names, a plain substring scan, and
// the bare toolkit table drawing the same names at the same height. No service is needed.
//   build/bench/bench_friend_list
#include <benchmark/benchmark.h>

#include <algorithm>

#include "ScreenBenchSupport.h"
#include "app/Contacts/ContactsViewController.h"
#include "app/Contacts/RealtimeSearchUtil.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/TextCase.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/Window.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/testing/Testing.h"
#include "sdk/ChatManager/NBBuddy.h"

namespace {

// Five thousand names; the friend-list benchmarks report this many items per pass, and the table
// benchmarks add two rows.
constexpr int kFriends = 5000;

// Even indices give Chinese names and odd ones give Latin names with the index appended. Because
// an even i only reaches the even surname slots, just five surnames appear, and the three-part
// pattern repeats every 1,440 indices, so Chinese names recur. Latin names stay unique through
// their number. For example, i=1 gives "alice1" and i=17 gives "li17".
std::string friendName(int i) {
    static const char* surnames[] = {"王", "李", "张", "刘", "陈", "杨", "赵", "黄", "周", "吴"};
    static const char* given[] = {"伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "洋", "艳", "勇", "军"};
    static const char* latin[] = {"alice", "bob", "lily", "carol", "dave", "erin", "frank", "grace", "li", "zoe"};
    if (i % 2 == 0) return std::string(surnames[i % 10]) + given[(i / 10) % 12] + given[(i / 120) % 12];
    return std::string(latin[(i / 2) % 10]) + std::to_string(i);
}

// Built once and shared by every benchmark below, so making the buddies is never timed.
const std::vector<std::shared_ptr<NBBuddy>>& friends() {
    static const auto list = [] {
        std::vector<std::shared_ptr<NBBuddy>> buddies;
        for (int i = 0; i < kFriends; ++i) buddies.push_back(NBBuddy::buddyWithUsername(friendName(i)));
        return buddies;
    }();
    return list;
}

// The toolkit's test setup comes first because the sort is reached through a controller instance.
void BM_SortDataArray(benchmark::State& state) {
    ui::testing::setUp();
    auto list = std::make_shared<ContactsViewController>();
    // DoNotOptimize keeps the sorted result alive, so the compiler cannot drop the call.
    for (auto _ : state) benchmark::DoNotOptimize(list->sortDataArray(friends()));
    state.SetItemsProcessed(state.iterations() * kFriends);
}
BENCHMARK(BM_SortDataArray)->Unit(benchmark::kMillisecond);

void BM_PlainSortOfTheNames(benchmark::State& state) {
    for (auto _ : state) {
        // This copies the shared vector of pointers each pass, because std::sort needs its own
        // order. The copy is part of the timed work.
        auto names = friends();
        std::sort(names.begin(), names.end(),
                  [](const auto& a, const auto& b) { return a->username() < b->username(); });
        benchmark::DoNotOptimize(names);
    }
    state.SetItemsProcessed(state.iterations() * kFriends);
}
BENCHMARK(BM_PlainSortOfTheNames)->Unit(benchmark::kMillisecond);

// The search object and the records are made before the loop, so each pass times one query over
// all the friends.
void BM_SearchKeystroke(benchmark::State& state) {
    auto& util = RealtimeSearchUtil::currentUtil();
    const auto records = RealtimeSearchUtil::records(friends());
    size_t found = 0;
    for (auto _ : state) {
        util.realtimeSearchWithSource(
            records, "li", RealtimeSearchUtil::collationStringSelector(&NBBuddy::username),
            [&](const std::optional<RealtimeSearchUtil::Records>& r) { found = r ? r->size() : 0; });
        // The empty sync holds the pass until the work queued on the search queue before it has
        // run, so the callback's count belongs to that pass.
        util.searchQueue()->sync([] {});
    }
    state.counters["found"] = double(found);
    state.SetItemsProcessed(state.iterations() * kFriends);
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

// Of the Latin names, alice, lily and li each take 250 odd indices, so found should come out as
// 750. The Chinese names never match.
void BM_PlainSubstringScan(benchmark::State& state) {
    size_t found = 0;
    for (auto _ : state) {
        found = 0;
        for (const auto& buddy : friends())
            if (platform::lowercaseString(buddy->username()).find("li") != std::string::npos) ++found;
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = double(found);
    state.SetItemsProcessed(state.iterations() * kFriends);
}
BENCHMARK(BM_PlainSubstringScan)->Unit(benchmark::kMillisecond);

void BM_FriendTableScrolledThrough(benchmark::State& state) {
    ui::testing::setUp();
    ui::TextMetrics::setCurrent(std::make_shared<ui::PangoTextMetrics>());
    auto list = std::make_shared<ContactsViewController>();
    auto window = ui::testing::showInWindow(ui::NavigationController::withRoot(list));
    list->showFriends(friends());
    screenbench::ScreenCanvas drawing;
    for (auto _ : state) {
        // The reload before each pass makes the table ask its source again, so every pass builds
        // its rows anew.
        list->tableView()->reloadData();
        screenbench::drawEveryRow(*list->tableView(), *window, drawing);
    }
    // Rows per pass are kFriends + 2, the same count the bare table serves.
    state.SetItemsProcessed(state.iterations() * (kFriends + 2));
}
BENCHMARK(BM_FriendTableScrolledThrough)->Unit(benchmark::kMillisecond)->MinTime(3);

// The toolkit's own table with the same names and heights.
class BareFriendList : public ui::ViewController, public ui::TableViewDataSource {
public:
    // With only a data source and no delegate, the fixed row height of 50 set here is what every
    // row gets.
    void viewDidLoad() override {
        table = std::make_shared<ui::TableView>(view()->bounds());
        table->setRowHeight(50);
        table->setDataSource(std::static_pointer_cast<BareFriendList>(shared_from_this()));
        view()->addSubview(table);
    }
    // Two rows beyond the friends keep the row count equal to the friend table's. Rows 5000 and
    // 5001 still get names from friendName, which works for any index.
    int64_t numberOfRows(ui::TableView&, int64_t) override { return kFriends + 2; }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& t, ui::IndexPath ip) override {
        auto cell = t.dequeueReusableCell("row");
        if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "row");
        // Each name is made again from its row index rather than read from the shared buddies.
        // This keeps the bare table free of the app's model objects.
        cell->textLabel()->setText(friendName(int(ip.row)));
        return cell;
    }
    std::shared_ptr<ui::TableView> table;
};

// This matches the friend table benchmark step for step: the same setup, window, canvas, reload
// and drawing. Only the controller differs.
void BM_BareTableSameNames(benchmark::State& state) {
    ui::testing::setUp();
    ui::TextMetrics::setCurrent(std::make_shared<ui::PangoTextMetrics>());
    auto list = std::make_shared<BareFriendList>();
    auto window = ui::testing::showInWindow(ui::NavigationController::withRoot(list));
    screenbench::ScreenCanvas drawing;
    for (auto _ : state) {
        list->table->reloadData();
        screenbench::drawEveryRow(*list->table, *window, drawing);
    }
    state.SetItemsProcessed(state.iterations() * (kFriends + 2));
}
BENCHMARK(BM_BareTableSameNames)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace
