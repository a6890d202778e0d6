// The chat payload written and read, for a text message and for an image message, as the chat
// manager does it for every message sent and received (envelope, bodies, received files' paths);
// reading beside its anchor, the same JSON text parsed into plain records.
//
//   bench_chat_payload --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//                      --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdlib>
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

void readBenchmark(benchmark::State& state, const std::shared_ptr<NBMessage>& message) {
    auto record = receivedRecord(message);
    for (auto _ : state) {
        auto read = payload().deserializeChat(record);
        if (!read || read->messageBodies().size() != 1) state.SkipWithError("the payload did not read back");
        benchmark::DoNotOptimize(read.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * record->rawMessage().size()));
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

void plainReadBenchmark(benchmark::State& state, const std::shared_ptr<NBMessage>& message) {
    auto record = receivedRecord(message);
    for (auto _ : state) {
        auto read = plainMessage(record->rawMessage());
        if (!read || read->bodies.size() != 1) state.SkipWithError("the payload did not read back");
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * record->rawMessage().size()));
}

void BM_WriteTextPayload(benchmark::State& state) { writeBenchmark(state, textMessage()); }
void BM_ReadTextPayload(benchmark::State& state) { readBenchmark(state, textMessage()); }
void BM_WriteImagePayload(benchmark::State& state) { writeBenchmark(state, imageMessage()); }
void BM_ReadImagePayload(benchmark::State& state) { readBenchmark(state, imageMessage()); }
void BM_ReadTextPayloadPlain(benchmark::State& state) { plainReadBenchmark(state, textMessage()); }
void BM_ReadImagePayloadPlain(benchmark::State& state) { plainReadBenchmark(state, imageMessage()); }
BENCHMARK(BM_WriteTextPayload);
BENCHMARK(BM_ReadTextPayload);
BENCHMARK(BM_WriteImagePayload);
BENCHMARK(BM_ReadImagePayload);
BENCHMARK(BM_ReadTextPayloadPlain);
BENCHMARK(BM_ReadImagePayloadPlain);

}  // namespace
