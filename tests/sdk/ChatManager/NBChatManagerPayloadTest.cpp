// The chat payload envelope on both roads: the outgoing record of one-to-one, group and anonymous
// messages (plain and enciphered), the message built from a received record, and received
// payloads that are broken or hostile.
#include <gtest/gtest.h>

#include "ChatServiceTestSupport.h"

#include <map>

#include "sdk/ChatManager/NBAnonymousHelper.h"
#include "sdk/ChatManager/NBChatCryptor.h"
#include "sdk/ChatManager/NBChatManager+Payload.h"
#include "sdk/ChatManager/NBUsernameConverter.h"
#include "sdk/Core/DirectoryUtils.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Model/NBMessageBodies.h"
#include "sdk/Utility/catagory/NBEncryption.h"

using platform::Value;
using Json = nlohmann::json;  // compares objects regardless of key order

namespace {

// Full JIDs that the tests expect the username converter to build for the account "alice", the
// account "bob" and group "1001"; the records are checked against them.
const std::string kAlice = "org#app_alice@im.example.com";
const std::string kBob = "org#app_bob@im.example.com";
const std::string kRoom = "org#app_1001@conference.im.example.com";

// Remembers what the chat manager's cryptor was asked about.
class RecordingCryptor : public NBChatCryptor {
public:
    // Stores the arguments of each call, overwriting the previous ones, then hands off to the base
    // cryptor so that the real cipher still runs and a second instance can read its output.
    std::optional<platform::Bytes> encryptData(const platform::Bytes& data, const NBChatCryptorArgs& args) override {
        encryptArgs = args;
        return NBChatCryptor::encryptData(data, args);
    }
    std::optional<platform::Bytes> decryptData(const platform::Bytes& data, const NBChatCryptorArgs& args) override {
        decryptArgs = args;
        return NBChatCryptor::decryptData(data, args);
    }
    // The arguments of the latest call in each direction; the tests check their size and the
    // message they hold.
    NBChatCryptorArgs encryptArgs, decryptArgs;
};

class ChatPayload : public ::testing::Test {
protected:
    // Every test starts as "alice"; tests that play the receiver call login("bob") before building
    // their payload.
    void SetUp() override {
        testsupport::configureChatService();
        login("alice");
    }

    // The account set here is the one the payload writes as the envelope's "from" and reads as the
    // receiver's "to".
    static void login(const std::string& account) {
        NBConfigManager::shareManager()->setLoginInfo({{"username", account}});
    }

    // Each payload shares the fixture's recording cryptor, so the tests can see what it was given.
    NBChatManagerPayload makePayload() {
        return NBChatManagerPayload(cryptor, std::make_shared<NBUsernameConverter>(),
                                    [this](const std::string& account, const std::string& groupId) {
                                        // A lookup without a group answers with an empty nickname,
                                        // not with no nickname; for a group, an account missing
                                        // from nicks gives std::nullopt.
                                        if (groupId.empty()) return std::optional<std::string>("");
                                        auto it = nicks.find({account, groupId});
                                        return it == nicks.end() ? std::nullopt : std::optional(it->second);
                                    });
    }

    // A message with a single text body; the receiver is passed as written, so tests can check how
    // case and spaces are changed.
    static std::shared_ptr<NBMessage> textMessage(const std::string& to, const std::string& text = "hi") {
        return NBMessage::initWithReceiver(to, {NBTextMessageBody::initWithChatObject(NBChatText::initWithText(text))});
    }

    // Builds an incoming record addressed to kBob with the fixed chat id "srv-1"; that id shows up
    // as the message id and as the prefix of local file names such as "srv-1_abc".
    static std::shared_ptr<XMPPChatdata> received(const std::string& fromJid, const std::string& payload) {
        auto record = std::make_shared<XMPPChatdata>();
        record->setFromJid(fromJid);
        record->setToJid(kBob);
        record->setChatId("srv-1");
        record->setTimestamp(1449740000000);
        record->setRawMessage(payload);
        return record;
    }

