// The face table, its two conversions and the emoji panel.
#include <gtest/gtest.h>

#include <set>

#include "app/Chat/DXFaceView.h"
#include "app/Chat/Emoji.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/testing/Testing.h"

namespace {

namespace t = ui::testing;
using Convert = ConvertToCommonEmoticonsHelper;

// The trailing comments give each face's code in the table; the grinning face has none, so it must
// pass through unchanged.
const std::string kSmiley = "\U0001F603";    // [:D]
const std::string kRose = "\U0001F339";      // [(F)]
const std::string kGrinning = "\U0001F600";  // not in the table

TEST(EmojiFacesTest, TheTableHasThirtyFiveDistinctFacesAndCodesNoCodeInsideAnother) {
    const auto& table = EmojiEmoticons::table();
    // 35 faces fill the panel's grid of eight columns by five rows, with the send and delete
    // buttons after them.
    ASSERT_EQ(table.size(), 35u);
    EXPECT_EQ(Emoji::emojiWithCode(table[0].codePoint), "\U0001F60A");
    EXPECT_STREQ(table[34].code, "[(D)]");
    std::set<std::string> faces, codes;
    for (const auto& face : table) {
        faces.insert(Emoji::emojiWithCode(face.codePoint));
        codes.insert(face.code);
        for (const auto& other : table)
            if (&other != &face) {
                // No code may appear inside another. Codes are replaced by matching text, and a
                // code inside a longer one could be matched as part of it.
                EXPECT_EQ(std::string(other.code).find(face.code), std::string::npos) << face.code;
            }
    }
    EXPECT_EQ(faces.size(), 35u);
    EXPECT_EQ(codes.size(), 35u);
    // Each call makes a new list, in table order.
    auto list = Emoji::allEmoji();
    list.clear();
    EXPECT_EQ(Emoji::allEmoji().size(), 35u);
    EXPECT_EQ(EmojiEmoticons::allEmoticons()[1], kSmiley);
}

TEST(EmojiFacesTest, EmojiWithCodeIsTheCodePointsUtf8) {
    // The code point's UTF-8 bytes: four bytes for this face, and two for é.
    EXPECT_EQ(Emoji::emojiWithCode(0x1F603), "\xF0\x9F\x98\x83");
    EXPECT_EQ(Emoji::emojiWithCode(U'é'), "é");
    // A surrogate and a value past U+10FFFF are not characters, so they give the empty string.
    EXPECT_EQ(Emoji::emojiWithCode(0xD800), "");
    EXPECT_EQ(Emoji::emojiWithCode(0x110000), "");
}

struct ConversionCase {
    std::string shown;  // what the user sees
    std::string sent;   // what travels
};

TEST(EmojiFacesTest, FacesTravelAsCodesAndCodesShowAsFaces) {
    const ConversionCase cases[] = {
        {"hi " + kSmiley, "hi [:D]"},
        {kSmiley + kSmiley, "[:D][:D]"},
        {"[" + kSmiley + "]", "[[:D]]"},
        {"[:d]", "[:d]"},
        {kGrinning, kGrinning},
        {"plain [text] (F)", "plain [text] (F)"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Convert::convertToCommonEmoticons(c.shown), c.sent) << c.shown;
        EXPECT_EQ(Convert::convertToSystemEmoticons(c.sent), c.shown) << c.sent;
        // A second pass changes nothing.
        EXPECT_EQ(Convert::convertToCommonEmoticons(Convert::convertToCommonEmoticons(c.shown)), c.sent);
        EXPECT_EQ(Convert::convertToSystemEmoticons(Convert::convertToSystemEmoticons(c.sent)), c.shown);
    }
    // A code typed by hand shows as its face.
    EXPECT_EQ(Convert::convertToSystemEmoticons("[(F)]"), kRose);
    // Every face makes the round trip.
    for (const auto& face : Emoji::allEmoji())
        EXPECT_EQ(Convert::convertToSystemEmoticons(Convert::convertToCommonEmoticons("a" + face + "b")),
                  "a" + face + "b");
}

TEST(EmojiFacesTest, AValueThatIsNoTextShowsAsTheEmptyText) {
    // Anything but a string (number, null, array) shows as empty text; only a string is converted.
    EXPECT_EQ(Convert::convertToSystemEmoticons(platform::Value(12)), "");
    EXPECT_EQ(Convert::convertToSystemEmoticons(platform::Value()), "");
    EXPECT_EQ(Convert::convertToSystemEmoticons(platform::Value::array({"[:D]"})), "");
    EXPECT_EQ(Convert::convertToSystemEmoticons(platform::Value("")), "");
    EXPECT_EQ(Convert::convertToSystemEmoticons(platform::Value("[:D]")), kSmiley);
}

// Records what the panel reports.
class RecordingFaceDelegate : public DXFaceDelegate {
public:
    void selectedFacialView(const std::optional<std::string>& face, bool isDelete) override {
        // A delete carries no face, so it logs "delete:none".
        reports.push_back((isDelete ? "delete:" : "face:") + face.value_or("none"));
    }
    void sendFace() override { reports.push_back("send"); }
    std::vector<std::string> reports;
};

class EmojiPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        t::setUp();
        auto root = std::make_shared<ui::ViewController>();
        t::showInWindow(root);
        panel = DXFaceView::create({0, 300, 320, 200});
        panel->setDelegate(delegate);
        root->view()->addSubview(panel);
    }
    // The grid's button with the tag (the send button has none of its own).
    std::shared_ptr<ui::Button> button(int64_t tag) {
        // Excludes the send button, so a search by tag returns only the grid's face and delete
        // buttons.
        for (const auto& view : panel->facialView()->subviews())
            if (view->tag() == tag && view != panel->facialView()->sendButton())
                return std::dynamic_pointer_cast<ui::Button>(view);
        return nullptr;
    }
    std::shared_ptr<DXFaceView> panel;
    std::shared_ptr<RecordingFaceDelegate> delegate = std::make_shared<RecordingFaceDelegate>();
};

