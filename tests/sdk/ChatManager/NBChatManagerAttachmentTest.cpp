// Attachment downloads against a loopback file store with held replies: the automatic queue (at
// most eleven messages at once, thumbnails and voice files, deciphering), the on-demand fetch with
// its progress, the request headers, the automatic downloads' budget, and the progress adapter.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <future>
#include <map>
#include <thread>

#include "ChatPipelineSupport.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/HomeFolder.h"
#include "sdk/Core/DirectoryUtils.h"
#include "sdk/Utility/database/DXDatabaseQueue.h"
#include "sdk/ChatManager/NBAttachmentDownload.h"
#include "sdk/ChatManager/NBChatCryptor.h"
#include "sdk/ChatManager/NBChatProgressAdapter.h"
#include "sdk/Utility/catagory/NBEncryption.h"

using namespace pipelinetest;
namespace fs = std::filesystem;

namespace {

class AttachmentTest : public PipelineTest {
protected:
    // A received message from bob (or another peer) with these body objects, as the stanza's body
    // (enciphered when asked).
    void receive(const std::string& id, const Value& bodies, bool encrypted = false, const std::string& peer = "bob") {
        std::string payload = Value{{"from", peer}, {"to", "alice"}, {"bodies", bodies}}.dump();
        std::string extra;
        if (encrypted) {
            payload = nb_base64EncodedString(
                *NBChatCryptor().encryptData(platform::Bytes(payload.begin(), payload.end()), {}));
            extra = "<encrypt/>";
        }
        server->send(chatTo(peer, id, payload, extra));
    }
    // A body of each kind whose file comes without the user asking: a picture (its thumbnail made
    // by the server from `uuid`), a video (`uuid` its cover), a voice.
    Value image(const std::string& uuid, const Value& extra = Value::object()) {
        Value body = {
            {"type", "img"}, {"url", files.url(uuid)}, {"secret", "s" + uuid.substr(1)}, {"filename", "p.jpg"}};
        for (auto& [key, value] : extra.items()) body[key] = value;
        return body;
    }
    Value video(const std::string& uuid) {
        return {{"type", "video"},     {"url", files.url("u999")}, {"secret", "s999"},
                {"filename", "m.mp4"}, {"thumb", files.url(uuid)}, {"thumb_secret", "s" + uuid.substr(1)},
                {"length", 3}};
    }
    Value voice(const std::string& uuid) {
        return {{"type", "audio"}, {"url", files.url(uuid)}, {"secret", "s" + uuid.substr(1)}, {"filename", "v.amr"}};
    }
    // How the automatic downloads of the received messages ended so far, by message id: none for
    // a success, else the error.
    std::map<std::string, std::optional<NBError>> automaticOutcomes() {
        std::map<std::string, std::optional<NBError>> outcomes;
        for (const auto& event : recorder->events())
            if (event.name == "fetching" || (event.name == "attachments" && event.error))
                outcomes[event.message->messageId().value_or("")] = event.error;
        return outcomes;
    }
    // Receives the message and waits for its automatic download's end.
    std::optional<NBError> receiveAndFetch(const std::string& id, const Value& body, const std::string& peer) {
        receive(id, Value::array({body}), false, peer);
        EXPECT_TRUE(sessiontest::eventually([&] { return automaticOutcomes().contains(id); })) << id;
        return automaticOutcomes()[id];
    }
    std::shared_ptr<NBMessage> receivedMessage(const std::string& id) {
        auto found =
            recorder->waitFor([&](const Event& e) { return e.name == "message" && e.message->messageId() == id; });
        return found ? found->message : nullptr;
    }
    // The screen's fetch of what a row shows, without the user asking.
    std::optional<NBError> autoFetch(const std::shared_ptr<NBMessage>& message) {
        std::promise<std::optional<NBError>> done;
        chat->asyncAutoFetchMessage(
            message, [&](const std::shared_ptr<NBMessage>&, const std::optional<NBError>& e) { done.set_value(e); },
            platform::dispatch::Queue::serial("test.fetched"));
        return done.get_future().get();
    }
    size_t requestsFor(const std::string& uuid) {
        size_t count = 0;
        for (const auto& request : files.requests()) count += request.path.ends_with("/" + uuid);
        return count;
    }
    static std::string cipherText(const std::string& plain) {
        auto bytes = NBChatCryptor().encryptData(platform::Bytes(plain.begin(), plain.end()), {});
        return std::string(bytes->begin(), bytes->end());
    }
    static std::string contents(const std::optional<std::string>& path) {
        auto bytes = path ? platform::readFileBytes(*path) : std::nullopt;
        return bytes ? std::string(bytes->begin(), bytes->end()) : "<none>";
    }
};

TEST_F(AttachmentTest, TwelveImagesDownloadElevenAtATimeWithTheServersThumbnails) {
    login();
    // Held requests must not reach the downloads' idle time-out (a minute on the platform clock)
    // however slow the machine: real time from here.
    platform::Clock::useScaled(1);
    files.setHold(true);
    for (int i = 1; i <= 12; ++i) {
        const std::string uuid = files.put("picture " + std::to_string(i));
        receive("i" + std::to_string(i), Value::array({image(uuid)}));
    }
    // Eleven in flight and the twelfth queued behind them: it is not requested until one ends.
    ASSERT_TRUE(
        sessiontest::eventually([&] { return files.waiting() == 11 && chat->waitingDownloadMessagesCount() == 1; }));
    EXPECT_EQ(files.requests().size(), 11u);
    files.releaseOne();
    ASSERT_TRUE(sessiontest::eventually([&] { return files.requests().size() == 12; }));
    EXPECT_EQ(files.waiting(), 11u);
    files.setHold(false);
    ASSERT_TRUE(recorder->waitFor("fetching", 12));
    EXPECT_TRUE(sessiontest::eventually([&] { return chat->downloadingMessagesCount() == 0; }));
    for (const auto& request : files.requests()) {
        EXPECT_EQ(request.headers.find("thumbnail")->second, "true");
        EXPECT_EQ(request.headers.find("Authorization")->second, "Bearer stored-token");
        EXPECT_EQ(request.headers.find("share-secret")->second,
                  "s" + request.path.substr(request.path.rfind("/u") + 2));
    }
    auto done = recorder->named("fetching").back().message;
    auto body = std::dynamic_pointer_cast<NBImageMessageBody>(done->messageBodies().at(0));
    EXPECT_EQ(contents(body->thumbnailLocalPath()).rfind("picture ", 0), 0u);
    EXPECT_EQ(body->thumbnailDownloadStatus(), NBAttachmentDownloadStatusSucceeded);
}

// A read of the conversation after a received message's row is committed but before the message
// is announced (the chat queue busy meanwhile) finds the received object itself, which its
// automatic download then updates: no second copy of it stays behind, "not started" for good.
TEST_F(AttachmentTest, AReadBeforeTheAnnouncementFindsTheObjectTheDownloadUpdates) {
    login();
    const std::string uuid = files.put("picture");
    auto conversation = chat->conversationForChatter("bob", false);
    ASSERT_TRUE(conversation);
    // What the login set going on the chat queue and in the store is over.
    chat->chatQueue()->sync([] {});
    std::promise<void> written;
    DXDBManager::sharedInstance().asyncAfterWrites([&] { written.set_value(); });
    written.get_future().wait();
    // The store held, so that the message's row waits for its commit while the chat queue is
    // taken; then the chat queue held, so that its announcement waits behind the read below.
    std::promise<void> storeHeld, storeFree, chatQueueFree;
    std::thread store([&storeHeld, free = storeFree.get_future().share()] {
        DXDBManager::sharedInstance().databaseQueue()->inTransaction([&](DXDatabase*, bool&) {
            storeHeld.set_value();
            free.wait();
        });
    });
    storeHeld.get_future().wait();
    receive("r1", Value::array({image(uuid)}));
    const bool receiving = sessiontest::eventually([&] { return conversation->isStoringMessages(); });
    chat->chatQueue()->async([held = chatQueueFree.get_future().share()] { held.wait(); });
    storeFree.set_value();
    store.join();
    std::shared_ptr<NBMessage> read;
    sessiontest::eventually([&] {
        auto loaded = conversation->loadNumbersOfMessages(1, std::numeric_limits<int64_t>::max());
        if (loaded && !loaded->empty()) read = loaded->front();
        return read != nullptr;
    });
    chatQueueFree.set_value();
    ASSERT_TRUE(receiving) << "the message was not taken for storing";
    ASSERT_TRUE(read) << "the message's row was not read";

    EXPECT_EQ(read, receivedMessage("r1"));
    ASSERT_TRUE(recorder->waitFor("fetching"));
    auto body = std::dynamic_pointer_cast<NBImageMessageBody>(read->messageBodies().at(0));
    EXPECT_EQ(body->thumbnailDownloadStatus(), NBAttachmentDownloadStatusSucceeded);
    EXPECT_EQ(contents(body->thumbnailLocalPath()), "picture");
}

// A screen fetching a thumbnail that the automatic download is still fetching: the two take
// turns on the file, so both end well and the file is whole.
TEST_F(AttachmentTest, AFetchOfAFileBeingDownloadedWaitsItsTurnAndBothSucceed) {
    login();
    platform::Clock::useScaled(1);  // held requests must not reach the downloads' idle time-out
    const std::string uuid = files.put(std::string(256 * 1024, 't'));
    files.setHold(true);
    receive("t1", Value::array({image(uuid)}));
    auto received = recorder->waitFor("message");
    ASSERT_TRUE(received);
    ASSERT_TRUE(sessiontest::eventually([&] { return files.waiting() == 1; }));
    auto fetch = std::async(std::launch::async, [&] {
        std::optional<NBError> error;
        chat->fetchMessageThumbnail(received->message, nullptr, &error);
        return error;
    });
    // Time for the fetch to reach the file (and, without turns, the server) before both go on.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    files.setHold(false);
    const auto error = fetch.get();
    EXPECT_FALSE(error) << error->description();
    ASSERT_TRUE(sessiontest::eventually([&] { return chat->downloadingMessagesCount() == 0; }));
    for (const auto& event : recorder->named("attachments")) EXPECT_FALSE(event.error) << event.error->description();
    EXPECT_EQ(files.requests().size(), 2u);
    auto body = std::dynamic_pointer_cast<NBImageMessageBody>(received->message->messageBodies().at(0));
    EXPECT_EQ(contents(body->thumbnailLocalPath()), files.file(uuid));
    EXPECT_EQ(body->thumbnailDownloadStatus(), NBAttachmentDownloadStatusSucceeded);
}

TEST_F(AttachmentTest, EncipheredThumbnailsAndVoiceFilesAreDecipheredWithoutServerThumbnails) {
    login();
    const std::string thumb = files.put(cipherText("the sender's thumbnail"));
    const std::string full = files.put(cipherText("the whole picture"));
    const std::string voice = files.put(cipherText("AMR voice"));
    receive("e1",
            Value::array({image(full, {{"thumb", files.url(thumb)}, {"thumb_secret", "s" + thumb.substr(1)}}),
                          {{"type", "audio"},
                           {"url", files.url(voice)},
                           {"secret", "s" + voice.substr(1)},
                           {"filename", "v.amr"},
                           {"length", 3}}}),
            true);
    auto fetched = recorder->waitFor("fetching");
    ASSERT_TRUE(fetched);
    auto message = fetched->message;
    auto picture = std::dynamic_pointer_cast<NBImageMessageBody>(message->messageBodies().at(0));
    auto audio = std::dynamic_pointer_cast<NBVoiceMessageBody>(message->messageBodies().at(1));
    EXPECT_EQ(contents(picture->thumbnailLocalPath()), "the sender's thumbnail");
    EXPECT_EQ(contents(audio->localPath()), "AMR voice");
    EXPECT_FALSE(fs::exists(*picture->localPath()));  // the full picture waits for a fetch
    for (const auto& request : files.requests()) EXPECT_FALSE(request.headers.count("thumbnail"));

    std::optional<NBError> error;
    chat->fetchMessage(message, nullptr, &error);
    EXPECT_FALSE(error);
    EXPECT_EQ(contents(picture->localPath()), "the whole picture");
    EXPECT_EQ(picture->attachmentDownloadStatus(), NBAttachmentDownloadStatusSucceeded);
}

TEST_F(AttachmentTest, WithoutATokenNoAuthorizationIsSentAndAFailedDownloadIsReported) {
    login();
    NBConfigManager::shareManager()->changeLoginInfo([](Value& info) { info["token"] = ""; });
    const std::string empty = files.put("");
    receive("v1", Value::array({{{"type", "audio"},
                                 {"url", files.url(empty)},
                                 {"secret", "s" + empty.substr(1)},
                                 {"filename", "v.amr"}}}));
    auto ended = recorder->waitFor("attachments", 2);
    ASSERT_TRUE(ended);
    ASSERT_TRUE(ended->error);  // an empty reply leaves no file: the transfer's own error
    EXPECT_EQ(ended->message->messageId(), "v1");
    EXPECT_EQ(std::dynamic_pointer_cast<NBVoiceMessageBody>(ended->message->messageBodies().at(0))
                  ->attachmentDownloadStatus(),
              NBAttachmentDownloadStatusFailed);
    EXPECT_TRUE(recorder->named("fetching").empty());
    ASSERT_EQ(files.requests().size(), 1u);
    EXPECT_FALSE(files.requests()[0].headers.count("Authorization"));
}

TEST_F(AttachmentTest, AFetchReportsRisingProgressEndingAtOneOrZeroPerFile) {
    login();
    const std::string big(3 << 20, 'b');
    const std::string good = files.put(big);
    receive("f1",
            Value::array(
                {{{"type", "file"}, {"url", files.url("u999")}, {"secret", "s999"}, {"filename", "a"}},
                 {{"type", "file"}, {"url", files.url(good)}, {"secret", "s" + good.substr(1)}, {"filename", "b"}}}));
    auto received = recorder->waitFor("message");
    ASSERT_TRUE(received);
    auto message = received->message;
    auto progress = std::make_shared<ProgressLog>();
    // Progress arrives on the main queue: keep it running while the fetch blocks.
    auto fetch = std::async(std::launch::async, [&] {
        std::optional<NBError> error;
        chat->fetchMessage(message, progress, &error);
        return error;
    });
    testsupport::runMainUntil([&] { return fetch.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    EXPECT_FALSE(fetch.get());  // the last download succeeded
    const auto failed = progress->of(message->messageBodies()[0]);
    const auto succeeded = progress->of(message->messageBodies()[1]);
    ASSERT_FALSE(failed.empty());
    EXPECT_EQ(failed.back(), 0.0f);
    // A loaded machine may take the whole file in one step of the transfer driver: at least the end.
    ASSERT_FALSE(succeeded.empty());
    EXPECT_EQ(succeeded.back(), 1.0f);
    EXPECT_TRUE(std::is_sorted(succeeded.begin(), succeeded.end()));
    auto second = std::dynamic_pointer_cast<NBFileMessageBody>(message->messageBodies()[1]);
    EXPECT_EQ(contents(second->localPath()), big);

    // Present files are not fetched again.
    const size_t before = files.requests().size();
    std::optional<NBError> error;
    chat->fetchMessage(NBMessage::initWithReceiver("alice", {message->messageBodies()[1]}), nullptr, &error);
    EXPECT_FALSE(error);
    EXPECT_EQ(files.requests().size(), before);
}

// A store written before received files had names of their message's own holds names that
// several messages may share: a file that is there stays the message's, a missing one is fetched
// under a name of the message's own.
TEST_F(AttachmentTest, MessagesOfAnOlderStoreKeepTheirFilesAndFetchUnderNamesOfTheirOwn) {
    login();
    const std::string folder = DirectoryUtils::chatAudioDirForChatter("bob");
    auto olderVoice = [&](const std::string& id, const std::string& uuid) {
        auto voice = NBChatVoice::init();
        voice->setLocalPath(folder + "/" + uuid);
        auto body = NBVoiceMessageBody::initWithChatObject(voice);
        body->setRemotePath(files.url(uuid));
        body->setSecretKey("s" + uuid.substr(1));
        auto message = NBMessage::initWithReceiver("alice", {body});
        message->setMessageId(id);
        return message;
    };
    const std::string keptUuid = files.put("the server's bytes");
    ASSERT_TRUE(platform::writeFileAtomically(folder + "/" + keptUuid, std::string("downloaded long ago")));
    auto kept = olderVoice("older-1", keptUuid);
    const std::string missingUuid = files.put("fetched now");
    auto missing = olderVoice("older-2", missingUuid);

    for (const auto& message : {kept, missing}) {
        std::optional<NBError> error;
        chat->fetchMessage(message, nullptr, &error);
        EXPECT_FALSE(error) << *message->messageId();
    }
    auto keptBody = std::dynamic_pointer_cast<NBVoiceMessageBody>(kept->messageBodies()[0]);
    EXPECT_EQ(keptBody->localPath(), folder + "/" + keptUuid);
    EXPECT_EQ(contents(keptBody->localPath()), "downloaded long ago");
    auto fetchedBody = std::dynamic_pointer_cast<NBVoiceMessageBody>(missing->messageBodies()[0]);
    EXPECT_EQ(fetchedBody->localPath(), folder + "/older-2_" + missingUuid);
    EXPECT_EQ(contents(fetchedBody->localPath()), "fetched now");
    EXPECT_FALSE(fs::exists(folder + "/" + missingUuid));
    ASSERT_EQ(files.requests().size(), 1u);
}

// A peer naming one cover for a hundred videos, each address written another way, makes one
// request: the file store reads neither the query nor the fragment, takes the organisation and
// application in any case, and the request carries the path with its dot segments resolved and
// its escapes, which the store decodes; host and scheme are compared as the host check does.
TEST_F(AttachmentTest, OneCoverNamedByAHundredVideosWrittenInDifferentWaysIsFetchedOnce) {
    login();
    // The i-th address of the cover, from its plain one; `cycling` takes turns at replacing a part
    // of it ({"", ""} leaves it plain).
    using Writing = std::function<std::string(const std::string& url, int i)>;
    auto cycling = [](std::vector<std::pair<std::string, std::string>> replacements) -> Writing {
        return [replacements](std::string url, int i) {
            const auto& [from, to] = replacements[size_t(i) % replacements.size()];
            return url.replace(url.find(from), from.size(), to);
        };
    };
    const std::vector<std::pair<std::string, Writing>> writings = {
        {"query", [](const std::string& url, int i) { return url + "?n=" + std::to_string(i); }},
        {"queries", [](const std::string& url, int i) { return url + "?size=large&n=" + std::to_string(i); }},
        {"fragment", [](const std::string& url, int i) { return url + "#n=" + std::to_string(i); }},
        {"letter case",
         cycling({{"/org/app/", "/ORG/APP/"}, {"/org/app/", "/Org/aPp/"}, {"http:", "HTTP:"}, {"", ""}})},
        {"escapes and dot segments",
         cycling({{"/chatfiles/", "/%63hatfiles/"}, {"/org/", "/%4FRG/"}, {"/app/", "/app/x/../"}})},
    };
    for (const auto& [name, writing] : writings) {
        SCOPED_TRACE(name);
        const std::string cover = files.put(std::string(64 * 1024, 'c'));
        std::vector<std::string> ids;
        for (int i = 1; i <= 100; ++i) {
            ids.push_back("cover-" + cover + "-" + std::to_string(i));
            Value body = video(cover);
            body["thumb"] = writing(files.url(cover), i);
            receive(ids.back(), Value::array({body}));
        }
        ASSERT_TRUE(sessiontest::eventually([&] {
            auto outcomes = automaticOutcomes();
            return std::ranges::all_of(ids, [&](const std::string& id) { return outcomes.contains(id); });
        }));
        EXPECT_EQ(requestsFor(cover), 1u);
        for (const auto& id : ids) {
            EXPECT_FALSE(automaticOutcomes()[id]) << id;
            auto body = std::dynamic_pointer_cast<NBVideoMessageBody>(receivedMessage(id)->messageBodies().at(0));
            EXPECT_EQ(contents(body->thumbnailLocalPath()), files.file(cover)) << id;
        }
    }
}

// Thumbnails, covers and voices that come without the user asking stop at their conversation's
// budget of the day: past it they are not requested, their state is failed as for a file too
// large, and they come on the user's tap. Another conversation still gets its own, and a day
// later the conversation gets them again.
TEST_F(AttachmentTest, AutomaticFetchesStopAtTheDaysBudgetAndTheRestComeOnATap) {
    login();
    const std::string spent(NBErrorTexts::DownloadBudgetSpent.text);
    // One after the other, 2 MiB thumbnails fill the conversation's budget exactly.
    const size_t kThumbnail = 2u << 20;
    const size_t withinBudget = NBAutomaticDownloadBudget::kConversationBytes / kThumbnail;
    std::string uuid;
    for (size_t i = 1; i <= withinBudget + 1; ++i) {
        uuid = files.put(std::string(kThumbnail, 'f'));
        const auto error = receiveAndFetch("flood-" + std::to_string(i), image(uuid), "flooder");
        EXPECT_EQ(requestsFor(uuid), i <= withinBudget ? 1u : 0u) << i;
        EXPECT_EQ(error ? error->description() : "", i <= withinBudget ? "" : spent) << i;
    }

    struct Case {
        std::string kind;
        std::function<Value(const std::string& uuid)> body;
        bool thumbnail;  // or else the file itself comes
    };
    const std::vector<Case> cases = {
        {"picture", [&](const std::string& uuid) { return image(uuid); }, true},
        {"video", [&](const std::string& uuid) { return video(uuid); }, true},
        {"voice", [&](const std::string& uuid) { return voice(uuid); }, false},
    };
    // What comes without asking, its file and its state: a picture's or video's thumbnail, a voice.
    using Automatic = std::pair<std::optional<std::string>, NBAttachmentDownloadStatus>;
    auto automatic = [](const std::shared_ptr<NBMessage>& message) -> Automatic {
        const auto body = message->messageBodies().at(0);
        if (auto image = std::dynamic_pointer_cast<NBImageMessageBody>(body))
            return {image->thumbnailLocalPath(), image->thumbnailDownloadStatus()};
        if (auto video = std::dynamic_pointer_cast<NBVideoMessageBody>(body))
            return {video->thumbnailLocalPath(), video->thumbnailDownloadStatus()};
        if (auto voice = std::dynamic_pointer_cast<NBVoiceMessageBody>(body))
            return {voice->localPath(), voice->attachmentDownloadStatus()};
        return {std::nullopt, NBAttachmentDownloadStatusNotStarted};
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string file = files.put(c.kind + " of the flood");
        const std::string id = "flood-" + c.kind;
        const auto error = receiveAndFetch(id, c.body(file), "flooder");
        EXPECT_EQ(error ? error->description() : "", spent);
        auto message = receivedMessage(id);
        ASSERT_TRUE(message);
        EXPECT_EQ(automatic(message).second, NBAttachmentDownloadStatusFailed);
        // The chat screen's ask as the row shows is refused too.
        const auto asked = autoFetch(message);
        EXPECT_EQ(asked ? asked->description() : "", spent);
        EXPECT_EQ(requestsFor(file), 0u);
        EXPECT_FALSE(NBAttachmentDownload::fileExists(automatic(message).first));
        // The user's tap fetches it.
        std::optional<NBError> tapped;
        if (c.thumbnail)
            chat->fetchMessageThumbnail(message, nullptr, &tapped);
        else
            chat->fetchMessage(message, nullptr, &tapped);
        EXPECT_FALSE(tapped) << tapped->description();
        EXPECT_EQ(contents(automatic(message).first), files.file(file));
        EXPECT_EQ(automatic(message).second, NBAttachmentDownloadStatusSucceeded);
        EXPECT_EQ(requestsFor(file), 1u);
        // Another conversation gets its own.
        const std::string neighbours = files.put(c.kind + " of a neighbour");
        EXPECT_FALSE(receiveAndFetch("neighbour-" + c.kind, c.body(neighbours), "neighbour"));
        EXPECT_EQ(requestsFor(neighbours), 1u);
    }

    // A day later the flooded conversation's files come without asking again.
    platform::Clock::useVirtual();
    platform::Clock::advance(NBAutomaticDownloadBudget::kDaySeconds);
    platform::Clock::useScaled(100);
    auto message = receivedMessage("flood-" + std::to_string(withinBudget + 1));
    ASSERT_TRUE(message);
    const auto error = autoFetch(message);
    EXPECT_FALSE(error) << error->description();
    EXPECT_TRUE(contents(automatic(message).first) == files.file(uuid));
    EXPECT_EQ(requestsFor(uuid), 1u);
}

// The budget's own counts: each conversation's, the day's for all, and a new day.
TEST(AutomaticDownloadBudget, EachConversationAndTheDayHaveABudgetThatADayRenews) {
    using Budget = NBAutomaticDownloadBudget;
    platform::Clock::useVirtual();
    Budget budget;
    struct Step {
        double secondsLater;
        std::string conversation;  // counting `bytes`, then asking for `asked`
        uint64_t bytes;
        std::string asked;
        bool allowed;
    };
    const std::vector<Step> steps = {
        {0, "a", Budget::kConversationBytes - 1, "a", true},
        {0, "a", 1, "a", false},
        {0, "a", 0, "b", true},
        {0, "b", Budget::kConversationBytes, "c", true},
        {0, "c", Budget::kConversationBytes, "d", true},
        {0, "d", Budget::kDayBytes - 3 * Budget::kConversationBytes - 1, "e", true},
        {0, "e", 1, "e", false},  // the day's budget is spent, in a conversation that took 1 byte
        {Budget::kDaySeconds - 1, "e", 0, "f", false},
        {1, "e", 0, "a", true},  // a day after the first count
        {0, "a", Budget::kConversationBytes, "a", false},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const auto& step = steps[i];
        platform::Clock::advance(step.secondsLater);
        budget.count(step.conversation, step.bytes);
        EXPECT_EQ(budget.allows(step.asked), step.allowed) << "step " << i;
    }
    platform::Clock::useReal();
}

TEST(ChatManagerUtil, RemoteUrlsHaveTheirEscapesNormalised) {
    auto file = NBFileMessageBody::initWithChatObject(NBChatFile::init());
    const std::pair<std::string, std::string> cases[] = {
        {"http://h/a b/文件?x=1#f", "http://h/a%20b/%E6%96%87%E4%BB%B6?x=1#f"},
        {"http://h/a%20b/c%2Fd", "http://h/a%20b/c/d"},
        {"http://h/100%", "http://h/100%25"},
    };
    for (const auto& [remote, expected] : cases) {
        file->setRemotePath(remote);
        EXPECT_EQ(NBChatManager::remoteUrlForMessageBody(file), expected) << remote;
    }
    EXPECT_FALSE(NBChatManager::remoteUrlForMessageBody(NBFileMessageBody::initWithChatObject(NBChatFile::init())));
    EXPECT_FALSE(NBChatManager::remoteUrlForMessageBody(textMessage("bob", "x")->messageBodies()[0]));
}

TEST(ChatProgressAdapter, ReportsItsOwnMessageClampedToZeroAndOne) {
    auto log = std::make_shared<ProgressLog>();
    auto message = textMessage("bob", "x");
    NBChatProgressAdapter adapter(log, message);
    adapter.setProgress(1.5f);
    adapter.setProgress(-0.2f, textMessage("carol", "y"));
    adapter.setProgress(0.25f);
    EXPECT_EQ(log->of(nullptr), (std::vector<float>{1.0f, 0.0f, 0.25f}));
}

}  // namespace
