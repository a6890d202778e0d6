#pragma once
// What the trend-list benchmarks share: a home folder of the run's own, a reply of 1,000 trends with
// cached pictures, scrolling a table to its end drawing each screen, and the bare table of the same
// row heights they are measured against.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/Common/ResponseData.h"
#include "app/Views/KVLazyImageView.h"
#include "platform/ui/Image.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/render/Renderer.h"

namespace trendsbench {

constexpr int kTrends = 1000;
constexpr double kScale = 1;

// The application's files (the picture cache among them) go to a home folder of the run's own.
struct BenchHome {
    BenchHome() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "brevano-bench-XXXXXX").string();
        if (mkdtemp(tmpl.data())) {
            folder = tmpl;
            setenv("BREVANO_HOME", folder.c_str(), 1);
        }
    }
    ~BenchHome() {
        std::error_code ec;
        if (!folder.empty()) std::filesystem::remove_all(folder, ec);
    }
    std::string folder;
};
inline const BenchHome benchHome;

// Three pictures put into the picture cache, so that the tiles show them without a download.
inline std::vector<std::string> cachedPictures() {
    std::vector<std::string> urls;
    for (int i = 0; i < 3; ++i) {
        const std::string url = "http://127.0.0.1:1/bench/" + std::to_string(i) + ".jpg";
        std::vector<uint8_t> px(120 * 90 * 4, uint8_t(60 + 60 * i));
        auto png = ui::Image::fromPixels(120, 90, std::move(px))->pngData();
        std::filesystem::create_directories(KVLazyImageView::cacheFolder());
        std::ofstream(KVLazyImageView::cachePathForURL(url), std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
        urls.push_back(url);
    }
    return urls;
}

// A reply of kTrends trends of one senior, with the three cached pictures each, as the action answers.
inline std::shared_ptr<ResponseData> trendsReply(ApiAction action) {
    const auto urls = cachedPictures();
    platform::Value trends = platform::Value::array();
    for (int i = 0; i < kTrends; ++i) {
        platform::Value pictures = platform::Value::array();
        for (const auto& url : urls) pictures.push_back({{"sThumb", url}, {"sOrigPic", url}});
        trends.push_back(
            {{"ID", std::to_string(i)},
             {"MemberID", "30003"},
             {"sName", "陈思远"},
             {"sAvatar", urls[0]},
             {"StudentTypeID", "senior"},
             {"lLevel", "7"},
             {"sUniversity", "北京大学"},
             {"sSpeciality", "应用经济学"},
             {"sContent", "第" + std::to_string(i) + "天：整理了一份宏观经济学的框架图，需要的同学评论区留言。"},
             {"arrPic", pictures},
             {"lReply", "12"},
             {"lZan", "48"},
             {"lView", "530"},
             {"dNewDate", "2015-06-01 09:30:00"}});
    }
    auto reply = std::make_shared<ResponseData>();
    reply->setDataType(action);
    reply->setData({{"status", {{"code", 1}, {"message", "获取成功"}}}, {"info", {{"arrDynamic", trends}}}});
    return reply;
}

// Scrolls the table from its top to its end a screen at a time, laying out and drawing each screen.
inline void scrollAndDraw(ui::Window& window, ui::TableView& table, ui::render::Renderer& renderer,
                          ui::render::Canvas& canvas) {
    const double end = table.contentSize().height - table.bounds().height();
    for (double y = 0;; y = std::min(end, y + table.bounds().height())) {
        table.setContentOffset({0, y});
        table.layoutIfNeeded();
        renderer.rasterize(renderer.record(window), canvas);
        benchmark::DoNotOptimize(canvas.data());
        if (y >= end) break;
    }
}

// The bare table: the same row heights, one label per row.
class BareRows : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    explicit BareRows(std::vector<double> heights) : heights_(std::move(heights)) {}
    void viewDidLoad() override {
        table_ = std::make_shared<ui::TableView>(view()->bounds());
        table_->setDataSource(std::static_pointer_cast<BareRows>(shared_from_this()));
        table_->setDelegate(std::static_pointer_cast<BareRows>(shared_from_this()));
        view()->addSubview(table_);
    }
    int64_t numberOfRows(ui::TableView&, int64_t) override { return int64_t(heights_.size()); }
    std::optional<double> heightForRow(ui::TableView&, ui::IndexPath ip) override { return heights_[size_t(ip.row)]; }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& t, ui::IndexPath ip) override {
        auto cell = t.dequeueReusableCell("row");
        if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "row");
        cell->textLabel()->setText("第" + std::to_string(ip.row) + "条动态");
        return cell;
    }
    const std::shared_ptr<ui::TableView>& table() const { return table_; }

private:
    std::vector<double> heights_;
    std::shared_ptr<ui::TableView> table_;
};

}  // namespace trendsbench
