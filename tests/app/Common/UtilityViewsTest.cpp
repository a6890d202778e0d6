// Utility's image, layout and dialling helpers, on the headless toolkit with the text model.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/Common/Utility.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "platform/ui/testing/Testing.h"

namespace {

using Rgba = std::array<uint8_t, 4>;
constexpr Rgba kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kGreen{0, 255, 0, 255}, kWhite{255, 255, 255, 255};

// A picture in four coloured quadrants: red, blue over green, white.
std::shared_ptr<ui::Image> quadrants(int width, int height, double scale = 1) {
    std::vector<uint8_t> rgba;
    rgba.reserve(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            bool right = x >= width / 2, bottom = y >= height / 2;
            const Rgba& c = bottom ? (right ? kWhite : kGreen) : (right ? kBlue : kRed);
            rgba.insert(rgba.end(), c.begin(), c.end());
        }
    }
    return ui::Image::fromPixels(width, height, std::move(rgba), scale);
}

class UtilityViewsTest : public ::testing::Test {
protected:
    void SetUp() override { ui::testing::setUp(); }
};

TEST_F(UtilityViewsTest, SetViewFrameTakesTheGivenNumbersTruncated) {
    struct Case {
        const char* name;
        std::optional<double> x, y, width, height;
        ui::Rect expected;
    };
    const ui::Rect start{1.5, 2.75, 30.9, 40.2};
    const Case cases[] = {
        {"only width", std::nullopt, std::nullopt, 100, std::nullopt, {1, 2, 100, 40}},
        {"x 10.7", 10.7, std::nullopt, std::nullopt, std::nullopt, {10, 2, 30, 40}},
        {"all four", 5.2, 6.9, 70.99, 80.01, {5, 6, 70, 80}},
        {"toward zero", -3.7, -0.5, std::nullopt, std::nullopt, {-3, 0, 30, 40}},
        {"none", std::nullopt, std::nullopt, std::nullopt, std::nullopt, {1, 2, 30, 40}},
    };
    for (const auto& c : cases) {
        auto view = std::make_shared<ui::View>(start);
        Utility::setViewFrame(view, c.x, c.y, c.width, c.height);
        EXPECT_EQ(view->frame(), c.expected) << c.name;
    }
    Utility::setViewFrame(nullptr, 1, 2, 3, 4);  // no view: nothing to do
}

TEST_F(UtilityViewsTest, GetTextSizeWrapsAtWordsAndRoundsUp) {
    // Model: ASCII advances half the point size, a line is ceil(1.2 x size) high.
    const auto font = ui::Font::systemFont(15);                             // 7.5 per character, 18 per line
    EXPECT_EQ(Utility::getTextSize("abc", 200, font), (ui::Size{23, 18}));  // 22.5 rounded up
    // "hello world" is 82.5 wide: within 60 it breaks at the space, not inside a word.
    EXPECT_EQ(Utility::getTextSize("hello world", 60, font), (ui::Size{38, 36}));
    EXPECT_EQ(Utility::getTextSize("", 60, font), (ui::Size{0, 0}));
    // CJK text breaks between any two characters.
    EXPECT_EQ(Utility::getTextSize("研究生考试", 40, ui::Font::systemFont(20)), (ui::Size{40, 72}));
}

TEST_F(UtilityViewsTest, AlignLabelWithTopKeepsTheOriginAndFitsTheText) {
    auto label = std::make_shared<ui::Label>(ui::Rect{12.5, 30.25, 200, 5});
    label->setAdjustsFontSizeToFitWidth(true);
    label->setFont(ui::Font::systemFont(10));
    label->setText("hello world");  // 55 wide, one line of 12
    Utility::alignLabelWithTop(label);
    EXPECT_FALSE(label->adjustsFontSizeToFitWidth());
    EXPECT_EQ(label->frame(), (ui::Rect{12.5, 30.25, 55, 12}));

    // The text is measured at the width truncated to whole points: 20 characters of 5.02 take
    // 100.4, which fits 100.9 but wraps at 100.
    label->setFrame({0, 7, 100.9, 5});
    label->setFont(ui::Font::systemFont(10.04));
    label->setText("aaaaaaaaaa aaaaaaaaa");
    Utility::alignLabelWithTop(label);
    EXPECT_EQ(label->frame(), (ui::Rect{0, 7, 51, 26}));

    Utility::alignLabelWithTop(nullptr);
}