    std::shared_ptr<RecordingCryptor> cryptor = std::make_shared<RecordingCryptor>();
    // Nicknames keyed by (account, group id), read by the lookup in makePayload; tests fill or
    // clear it to steer the sender names of group and anonymous messages.
    std::map<std::pair<std::string, std::string>, std::string> nicks;
};

TEST_F(ChatPayload, OneToOneEnvelopeAndRecord) {
    auto payload = makePayload();
    auto message = textMessage("Bob");
    // The receiver "Bob" is written as "bob", and an unset extension adds no "ext" key.
    EXPECT_EQ(Json::parse(*payload.messageToRawString(message)),
              Json::parse(R"({"from":"alice","to":"bob","bodies":[{"type":"txt","msg":"hi"}]})"));

    // Nested objects and arrays in the extension come through in the envelope unchanged.
    message->setExt(Value{{"em_push", true}, {"nested", {{"a", Value::array({1, 2})}}}});
    EXPECT_EQ(Json::parse(*payload.messageToRawString(message))["ext"],
              Json::parse(R"({"em_push":true,"nested":{"a":[1,2]}})"));
    message->setExt(Value::object());  // sent when set, even empty
    EXPECT_EQ(Json::parse(*payload.messageToRawString(message))["ext"], Json::object());

    // The record's JIDs come from the converter, while its id and timestamp are those of the
    // message; its raw text is exactly the envelope string.
    auto record = payload.serializeChat(message);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->fromJid(), kAlice);
    EXPECT_EQ(record->toJid(), kBob);
    EXPECT_FALSE(record->isGroup());
    EXPECT_FALSE(record->isAnonymous());
    EXPECT_FALSE(record->isEncrypted());
    EXPECT_EQ(record->groupSenderJid(), "");
    EXPECT_EQ(record->chatId(), *message->messageId());
    EXPECT_EQ(record->timestamp(), message->timestamp());
    EXPECT_EQ(record->rawMessage(), *payload.messageToRawString(message));

    // A null message gives an empty result on both paths.
    EXPECT_FALSE(payload.serializeChat(nullptr));
    EXPECT_FALSE(payload.messageToRawString(nullptr));
}

TEST_F(ChatPayload, EnvelopeLeavesOutWhatIsNotSet) {
    auto payload = makePayload();
    auto message = NBMessage::init();
    // A fresh message has no sender or receiver, so only an empty "bodies" array is written.
    EXPECT_EQ(Json::parse(*payload.messageToRawString(message)), Json::parse(R"({"bodies":[]})"));
    // Bodies with no content still add one element each.
    message->setMessageBodies({NBTextMessageBody::init(), NBVideoMessageBody::init()});
    EXPECT_EQ(Json::parse(*payload.messageToRawString(message))["bodies"].size(), 2u);

    auto broken = textMessage("bob", std::string("\xff\xfe", 2));  // not UTF-8: the writer fails
    EXPECT_FALSE(payload.messageToRawString(broken));
}

TEST_F(ChatPayload, GroupEnvelopeNamesTheSenderByNickname) {
    auto payload = makePayload();
    // As a group receiver "1001" keeps its case, and with no nickname stored the sender is the
    // account name.
    auto message = textMessage("1001");
    message->setIsGroup(true);
    EXPECT_EQ(Json::parse(*payload.messageToRawString(message)),
              Json::parse(R"({"from":"alice","to":"1001","bodies":[{"type":"txt","msg":"hi"}]})"));
    nicks[{"alice", "1001"}] = "";  // an empty nickname counts as none
    EXPECT_EQ(payload.fromInMessage(message), "alice");
    nicks[{"alice", "1001"}] = "Al";
    // Once a nickname is stored for (account, group), it takes the account's place as the sender.
    EXPECT_EQ(payload.fromInMessage(message), "Al");

    auto record = payload.serializeChat(message);
    // The group record goes to the room JID, and groupSenderJid keeps the sender's full JID even
    // though the envelope only names the nickname.
    EXPECT_EQ(record->toJid(), kRoom);
    EXPECT_TRUE(record->isGroup());
    EXPECT_EQ(record->groupSenderJid(), kAlice);
    EXPECT_EQ(Json::parse(record->rawMessage())["from"], "Al");
}

