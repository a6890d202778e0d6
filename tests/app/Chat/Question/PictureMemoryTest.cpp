// What a peer's huge picture costs the chat: received as a message's picture and thumbnail and
// named as its question's picture, shown in the row, the question panel and the browser (zoomed in
// as far as it goes), and shown again when the chat opens again, each decoded at the size it is
// shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "BlankPng.h"
#include "ProcessMemory.h"
#include "app/Chat/NBChatBaseBubbleView.h"
#include "app/QA/QDetailCellView.h"
#include "app/Views/KVLazyImageView.h"
#include "sdk/Utility/catagory/NBEncryption.h"
#include "tests/app/Chat/Actions/ChatActionsTestSupport.h"

namespace picturememorytest {

using namespace chatactionstest;

class PictureMemoryTest : public ChatActionsTest {
protected:
    static std::shared_ptr<KVLazyImageView> panelPicture(ChatViewController& screen) {
        auto layouts = t::find<QDetailCellView>(screen.topChatQView());
        if (layouts.empty()) return nullptr;
        auto found = t::find<KVLazyImageView>(layouts.front()->viewPicBk());
        return found.empty() ? nullptr : found.front();
    }
    static int64_t peakKiB() { return testsupport::processMemory()["VmHWM"].get<int64_t>(); }
};

// 7000 x 5670 pixels, 159 MB decoded, in a PNG of a few kilobytes. The row's thumbnail comes no
// larger than its bubble at the screen's scale, the panel's and the browser's pictures no larger
// than the screen (the browser's, zoomed in, no larger than it is shown), and the whole way raises the process's peak
// memory by a small part of one whole decode. The figures are printed, and bounded in a plain build.
TEST_F(PictureMemoryTest, AHugePeerPictureShownInTheChatCostsABoundedAmountOfMemory) {
    launchChatting();
    auto senior = peer("senior");
    const platform::Bytes png = testsupport::blankPng(7000, 5670);
    server.setReply("huge/question.png", apiserver::Reply::raw(std::string(png.begin(), png.end()), "image/png"));
    // Enciphered, as its sender's own file: the thumbnail is then the sender's, not one the service makes.
    const Uploaded file = upload(senior.user, NBAES256Encrypt(png).value_or(platform::Bytes{}));
    ASSERT_FALSE(file.secret.empty());

    std::vector<std::pair<std::string, int64_t>> peaks = {{"before", peakKiB()}};
    const Value payload = {{"from", senior.user.name},
                           {"to", me.name},
                           {"bodies", {pictureFileBody(file, "huge.png", {7000, 5670})}},
                           {"ext",
                            {{"question_image", server.baseURL() + "huge/question.png"},
                             {"question_content", "这张图看得清吗？"},
                             {"head_id", "20031"},
                             {"nickname", "陈思远"}}}};
    ASSERT_TRUE(
        senior.client->request("raw", {{"to", me.name}, {"payload", payload}, {"encrypt", true}})["sent"].get<bool>());
    // Received, with its thumbnail fetched (or refused: then the status tells why the wait ended).
    std::shared_ptr<NBImageMessageBody> body;
    const bool fetched = waitFor(
        [&] {
            auto conversation = chat()->conversationForChatter(senior.user.name, false);
            if (!conversation) return false;
            auto loaded = conversation->loadNumbersOfMessages(1, nowMs() + 1000);
            if (!loaded || loaded->empty()) return false;
            body = std::dynamic_pointer_cast<NBImageMessageBody>(loaded->front()->messageBodies().front());
            return body && (body->thumbnailDownloadStatus() == NBAttachmentDownloadStatusSucceeded ||
                            body->thumbnailDownloadStatus() == NBAttachmentDownloadStatusFailed);
        },
        60);
    ASSERT_TRUE(body) << "the picture did not arrive";
    ASSERT_TRUE(fetched) << "the thumbnail's fetch did not end; its status: " << body->thumbnailDownloadStatus();
    ASSERT_EQ(body->thumbnailDownloadStatus(), NBAttachmentDownloadStatusSucceeded);
    peaks.emplace_back("received", peakKiB());

    constexpr double side = NBChatBaseBubbleView::kMaxImageSide;
    for (const char* showing : {"chat shown", "chat shown again"}) {
        SCOPED_TRACE(showing);
        auto screen = open(senior.user.name);
        std::shared_ptr<MessageModel> row;
        ASSERT_TRUE(waitForRows(*screen, [&] {
            row = screen->dataSource().empty() ? nullptr : chatRowModel(screen->dataSource().back());
            auto picture = panelPicture(*screen);
            return row && row->thumbnailImage() && picture && !picture->isDownloading();
        }));
        // Sharp in its bubble: at least the bubble's picture at the screen's scale, 120 x 97.2 points.
        EXPECT_EQ(row->thumbnailImage()->pixelWidth(), int(side * ui::Screen::scale()));
        EXPECT_GE(row->thumbnailImage()->pixelHeight(), side * 5670 / 7000 * ui::Screen::scale());
        EXPECT_EQ(panelPicture(*screen)->lazyImageView()->image()->size(), (ui::Size{1136, 921}));
        t::runUntilIdle();
        peaks.emplace_back(showing, peakKiB());

        if (showing == std::string("chat shown")) {
            tapEvent(*screen, ev::kPhotoBubbleTap, row);
            ASSERT_TRUE(waitFor([] { return !readManager().photos().empty(); }, 30));
            auto shown = std::get<std::shared_ptr<ui::Image>>(readManager().photos()[0]);
            EXPECT_EQ(shown->size(), (ui::Size{1136, 921}));
            t::runUntilIdle();
            peaks.emplace_back("browser shown", peakKiB());
            // Zoomed in as far as it goes (3 times the 320 x 259.2 points it is fitted to), the
            // picture is decoded again at the size shown, no larger.
            auto page = readManager().photoBrowser()->photoViews().at(0);
            ASSERT_TRUE(page && t::pinch(page, {4}));
            EXPECT_TRUE(waitFor(
                [&] {
                    return page->image()->size() == ui::Size{1920, 1556};
                },
                60))
                << page->image()->size();
            peaks.emplace_back("browser zoomed in", peakKiB());
            if (auto presented = tab().presentedViewController()) presented->dismissViewController(false);
        }
        nav()->popViewController(false);
        t::runUntilIdle();
    }

    for (const auto& [when, kib] : peaks) std::printf("peak memory %s: %lld KiB\n", when.c_str(), (long long)kib);
    // The highest reading: the kernel's count of a process's pages lags a little behind its threads.
    const int64_t highestKiB = std::max_element(peaks.begin(), peaks.end(), [](const auto& a, const auto& b) {
                                   return a.second < b.second;
                               })->second;
    const int64_t grownKiB = highestKiB - peaks.front().second;
    std::printf("peak memory growth: %lld KiB\n", (long long)grownKiB);
    RecordProperty("peak_growth_kib", std::to_string(grownKiB));
    if (testsupport::kMemoryBoundsHold) {
        EXPECT_LT(grownKiB, 48 * 1024);
    }
}

}  // namespace picturememorytest
