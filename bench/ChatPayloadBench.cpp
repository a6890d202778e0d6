// The chat payload written and read, for a text message and for an image message, as the chat
// manager does it for every message sent and received (envelope, bodies, received files' paths);
// reading beside its anchor, the same JSON text parsed into plain records, in alternating rounds
// of the same run (counters: project_ns, anchor_ns and their ratio, medians over the rounds).
//
//   bench_chat_payload
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "sdk/ChatManager/NBChatCryptor.h"
#include "sdk/ChatManager/NBChatManager+Payload.h"
#include "sdk/ChatManager/NBUsernameConverter.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Model/NBMessageBodies.h"

namespace fs = std::filesystem;

namespace {

// A home folder of its own (received files' folders are made there) and a logged-in account.
struct Environment {
    std::string home;
    Environment() {
        std::string tmpl = (fs::temp_directory_path() / "brevano-bench-XXXXXX").string();
        if (char* made = mkdtemp(tmpl.data())) {
            home = made;
            setenv("BREVANO_HOME", made, 1);
        }
        auto config = NBConfigManager::shareManager();
        config->setAppkey("org#app");
        config->sdkConfig()->setChatDomain("im.example.com");
        config->sdkConfig()->setGroupDomain("conference.im.example.com");
        config->setLoginInfo({{"username", "alice"}});
    }
    ~Environment() {
        std::error_code ec;
        if (!home.empty()) fs::remove_all(home, ec);
    }
};

NBChatManagerPayload& payload() {
    static Environment environment;
    static NBChatManagerPayload payload(std::make_shared<NBChatCryptor>(), std::make_shared<NBUsernameConverter>(),
                                        nullptr);
    return payload;
}

std::shared_ptr<NBMessage> textMessage() {
    auto message = NBMessage::initWithReceiver(
        "bob", {NBTextMessageBody::initWithChatObject(NBChatText::initWithText(
                   "See you at the library at seven? I'll bring the politics notes and last year's papers."))});
    message->setExt(platform::Value{{"questionID", 12345}, {"nick", "Alice"}});
    return message;
}

std::shared_ptr<NBMessage> imageMessage() {
    auto picture = NBChatImage::init();
    picture->setDisplayName("image.jpg");
    auto image = NBImageMessageBody::initWithImage(picture, NBChatImage::init());
    image->setRemotePath("https://files.example.com/org/app/chatfiles/7d1a4c20-4f5e-11e6-a0c5-0b3b2c6a9f31");
    image->setSecretKey("fRpOEE9eEeaA0uF7uh0rOSxFzO9WBYr8Dk4TzU1w8VfQVkg9");
    image->setThumbnailRemotePath("https://files.example.com/org/app/chatfiles/7d5f3e90-4f5e-11e6-8a9b-6f0b2f1d2c55");
    image->setThumbnailSecretKey("fV9QsE9eEeaRlbV7bX4dF3ILwTr1f6u2Yd0c9Q2n7Ru0aWbV");
    image->setSize({1600, 900});
    image->setFileLength(183472);
    return NBMessage::initWithReceiver("bob", {image});
}

std::shared_ptr<XMPPChatdata> receivedRecord(const std::shared_ptr<NBMessage>& message) {
    auto record = payload().serializeChat(message);
    record->setFromJid("org#app_alice@im.example.com");
    return record;
}

void writeBenchmark(benchmark::State& state, const std::shared_ptr<NBMessage>& message) {
    size_t bytes = 0;
    for (auto _ : state) {
        auto text = payload().messageToRawString(message);
        bytes = text->size();
        benchmark::DoNotOptimize(text->data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}

// ---- The anchor: the payload text into plain records

struct PlainBody {
    std::string type, text, url, fileName, secret, thumbnailUrl, thumbnailSecret;
    int64_t width = 0, height = 0, fileLength = 0;
};

struct PlainMessage {
    std::string from, to;
    std::vector<PlainBody> bodies;
    nlohmann::json ext;
};

std::string textMember(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

int64_t numberMember(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    return found != object.end() && found->is_number() ? found->get<int64_t>() : 0;
}

std::optional<PlainMessage> plainMessage(const std::string& text) {
    auto envelope = nlohmann::json::parse(text, nullptr, false);
    if (!envelope.is_object()) return std::nullopt;
    PlainMessage message;
    message.from = textMember(envelope, "from");
    message.to = textMember(envelope, "to");
    if (auto bodies = envelope.find("bodies"); bodies != envelope.end() && bodies->is_array()) {
        for (const auto& object : *bodies) {
            if (!object.is_object()) continue;
            PlainBody body;
            body.type = textMember(object, "type");
            body.text = textMember(object, "msg");
            body.url = textMember(object, "url");
            body.fileName = textMember(object, "filename");
            body.secret = textMember(object, "secret");
            body.thumbnailUrl = textMember(object, "thumb");
            body.thumbnailSecret = textMember(object, "thumb_secret");
            body.fileLength = numberMember(object, "file_length");
            if (auto size = object.find("size"); size != object.end() && size->is_object()) {
                body.width = numberMember(*size, "width");
                body.height = numberMember(*size, "height");
            }
            message.bodies.push_back(std::move(body));
        }
    }
    if (auto ext = envelope.find("ext"); ext != envelope.end() && ext->is_object()) message.ext = std::move(*ext);
    return message;
}

// The thread's processor time in nanoseconds: the rounds below are short, and on a loaded machine
// the time the thread waits for a processor belongs to neither side.
double threadNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

// Rounds of kReadsPerRound project reads and as many anchor reads of the same received record,
// the one or the other first by turns; the counters are each side's median time per read and
// their ratio. Each side's result is checked once, outside the timed rounds.
constexpr int kReadsPerRound = 500;

void pairedReadBenchmark(benchmark::State& state, const std::shared_ptr<NBMessage>& message) {
    auto record = receivedRecord(message);
    auto projectRead = payload().deserializeChat(record);
    auto anchorRead = plainMessage(record->rawMessage());
    if (!projectRead || projectRead->messageBodies().size() != 1 || !anchorRead || anchorRead->bodies.size() != 1) {
        state.SkipWithError("the payload did not read back");
        return;
    }
    auto project = [&] {
        for (int i = 0; i < kReadsPerRound; ++i) benchmark::DoNotOptimize(payload().deserializeChat(record));
    };
    auto anchor = [&] {
        for (int i = 0; i < kReadsPerRound; ++i) benchmark::DoNotOptimize(plainMessage(record->rawMessage()));
    };
    std::vector<double> projectTimes, anchorTimes;
    auto timed = [](const auto& side, std::vector<double>& times) {
        double start = threadNanoseconds();
        side();
        times.push_back((threadNanoseconds() - start) / kReadsPerRound);
    };
    for (auto _ : state) {
        if (projectTimes.size() % 2 == 0) {
            timed(project, projectTimes);
            timed(anchor, anchorTimes);
        } else {
            timed(anchor, anchorTimes);
            timed(project, projectTimes);
        }
    }
    auto median = [](std::vector<double> times) {
        std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
        return times[times.size() / 2];
    };
    state.counters["project_ns"] = median(projectTimes);
    state.counters["anchor_ns"] = median(anchorTimes);
    state.counters["ratio"] = median(projectTimes) / median(anchorTimes);
}

void BM_WriteTextPayload(benchmark::State& state) { writeBenchmark(state, textMessage()); }
void BM_WriteImagePayload(benchmark::State& state) { writeBenchmark(state, imageMessage()); }
void BM_ReadTextPayload(benchmark::State& state) { pairedReadBenchmark(state, textMessage()); }
void BM_ReadImagePayload(benchmark::State& state) { pairedReadBenchmark(state, imageMessage()); }
BENCHMARK(BM_WriteTextPayload);
BENCHMARK(BM_WriteImagePayload);
BENCHMARK(BM_ReadTextPayload)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadImagePayload)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
