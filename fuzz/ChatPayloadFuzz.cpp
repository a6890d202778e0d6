// Feeds arbitrary bytes to the two readers of message JSON: as the payload of a received chat
// record (one-to-one, group or anonymous, plain or enciphered, chosen by the first byte) and as
// a stored body array. Every message they give must be writable again, and every local path of
// a received file must lie inside the account's chat folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/foundation/ValueHelpers.h"
#include "sdk/ChatManager/NBChatCryptor.h"
#include "sdk/ChatManager/NBChatManager+Payload.h"
#include "sdk/ChatManager/NBUsernameConverter.h"
#include "sdk/Core/DirectoryUtils.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Model/NBMessageBodies.h"
#include "sdk/Utility/catagory/NBEncryption.h"

namespace fs = std::filesystem;

namespace {

const std::string kRoom = "org#app_1001@conference.im.example.com";

// A home folder of its own for the received files' folders, and a logged-in account.
const std::string& chatRoot() {
    static const std::string root = [] {
        std::string tmpl = (fs::temp_directory_path() / "brevano-fuzz-XXXXXX").string();
        if (char* home = mkdtemp(tmpl.data())) setenv("BREVANO_HOME", home, 1);
        auto config = NBConfigManager::shareManager();
        config->setAppkey("org#app");
        config->sdkConfig()->setChatDomain("im.example.com");
        config->sdkConfig()->setGroupDomain("conference.im.example.com");
        config->setLoginInfo({{"username", "bob"}});
        return fs::weakly_canonical(DirectoryUtils::chatRootDir()).string() + "/";
    }();
    return root;
}

void checkPath(const std::optional<std::string>& path) {
    if (path && fs::weakly_canonical(*path).string().rfind(chatRoot(), 0) != 0) abort();
}

void checkBodies(const NBMessage::Bodies& bodies) {
    for (const auto& body : bodies) {
        if (auto image = std::dynamic_pointer_cast<NBImageMessageBody>(body)) checkPath(image->thumbnailLocalPath());
        if (auto video = std::dynamic_pointer_cast<NBVideoMessageBody>(body)) checkPath(video->thumbnailLocalPath());
        if (auto file = std::dynamic_pointer_cast<INBFileMessageBody>(body)) checkPath(file->localPath());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    chatRoot();
    static NBChatManagerPayload payload(
        std::make_shared<NBChatCryptor>(), std::make_shared<NBUsernameConverter>(),
        [](const std::string&, const std::string&) { return std::optional<std::string>("Al"); });
    uint8_t flags = data[0];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    if (flags & 0x80) {  // a stored body array
        auto parsed = platform::parseJson(text);
        if (parsed) {
            auto bodies = NBMessage::createMessageBodysFromDicts(*parsed);
            for (const auto& body : bodies) NBMessage::createBodyDictFromMessageBody(body);
        }
        return 0;
    }

    auto record = std::make_shared<XMPPChatdata>();
    record->setIsGroup(flags & 1);
    record->setIsAnonymous(flags & 2);
    record->setFromJid(flags & 3 ? kRoom : "org#app_alice@im.example.com");
    record->setToJid("org#app_bob@im.example.com");
    record->setAnonymousNick(flags & 4 ? "Mask" : "");
    // Enciphered records carry the input enciphered, so the fuzzer reaches the parser through the
    // cipher as well as the cipher's own failures.
    if (flags & 8) {
        record->setIsEncrypted(true);
        record->setRawMessage(flags & 16 ? text : NBAES256Base64Encrypt(text));
    } else {
        record->setRawMessage(text);
    }
    if (auto message = payload.deserializeChat(record)) {
        checkBodies(message->messageBodies());
        payload.messageToRawString(message);
        for (const auto& body : message->messageBodies()) NBMessage::createBodyDictFromMessageBody(body);
    }
    return 0;
}
