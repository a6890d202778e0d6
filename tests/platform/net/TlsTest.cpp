// TLS: certificates are validated by default, an extra authority can be trusted per request or for
// the whole process, validation can be switched off, and a certificate can be checked against a
// host name while the connection goes to an address.
#include "platform/net/Http.h"
#include "platform/net/RequestQueue.h"

#include <gtest/gtest.h>

#include "NetTestSupport.h"
#include "TestCertificates.h"

using namespace platform::net;
using nettest::requestFor;

namespace {

// A test authority and two server certificates, made once per process with the openssl tool.
struct Certificates {
    std::string ca, key, withAddress, nameOnly;

    static const Certificates& get() {
        static const Certificates certificates = make();
        return certificates;
    }

private:
    static Certificates make() {
        auto made = testsupport::makeTestCertificates(nettest::tempDir() / "tls", "chat.brevano.test",
                                                      {"DNS:chat.brevano.test,IP:127.0.0.1", "DNS:chat.brevano.test"});
        return {made.ca, made.key, made.certs[0], made.certs[1]};
    }
};

Response sendThroughQueue(Request request) {
    RequestQueue queue;
    std::optional<Response> result;
    queue.add(std::move(request), [&](const Response& response) { result = response; });
    EXPECT_TRUE(nettest::runMainUntil([&] { return result.has_value(); }, 30));
    return result.value_or(Response{});
}

void expectRefused(const Response& response) {
    ASSERT_TRUE(response.error);
    EXPECT_EQ(response.error->code, ErrorCode::TlsFailure) << response.error->detail;
    EXPECT_EQ(response.error->description, "A connection failure occurred");
}

}  // namespace

TEST(HttpTls, AnUntrustedCertificateIsRefusedUnlessItsAuthorityIsTrusted) {
    const auto& certs = Certificates::get();
    nettest::TestServer server(certs.withAddress, certs.key);
    server.http().Get("/",
                      [](const httplib::Request&, httplib::Response& res) { res.set_content("secure", "text/plain"); });
    server.start();
    Request plain = requestFor(server.url("/"));
    Request trusting = plain;
    trusting.trustedCAFile = certs.ca;

    for (bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "queued" : "sync");
        auto send = [&](const Request& request) {
            return queued ? sendThroughQueue(request) : sendSynchronous(request);
        };
        Response accepted = send(trusting);
        ASSERT_FALSE(accepted.error) << accepted.error->detail;
        EXPECT_EQ(accepted.text(), "secure");
        // The connection kept from the trusting request must not serve a request that does not trust.
        expectRefused(send(plain));
    }

    Request unchecked = plain;
    unchecked.validatesCertificate = false;
    EXPECT_FALSE(sendSynchronous(unchecked).error);

    setTrustedCAFile(certs.ca);
    EXPECT_FALSE(sendSynchronous(plain).error);
    setTrustedCAFile("");
    expectRefused(sendSynchronous(plain));

    Request missingAuthority = plain;
    missingAuthority.trustedCAFile = (nettest::tempDir() / "no-such-ca.pem").string();
    Response response = sendSynchronous(missingAuthority);
    ASSERT_TRUE(response.error);
    EXPECT_EQ(response.error->code, ErrorCode::FileFailure);
}

TEST(HttpTls, AnAddressIsValidatedAgainstTheExpectedHostName) {
    const auto& certs = Certificates::get();
    nettest::Guarded<std::string> host;
    nettest::TestServer server(certs.nameOnly, certs.key);
    server.http().Get("/", [&](const httplib::Request& req, httplib::Response& res) {
        host.set(req.get_header_value("Host"));
        res.set_content("secure", "text/plain");
    });
    server.start();
    Request request = requestFor(server.url("/"));  // https://127.0.0.1:port/
    request.trustedCAFile = certs.ca;

    expectRefused(sendSynchronous(request));  // the certificate does not name the address

    request.certificateHostName = "chat.brevano.test";
    Response response = sendThroughQueue(request);
    ASSERT_FALSE(response.error) << response.error->detail;
    EXPECT_EQ(response.text(), "secure");
    EXPECT_EQ(host.get(), "chat.brevano.test:" + std::to_string(server.port()));

    request.certificateHostName = "other.brevano.test";
    expectRefused(sendSynchronous(request));
}