TEST_F(EmojiPanelTest, TheGridFillsEightColumnsByFiveRowsWithSendBeforeDelete) {
    const auto grid = panel->facialView();
    // The grid is 310 × 190. Eight columns of 38.75 and five rows of 38 fill it exactly.
    EXPECT_EQ(grid->frame(), (ui::Rect{5, 5, 310, 190}));
    for (int64_t tag = 0; tag < 35; ++tag) {
        auto face = button(tag);
        ASSERT_TRUE(face) << tag;
        // Face n sits at column n % 8 and row n / 8. Face 10, for example, is at 2 × 38.75 = 77.5,
        // 1 × 38 = 38.
        EXPECT_EQ(face->frame(), (ui::Rect{(tag % 8) * 38.75, double(tag / 8) * 38, 38.75, 38})) << tag;
        EXPECT_EQ(face->title(), Emoji::allEmoji()[size_t(tag)]);
        EXPECT_EQ(face->titleLabel()->font().pointSize, 29);
        EXPECT_EQ(face->titleLabel()->font().name, FacialView::kEmojiFontName);
    }
    EXPECT_EQ(button(35), nullptr);
    // Row 4 holds the last three faces.
    EXPECT_EQ(button(32)->frame().y(), 152);
    EXPECT_EQ(button(34)->frame().x(), 77.5);

    auto remove = button(FacialView::kDeleteTag);
    ASSERT_TRUE(remove);
    // Delete takes the last cell, column 7 of row 4, at 7 × 38.75 = 271.25.
    EXPECT_EQ(remove->frame(), (ui::Rect{271.25, 152, 38.75, 38}));
    EXPECT_TRUE(remove->image());
    auto send = grid->sendButton();
    ASSERT_TRUE(send);
    // Send spans the 1.25 columns just left of delete, 222.5 to 271.25. It is 28 high inside the
    // 38-high row, with 5 above and 5 below.
    EXPECT_EQ(send->frame(), (ui::Rect{222.5, 157, 48.75, 28}));
    EXPECT_EQ(send->frame().maxX(), remove->frame().x());
    EXPECT_EQ(send->title(), platform::localizedString("send"));
}

TEST_F(EmojiPanelTest, TapsReportAFaceADeleteAndASend) {
    // Face 1 is the smiley, the table's second entry.
    ASSERT_TRUE(t::tap(button(1)));
    ASSERT_TRUE(t::tap(button(FacialView::kDeleteTag)));
    ASSERT_TRUE(t::tap(button(34)));
    ASSERT_TRUE(t::tap(panel->facialView()->sendButton()));
    EXPECT_EQ(delegate->reports,
              (std::vector<std::string>{"face:" + kSmiley, "delete:none", "face:" + Emoji::allEmoji()[34], "send"}));
}

TEST_F(EmojiPanelTest, OnlyTheGridsFacesAreFaces) {
    // Only the grid's own faces count; a code, a plain emoticon and a face not in the table do
    // not.
    EXPECT_TRUE(panel->stringIsFace("\U0001F60D"));
    EXPECT_FALSE(panel->stringIsFace(":)"));
    EXPECT_FALSE(panel->stringIsFace(kGrinning));
    EXPECT_FALSE(panel->stringIsFace("[:D]"));
}

}  // namespace
