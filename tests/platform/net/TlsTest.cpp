// TLS: certificates are validated by default, an extra authority can be trusted per request or for
// the whole process, validation can be switched off, and a certificate can be checked against a
// host name while the connection goes to an address.
#include "platform/net/Http.h"
#include "platform/net/RequestQueue.h"

#include <gtest/gtest.h>

#include "NetTestSupport.h"

using namespace platform::net;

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
        auto dir = nettest::tempDir() / "tls";
        std::filesystem::create_directories(dir);
        auto path = [&](const char* name) { return (dir / name).string(); };
        nettest::writeFile(dir / "address.ext",
                           "subjectAltName=DNS:chat.brevano.test,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n");
        nettest::writeFile(dir / "name.ext", "subjectAltName=DNS:chat.brevano.test\nextendedKeyUsage=serverAuth\n");
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
        const std::string commands[] = {
            "openssl req -x509" + ec + "-keyout " + path("ca.key") + " -out " + path("ca.pem") +
                " -days 2 -subj /CN=Brevano-Test-CA -addext basicConstraints=critical,CA:TRUE"
                " -addext keyUsage=critical,keyCertSign",
            "openssl req" + ec + "-keyout " + path("server.key") + " -out " + path("server.csr") +
                " -subj /CN=chat.brevano.test",
            "openssl x509 -req -in " + path("server.csr") + " -CA " + path("ca.pem") + " -CAkey " + path("ca.key") +
                " -CAcreateserial -days 2 -out " + path("address.pem") + " -extfile " + path("address.ext"),
            "openssl x509 -req -in " + path("server.csr") + " -CA " + path("ca.pem") + " -CAkey " + path("ca.key") +
                " -CAcreateserial -days 2 -out " + path("name.pem") + " -extfile " + path("name.ext"),
        };
        for (const auto& command : commands) EXPECT_EQ(std::system((command + " 2>/dev/null").c_str()), 0) << command;
        return {path("ca.pem"), path("server.key"), path("address.pem"), path("name.pem")};
    }
};

Request requestFor(const std::string& url) {
    Request request;
    request.url = url;
    request.timeoutSeconds = 20;
    return request;
}

Response sendQueued(Request request) {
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
        auto send = [&](const Request& request) { return queued ? sendQueued(request) : sendSynchronous(request); };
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
    std::string host;
    nettest::TestServer server(certs.nameOnly, certs.key);
    server.http().Get("/", [&](const httplib::Request& req, httplib::Response& res) {
        host = req.get_header_value("Host");
        res.set_content("secure", "text/plain");
    });
    server.start();
    Request request = requestFor(server.url("/"));  // https://127.0.0.1:port/
    request.trustedCAFile = certs.ca;

    expectRefused(sendSynchronous(request));  // the certificate does not name the address

    request.certificateHostName = "chat.brevano.test";
    Response response = sendQueued(request);
    ASSERT_FALSE(response.error) << response.error->detail;
    EXPECT_EQ(response.text(), "secure");
    EXPECT_EQ(host, "chat.brevano.test:" + std::to_string(server.port()));

    request.certificateHostName = "other.brevano.test";
    expectRefused(sendSynchronous(request));
}
