// The conversation list's row: its layout, its badge and its avatar's default picture.
#include <gtest/gtest.h>

#include "app/Chat/ChatListCell.h"
#include "platform/ui/testing/Testing.h"

namespace {

namespace t = ui::testing;

class ChatListCellTest : public ::testing::Test {
protected:
    void SetUp() override {
        t::setUp();
        // A fresh cell, unfilled until fill() or setCellData runs.
        cell = std::make_shared<ChatListCell>(ui::TableViewCellStyle::Default, "chatListCell");
    }
    void fill(int64_t unread, std::optional<std::string> url = std::nullopt) {
        // The same name, default picture name, detail and time every time, so only the unread
        // count and the avatar URL vary between calls.
        cell->setCellData("陈思远", url, "common_defaultHeadPic", "明天见", "09:30", unread);
    }
    std::shared_ptr<ChatListCell> cell;
};

TEST_F(ChatListCellTest, TheSubviewsAreLaidOutOnceOverTheScreensWidth) {
    EXPECT_EQ(ChatListCell::tableViewHeightForRow(), 60);
    // The avatar view does not exist until the cell is first filled.
    EXPECT_FALSE(cell->headImageView());
    fill(3);
    const size_t subviews = cell->contentView()->subviews().size();
    // The first fill builds six views in the content view; later fills must not add more.
    EXPECT_EQ(subviews, 6u);
    EXPECT_EQ(cell->headImageView()->frame(), (ui::Rect{10, 7, 45, 45}));
    // A radius of half the 45-point side makes the avatar a circle, with clipping on.
    EXPECT_EQ(cell->headImageView()->layer().cornerRadius, 22.5);
    EXPECT_TRUE(cell->headImageView()->clipsToBounds());
    EXPECT_EQ(cell->userNameLabel()->frame(), (ui::Rect{65, 7, 170, 20}));
    EXPECT_EQ(cell->detailLabel()->frame(), (ui::Rect{65, 32, 245, 20}));
    EXPECT_EQ(cell->detailLabel()->font().pointSize, 15);
    // The time label ends at 310, like the detail label, leaving a 10-point margin on the 320-wide
    // screen.
    EXPECT_EQ(cell->timeLabel()->frame(), (ui::Rect{180, 7, 130, 16}));
    EXPECT_EQ(cell->timeLabel()->font().pointSize, 13);
    EXPECT_EQ(cell->timeLabel()->textAlignment(), ui::TextAlignment::Right);
    // The badge at 45, 2 overlaps the avatar's top-right corner, which spans 10 to 55.
    EXPECT_EQ(cell->unreadLabel()->frame(), (ui::Rect{45, 2, 20, 20}));
    EXPECT_EQ(cell->unreadLabel()->layer().cornerRadius, 10);
    // A 1-point line on the last row of the 60-high cell.
    EXPECT_EQ(cell->lineView()->frame(), (ui::Rect{0, 59, 320, 1}));
    EXPECT_EQ(cell->lineView()->backgroundColor(), ui::Color::rgb255(207, 210, 213, 0.7));
    EXPECT_EQ(cell->userNameLabel()->text(), "陈思远");
    EXPECT_EQ(cell->detailLabel()->text(), "明天见");
    EXPECT_EQ(cell->timeLabel()->text(), "09:30");
    // A reuse keeps the same views.
    auto avatar = cell->headImageView();
    // Refilling with no URL, no default picture and empty texts reuses the views built by the
    // first fill.
    cell->setCellData("b", std::nullopt, std::nullopt, "", "", 0);
    EXPECT_EQ(cell->headImageView(), avatar);
    EXPECT_EQ(cell->contentView()->subviews().size(), subviews);
    EXPECT_EQ(cell->userNameLabel()->text(), "b");
}

TEST_F(ChatListCellTest, TheBadgeFollowsTheCountAndHidesBelowOne) {
    struct Case {
        int64_t count;
        bool shown;
        double fontSize;
    } cases[] = {{3, true, 13},     {9, true, 13}, {10, true, 12}, {99, true, 12}, {100, true, 10},
                 {12345, true, 10}, {0, false, 0}, {-1, false, 0}, {1, true, 13}};
    for (const auto& c : cases) {
        fill(c.count);  // the same cell, reused row after row
        EXPECT_EQ(!cell->unreadLabel()->isHidden(), c.shown) << c.count;
        if (!c.shown) continue;
        EXPECT_EQ(cell->unreadLabel()->text(), std::to_string(c.count));
        EXPECT_EQ(cell->unreadLabel()->font().pointSize, c.fontSize) << c.count;
        // The badge stays the last subview, so it draws above the avatar it overlaps.
        EXPECT_EQ(cell->contentView()->subviews().back(), cell->unreadLabel());
    }
}

TEST_F(ChatListCellTest, AShownBadgeStaysRedThroughSelection) {
    fill(5);
    // Clears the badge's colour by hand; the cell must paint it red again when selected.
    cell->unreadLabel()->setBackgroundColor(std::nullopt);  // as the selected look clears it
    cell->setSelected(true, false);
    EXPECT_EQ(cell->unreadLabel()->backgroundColor(), ui::Color::redColor());
    cell->unreadLabel()->setBackgroundColor(std::nullopt);
    // Highlighting restores the red the same way.
    cell->setHighlighted(true, false);
    EXPECT_EQ(cell->unreadLabel()->backgroundColor(), ui::Color::redColor());
}

TEST_F(ChatListCellTest, WithoutAnAvatarURLTheDefaultPictureShows) {
    // No avatar URL, so the named default picture fills the avatar.
    fill(0);
    auto shown = cell->headImageView()->lazyImageView()->image();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->name(), "common_defaultHeadPic");
    // No default picture named: the image view's own.
    cell->setCellData("x", std::nullopt, std::nullopt, "", "", 0);
    // With no default picture named either, the avatar shows the image view's own default image.
    EXPECT_EQ(cell->headImageView()->lazyImageView()->image(), cell->headImageView()->defaultImage());
}

}  // namespace
