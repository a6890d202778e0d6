#pragma once
// Points this process's SDK at the local messaging service (its addresses, its test CA), as a
// test that logs in with the in-process SDK needs before its first login.
#include <cstdint>
#include <string>

#include "TestService.h"
#include "platform/xmpp/Stream.h"
#include "sdk/Core/Nimbrel.h"

namespace testsupport {

// `restPort`, when given, is a port on the same host that passes the REST API on (a test's relay).
inline void pointSdkAtService(const TestService& service, uint16_t restPort = 0) {
    platform::xmpp::Stream::addTrustedCertificateAuthorities(service.caFile);
    const std::string rest = service.restBaseUrl;  // "http://host:port/org/app"
    const auto hostStart = rest.find("://") + 3;
    std::string api = rest.substr(hostStart, rest.find('/', hostStart) - hostStart);
    if (restPort) api = api.substr(0, api.find(':') + 1) + std::to_string(restPort);
    Nimbrel::sharedInstance()->registerPrivateServerWithParams({{Nimbrel::kAppkey, service.appKey},
                                                                {Nimbrel::kApiAddress, api},
                                                                {Nimbrel::kImAddress, service.host},
                                                                {Nimbrel::kImPort, service.c2sPort},
                                                                {Nimbrel::kChatDomain, service.chatDomain},
                                                                {Nimbrel::kGroupDomain, service.groupDomain}});
}

}  // namespace testsupport
