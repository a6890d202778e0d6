// The incremental list search and the search bar of the searchable lists.
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "app/Contacts/NBSearchBar.h"
#include "app/Contacts/RealtimeSearchUtil.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/Control.h"
#include "sdk/ChatManager/NBBuddy.h"

namespace {

using Records = RealtimeSearchUtil::Records;

// Collects every report of the search, in order.
struct SearchReports {
    // Each call makes a new lambda that captures this, so this SearchReports must outlive every
    // search still holding the block. The mutex orders the appends, which come from the search
    // queue for queued searches and from the calling thread for searches that start none.
    RealtimeSearchUtil::ResultBlock block() {
        return [this](const std::optional<Records>& results) {
            std::lock_guard lock(mutex);
            reports.push_back(results);
        };
    }
    // Every report so far, once the queue has run what it was given.
    std::vector<std::optional<Records>> settled() {
        // The empty task is waited for on the search queue, so whatever was queued before it has
        // had its turn before the reports are copied under the lock.
        RealtimeSearchUtil::currentUtil().searchQueue()->sync([] {});
        std::lock_guard lock(mutex);
        return reports;
    }
    std::mutex mutex;
    std::vector<std::optional<Records>> reports;
};

// A missing report gives an empty vector. Strings are kept as they are and buddies give their
// username; any other record, such as the 42 below, is dropped. So a report can hold more records
// than texts.
std::vector<std::string> texts(const std::optional<Records>& records) {
    std::vector<std::string> found;
    for (const auto& record : records.value_or(Records{})) {
        if (const auto* text = std::any_cast<std::string>(&record)) found.push_back(*text);
        if (const auto* buddy = std::any_cast<std::shared_ptr<NBBuddy>>(&record)) found.push_back((*buddy)->username());
    }
    return found;
}

// `list` is taken by value.
Records someTexts(std::vector<std::string> list) { return RealtimeSearchUtil::records(list); }

// Holds the search queue until released, so that searches wait on it.
struct SearchQueueGate {
    SearchQueueGate() {
        // The queued task waits on a shared future of the promise. Until open() is called, this
        // task keeps the search queue busy and every search queued after it waits. Each test calls
        // open() inside its block, before the gate goes out of scope.
        RealtimeSearchUtil::currentUtil().searchQueue()->async([f = opened.get_future().share()] { f.wait(); });
    }
    void open() { opened.set_value(); }
    std::promise<void> opened;
};

// One search, settled: its reports.
std::vector<std::optional<Records>> searchOnce(std::optional<Records> list, std::optional<std::string> text,
                                               RealtimeSearchUtil::Selector selector = nullptr) {
    SearchReports found;
    // `found` is local, but settled() waits on the queue before returning, so the block has
    // reported before `found` goes away.
    RealtimeSearchUtil::currentUtil().realtimeSearchWithSource(std::move(list), std::move(text), std::move(selector),
                                                               found.block());
    return found.settled();
}

TEST(RealtimeSearchTest, ATextFindsTheRecordsHoldingItInAnyCaseInListOrder) {
    // currentUtil() hands back the same instance each time, so every test here shares one utility
    // and its queue.
    EXPECT_EQ(&RealtimeSearchUtil::currentUtil(), &RealtimeSearchUtil::currentUtil());
    EXPECT_TRUE(RealtimeSearchUtil::currentUtil().asWholeSearch());
    Records list = someTexts({"Abc", "xaby", "b"});
    list.push_back(42);  // no text and no selector: skipped
    // "ab" matches "Abc" whatever the case and matches "xaby"; "b" does not contain it. The int
    // record has no text and no selector reads it, so it is left out.
    auto reports = searchOnce(list, "ab");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(texts(reports[0]), (std::vector<std::string>{"Abc", "xaby"}));

    // "Li" is found in "alice" and in "LILY" but not in "bob". Matches keep their list order.
    reports = searchOnce(someTexts({"alice", "LILY", "bob"}), "Li");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(texts(reports[0]), (std::vector<std::string>{"alice", "LILY"}));

    // An empty text gives the whole list back, non-texts included.
    reports = searchOnce(list, "");
    ASSERT_EQ(reports.size(), 1u);
    // All 4 records come back, but texts() drops the int, so only 3 texts are compared.
    EXPECT_EQ(reports[0]->size(), 4u);
    EXPECT_EQ(texts(reports[0]), (std::vector<std::string>{"Abc", "xaby", "b"}));
}

TEST(RealtimeSearchTest, ASelectorSearchesByTheRecordsOperationAndOthersNeverMatch) {
    std::vector<std::shared_ptr<NBBuddy>> buddies = {NBBuddy::buddyWithUsername("ZhangWei"),
                                                     NBBuddy::buddyWithUsername("li"),
                                                     NBBuddy::buddyWithUsername("wangzhang")};
    Records list = RealtimeSearchUtil::records(buddies);
    list.push_back(std::string("zhang"));  // a text does not answer the operation
    // The selector reads each buddy's username. "ZHANG" is found in "ZhangWei" and "wangzhang" but
    // not in "li". The plain "zhang" text has no username to read, so it is not matched.
    auto reports = searchOnce(list, "ZHANG", RealtimeSearchUtil::collationStringSelector(&NBBuddy::username));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(texts(reports[0]), (std::vector<std::string>{"ZhangWei", "wangzhang"}));
}

TEST(RealtimeSearchTest, AMissingListTextOrBlockStartsNoSearchAndHandsTheListToTheEarlierBlock) {
    auto& util = RealtimeSearchUtil::currentUtil();
    SearchReports earlier;
    util.realtimeSearchWithSource(someTexts({"a"}), "a", nullptr, earlier.block());
    // This search becomes the earlier block that the calls below report to.
    ASSERT_EQ(earlier.settled().size(), 1u);
    // At once, on this thread, with the given list (which may be missing).
    SearchReports unused;
    // None of these three calls reaches the queue. Each hands its list straight to `earlier` on
    // this thread, which is why earlier.reports grows from 1 to 4 without settled().
    util.realtimeSearchWithSource(someTexts({"x", "y"}), std::nullopt, nullptr, unused.block());
    util.realtimeSearchWithSource(std::nullopt, "a", nullptr, unused.block());
    util.realtimeSearchWithSource(someTexts({"z"}), "z", nullptr, nullptr);
    ASSERT_EQ(earlier.reports.size(), 4u);
    EXPECT_EQ(texts(earlier.reports[1]), (std::vector<std::string>{"x", "y"}));
    // The missing list arrives as a missing report.
    EXPECT_FALSE(earlier.reports[2]);
    EXPECT_EQ(texts(earlier.reports[3]), (std::vector<std::string>{"z"}));
    EXPECT_TRUE(unused.settled().empty());
}

TEST(RealtimeSearchTest, OnlyTheLatestSearchReportsAndAStoppedOneNever) {
    auto& util = RealtimeSearchUtil::currentUtil();
    SearchReports first, second;
    {
        SearchQueueGate gate;
        // The gate keeps both searches waiting. The second one replaces the first, so the first is
        // never reported.
        util.realtimeSearchWithSource(someTexts({"ab", "b"}), "a", nullptr, first.block());
        util.realtimeSearchWithSource(someTexts({"ab", "b"}), "b", nullptr, second.block());
        gate.open();
    }
    EXPECT_TRUE(first.settled().empty());
    ASSERT_EQ(second.settled().size(), 1u);
    // "b" is found in both "ab" and "b".
    EXPECT_EQ(texts(second.reports[0]), (std::vector<std::string>{"ab", "b"}));

    SearchReports stopped;
    {
        SearchQueueGate gate;
        util.realtimeSearchWithSource(someTexts({"ab"}), "a", nullptr, stopped.block());
        // The search is stopped while still held behind the gate, so it never reports.
        util.realtimeSearchStop();
        gate.open();
    }
    EXPECT_TRUE(stopped.settled().empty());
}

TEST(RealtimeSearchTest, ASearchWorksOnTheListAsItWasWhenAsked) {
    auto& util = RealtimeSearchUtil::currentUtil();
    SearchReports found;
    Records list = someTexts({"apple", "apricot"});
    {
        SearchQueueGate gate;
        util.realtimeSearchWithSource(list, "ap", nullptr, found.block());
        // Clearing the caller's list after the call still leaves both fruits in the report.
        list.clear();  // the caller changes its own list while the search waits
        gate.open();
    }
    ASSERT_EQ(found.settled().size(), 1u);
    EXPECT_EQ(texts(found.reports[0]), (std::vector<std::string>{"apple", "apricot"}));
}

TEST(RealtimeSearchTest, SearchStringIsACaseBlindContainmentOfTwoGivenTexts) {
    struct Case {
        std::optional<std::string> searchText, text;
        bool found;
    } cases[] = {{"", "abc", true},          {"B", "abc", true},
                 {"x", "abc", false},        {std::nullopt, "abc", false},
                 {"a", std::nullopt, false}, {"", std::nullopt, false}};
    // An empty search text matches any present text. A missing text on either side never matches,
    // even when the search text is empty.
    for (const auto& c : cases)
        EXPECT_EQ(RealtimeSearchUtil::realtimeSearchString(c.searchText, c.text), c.found)
            << c.searchText.value_or("(none)") << " in " << c.text.value_or("(none)");
}

TEST(NBSearchBarTest, TheFieldIsARoundedWhiteInsetWithoutTheBarsBackground) {
    NBSearchBar bar({0, 0, 320, 44});
    // No subview of the bar is its background.
    for (const auto& view : bar.subviews()) EXPECT_FALSE(std::dynamic_pointer_cast<ui::SearchBarBackground>(view));
    auto field = bar.searchField();
    // The field is inset 8 on every side of the 320 x 44 bar: 320 - 16 = 304 and 44 - 16 = 28.
    EXPECT_EQ(field->frame(), (ui::Rect{8, 8, 304, 28}));
    EXPECT_EQ(field->layer().cornerRadius, 6);
    EXPECT_TRUE(field->clipsToBounds());
    EXPECT_EQ(field->backgroundColor(), ui::Color::whiteColor());
    EXPECT_EQ(field->borderStyle(), ui::TextBorderStyle::None);
    // A plain one starts from a zero rectangle.
    EXPECT_EQ(NBSearchBar().searchField()->frame(), (ui::Rect{8, 8, 0, 0}));
}

TEST(NBSearchBarTest, TheCancelTitleGoesToTheFirstButtonAndIsIgnoredWithoutOne) {
    auto bar = std::make_shared<NBSearchBar>(ui::Rect{0, 0, 320, 44});
    const size_t before = bar->subviews().size();
    // While no cancel button is shown, the title is dropped and no subview is added.
    bar->setCancelButtonTitle("取消");
    EXPECT_EQ(bar->subviews().size(), before);
    EXPECT_FALSE(bar->cancelButton());
    // Once the button is shown, the same title reaches it.
    bar->setShowsCancelButton(true);
    bar->setCancelButtonTitle("取消");
    EXPECT_EQ(bar->cancelButton()->title(), "取消");
}

}  // namespace