TEST_F(ChatPayload, AnonymousEnvelopeAndRecord) {
    auto payload = makePayload();
    auto message = textMessage(NBAnonymousHelper::generateChatterWithGroupID("1001", "Peer"));
    message->setIsAnonymous(true);
    nicks[{"alice", "1001"}] = "Mask";
    EXPECT_EQ(Json::parse(*payload.messageToRawString(message)),
              Json::parse(R"({"from":"1001__Mask","to":"1001__peer","bodies":[{"type":"txt","msg":"hi"}]})"));
    auto record = payload.serializeChat(message);
    // The anonymous record goes to the room JID with the lowered peer as its resource, and it is
    // not counted as a group record.
    EXPECT_EQ(record->toJid(), kRoom + "/peer");
    EXPECT_TRUE(record->isAnonymous());
    EXPECT_FALSE(record->isGroup());

    nicks.clear();  // without a known nickname the account is not revealed
    // With no nickname only the group prefix "1001__" is left, so the account never shows.
    EXPECT_EQ(payload.fromInMessage(message), "1001__");
}

TEST_F(ChatPayload, ReceivedOneToOneMessage) {
    login("bob");
    auto payload = makePayload();
    // The receiver " Bob\n" should be trimmed and lowered to "bob". Among the bodies, "gif" is an
    // unknown type and "junk" is not an object.
    auto record = received(kAlice, R"({"from":"alice","to":" Bob\n","bodies":[{"type":"txt","msg":"hi"},
        {"type":"gif","url":"x"},"junk",{"type":"img","url":"http://files/chatfiles/abc"}],"ext":{"k":"v"}})");
    record->setOfflineMessage(true);
    auto message = payload.deserializeChat(record);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->from(), "alice");
    EXPECT_EQ(message->to(), "bob");
    // For one-to-one messages the conversation is filed under the sender.
    EXPECT_EQ(message->conversationChatter(), "alice");
    EXPECT_EQ(message->messageId(), "srv-1");
    EXPECT_EQ(message->timestamp(), 1449740000000);
    EXPECT_TRUE(message->isOfflineMessage());
    EXPECT_FALSE(message->isGroup());
    EXPECT_FALSE(message->isEncryptedOnServer());
    EXPECT_EQ(Json::parse(message->ext()->dump()), Json::parse(R"({"k":"v"})"));
    auto bodies = message->messageBodies();
    ASSERT_EQ(bodies.size(), 2u);  // the unknown type and the non-object are skipped
    auto image = std::dynamic_pointer_cast<NBImageMessageBody>(bodies[1]);
    ASSERT_TRUE(image);
    // The local path is the chatter's image directory plus "<chat id>_<last URL segment>", which
    // gives "srv-1_abc"; the thumbnail adds "thumb_" after the id, giving "srv-1_thumb_abc".
    EXPECT_EQ(image->localPath(), DirectoryUtils::chatImageDirForChatter("alice") + "/srv-1_abc");
    EXPECT_EQ(image->thumbnailLocalPath(), DirectoryUtils::chatImageDirForChatter("alice") + "/srv-1_thumb_abc");
}

TEST_F(ChatPayload, ReceivedSenderIsTheStanzasNotThePayloads) {
    login("bob");
    auto payload = makePayload();
    // The payload claims the sender is "ceo", but the sender is taken from the record's fromJid.
    auto message = payload.deserializeChat(received(kAlice, R"({"from":"ceo","to":"bob","bodies":[
        {"type":"file","url":"http://files/chatfiles/f1"}]})"));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->from(), "alice");
    EXPECT_EQ(message->conversationChatter(), "alice");
    auto file = std::dynamic_pointer_cast<NBFileMessageBody>(message->messageBodies().at(0));
    // A file body is filed under the stanza's sender as well, in the chatter's file directory.
    EXPECT_EQ(file->localPath(), DirectoryUtils::chatFileDirForChatter("alice") + "/srv-1_f1");

    // The resource "/phone" is dropped from the JID, and an envelope with no "from" is still
    // accepted.
    EXPECT_EQ(payload.deserializeChat(received(kAlice + "/phone", R"({"to":"bob","bodies":[]})"))->from(), "alice");
    // A record with no sender JID gives no message, whatever the payload says.
    EXPECT_FALSE(payload.deserializeChat(received("", R"({"from":"ceo","to":"bob","bodies":[]})")));
}

