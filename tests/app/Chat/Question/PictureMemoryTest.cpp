// What a peer's huge picture costs the chat: received as a message's picture and thumbnail and
// named as its question's picture, shown in the row, the question panel and the browser, and shown
// again when the chat opens again, each decoded at the size it is shown.
#include <gtest/gtest.h>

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
    struct Uploaded {
        std::string url, secret;
    };
    // The bytes as a chat file of the user on the messaging service's REST host.
    Uploaded upload(const testservice::User& user, const platform::Bytes& bytes) {
        const std::string path = std::string(std::getenv("BREVANO_HOME")) + "/upload.png";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        platform::net::Request request;
        request.method = platform::net::Method::Post;
        request.url = service.restBaseUrl + "/chatfiles";
        request.headers = testservice::bearer(testservice::fetchToken(service, user));
        request.headers.emplace_back("restrict-access", "true");
        request.multipart = platform::net::MultipartUpload{"file", path, "", "", {}};
        const auto reply = Value::parse(platform::net::sendSynchronous(request).text(), nullptr, false);
        if (!reply.is_object() || !reply.contains("entities")) return {};
        const auto& entity = reply["entities"].back();
        return {reply.value("uri", "") + "/" + entity.value("uuid", ""), entity.value("share-secret", "")};
    }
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
// than the screen, and the whole way raises the process's peak memory by a small part of one whole
// decode. The figures are printed, and bounded in a plain build.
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
                           {"bodies",
                            {{{"type", "img"},
                              {"url", file.url},
                              {"thumb", file.url},
                              {"secret", file.secret},
                              {"thumb_secret", file.secret},
                              {"filename", "huge.png"},
                              {"size", {{"width", 7000}, {"height", 5670}}}}}},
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
            if (auto presented = tab().presentedViewController()) presented->dismissViewController(false);
        }
        nav()->popViewController(false);
        t::runUntilIdle();
    }

    for (const auto& [when, kib] : peaks) std::printf("peak memory %s: %lld KiB\n", when.c_str(), (long long)kib);
    const int64_t grownKiB = peaks.back().second - peaks.front().second;
    RecordProperty("peak_growth_kib", std::to_string(grownKiB));
    if (testsupport::kMemoryBoundsHold) {
        EXPECT_LT(grownKiB, 48 * 1024);
    }
}

}  // namespace picturememorytest
