// Search bar and display controller, pull-to-refresh headers, pickers, the edit menu and the
// application object.
#include <gtest/gtest.h>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/Date.h"
#include "platform/ui/Application.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Picker.h"
#include "platform/ui/RefreshHeader.h"
#include "platform/ui/Search.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/Testing.h"

using namespace ui;

namespace {

// A screen that serves as its own search bar delegate, results data source and delegate, and
// search display delegate. Every callback appends to events, so the tests can check both which
// callbacks fired and their order.
class SearchScreen : public ViewController,
                     public SearchBarDelegate,
                     public TableViewDataSource,
                     public TableViewDelegate,
                     public SearchDisplayDelegate {
public:
    // all is the fixed list that gets filtered. results holds the current matches, and it is the
    // only thing the results table counts and shows.
    std::vector<std::string> all{"alice", "bob", "LILY"}, results;
    std::vector<std::string> events;
    std::shared_ptr<SearchBar> bar;
    std::shared_ptr<SearchDisplayController> search;

    void viewDidLoad() override {
        // self() is cast down to SearchScreen so that the same object can be handed out as each
        // delegate interface below.
        auto self = std::static_pointer_cast<SearchScreen>(ViewController::self());
        bar = std::make_shared<SearchBar>(Rect{0, 0, 320, 44});
        bar->setDelegate(std::static_pointer_cast<SearchBarDelegate>(self));
        view()->addSubview(bar);
        // The display controller takes the bar and this screen. Its results table is then wired to
        // this object through the three setters that follow.
        search = std::make_shared<SearchDisplayController>(bar, self);
        search->setSearchResultsDataSource(std::static_pointer_cast<TableViewDataSource>(self));
        search->setSearchResultsDelegate(std::static_pointer_cast<TableViewDelegate>(self));
        search->setDelegate(std::static_pointer_cast<SearchDisplayDelegate>(self));
    }
    void searchBarTextDidBeginEditing(SearchBar&) override { events.push_back("begin"); }
    // Rebuilds results from scratch on every change. Each candidate is lowercased but the typed
    // text is not, so matching ignores case only for lowercase input. For example, "li" matches
    // "alice" and "lily" (from "LILY") but not "bob", which gives two rows with LILY at row 1.
    void textDidChange(SearchBar&, const std::string& text) override {
        events.push_back("change:" + text);
        results.clear();
        for (auto& a : all) {
            std::string lower;
            // tolower receives the char as unsigned char, because passing a negative char value is
            // undefined behaviour.
            for (char c : a) lower += char(std::tolower(static_cast<unsigned char>(c)));
            if (lower.find(text) != std::string::npos) results.push_back(a);
        }
    }
    void cancelButtonClicked(SearchBar&) override { events.push_back("cancel"); }
    void didEndSearch(SearchDisplayController&) override { events.push_back("end"); }
    // The section is ignored because the results form a single section.
    int64_t numberOfRows(TableView&, int64_t) override { return int64_t(results.size()); }
    std::shared_ptr<TableViewCell> cellForRow(TableView&, IndexPath ip) override {
        auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "r");
        // The row indexes straight into results, so the rows keep the order of all.
        cell->textLabel()->setText(results[size_t(ip.row)]);
        return cell;
    }
    // The logged entry names the picked text, which lets the test tell rows apart.
    void didSelectRow(TableView&, IndexPath ip) override { events.push_back("pick:" + results[size_t(ip.row)]); }
};

// Each test starts from a freshly set-up ui testing environment.
class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override { ui::testing::setUp(); }
};

// Typing makes the search active. The results table then sits under the bar and offers a filtered
// list. Cancel ends the search, clears the text and ends editing, and the delegate hears cancel
// before end.
TEST_F(ScreenTest, SearchShowsResultsOverTheScreenAndCancelEnds) {
    auto screen = std::make_shared<SearchScreen>();
    ui::testing::showInWindow(screen);
    ASSERT_TRUE(ui::testing::type(screen->bar, "li"));
    EXPECT_TRUE(screen->search->isActive());
    EXPECT_TRUE(screen->bar->cancelButton());
    // Typing "li" yields one change per character, each carrying the text so far, after a single
    // begin.
    EXPECT_EQ(screen->events, (std::vector<std::string>{"begin", "change:l", "change:li"}));
    auto table = screen->search->searchResultsTableView();
    ASSERT_TRUE(screen->search->isShowingResults());
    // 44 is the bar's height, so the results table starts just below the bar.
    EXPECT_EQ(table->frame().y(), 44);
    EXPECT_EQ(table->numberOfRows(0), 2);
    // Row 1 of the filtered "li" results is LILY, as traced in textDidChange.
    ASSERT_TRUE(ui::testing::selectRow(table, {0, 1}));
    EXPECT_EQ(screen->events.back(), "pick:LILY");

    ASSERT_TRUE(ui::testing::tap(screen->bar->cancelButton()));
    EXPECT_FALSE(screen->search->isActive());
    EXPECT_FALSE(screen->search->isShowingResults());
    EXPECT_EQ(screen->bar->text(), "");
    EXPECT_FALSE(screen->bar->isEditing());
    EXPECT_EQ(screen->events.back(), "end");
    // The cancel callback comes before the display controller's end callback.
    EXPECT_EQ(screen->events[screen->events.size() - 2], "cancel");
}