TEST_F(ChatPayload, ReceivedGroupMessage) {
    // The account is logged in as "Bob" but still comes out as "bob" in the message's "to".
    login("Bob");
    auto payload = makePayload();
    auto record =
        received(kRoom, R"({"from":"Al","to":"1001","bodies":[{"type":"audio","url":"http://files/chatfiles/v1"}]})");
    record->setIsGroup(true);
    auto message = payload.deserializeChat(record);
    ASSERT_TRUE(message);
    // A group message comes from the group id taken from the room JID, not from the nickname in
    // the envelope.
    EXPECT_EQ(message->from(), "1001");
    EXPECT_EQ(message->to(), "bob");
    EXPECT_EQ(message->conversationChatter(), "1001");
    EXPECT_TRUE(message->isGroup());
    EXPECT_EQ(message->groupSenderName(), "Al");  // from the payload while the record has no room nick
    auto voice = std::dynamic_pointer_cast<NBVoiceMessageBody>(message->messageBodies().at(0));
    EXPECT_EQ(voice->localPath(), DirectoryUtils::chatAudioDirForChatter("1001") + "/srv-1_v1");

    record->setAnonymousNick("RoomNick");
    // Once the record has a room nickname, that nickname is used in place of the payload's "from".
    EXPECT_EQ(payload.deserializeChat(record)->groupSenderName(), "RoomNick");

    // The group is the room the stanza came from; the payload's "to" cannot file it elsewhere.
    auto other = received(kRoom, R"({"from":"Al","to":"2002","bodies":[]})");
    other->setIsGroup(true);
    // The group id still comes from the room JID, so a payload "to" of "2002" changes nothing.
    EXPECT_EQ(payload.deserializeChat(other)->from(), "1001");
}

TEST_F(ChatPayload, ReceivedAnonymousMessage) {
    login("bob");
    auto payload = makePayload();
    // The payload's sender "1001__whoever" is ignored; the sender is built from the group and the
    // record's anonymous nickname, and then lowered.
    auto record = received(kRoom, R"({"from":"1001__whoever","to":"1001__Me","bodies":[
        {"type":"img","url":"http://files/chatfiles/abc"}]})");
    record->setIsAnonymous(true);
    record->setAnonymousNick("Mask");
    auto message = payload.deserializeChat(record);
    ASSERT_TRUE(message);
    // Both sides of an anonymous message are lowered ("Mask" becomes "mask", "Me" becomes "me"),
    // and the conversation is filed under the sender.
    EXPECT_EQ(message->from(), "1001__mask");
    EXPECT_EQ(message->to(), "1001__me");
    EXPECT_EQ(message->conversationChatter(), "1001__mask");
    EXPECT_TRUE(message->isAnonymous());
    EXPECT_FALSE(message->isGroup());
    auto image = std::dynamic_pointer_cast<NBImageMessageBody>(message->messageBodies().at(0));
    EXPECT_EQ(image->localPath(), DirectoryUtils::chatImageDirForChatter("1001__mask") + "/srv-1_abc");
}

