// The message model without a login: every message counts as received.
#include <gtest/gtest.h>

#include "app/Chat/MessageModel.h"
#include "sdk/Model/NBMessage.h"
#include "sdk/Model/NBMessageBodies.h"

TEST(MessageModelTest, WithoutALoginEveryMessageIsReceived) {
    auto message =
        NBMessage::initWithReceiver("peer", {NBTextMessageBody::initWithChatObject(NBChatText::initWithText("[:D]"))});
    message->setFrom(std::string("me"));
    auto model = MessageModelManager::modelWithMessage(message);
    EXPECT_FALSE(model->isSender());
    EXPECT_EQ(model->type(), 1);
    EXPECT_EQ(model->username(), "me");
}