// A table screen with a pull-to-refresh header. It forwards the two scroll callbacks to the header
// and records the header's status text after every scroll, so the test can see texts that appear
// only mid-pull.
class RefreshList : public TableViewController, public RefreshTableHeaderDelegate {
public:
    std::shared_ptr<RefreshTableHeaderView> header;
    int refreshes = 0;
    void viewDidLoad() override {
        auto t = tableView();
        // The header is as tall as the table and sits at y = -height, just above the first row.
        // Only pulling the content down past the top reveals it.
        header = std::make_shared<RefreshTableHeaderView>(Rect{0, -t->bounds().height(), 320, t->bounds().height()});
        header->setDelegate(
            std::static_pointer_cast<RefreshTableHeaderDelegate>(std::static_pointer_cast<RefreshList>(self())));
        t->addSubview(header);
    }
    int64_t numberOfRows(TableView&, int64_t) override { return 3; }
    std::shared_ptr<TableViewCell> cellForRow(TableView&, IndexPath) override {
        return std::make_shared<TableViewCell>();
    }
    void scrollViewDidScroll(ScrollView& s) override {
        // The header updates first, so the text recorded is the one this scroll produced.
        header->refreshScrollViewDidScroll(s);
        texts.push_back(header->statusLabel()->text());
    }
    // On release, the header decides whether the pull went far enough to trigger a refresh.
    void scrollViewDidEndDragging(ScrollView& s, bool) override { header->refreshScrollViewDidEndDragging(s); }
    void refreshTableHeaderDidTriggerRefresh(RefreshTableHeaderView&) override { ++refreshes; }
    std::optional<platform::Date> refreshTableHeaderDataSourceLastUpdated(RefreshTableHeaderView&) override {
        // Fixed date components keep the last-updated label text predictable.
        return platform::dateFromComponents({2024, 3, 5, 21, 7, 0});
    }
    std::vector<std::string> texts;
};

// The pull threshold lies between 50 and 80 points. A refresh holds the header open with a
// 60-point inset until loading is reported finished. Finishing also refreshes the last-updated
// label from the delegate's date.
TEST_F(ScreenTest, RefreshHeaderTextsThresholdAndLoading) {
    // The time zone is fixed before anything is shown, so the formatted last-updated text does not
    // depend on the machine.
    platform::DeviceSettings::setTimeZone("Asia/Shanghai");
    auto list = std::make_shared<RefreshList>();
    ui::testing::showInWindow(list);
    auto table = list->tableView();
    // Under the threshold: no refresh, back to rest.
    ui::testing::pull(table, 50);
    EXPECT_EQ(list->refreshes, 0);
    EXPECT_EQ(table->contentOffset().y, 0);
    // After a short pull the header returns to its resting prompt text.
    EXPECT_EQ(list->header->statusLabel()->text(), "下拉刷新...");
    list->texts.clear();
    // Past it: "release" shows while pulled, then loading with the header held open.
    ui::testing::pull(table, 80);
    // The release text appears only while the header is pulled past the threshold, so it has to be
    // looked for in the recorded history.
    EXPECT_NE(std::find(list->texts.begin(), list->texts.end(), "释放刷新..."), list->texts.end());
    EXPECT_EQ(list->refreshes, 1);
    EXPECT_EQ(list->header->state(), RefreshTableHeaderView::State::Loading);
    EXPECT_EQ(list->header->statusLabel()->text(), "正在加载中...");
    // The 60-point top inset holds the header open during loading. The offset of -60 shows the
    // content resting at that inset.
    EXPECT_EQ(table->contentInset().top, 60);
    EXPECT_EQ(table->contentOffset().y, -60);
    // Once loading is reported finished, the header drops the inset and returns to the resting
    // prompt.
    list->header->refreshScrollViewDataSourceDidFinishedLoading(*table);
    EXPECT_EQ(table->contentInset().top, 0);
    EXPECT_EQ(list->header->statusLabel()->text(), "下拉刷新...");
    // The label shows the delegate's date on a 12-hour clock with an AM/PM marker.
    EXPECT_EQ(list->header->lastUpdatedLabel()->text(), "最后更新于: 03/05/2024 09:07:PM");
}