TEST_F(ChatPayload, EncipheredPayloadIsReadBackByASecondInstance) {
    auto sender = makePayload();
    auto message = textMessage("bob", std::string(200, 'x'));  // long enough to need several lines
    message->setRequireEncryption(true);
    auto record = sender.serializeChat(message);
    ASSERT_TRUE(record->isEncrypted());
    // The cipher is written as Base64 on a single line, so it holds no CR or LF.
    EXPECT_EQ(record->rawMessage().find_first_of("\r\n"), std::string::npos);
    EXPECT_FALSE(record->rawMessage().empty());
    // Enciphering asks the cryptor exactly once, and the arguments hold the message being sent.
    ASSERT_EQ(cryptor->encryptArgs.size(), 1u);
    EXPECT_EQ(cryptor->encryptArgs[0], message);
    // Decoding the Base64 and running NBAES256Decrypt gives back exactly the envelope that
    // messageToRawString writes.
    auto plain = NBAES256Decrypt(*nb_dataWithBase64EncodedString(record->rawMessage()));
    ASSERT_TRUE(plain);
    EXPECT_EQ(std::string(plain->begin(), plain->end()), *sender.messageToRawString(message));

    login("bob");
    auto otherCryptor = std::make_shared<RecordingCryptor>();
    // An independent reader with its own cryptor and no nickname lookup must read the first
    // instance's cipher with nothing shared.
    NBChatManagerPayload receiver(otherCryptor, std::make_shared<NBUsernameConverter>(), nullptr);
    auto incoming = received(kAlice, record->rawMessage());
    incoming->setIsEncrypted(true);
    auto read = receiver.deserializeChat(incoming);
    ASSERT_TRUE(read);
    // A record marked encrypted gives a message flagged isEncryptedOnServer.
    EXPECT_TRUE(read->isEncryptedOnServer());
    EXPECT_EQ(std::dynamic_pointer_cast<NBTextMessageBody>(read->messageBodies().at(0))->text(), std::string(200, 'x'));
    ASSERT_EQ(otherCryptor->decryptArgs.size(), 1u);  // the provisional message names the sides
    EXPECT_EQ(otherCryptor->decryptArgs[0]->from(), "alice");
    EXPECT_EQ(otherCryptor->decryptArgs[0]->to(), "bob");
    EXPECT_EQ(otherCryptor->decryptArgs[0]->messageId(), "srv-1");
}

// A cryptor that cannot encipher.
class FailingCryptor : public INBChatCryptor {
public:
    // Both directions always fail, which shows what happens to the record when the cipher is
    // missing.
    std::optional<platform::Bytes> encryptData(const platform::Bytes&, const NBChatCryptorArgs&) override {
        return std::nullopt;
    }
    std::optional<platform::Bytes> decryptData(const platform::Bytes&, const NBChatCryptorArgs&) override {
        return std::nullopt;
    }
};

TEST_F(ChatPayload, FailedEncipheringNeverSendsThePlainText) {
    NBChatManagerPayload payload(std::make_shared<FailingCryptor>(), std::make_shared<NBUsernameConverter>(), nullptr);
    auto message = textMessage("bob");
    message->setRequireEncryption(true);
    auto record = payload.serializeChat(message);
    // The record is still marked encrypted, but its raw text is empty, so the plain envelope is
    // never put in its place.
    EXPECT_TRUE(record->isEncrypted());
    EXPECT_EQ(record->rawMessage(), "");
}

TEST_F(ChatPayload, PayloadsThatGiveNoMessage) {
    login("bob");
    auto payload = makePayload();
    // One hundred nested arrays, deeper than the nesting limit tested further down.
    std::string tooDeep = std::string(100, '[') + std::string(100, ']');
    const std::string notObjects[] = {"", "not json", "[]", "\"text\"", "42", "null", R"({"bodies":[})",
                                      std::string("{\"to\":\"\xc3\x28\",\"bodies\":[]}"),  // ill-formed UTF-8
                                      R"({"ext":)" + tooDeep + "}",
                                      // a text ending in an escaped backslash does not hide what follows
                                      R"({"ext":{"s":"a\\"},"x":)" + tooDeep + "}"};
    // The failing input is printed with each failed expectation.
    for (const auto& text : notObjects) EXPECT_FALSE(payload.chatdataToMessage(received(kAlice, text))) << text;

    // Covered cases are empty input, text that is not Base64, Base64 that is not a cipher, and a
    // plain envelope in Base64: each is refused when the record claims encryption.
    const std::string badCiphers[] = {"", "!!!!", "aGVsbG8=", nb_base64EncodedString(std::string(R"({"bodies":[]})"))};
    for (const auto& text : badCiphers) {
        auto record = received(kAlice, text);
        record->setIsEncrypted(true);
        EXPECT_FALSE(payload.chatdataToMessage(record)) << text;
    }
    // A cipher that deciphers well is still refused when its content is an array and not an
    // object.
    auto notAnObject = received(kAlice, NBAES256Base64Encrypt("[1,2]"));
    notAnObject->setIsEncrypted(true);
    EXPECT_FALSE(payload.chatdataToMessage(notAnObject));
    EXPECT_FALSE(payload.chatdataToMessage(nullptr));
}

