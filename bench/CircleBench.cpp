// The trends circle filled from a reply of 1,000 trends with three (cached) pictures each (a new cell
// per row, as the circle makes them) and scrolled to its end a screen at a time, every screen laid
// out and drawn; beside it the bare toolkit table with the same row heights and one reused cell
// with a label per row, scrolled and drawn the same way. Items are rows: the figure is rows made and
// drawn per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/Common/CommonHttp.h"
#include "app/Common/DataModel.h"
#include "app/Seniors/SeniorFriendGroupViewController.h"
#include "app/Views/KVLazyImageView.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/Window.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/testing/Testing.h"
#include "tools/apiserver/ApiServer.h"
#include "TrendsBenchSupport.h"

namespace {

using namespace trendsbench;

struct Screen {
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::TableView> table;
};

void BM_TrendsCircle(benchmark::State& state) {
    ui::testing::setUp();
    ui::TextMetrics::setCurrent(std::make_shared<ui::PangoTextMetrics>());
    // The circle's own request is answered by nobody; the reply below is handed to it directly.
    apiserver::ApiServer server;
    server.setReply("mydynamic/universitycircle", apiserver::Reply::silent());
    server.start();
    CommonHttp::setServerBaseURL(server.baseURL());
    auto& model = DataModel::getModel();
    model.setUserId(platform::Value("20001"));
    model.setSessionKey(std::string("bench"));
    model.setSpecialityId(platform::Value("301"));
    auto circle = std::make_shared<SeniorFriendGroupViewController>();
    auto window = ui::testing::showInWindow(ui::NavigationController::withRoot(circle));
    const auto reply = trendsReply(ApiAction::SpecialityCircle);
    ui::render::Renderer renderer({kScale});
    ui::render::Canvas canvas(int(320 * kScale), int(568 * kScale));
    for (auto _ : state) {
        circle->responseUpdateData(reply, std::make_shared<KVError>());
        scrollAndDraw(*window, *circle->tableView(), renderer, canvas);
    }
    state.SetItemsProcessed(state.iterations() * kTrends);
    server.stop();
}
BENCHMARK(BM_TrendsCircle)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BareTableSameHeights(benchmark::State& state) {
    ui::testing::setUp();
    ui::TextMetrics::setCurrent(std::make_shared<ui::PangoTextMetrics>());
    // The trends' own row heights in the circle.
    std::vector<double> heights;
    const auto reply = trendsReply(ApiAction::SpecialityCircle);
    for (const auto& trend : reply->data()["info"]["arrDynamic"]) heights.push_back(TrendsCellView::height(trend));
    auto rows = std::make_shared<BareRows>(std::move(heights));
    auto window = ui::testing::showInWindow(ui::NavigationController::withRoot(rows));
    ui::render::Renderer renderer({kScale});
    ui::render::Canvas canvas(int(320 * kScale), int(568 * kScale));
    for (auto _ : state) {
        rows->table()->reloadData();
        scrollAndDraw(*window, *rows->table(), renderer, canvas);
    }
    state.SetItemsProcessed(state.iterations() * kTrends);
}
BENCHMARK(BM_BareTableSameHeights)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