// The stretch control sends ValueChanged at most once per pull, and only when the pull is deep
// enough. A 40-point pull is too short, while a 120-point pull fires once and leaves the control
// refreshing until endRefreshing.
TEST_F(ScreenTest, StretchRefreshControlFiresOncePerPull) {
    // A minimal table screen whose only job is to forward the scroll callbacks to the control.
    struct Forward : TableViewController {
        std::shared_ptr<StretchRefreshControl> control = std::make_shared<StretchRefreshControl>();
        int64_t numberOfRows(TableView&, int64_t) override { return 2; }
        std::shared_ptr<TableViewCell> cellForRow(TableView&, IndexPath) override {
            return std::make_shared<TableViewCell>();
        }
        void scrollViewDidScroll(ScrollView& s) override { control->scrollViewDidScroll(s); }
        void scrollViewDidEndDragging(ScrollView& s, bool) override { control->scrollViewDidEndDragging(s); }
    };
    auto screen = std::make_shared<Forward>();
    ui::testing::showInWindow(screen);
    // The control is attached to the table view once the screen is shown.
    screen->control->attachTo(screen->tableView());
    int fired = 0;
    // The target is tied to the screen through a weak pointer. The lambda captures fired by
    // reference, and fired outlives every call made in this test.
    screen->control->addTarget(
        std::weak_ptr<void>(screen), [&](Control&) { ++fired; }, ValueChanged);
    ui::testing::pull(screen->tableView(), 40);
    EXPECT_EQ(fired, 0);
    // Many scroll callbacks arrive during one pull, yet the count rises by exactly one.
    ui::testing::pull(screen->tableView(), 120);
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(screen->control->isRefreshing());
    screen->control->endRefreshing();
    EXPECT_FALSE(screen->control->isRefreshing());
    // Ending the refresh gives back the top inset the control had taken.
    EXPECT_EQ(screen->tableView()->contentInset().top, 0);
}

// A one-wheel picker reports user spins to its delegate, but a programmatic selection is clamped
// to the last row silently. The date picker clamps a user choice to its minimum and sends
// ValueChanged only when the value changes.
TEST_F(ScreenTest, PickerWheelsAndDatePicker) {
    // A single-component model of four names. picked logs (row, component) for each selection the
    // delegate hears about.
    struct Sections : PickerViewDataSource, PickerViewDelegate {
        std::vector<std::string> names{"北京", "上海", "广州", "深圳"};
        std::vector<std::pair<int64_t, int64_t>> picked;
        int64_t numberOfComponents(PickerView&) override { return 1; }
        int64_t numberOfRows(PickerView&, int64_t) override { return int64_t(names.size()); }
        std::optional<std::string> titleForRow(PickerView&, int64_t row, int64_t) override {
            return names[size_t(row)];
        }
        void didSelectRow(PickerView&, int64_t row, int64_t c) override { picked.push_back({row, c}); }
    };
    auto root = std::make_shared<ViewController>();
    ui::testing::showInWindow(root);
    auto model = std::make_shared<Sections>();
    // 352 + 216 = 568, so the picker fills the bottom of a 568-point-high view.
    auto picker = std::make_shared<PickerView>(Rect{0, 352, 320, 216});
    picker->setDataSource(model);
    picker->setDelegate(model);
    root->view()->addSubview(picker);
    EXPECT_EQ(picker->selectedRowInComponent(0), 0);
    // spin acts like a user gesture, so the delegate is told about it.
    EXPECT_TRUE(ui::testing::spin(picker, 0, 2));
    EXPECT_EQ(picker->titleForRow(2, 0), "广州");
    EXPECT_EQ(model->picked, (std::vector<std::pair<int64_t, int64_t>>{{2, 0}}));
    picker->selectRow(99, 0, false);  // in code: clamped, nobody told
    // Row 99 is clamped to 3, the last of the four names.
    EXPECT_EQ(picker->selectedRowInComponent(0), 3);
    // Only the earlier spin was logged, so the programmatic select reached nobody.
    EXPECT_EQ(model->picked.size(), 1u);

    DatePicker dates;
    dates.setMinimumDate(platform::Date{1000});
    int changes = 0;
    dates.addTarget(
        std::weak_ptr<void>(root), [&](Control&) { ++changes; }, ValueChanged);
    // 10 lies below the minimum of 1000, so the date clamps to 1000, which counts as a change.
    dates.userSelect(platform::Date{10});
    EXPECT_EQ(dates.date().secondsSince1970, 1000);
    dates.userSelect(platform::Date{1000});
    // Picking 1000 again leaves the value unchanged, so no second event fires.
    EXPECT_EQ(changes, 1);
}