TEST_F(ChatPayload, TextsOfEveryLengthReadBackWhole) {
    // Short and long texts one after another, escaped characters, and texts longer than the
    // parser's buffer is first made, in the bodies and in the extension; a sender with a resource.
    login("bob");
    auto payload = makePayload();
    const std::string lengths[] = {"",
                                   std::string(15, 'a'),
                                   std::string(16, 'b'),
                                   std::string(300, 'c'),
                                   std::string(5000, 'd'),
                                   R"(e\u00e9\n\\)" + std::string(4200, 'f')};
    const std::string expected[] = {"",
                                    std::string(15, 'a'),
                                    std::string(16, 'b'),
                                    std::string(300, 'c'),
                                    std::string(5000, 'd'),
                                    "e\xc3\xa9\n\\" + std::string(4200, 'f')};
    std::string bodies, ext;
    for (const auto& text : lengths) {
        // Adds one text body per entry, with a comma before every body after the first.
        bodies.append(bodies.empty() ? "" : ",").append(R"({"type":"txt","msg":")").append(text).append("\"}");
        // The key is "k" plus the current length of the extension text, so the first key is "k0"
        // and each later key differs because the text only grows.
        ext.append(ext.empty() ? "" : ",").append("\"k").append(std::to_string(ext.size())).append("\":\"");
        ext.append(text).append("\"");
    }
    auto message = payload.deserializeChat(
        received(kAlice + "/phone", R"({"to":"bob","bodies":[)" + bodies + "],\"ext\":{" + ext + "}}"));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->from(), "alice");
    ASSERT_EQ(message->messageBodies().size(), std::size(expected));
    std::vector<std::string> extTexts;
    const auto messageExt = message->ext();
    // The extension texts are read in member order, which relies on the parser keeping the order
    // of the text.
    for (const auto& [key, value] : messageExt->items()) extTexts.push_back(value.get<std::string>());
    ASSERT_EQ(extTexts.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        auto text = std::dynamic_pointer_cast<NBTextMessageBody>(message->messageBodies()[i]);
        ASSERT_TRUE(text);
        EXPECT_EQ(text->text(), expected[i]) << i;
        EXPECT_EQ(extTexts[i], expected[i]) << i;
    }
}

