#pragma once
// The chat service the SDK's chat tests address: app key "org#app", users at "im.example.com",
// groups at "conference.im.example.com".
#include "sdk/Core/NBConfigManager.h"

namespace testsupport {

inline void configureChatService() {
    auto config = NBConfigManager::shareManager();
    config->setAppkey("org#app");
    config->sdkConfig()->setChatDomain("im.example.com");
    config->sdkConfig()->setGroupDomain("conference.im.example.com");
}

}  // namespace testsupport