// The shared menu runs the tapped item's action and then hides. The application records only URLs
// it accepts. Local notifications without a fire date are delivered at once, while dated ones wait
// for the clock. A backgrounded app still delivers them but does not call the delegate.
TEST_F(ScreenTest, MenuStatusBarUrlsAndLocalNotifications) {
    auto root = std::make_shared<ViewController>();
    ui::testing::showInWindow(root);
    auto bubble = std::make_shared<View>(Rect{50, 200, 100, 40});
    root->view()->addSubview(bubble);
    std::vector<std::string> done;
    auto& menu = MenuController::shared();
    // Each item pairs a title with the action run when it is tapped.
    menu.setMenuItems({{"复制", [&] { done.push_back("copy"); }}, {"删除", [&] { done.push_back("delete"); }}});
    // The rect is given in the bubble's own coordinates, with the bubble as the view it refers to.
    menu.setTargetRect(bubble->bounds(), bubble);
    menu.setMenuVisible(true, true);
    EXPECT_TRUE(menu.isMenuVisible());
    // Tapping an item runs its action and hides the menu.
    EXPECT_TRUE(ui::testing::tapMenuItem("删除"));
    EXPECT_EQ(done, std::vector<std::string>{"delete"});
    EXPECT_FALSE(menu.isMenuVisible());

    auto& app = Application::shared();
    app.setStatusBarStyle(StatusBarStyle::LightContent);
    EXPECT_EQ(app.statusBarStyle(), StatusBarStyle::LightContent);
    // A string with a URL scheme is accepted. The string without one is refused and is not
    // recorded.
    EXPECT_TRUE(app.openURL("tel:13800000000"));
    EXPECT_FALSE(app.openURL("nonsense"));
    EXPECT_EQ(app.openedURLs(), std::vector<std::string>{"tel:13800000000"});

    // Logs the alert body of each notification the delegate is handed.
    struct Receiver : ApplicationDelegate {
        std::vector<std::string> got;
        void didReceiveLocalNotification(const LocalNotification& n) override { got.push_back(n.alertBody); }
    };
    auto receiver = std::make_shared<Receiver>();
    app.setDelegate(receiver);
    LocalNotification later;
    later.alertBody = "later";
    // Firing 5 seconds ahead keeps this notification scheduled for now.
    later.fireDate = platform::Date::now().addingSeconds(5);
    app.scheduleLocalNotification(later);
    // With no fire date set, this one is delivered as soon as it is scheduled, and its badge
    // number applies at once.
    LocalNotification now;
    now.alertBody = "now";
    now.applicationIconBadgeNumber = 3;
    app.scheduleLocalNotification(now);
    EXPECT_EQ(receiver->got, std::vector<std::string>{"now"});
    EXPECT_EQ(app.applicationIconBadgeNumber(), 3);
    // Only the 5-second notification is still pending.
    EXPECT_EQ(app.scheduledLocalNotifications().size(), 1u);
    // The background hears nothing, but the notification is delivered.
    app.setApplicationState(ApplicationState::Background);
    // The device clock moves 6 seconds ahead, past the 5-second fire date, and advance then runs
    // the pending timers over those 6 seconds.
    platform::DeviceSettings::setNow(platform::Date::now().secondsSince1970 + 6);
    ui::testing::advance(6);
    // Both notifications now count as delivered, but the background delivery never reached the
    // delegate.
    EXPECT_EQ(app.deliveredLocalNotifications().size(), 2u);
    EXPECT_EQ(receiver->got.size(), 1u);
    EXPECT_TRUE(app.scheduledLocalNotifications().empty());
}

}  // namespace
