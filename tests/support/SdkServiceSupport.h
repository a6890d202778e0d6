#pragma once
// Points this process's SDK at the local messaging service (its addresses, its test CA), as a
// test that logs in with the in-process SDK needs before its first login.
#include "TestService.h"
#include "platform/xmpp/Stream.h"
#include "sdk/Core/Nimbrel.h"

namespace testsupport {

inline void pointSdkAtService(const TestService& service) {
    platform::xmpp::Stream::addTrustedCertificateAuthorities(service.caFile);
    const std::string rest = service.restBaseUrl;  // "http://host:port/org/app"
    const auto hostStart = rest.find("://") + 3;
    Nimbrel::sharedInstance()->registerPrivateServerWithParams(
        {{Nimbrel::kAppkey, service.appKey},
         {Nimbrel::kApiAddress, rest.substr(hostStart, rest.find('/', hostStart) - hostStart)},
         {Nimbrel::kImAddress, service.host},
         {Nimbrel::kImPort, service.c2sPort},
         {Nimbrel::kChatDomain, service.chatDomain},
         {Nimbrel::kGroupDomain, service.groupDomain}});
}

}  // namespace testsupport