TEST_F(UtilityViewsTest, CleanPhoneNumberRemovesOnlySeparators) {
    const std::pair<std::string, std::string> cases[] = {
        {"(010) 8888-1234", "01088881234"},
        {"+86 138.0013.8000", "+86138.0013.8000"},
        {" - ( ) ", ""},
        {"13800138000", "13800138000"},
    };
    for (const auto& [raw, cleaned] : cases) EXPECT_EQ(Utility::cleanPhoneNumber(raw), cleaned) << raw;
}

TEST_F(UtilityViewsTest, MakeCallOpensTheCleanedNumber) {
    auto& app = ui::Application::shared();
    Utility::makeCall(std::nullopt);
    EXPECT_TRUE(app.openedURLs().empty());
    Utility::makeCall("(010) 8888-1234");
    Utility::makeCall("+86 138 0013 8000");
    EXPECT_EQ(app.openedURLs(), (std::vector<std::string>{"tel:01088881234", "tel:+8613800138000"}));
}

TEST_F(UtilityViewsTest, ScaleToSizeStretchesWithoutKeepingTheAspect) {
    auto scaled = Utility::scaleToSize(quadrants(400, 300), {200, 200});
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->size(), (ui::Size{200, 200}));
    EXPECT_EQ(scaled->scale(), 1);
    // The quadrants still meet in the middle: squeezed horizontally, stretched vertically.
    EXPECT_EQ(scaled->pixel(95, 95), kRed);
    EXPECT_EQ(scaled->pixel(105, 95), kBlue);
    EXPECT_EQ(scaled->pixel(95, 105), kGreen);
    EXPECT_EQ(scaled->pixel(105, 105), kWhite);

    // One pixel per point, whatever the scale of the source.
    auto fromRetina = Utility::scaleToSize(quadrants(800, 600, 2), {200, 200});
    ASSERT_TRUE(fromRetina);
    EXPECT_EQ(fromRetina->pixelWidth(), 200);
    EXPECT_EQ(fromRetina->pixelHeight(), 200);
    EXPECT_EQ(fromRetina->scale(), 1);

    EXPECT_FALSE(Utility::scaleToSize(nullptr, {200, 200}));
    EXPECT_FALSE(Utility::scaleToSize(quadrants(4, 4), {0, 200}));
}

TEST_F(UtilityViewsTest, ConvertImageToBase64) {
    EXPECT_EQ(Utility::convertImageToBase64(std::nullopt), "");
    EXPECT_EQ(Utility::convertImageToBase64(platform::Bytes{}), "");
    EXPECT_EQ(Utility::convertImageToBase64(platform::Bytes{'M', 'a', 'n'}), "TWFu");

    // What an upload sends: the JPEG of a shrunk picture, which decodes again.
    auto jpeg = Utility::scaleToSize(quadrants(400, 300), {200, 200})->jpegData(0.8);
    std::string text = Utility::convertImageToBase64(jpeg);
    EXPECT_EQ(text.size(), (jpeg.size() + 2) / 3 * 4);
    EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
}

TEST_F(UtilityViewsTest, GetImageFromNamedFindsResourcesAndAnswersNoneForUnknownNames) {
    auto dir = std::filesystem::path(std::getenv("BREVANO_HOME")) / "images";
    std::filesystem::create_directories(dir);
    auto png = quadrants(8, 6)->pngData();
    std::ofstream(dir / "tab_home@2x.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    ui::Image::setResourceDirectory(dir.string());

    auto icon = Utility::getImageFromNamed("tab_home");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->size(), (ui::Size{4, 3}));
    EXPECT_EQ(Utility::getImageFromNamed("tab_home"), icon);  // the cached one
    EXPECT_EQ(Utility::getImageFromNamed("tab_home.png"), Utility::getImageFromNamed("tab_home.png"));
    EXPECT_FALSE(Utility::getImageFromNamed("tab_missing"));
    EXPECT_FALSE(Utility::getImageFromNamed(""));
}

}  // namespace
