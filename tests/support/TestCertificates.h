#pragma once
// Certificates for TLS loopback servers, made with the openssl tool: a test authority, one server
// key, and a server certificate signed by the authority for each set of names asked for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace testsupport {

struct TestCertificates {
    std::string ca, key;
    std::vector<std::string> certs;  // one per entry of `altNames`, in order
};

// `altNames` entries are subjectAltName values ("DNS:chat.example,IP:127.0.0.1"); `commonName`
// names the server in its subject. Files go to `dir`, which is created.
inline TestCertificates makeTestCertificates(const std::filesystem::path& dir, const std::string& commonName,
                                             const std::vector<std::string>& altNames) {
    std::filesystem::create_directories(dir);
    auto path = [&](const std::string& name) { return (dir / name).string(); };
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
    std::vector<std::string> commands = {
        "openssl req -x509" + ec + "-keyout " + path("ca.key") + " -out " + path("ca.pem") +
            " -days 2 -subj /CN=Brevano-Test-CA -addext basicConstraints=critical,CA:TRUE"
            " -addext keyUsage=critical,keyCertSign",
        "openssl req" + ec + "-keyout " + path("server.key") + " -out " + path("server.csr") +
            " -subj /CN=" + commonName,
    };
    TestCertificates made{path("ca.pem"), path("server.key"), {}};
    for (size_t i = 0; i < altNames.size(); ++i) {
        const std::string ext = path("server" + std::to_string(i) + ".ext");
        std::ofstream(ext) << "subjectAltName=" << altNames[i] << "\nextendedKeyUsage=serverAuth\n";
        made.certs.push_back(path("server" + std::to_string(i) + ".pem"));
        commands.push_back("openssl x509 -req -in " + path("server.csr") + " -CA " + path("ca.pem") + " -CAkey " +
                           path("ca.key") + " -CAcreateserial -days 2 -out " + made.certs.back() + " -extfile " + ext);
    }
    for (const auto& command : commands) EXPECT_EQ(std::system((command + " 2>/dev/null").c_str()), 0) << command;
    return made;
}

}  // namespace testsupport
