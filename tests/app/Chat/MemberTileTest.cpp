// The member tiles: the picture and caption geometry, the delete badge and its block.
#include <gtest/gtest.h>

#include "app/Chat/ContactView.h"
#include "app/Chat/NBRemarkImageView.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/testing/Testing.h"

namespace {

namespace t = ui::testing;

TEST(MemberTileTest, PictureAndCaptionFollowTheTileFrame) {
    t::setUp();
    NBRemarkImageView tile({0, 0, 60, 60});
    EXPECT_EQ(tile.imageView()->frame(), (ui::Rect{5, 10, 50, 50}));
    EXPECT_TRUE(tile.imageView()->clipsToBounds());
    EXPECT_EQ(tile.imageView()->layer().cornerRadius, 5);
    const ui::Rect caption = tile.remarkLabel()->frame();
    EXPECT_DOUBLE_EQ(caption.y(), 50 - 50.0 / 3);
    EXPECT_DOUBLE_EQ(caption.height(), 50.0 / 3);
    EXPECT_EQ(caption.width(), 50);
    EXPECT_EQ(tile.remarkLabel()->font().pointSize, 10);
    EXPECT_FALSE(tile.editing());

    tile.setRemark("alice");
    EXPECT_EQ(tile.remarkLabel()->text(), "alice");
    auto picture = ui::Image::named("chatListCellHead");
    tile.setImage(picture);
    EXPECT_EQ(tile.imageView()->image(), picture);

    NBRemarkImageView strip({0, 0, 45, 45});  // the chosen-friends strip's tile
    EXPECT_EQ(strip.imageView()->frame(), (ui::Rect{3.75, 7.5, 37.5, 37.5}));
}

// A member's 11-digit phone number is drawn as one line inside the caption band, cut at its end,
// not wrapped out of the band over the picture.
TEST(MemberTileTest, ALongCaptionIsOneCutLineInsideItsBand) {
    t::setUp();
    NBRemarkImageView tile({0, 0, 60, 60});
    tile.setRemark("13800138000");
    const double band = tile.remarkLabel()->bounds().height();
    bool drawn = false;
    for (const auto& op : ui::render::Renderer().record(tile).ops) {
        if (op.kind != ui::render::DrawOp::Kind::Text || op.text != "13800138000") continue;
        drawn = true;
        EXPECT_EQ(op.style.numberOfLines, 1);
        EXPECT_EQ(op.style.lineBreakMode, ui::LineBreakMode::TruncateTail);
        EXPECT_LE(ui::TextMetrics::current()->measure(op.text, op.style, op.maxWidth).height, band);
        EXPECT_EQ(op.maxWidth, tile.remarkLabel()->bounds().width());
    }
    EXPECT_TRUE(drawn);
}

TEST(MemberTileTest, BadgeShowsWhileEditingAndReportsTheIndex) {
    t::setUp();
    auto screen = std::make_shared<ui::ViewController>();
    t::showInWindow(screen);
    auto tile = std::make_shared<ContactView>(ui::Rect{0, 0, 60, 60});
    screen->view()->addSubview(tile);
    auto badge = tile->deleteButton();
    EXPECT_EQ(badge->frame(), (ui::Rect{35, 3, 30, 30}));
    EXPECT_TRUE(badge->isHidden());

    // Without a block a tap on the badge does nothing.
    tile->setEditing(true);
    EXPECT_FALSE(badge->isHidden());
    EXPECT_TRUE(t::tap(badge));

    std::vector<int64_t> deleted;
    tile->setIndex(7);
    tile->setDeleteContact([&](int64_t index) { deleted.push_back(index); });
    EXPECT_TRUE(t::tap(badge));
    EXPECT_EQ(deleted, std::vector<int64_t>{7});

    // The present value changes nothing, the badge included.
    badge->setHidden(true);
    tile->setEditing(true);
    EXPECT_TRUE(badge->isHidden());
    tile->setEditing(false);
    EXPECT_TRUE(badge->isHidden());
    EXPECT_FALSE(tile->editing());
}

}  // namespace
