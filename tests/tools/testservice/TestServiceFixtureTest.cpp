// The testservice fixture hands a running service to the tests that declare it.
#include "TestService.h"

#include <arpa/inet.h>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool acceptsConnections(const std::string& host, uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

class TestServiceFixture : public TestServiceTest {};

TEST_F(TestServiceFixture, namesARunningServiceWithItsCaAndAccounts) {
    EXPECT_TRUE(acceptsConnections(service().host, service().c2sPort));
    EXPECT_TRUE(std::filesystem::exists(service().caFile));
    EXPECT_NE(service().chatDomain, service().groupDomain);
    const auto& alice = service().account("alice");
    EXPECT_EQ(alice.jid, "alice@" + service().chatDomain);
    EXPECT_FALSE(alice.password.empty());
    EXPECT_THROW(service().account("nobody"), std::out_of_range);
}

}  // namespace