TEST_F(ChatPayload, EnvelopesWithKeysOfTheWrongKindOrTooLongAreRefusedAnOddExtensionIsLeftOut) {
    login("bob");
    auto payload = makePayload();
    // A sender that is an array, a receiver that is a number, or bodies that are an object: each
    // refuses the whole message.
    for (const char* envelope : {R"({"from":["x"],"to":"bob","bodies":[]})", R"({"to":7,"bodies":[]})",
                                 R"({"to":"bob","bodies":{"type":"txt"}})"}) {
        SCOPED_TRACE(envelope);
        EXPECT_FALSE(payload.deserializeChat(received(kAlice, envelope)));
    }
    // An extension of another kind than an object is left out; the message stays whole.
    for (const char* ext : {R"("oops")", "[1,2]", "7", "null"}) {
        SCOPED_TRACE(ext);
        auto kept = payload.deserializeChat(
            received(kAlice, std::string(R"({"to":"bob","bodies":[{"type":"txt","msg":"hi"}],"ext":)") + ext + "}"));
        ASSERT_TRUE(kept);
        // The extension is dropped while the sender and the single body are kept.
        EXPECT_FALSE(kept->ext());
        EXPECT_EQ(kept->from(), "alice");
        ASSERT_EQ(kept->messageBodies().size(), 1u);
        EXPECT_EQ(std::dynamic_pointer_cast<NBTextMessageBody>(kept->messageBodies()[0])->text(), "hi");
    }
    // The text alone is already kMaxPayloadBytes long, so with the envelope around it the payload
    // is over the limit.
    const std::string huge = R"({"to":"bob","bodies":[{"type":"txt","msg":")" +
                             std::string(NBChatManagerPayload::kMaxPayloadBytes, 'x') + R"("}]})";
    EXPECT_FALSE(payload.deserializeChat(received(kAlice, huge)));

    std::string nested = std::string(60, '[') + std::string(60, ']');  // within the limit
    auto deepButFine =
        payload.deserializeChat(received(kAlice, R"({"to":"bob","bodies":[],"ext":{"a":)" + nested + "}}"));
    ASSERT_TRUE(deepButFine);
    EXPECT_TRUE(deepButFine->ext()->contains("a"));
    // At the limit exactly: a value may lie inside 64 open containers (the envelope, "ext" and
    // 62 arrays), not inside 65; an empty container may open at the limit.
    auto extNestedIn = [&](int arrays, const char* inner) {
        return payload.deserializeChat(received(kAlice, R"({"to":"bob","bodies":[],"ext":{"a":)" +
                                                            std::string(arrays, '[') + inner +
                                                            std::string(arrays, ']') + "}}"));
    };
    // Here the 62 arrays plus the envelope and "ext" make 64 open containers, and the value sits
    // inside the 64th.
    EXPECT_TRUE(extNestedIn(62, "1"));
    EXPECT_TRUE(extNestedIn(62, "{}"));
    // With 63 arrays the value lies inside 65 containers and is refused.
    EXPECT_FALSE(extNestedIn(63, "1"));
    // An object with a member at that level puts the member inside 65 containers, so it is
    // refused, unlike the empty "{}".
    EXPECT_FALSE(extNestedIn(62, R"({"k":1})"));
    // A key given twice keeps its first place and takes its last value, at every depth; members
    // keep the order of the text.
    auto repeated = payload.deserializeChat(received(
        kAlice, R"({"to":"bob","bodies":[{"type":"txt","msg":"a"}],"ext":{"z":1,"y":[{"k":1,"j":2,"k":3}],"z":4}})"));
    ASSERT_TRUE(repeated);
    // "z" stays first but holds 4; in the nested object "k" keeps its place before "j" and holds
    // 3.
    EXPECT_EQ(repeated->ext()->dump(), R"({"z":4,"y":[{"k":3,"j":2}]})");
    // Brackets inside a text, after an escaped quote, do not nest.
    auto bracketsInText = payload.deserializeChat(
        received(kAlice, R"({"to":"bob","bodies":[],"ext":{"s":"\")" + std::string(100, '[') + R"(\\"}})"));
    ASSERT_TRUE(bracketsInText);
    EXPECT_EQ(bracketsInText->ext()->at("s"), "\"" + std::string(100, '[') + "\\");

    // A body element of the wrong kinds still makes its body, with safe defaults.
    auto group = received(kRoom, R"({"to":"1001","bodies":[{"type":"txt","msg":1}]})");
    group->setIsGroup(true);
    auto groupMessage = payload.deserializeChat(group);
    ASSERT_TRUE(groupMessage);
    EXPECT_FALSE(groupMessage->groupSenderName());
    // The wrong kind of "msg" still makes a text body, but one whose text is empty.
    EXPECT_FALSE(std::dynamic_pointer_cast<NBTextMessageBody>(groupMessage->messageBodies().at(0))->text());
}

}  // namespace
