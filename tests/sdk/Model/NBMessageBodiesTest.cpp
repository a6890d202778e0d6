// Text, location and command bodies and payloads, empty bodies, wire type names and the log
// descriptions.
#include "sdk/Model/NBMessageBodies.h"

#include <gtest/gtest.h>

using platform::Value;

namespace {

// The command's cmd reads "nimbrel cmd chat" when none is set, yet its description has no
// "command" key, so the default is supplied on read and never stored. The body reports no params
// even though the command was given an array, and setAction writes into the wrapped command.
TEST(MessageBodies, CommandFallsBackToTheDefaultActionAndKeepsItsParams) {
    auto command = NBChatCommand::init();
    EXPECT_FALSE(Value::parse(command->description()).contains("command"));  // the default is not filled in
    EXPECT_EQ(command->cmd(), "nimbrel cmd chat");
    command->setParams(Value::array({"a"}));
    auto body = NBCommandMessageBody::initWithChatObject(command);
    EXPECT_EQ(body->messageBodyType(), NBMessageBodyTypeCommand);
    // The body answers the command's own default, because no action has been set on either side
    // yet.
    EXPECT_EQ(body->action(), "nimbrel cmd chat");
    EXPECT_FALSE(body->params());
    body->setAction("refresh");
    // Body and command share one cmd value: the action set through the body shows up on the
    // command object.
    EXPECT_EQ(command->cmd(), "refresh");
    command->setCmd(std::nullopt);
    // Clearing cmd to nullopt brings the default back through the body as well.
    EXPECT_EQ(body->action(), "nimbrel cmd chat");
    EXPECT_EQ(Value::parse(body->description()), (Value{{"type", "cmd"}, {"action", "nimbrel cmd chat"}}));
}

// Latitude and longitude are kept apart from the platform Location object. Changing a number
// leaves the object at its old coordinates until update() copies the object's coordinates back
// over the numbers.
TEST(MessageBodies, LocationNumbersAndLocationObject) {
    auto location = NBChatLocation::initWithLatitude(39.9, 116.4, "Beijing");
    EXPECT_DOUBLE_EQ(location->latitude(), 39.9);
    EXPECT_DOUBLE_EQ(location->longitude(), 116.4);
    ASSERT_TRUE(location->location());
    location->setLatitude(40.0);
    EXPECT_DOUBLE_EQ(location->latitude(), 40.0);
    // The object still holds 39.9 after setLatitude(40.0), so setting a number does not rewrite
    // the Location.
    EXPECT_DOUBLE_EQ(location->location()->coordinate().latitude, 39.9);
    // update() answers true and restores 39.9, because a Location object exists to copy from.
    EXPECT_TRUE(location->update());
    EXPECT_DOUBLE_EQ(location->latitude(), 39.9);

    // With no Location the numbers read 0 and update() answers false, because it has nothing to
    // copy from.
    auto none = NBChatLocation::initWithCLLocation(std::nullopt);
    EXPECT_EQ(none->latitude(), 0);
    EXPECT_EQ(none->longitude(), 0);
    EXPECT_FALSE(none->update());
    none->setLocation(platform::media::Location(1.5, 2.5));
    // setLocation refreshes the numbers at once, with no update() call needed: the new longitude
    // 2.5 is readable straight away.
    EXPECT_EQ(none->longitude(), 2.5);

    auto body = NBLocationMessageBody::initWithChatObject(location);
    EXPECT_EQ(body->messageBodyType(), NBMessageBodyTypeLocation);
    // The body's description uses the wire keys lat, lng and addr, and shows 39.9 because update()
    // restored the latitude.
    EXPECT_EQ(Value::parse(body->description()),
              (Value{{"type", "loc"}, {"lat", 39.9}, {"lng", 116.4}, {"addr", "Beijing"}}));
    // The payload's own description names its internal type and writes full key names, unlike the
    // body's wire keys.
    EXPECT_EQ(
        Value::parse(location->description()),
        (Value{{"type", "NBChatLocationInternal"}, {"longitude", 116.4}, {"latitude", 39.9}, {"address", "Beijing"}}));
}

// Bodies made with init() have no payload object. Their getters answer empty, zero or null, and
// their setters are dropped instead of creating a payload.
TEST(MessageBodies, EmptyBodiesAnswerNothingAndDropWrites) {
    auto text = NBTextMessageBody::init();
    EXPECT_EQ(text->chatObject(), nullptr);
    text->setText("x");
    EXPECT_FALSE(text->text());
    auto location = NBLocationMessageBody::init();
    location->setAddress("x");
    location->setLatitude(3);
    EXPECT_FALSE(location->address());
    EXPECT_EQ(location->latitude(), 0);
    EXPECT_FALSE(NBCommandMessageBody::init()->action());
    auto file = NBFileMessageBody::init();
    file->setLocalPath("/x");
    file->setFileLength(5);
    EXPECT_FALSE(file->localPath());
    EXPECT_EQ(file->fileLength(), 0);
    EXPECT_EQ(NBVideoMessageBody::init()->coverImage(), nullptr);
    EXPECT_EQ(NBImageMessageBody::init()->thumbnailImage(), nullptr);
}

TEST(MessageBodies, WireTypeNames) {
    const char* names[] = {"", "txt", "img", "video", "loc", "audio", "file", "cmd", ""};
    // Types 1 to 7 map to the wire names, so 4 gives "loc" and 5 gives "audio". Both ends of the
    // range, 0 and 8, answer empty.
    for (int type = 0; type <= 8; ++type) EXPECT_EQ(NBMessageBodyInternal::messageBodyTypeToString(type), names[type]);
    EXPECT_EQ(NBMessageBodyInternal::messageBodyTypeToString(-1), "");
}

TEST(MessageBodies, TextDescriptionsAndBadUtf8) {
    auto payload = NBChatText::initWithText("hi");
    auto body = NBTextMessageBody::initWithChatObject(payload);
    EXPECT_EQ(body->messageBodyType(), NBMessageBodyTypeText);
    // The body hands back the very payload object it was built with, not a copy.
    EXPECT_EQ(body->chatObject(), payload);
    EXPECT_EQ(Value::parse(body->description()), (Value{{"type", "txt"}, {"msg", "hi"}}));
    // The payload's description names its internal type and uses the key "text", while the body's
    // description writes the wire key "msg".
    EXPECT_EQ(Value::parse(payload->description()), (Value{{"type", "NBChatTextInternal"}, {"text", "hi"}}));
    // The bytes 0xff and 0xfe cannot start a UTF-8 sequence, so building the JSON description must
    // cope with text that is not valid UTF-8.
    body->setText("\xff\xfe bad");  // a peer's ill-formed text is logged, not thrown
    EXPECT_NO_THROW(Value::parse(body->description()));
    // A payload with no text leaves the "text" key out entirely instead of writing null.
    EXPECT_EQ(Value::parse(NBChatText::init()->description()), (Value{{"type", "NBChatTextInternal"}}));
}

// With no uuid set, uuid() takes the last path segment of remotePath, so ".../chatfiles/abc" gives
// "abc". That value is then kept, so a later remotePath does not change it. Setting "" clears it,
// and the next read derives "other" from the current URL.
TEST(MessageBodies, FileBodiesFallBackToTheUrlForTheirIdentifiers) {
    auto body = NBFileMessageBody::initWithChatObject(NBChatFile::initWithFile("dummy", "a.txt"));
    EXPECT_FALSE(body->uuid());
    body->setRemotePath("https://files.example/chatfiles/abc");
    EXPECT_EQ(body->uuid(), "abc");
    body->setRemotePath("https://files.example/chatfiles/other");
    EXPECT_EQ(body->uuid(), "abc");  // the fallback was kept
    body->setUuid("");
    EXPECT_EQ(body->uuid(), "other");

    auto image = NBImageMessageBody::initWithImage(NBChatImage::init(), NBChatImage::init());
    image->setThumbnailRemotePath("https://files.example/chatfiles/thumb1/");
    // A trailing slash is ignored, so ".../thumb1/" still gives "thumb1".
    EXPECT_EQ(image->thumbnailUuid(), "thumb1");
    auto video = NBVideoMessageBody::initWithChatObject(NBChatVideo::init());
    video->setThumbnailRemotePath("cover9");
    // A remote path with no slash at all is taken whole as the identifier.
    EXPECT_EQ(video->thumbnailUuid(), "cover9");

    body->setDisplayName("renamed.txt");
    EXPECT_EQ(body->displayName(), "renamed.txt");
    // The file description uses the keys filename, url and file_length. The length is 0 because it
    // was never set.
    EXPECT_EQ(Value::parse(body->description()), (Value{{"type", "file"},
                                                        {"filename", "renamed.txt"},
                                                        {"url", "https://files.example/chatfiles/other"},
                                                        {"file_length", 0}}));
}

}  // namespace
