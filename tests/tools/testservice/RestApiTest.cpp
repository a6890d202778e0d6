// The REST API of the local messaging service, through the project's HTTP client: tokens,
// accounts shared with XMPP, push devices and options, chat files with share secrets and server
// thumbnails, and the host-list document.
#include "OwnTestService.h"
#include "ProcFiles.h"
#include "ServiceClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <random>

using namespace testservice;
using platform::net::Method;

namespace {

class RestApi : public TestServiceTest {
protected:
    // The service the requests go to: the fixture's, or the test's own once it started one.
    const TestService& target() const { return own_ ? own_->service() : service(); }
    std::string url(const std::string& path) const { return target().restBaseUrl + "/" + path; }

    std::filesystem::path writeFile(const std::string& name, const platform::Bytes& bytes) {
        auto path = std::filesystem::temp_directory_path() / uniqueName(name + "-");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        created_.push_back(path);
        return path;
    }
    void TearDown() override {
        for (const auto& p : created_) std::filesystem::remove(p);
    }

    RestReply upload(const std::filesystem::path& file, const std::string& token) {
        platform::net::Request request;
        request.method = Method::Post;
        request.url = url("chatfiles");
        if (!token.empty()) request.headers = bearer(token);
        request.headers.emplace_back("restrict-access", "true");
        request.multipart = platform::net::MultipartUpload{"file", file.string(), "", "", {}};
        auto response = platform::net::sendSynchronous(request);
        RestReply reply{response.status, platform::Value::parse(response.text(), nullptr, false), response.body};
        return reply;
    }

    platform::net::Response download(const std::string& fileUrl, const platform::net::Headers& headers) {
        platform::net::Request request;
        request.url = fileUrl;
        request.headers = headers;
        return platform::net::sendSynchronous(request);
    }

    std::unique_ptr<testsupport::OwnTestService> own_;

private:
    std::vector<std::filesystem::path> created_;
};

// A request written to the service in pieces, by hand, on a connection of its own.
class RawRequest {
public:
    explicit RawRequest(uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval wait{60, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawRequest() { ::close(fd_); }
    RawRequest(const RawRequest&) = delete;
    RawRequest& operator=(const RawRequest&) = delete;

    bool send(std::string_view bytes) {
        return connected_ && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    // What the service answers up to `marker`, or else up to the end of the connection (at most a
    // minute).
    std::string answer(const std::string& marker = "") {
        std::string answer;
        char buffer[4096];
        while (marker.empty() || answer.find(marker) == std::string::npos) {
            const ssize_t n = ::recv(fd_, buffer, marker.empty() ? sizeof buffer : 1, 0);
            if (n <= 0) break;
            answer.append(buffer, size_t(n));
        }
        return answer;
    }

private:
    int fd_;
    bool connected_ = false;
};

// What the service answers to a request of which only the head was sent: a service that waited for
// the body would give nothing within the minute.
std::string answerToHeadAlone(uint16_t port, const std::string& head) {
    RawRequest request(port);
    return request.send(head) ? request.answer() : "";
}

// The status of a raw answer; 0 when there is none.
int statusOf(const std::string& answer) {
    return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(answer.substr(9, 3)) : 0;
}

// A multipart body with one file part, as the clients upload a chat file.
std::string multipartBody(const std::string& content) {
    return "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"f\"\r\n"
           "Content-Type: application/octet-stream\r\n\r\n" +
           content + "\r\n--b--\r\n";
}

// A chat file upload of `body` whose head the service took, asking for the body (100 Continue):
// the test sends the body when it will. Null when the service did not ask for it.
std::unique_ptr<RawRequest> heldUpload(const TestService& service, const std::string& token, const std::string& body) {
    const std::string appPath = service.restBaseUrl.substr(service.restBaseUrl.find('/', 7));
    auto request = std::make_unique<RawRequest>(service.httpPort);
    const bool asked =
        request->send(
            "POST " + appPath + "/chatfiles HTTP/1.1\r\nHost: " + service.host + "\r\nAuthorization: Bearer " + token +
            "\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nExpect: 100-continue\r\nConnection: close\r\n\r\n") &&
        request->answer("\r\n\r\n") == "HTTP/1.1 100 Continue\r\n\r\n";
    return asked ? std::move(request) : nullptr;
}

// The VmRSS of a process, in bytes.
size_t residentBytes(long pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
    return 0;
}

// An uncompressed 24-bit BMP with a colour gradient.
platform::Bytes bmpPicture(int width, int height) {
    const int rowSize = (width * 3 + 3) & ~3;
    const uint32_t size = 54 + rowSize * height;
    platform::Bytes b(size, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    put32(22, height);
    b[26] = 1;
    b[28] = 24;
    put32(34, rowSize * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto* p = &b[54 + y * rowSize + x * 3];
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = 128;
        }
    return b;
}

// The head of a baseline grey JPEG, up to its image data: one component, and Huffman tables of a
// single one-bit code each (a DC difference of 0, the end of a block), so that every 8x8 block of
// uniform grey takes two zero bits.
platform::Bytes jpegHead(int width, int height) {
    platform::Bytes b = {0xFF, 0xD8};
    auto segment = [&](uint8_t marker, const platform::Bytes& payload) {
        const size_t length = payload.size() + 2;
        b.insert(b.end(), {0xFF, marker, uint8_t(length >> 8), uint8_t(length)});
        b.insert(b.end(), payload.begin(), payload.end());
    };
    platform::Bytes quantisation = {0};
    quantisation.resize(65, 1);
    segment(0xDB, quantisation);
    segment(0xC0, {8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width), 1, 1, 0x11, 0});
    for (uint8_t table : {0x00, 0x10}) {
        platform::Bytes huffman = {table, 1};
        huffman.resize(17, 0);
        huffman.push_back(0);
        segment(0xC4, huffman);
    }
    segment(0xDA, {1, 1, 0x00, 0, 63, 0});
    return b;
}

// A whole grey JPEG of that size: about a megabyte for 16000x16000 pixels.
platform::Bytes greyJpeg(int width, int height) {
    auto b = jpegHead(width, height);
    const size_t blocks = size_t((width + 7) / 8) * size_t((height + 7) / 8);
    b.resize(b.size() + (blocks * 2 + 7) / 8, 0);
    b.insert(b.end(), {0xFF, 0xD9});
    return b;
}

// The first bytes of a PNG, a GIF and a BMP of that size, with no picture after them.
platform::Bytes pictureHeader(const std::string& kind, int width, int height) {
    auto bytes = [](std::string_view text) { return platform::Bytes(text.begin(), text.end()); };
    auto big32 = [](uint32_t v) {
        return platform::Bytes{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    };
    auto little = [](uint32_t v, int n) {
        platform::Bytes out;
        for (int i = 0; i < n; ++i) out.push_back(i < 4 ? uint8_t(v >> (8 * i)) : 0);
        return out;
    };
    platform::Bytes b;
    auto add = [&](const platform::Bytes& more) { b.insert(b.end(), more.begin(), more.end()); };
    if (kind == "png") {
        add(bytes("\x89PNG\r\n\x1a\n"));
        add(big32(13));
        add(bytes("IHDR"));
        add(big32(width));
        add(big32(height));
        add({8, 0, 0, 0, 0});
    } else if (kind == "gif") {
        add(bytes("GIF89a"));
        add(little(width, 2));
        add(little(height, 2));
        add({0, 0, 0});
    } else {  // a BMP stored top-down: a negative height
        add(bytes("BM"));
        add(little(0, 12));
        add(little(40, 4));
        add(little(width, 4));
        add(little(uint32_t(-height), 4));
        add({1, 0, 24, 0});
    }
    b.resize(b.size() + 64, 0x55);
    return b;
}

// The pid of a process whose command starts with `program` and names `text`; 0 when there is none.
long processNaming(const std::string& program, const std::string& text) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string command = testsupport::readProcFile(entry.path() / "cmdline");
        if (command.rfind(program, 0) == 0 && command.find(text) != std::string::npos) return std::stol(pid);
    }
    return 0;
}

// How many lines of a file hold `text`.
size_t linesHolding(const std::string& path, const std::string& text) {
    std::ifstream in(path);
    size_t count = 0;
    for (std::string line; std::getline(in, line);) count += line.find(text) != std::string::npos;
    return count;
}

// Width and height from a JPEG's start-of-frame marker; {0, 0} when it is not a JPEG.
std::pair<int, int> jpegSize(const platform::Bytes& b) {
    if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return {0, 0};
    size_t i = 2;
    while (i + 9 < b.size()) {
        if (b[i] != 0xFF) return {0, 0};
        const uint8_t marker = b[i + 1];
        const size_t length = (b[i + 2] << 8) | b[i + 3];
        if (marker >= 0xC0 && marker <= 0xC3) return {(b[i + 7] << 8) | b[i + 8], (b[i + 5] << 8) | b[i + 6]};
        i += 2 + length;
    }
    return {0, 0};
}

TEST_F(RestApi, TokenIsGivenForTheRightPasswordOnly) {
    auto user = registerUser(service(), "tok");
    auto good = rest(Method::Post, url("token"),
                     {{"grant_type", "password"}, {"username", user.name}, {"password", user.password}});
    EXPECT_EQ(good.status, 200);
    EXPECT_FALSE(good.json.value("access_token", "").empty());

    struct Case {
        platform::Value body;
        long status;
        std::string error;
    };
    const std::vector<Case> refused = {
        {{{"grant_type", "password"}, {"username", user.name}, {"password", "wrong"}}, 401, "invalid_grant"},
        {{{"grant_type", "password"}, {"username", "nobody-" + user.name}, {"password", "x"}}, 401, "invalid_grant"},
        {{{"grant_type", "client_credentials"}, {"username", user.name}, {"password", user.password}},
         400,
         "unsupported_grant_type"},
    };
    for (const auto& c : refused) {
        auto reply = rest(Method::Post, url("token"), c.body);
        EXPECT_EQ(reply.status, c.status) << c.body.dump();
        EXPECT_EQ(reply.json.value("error", ""), c.error) << c.body.dump();
    }
}

TEST_F(RestApi, RegisteredUserLogsInOverXmppWithTheSamePassword) {
    auto user = registerUser(service(), "reg");
    auto client = Client::login(service(), user);
    EXPECT_TRUE(client->loggedIn());
    EXPECT_EQ(client->stream().myJID().bare(), user.jid);

    auto wrong = Client::login(service(), User{user.name, "not-it", user.jid});
    EXPECT_FALSE(wrong->loggedIn());

    struct Case {
        platform::Value body;
        std::string error;
    };
    const std::vector<Case> refused = {
        {{{"username", user.name}, {"password", "again"}}, "duplicate_unique_property_exists"},
        {{{"username", "Has Space"}, {"password", "p"}}, "illegal_argument"},
        {{{"username", "用户"}, {"password", "p"}}, "illegal_argument"},
        {{{"username", uniqueName("nopw")}, {"password", ""}}, "illegal_argument"},
        {{{"username", 42}, {"password", "p"}}, "illegal_argument"},
    };
    for (const auto& c : refused) {
        auto reply = rest(Method::Post, url("users"), c.body);
        EXPECT_EQ(reply.status, 400) << c.body.dump();
        EXPECT_EQ(reply.json.value("error", ""), c.error) << c.body.dump();
    }
}

// The administrative routes are the deployment API server's alone: without the credential of the
// address file (the user's own token included) both refuse, and the account stays as it was.
TEST_F(RestApi, OnlyTheAdministrativeCredentialOpensTheAdministrativeRoutes) {
    ASSERT_FALSE(service().adminSecret.empty());
    auto user = registerUser(service(), "kept");
    const auto token = fetchToken(service(), user);
    struct Credential {
        const char* name;
        std::string value;
    };
    const Credential refused[] = {
        {"no credential", ""},
        {"the user's own token", token},
        {"another secret", "not-" + service().adminSecret},
    };
    struct Route {
        Method method;
        std::string path;
        platform::Value body;
    };
    const Route routes[] = {
        {Method::Put, "admin/users/" + user.name + "/password", {{"password", "taken-back"}, {"fresh", true}}},
        {Method::Post, "admin/users/" + user.name + "/rename", {{"to", uniqueName("renamed")}}},
    };
    for (const auto& route : routes)
        for (const auto& credential : refused) {
            SCOPED_TRACE(route.path + " with " + credential.name);
            auto reply = rest(route.method, url(route.path), route.body,
                              credential.value.empty() ? platform::net::Headers{} : bearer(credential.value));
            EXPECT_EQ(reply.status, 401) << reply.json.dump();
            EXPECT_EQ(reply.json.value("error", ""), "unauthorized");
        }
    EXPECT_EQ(rest(Method::Get, url("users/" + user.name), nullptr, bearer(token)).status, 200);
    EXPECT_FALSE(fetchToken(service(), user).empty());
}

// An upload under way when its account is taken back puts nothing into the account: the token it
// began with ended, and the upload is refused at its end.
TEST_F(RestApi, AnUploadUnderWayWhenItsAccountIsTakenBackIsRefusedAtItsEnd) {
    auto user = registerUser(service(), "uploading");
    const auto token = fetchToken(service(), user);
    const std::string body = multipartBody(std::string(100000, 'u'));
    auto request = heldUpload(service(), token, body);
    ASSERT_TRUE(request);
    auto takenBack = rest(Method::Put, url("admin/users/" + user.name + "/password"), {{"password", "member-pw"}},
                          bearer(service().adminSecret));
    ASSERT_TRUE(takenBack.json.value("taken_back", false)) << takenBack.json.dump();
    ASSERT_TRUE(request->send(body));
    EXPECT_EQ(statusOf(request->answer()), 401);
}

TEST_F(RestApi, ChatFileIsDownloadedWithItsShareSecretAndRefusedWithoutIt) {
    auto user = registerUser(service(), "file");
    const auto token = fetchToken(service(), user);
    platform::Bytes content;
    for (int i = 0; i < 100000; ++i) content.push_back(static_cast<uint8_t>(i * 7));
    const auto file = writeFile("chatfile", content);

    EXPECT_EQ(upload(file, "").status, 401);
    auto reply = upload(file, token);
    ASSERT_EQ(reply.status, 200) << reply.json.dump();
    const auto& entity = reply.json["entities"].back();
    const auto fileUrl = reply.json.value("uri", "") + "/" + entity.value("uuid", "");
    const auto secret = entity.value("share-secret", "");
    EXPECT_EQ(reply.json.value("uri", ""), service().restBaseUrl + "/chatfiles");
    ASSERT_FALSE(secret.empty());

    auto got = download(fileUrl, {{"share-secret", secret}});
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, content);
    auto withToken = download(fileUrl, {{"share-secret", secret}, {"Authorization", "Bearer " + token}});
    EXPECT_EQ(withToken.body, content);

    for (const auto& headers : std::vector<platform::net::Headers>{{}, {{"share-secret", secret + "x"}}}) {
        auto refused = download(fileUrl, headers);
        EXPECT_EQ(refused.status, 403);
        EXPECT_NE(refused.body, content);
    }
    EXPECT_EQ(
        download(reply.json.value("uri", "") + "/00000000-0000-0000-0000-000000000000", {{"share-secret", secret}})
            .status,
        404);
}

// A thumbnail is made from what the picture's header says: a picture of at most 25 million pixels
// is scaled down whole, a larger JPEG decoded at a fraction of its size, and any other larger
// picture refused before it is decoded. A file that gets no thumbnail gets the same error record
// at every request, and is tried once only (the service's log names one failure).
TEST_F(RestApi, ServerMakesThumbnailsWithinAPixelLimitAndRemembersAFailure) {
    auto user = registerUser(service(), "thumb");
    const auto token = fetchToken(service(), user);
    platform::Bytes truncated = bmpPicture(400, 300);
    truncated.resize(1000);
    struct Case {
        std::string name;
        platform::Bytes bytes;
        std::pair<int, int> thumbnailSize;  // {0, 0}: none, and the description holds `reason`
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"picture.bmp", bmpPicture(400, 300), {200, 150}, ""},
        {"huge.jpg", greyJpeg(16000, 16000), {200, 200}, ""},
        {"huge.png", pictureHeader("png", 16000, 16000), {0, 0}, "too large: 16000x16000"},
        {"huge.gif", pictureHeader("gif", 16000, 16000), {0, 0}, "too large: 16000x16000"},
        {"huge.bmp", pictureHeader("bmp", 16000, 16000), {0, 0}, "too large: 16000x16000"},
        {"endless.jpg", jpegHead(65535, 65535), {0, 0}, "too large: 65535x65535"},  // 1/8 is still too large
        {"broken.bmp", truncated, {0, 0}, "could not be decoded"},
        {"notes.txt", {'h', 'i'}, {0, 0}, "not a picture"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = upload(writeFile(c.name, c.bytes), token);
        ASSERT_EQ(reply.status, 200);
        const auto& entity = reply.json["entities"].back();
        const auto fileId = entity.value("uuid", "");
        const auto fileUrl = reply.json.value("uri", "") + "/" + fileId;
        const platform::net::Headers thumbnail = {{"share-secret", entity.value("share-secret", "")},
                                                  {"thumbnail", "true"}};
        for (int request = 0; request < 2; ++request) {
            auto got = download(fileUrl, thumbnail);
            if (c.thumbnailSize.first) {
                ASSERT_EQ(got.status, 200);
                EXPECT_EQ(jpegSize(got.body), c.thumbnailSize);
                continue;
            }
            auto record = platform::Value::parse(got.text(), nullptr, false);
            EXPECT_EQ(got.status, 400);
            ASSERT_TRUE(record.is_object()) << got.text();
            EXPECT_EQ(record.value("error", ""), "illegal_argument");
            EXPECT_NE(record.value("error_description", "").find(c.reason), std::string::npos) << got.text();
        }
        if (!c.thumbnailSize.first) {
            EXPECT_EQ(linesHolding(service().logFile, "Chat file " + fileId + " gets no thumbnail"), 1u);
        }
        EXPECT_EQ(download(fileUrl, {{"thumbnail", "true"}}).status, 403);  // the secret still counts
    }
}

// The decoding of a 16000x16000 picture for its thumbnail is held stopped (the test stops the
// service's decoder): meanwhile another client's REST calls and a chat between two others are
// answered. Once the decoding goes on, the thumbnail comes.
TEST_F(RestApi, OtherClientsAreAnsweredWhileAThumbnailIsMade) {
    // A process of the service is stopped: a service of the test's own, which no other test uses.
    own_ = std::make_unique<testsupport::OwnTestService>("thumbnail-");
    ASSERT_TRUE(own_->started());
    const auto token = fetchToken(target(), registerUser(target(), "owner"));
    auto reply = upload(writeFile("huge.jpg", greyJpeg(16000, 16000)), token);
    ASSERT_EQ(reply.status, 200);
    const auto& entity = reply.json["entities"].back();
    const auto fileId = entity.value("uuid", "");
    const auto fileUrl = reply.json.value("uri", "") + "/" + fileId;
    const platform::net::Headers headers = {{"share-secret", entity.value("share-secret", "")}, {"thumbnail", "true"}};
    auto thumbnail = std::async(std::launch::async, [&] { return download(fileUrl, headers); });

    long decoder = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!decoder && std::chrono::steady_clock::now() < deadline &&
           thumbnail.wait_for(std::chrono::milliseconds(1)) == std::future_status::timeout)
        decoder = processNaming("ffmpeg", fileId);
    ASSERT_NE(decoder, 0) << "the picture's decoding was not seen";
    ASSERT_EQ(::kill(pid_t(decoder), SIGSTOP), 0);
    struct Resume {
        long pid;
        ~Resume() { ::kill(pid_t(pid), SIGCONT); }
    } resume{decoder};

    const auto began = std::chrono::steady_clock::now();
    auto other = registerUser(target(), "other");
    const auto otherToken = fetchToken(target(), other);
    EXPECT_EQ(rest(Method::Get, url("users/" + other.name), nullptr, bearer(otherToken)).status, 200);
    const std::chrono::duration<double> restTook = std::chrono::steady_clock::now() - began;
    auto peer = registerUser(target(), "peer");
    auto sender = Client::login(target(), other);
    auto receiver = Client::login(target(), peer);
    ASSERT_TRUE(sender->loggedIn() && receiver->loggedIn());
    sender->send("<message type='chat' to='" + peer.jid + "' id='meanwhile'><body>meanwhile</body></message>");
    EXPECT_TRUE(sender->waitFor(acknowledgementOf("meanwhile")));
    EXPECT_TRUE(receiver->waitFor(messageWithBody("meanwhile")));
    const std::chrono::duration<double> chatTook = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(thumbnail.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the thumbnail came while its decoding was stopped";
    std::cout << "while the decoding was stopped: a registration, a token and a record in " << restTook.count()
              << " s; two logins and a chat besides in " << chatTook.count() << " s" << std::endl;
    RecordProperty("restSecondsWhileDecoding", std::to_string(restTook.count()));
    RecordProperty("chatSecondsWhileDecoding", std::to_string(chatTook.count()));

    ::kill(pid_t(decoder), SIGCONT);
    auto got = thumbnail.get();
    ASSERT_EQ(got.status, 200) << got.text();
    EXPECT_EQ(jpegSize(got.body), std::make_pair(200, 200));
}

TEST_F(RestApi, PushOptionsAndIgnoredGroupsComeBackInTheUserRecord) {
    auto user = registerUser(service(), "push");
    auto other = registerUser(service(), "other");
    const auto token = fetchToken(service(), user);
    const auto record = url("users/" + user.name);

    auto options = rest(Method::Put, record,
                        {{"notification_no_disturbing", true},
                         {"notification_no_disturbing_start", 22},
                         {"notification_no_disturbing_end", 7},
                         {"notification_display_style", 1},
                         {"nickname", "Ann"}},
                        bearer(token));
    ASSERT_EQ(options.status, 200) << options.json.dump();
    auto entity = options.json["entities"].back();
    EXPECT_EQ(entity["notification_no_disturbing"], true);
    EXPECT_EQ(entity["notification_no_disturbing_start"], 22);
    EXPECT_EQ(entity["notification_no_disturbing_end"], 7);
    EXPECT_EQ(entity["notification_display_style"], 1);
    EXPECT_EQ(entity["nickname"], "Ann");

    rest(Method::Put, record, {{"notification_ignore_1001", true}}, bearer(token));
    auto second = rest(Method::Put, record, {{"notification_ignore_1002", true}}, bearer(token));
    entity = second.json["entities"].back();
    EXPECT_EQ(entity["notification_ignore_1001"], true);  // every silenced group, in every reply
    EXPECT_EQ(entity["notification_ignore_1002"], true);
    EXPECT_EQ(entity["nickname"], "Ann");
    auto unignored = rest(Method::Put, record, {{"notification_ignore_1001", false}}, bearer(token));
    entity = unignored.json["entities"].back();
    EXPECT_FALSE(entity.contains("notification_ignore_1001"));
    EXPECT_EQ(entity["notification_ignore_1002"], true);

    // Binding and unbinding a device token.
    auto bound = rest(Method::Put, record, {{"device_token", "abc123"}, {"notifier_name", "cert"}}, bearer(token));
    EXPECT_EQ(bound.status, 200);
    EXPECT_EQ(bound.json["entities"].back().value("device_token", ""), "abc123");
    auto unbound = rest(Method::Put, record, {{"device_token", ""}, {"notifier_name", ""}}, bearer(token));
    EXPECT_EQ(unbound.status, 200);
    EXPECT_FALSE(unbound.json["entities"].back().contains("device_token"));

    EXPECT_EQ(rest(Method::Put, record, {{"nickname", "x"}}).status, 401);
    EXPECT_EQ(rest(Method::Put, record, {{"nickname", "x"}}, bearer("not-a-token")).status, 401);
    EXPECT_EQ(rest(Method::Put, url("users/" + other.name), {{"nickname", "x"}}, bearer(token)).status, 403);
    auto badType = rest(Method::Put, record, {{"notification_display_style", "one"}}, bearer(token));
    EXPECT_EQ(badType.status, 400);
    EXPECT_EQ(badType.json.value("error", ""), "illegal_argument");
}

TEST_F(RestApi, DeviceIsRegisteredOnce) {
    auto user = registerUser(service(), "dev");
    const auto token = fetchToken(service(), user);
    const platform::Value device = {{"model", "ios"},
                                    {"name", "tok-" + user.name},
                                    {"token", "tok-" + user.name},
                                    {"sdk_version", "2.1.0"},
                                    {"os_version", "9.0"}};
    EXPECT_EQ(rest(Method::Post, url("devices"), device).status, 401);
    EXPECT_EQ(rest(Method::Post, url("devices"), device, bearer(token)).status, 200);
    auto again = rest(Method::Post, url("devices"), device, bearer(token));
    EXPECT_EQ(again.status, 400);
    EXPECT_EQ(again.json.value("error", ""), "duplicate_unique_property_exists");
}

TEST_F(RestApi, UnreadableBodiesGetAnErrorRecordOnEveryCall) {
    auto user = registerUser(service(), "body");
    const auto token = fetchToken(service(), user);
    struct Call {
        Method method;
        std::string path;
        std::string numberForText;  // a well-formed body with a number where a text belongs
    };
    const std::vector<Call> calls = {
        {Method::Post, "token", R"({"grant_type":"password","username":42,"password":"p"})"},
        {Method::Post, "users", R"({"username":"n42","password":42})"},
        {Method::Put, "users/" + user.name, R"({"nickname":42})"},
        {Method::Post, "devices", R"({"model":"ios","name":"n","token":42})"},
    };
    for (const auto& call : calls) {
        for (const auto& body : {std::string(12000, '['), std::string("x"), call.numberForText, std::string()}) {
            auto reply = restWithText(call.method, url(call.path), body, bearer(token));
            const auto what = call.path + " with " + body.substr(0, 60);
            EXPECT_GE(reply.status, 400) << what;
            EXPECT_LT(reply.status, 500) << what;
            ASSERT_TRUE(reply.json.is_object()) << what << ": " << reply.status;
            EXPECT_EQ(reply.json.value("error", ""), "illegal_argument") << what;
        }
        // The service still answers the next well-formed call.
        EXPECT_EQ(rest(Method::Get, url("users/" + user.name), nullptr, bearer(token)).status, 200) << call.path;
    }
}

TEST_F(RestApi, UnknownPathsAndAppsGiveAnErrorRecord) {
    auto wrongApp =
        rest(Method::Post, "http://" + service().host + ":" + std::to_string(service().httpPort) + "/other/app/token",
             {{"grant_type", "password"}});
    EXPECT_EQ(wrongApp.status, 404);
    EXPECT_FALSE(wrongApp.json.value("error", "").empty());
    auto wrongMethod = rest(Method::Get, url("token"));
    EXPECT_EQ(wrongMethod.status, 405);
    EXPECT_FALSE(wrongMethod.json.value("error", "").empty());
}

TEST_F(RestApi, HostListNamesTheLoopbackHosts) {
    platform::net::Request request;
    request.url = service().hostListUrl + "?sdk_version=2.1.0&app_key=" + "brevano%23app" + "&file_version=";
    auto response = platform::net::sendSynchronous(request);
    ASSERT_EQ(response.status, 200);
    auto text = response.text();
    text = text.substr(text.find("?>") + 2);
    auto document = Element::parse(text);
    ASSERT_TRUE(document) << response.text();
    EXPECT_FALSE(document->childText("file_version").empty());
    EXPECT_GT(std::stoll(document->childText("valid_before")), static_cast<long long>(std::time(nullptr)));
    auto firstHost = [&](const std::string& section) {
        auto s = document->element(section);
        return s ? s->element("hosts")->element("host") : nullptr;
    };
    ASSERT_TRUE(firstHost("resolver") && firstHost("im") && firstHost("rest"));
    EXPECT_EQ(firstHost("im")->childText("ip"), service().host);
    EXPECT_EQ(firstHost("im")->childText("port"), std::to_string(service().c2sPort));
    EXPECT_EQ(firstHost("im")->childText("domain"), service().chatDomain);
    EXPECT_EQ(firstHost("rest")->childText("port"), std::to_string(service().httpPort));
    EXPECT_EQ(firstHost("resolver")->childText("protocol"), "http");

    request.url = service().hostListUrl;
    request.url.replace(request.url.find("/server.xml") - 1, 1, "Z");  // another server id
    EXPECT_EQ(platform::net::sendSynchronous(request).status, 404);
}

// Uploads that cannot be taken are refused from the head of the request, before any byte of the
// body: no or a wrong token, a declared length over the 64 MB limit, a chunked body (the service
// needs the length), and a large body for anything but an upload.
TEST_F(RestApi, ALargeBodyIsRefusedFromItsHeadBeforeItIsRead) {
    const auto token = fetchToken(service(), registerUser(service(), "refused"));
    const std::string appPath = service().restBaseUrl.substr(service().restBaseUrl.find('/', 7));
    struct Case {
        std::string path, headers;
        int status;
        std::string error;
    };
    const std::string multipart = "Content-Type: multipart/form-data; boundary=b\r\n";
    const std::vector<Case> cases = {
        {"chatfiles", multipart + "Content-Length: 62914560\r\n", 401, "unauthorized"},
        {"chatfiles", multipart + "Content-Length: 62914560\r\nAuthorization: Bearer wrong\r\n", 401, "unauthorized"},
        {"chatfiles", multipart + "Content-Length: 67108865\r\nAuthorization: Bearer " + token + "\r\n", 413,
         "request_entity_too_large"},
        {"chatfiles", multipart + "Transfer-Encoding: chunked\r\nAuthorization: Bearer " + token + "\r\n", 411,
         "length_required"},
        {"users", "Content-Type: application/json\r\nContent-Length: 2097152\r\n", 413, "request_entity_too_large"},
    };
    for (const auto& c : cases) {
        const std::string answer = answerToHeadAlone(
            service().httpPort,
            "POST " + appPath + "/" + c.path + " HTTP/1.1\r\nHost: " + service().host + "\r\n" + c.headers + "\r\n");
        SCOPED_TRACE(c.headers);
        EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 " + std::to_string(c.status)) << answer;
        auto body = platform::Value::parse(answer.substr(answer.find("\r\n\r\n") + 4), nullptr, false);
        EXPECT_EQ(body.is_object() ? body.value("error", "") : "", c.error) << answer;
    }
    // The service goes on answering.
    EXPECT_FALSE(fetchToken(service(), registerUser(service(), "after")).empty());
}

// A 60 MB upload streams to its file: it is answered, its bytes come back whole, and the service's
// memory grows by far less than the body (the body is never held whole).
TEST_F(RestApi, ASixtyMegabyteUploadIsTakenWithoutHoldingItsBody) {
    // The server's memory is measured: a server of the test's own, which no other test loads.
    own_ = std::make_unique<testsupport::OwnTestService>("large-upload-");
    ASSERT_TRUE(own_->started());
    const auto token = fetchToken(target(), registerUser(target(), "large"));
    platform::Bytes content(60u << 20);
    std::mt19937 random(35);
    for (auto& byte : content) byte = static_cast<uint8_t>(random());
    const auto file = writeFile("large", content);
    const long pid = target().pid;
    const size_t before = residentBytes(pid);
    ASSERT_GT(before, 0u);

    auto reply = upload(file, token);
    ASSERT_EQ(reply.status, 200) << reply.json.dump();
    const size_t after = residentBytes(pid);
    EXPECT_LT(after, before + content.size()) << "grew from " << before << " to " << after;

    const auto& entity = reply.json["entities"].back();
    auto got = download(reply.json.value("uri", "") + "/" + entity.value("uuid", ""),
                        {{"share-secret", entity.value("share-secret", "")}});
    EXPECT_EQ(got.status, 200);
    EXPECT_TRUE(got.body == content) << got.body.size() << " bytes came back";
    EXPECT_LT(residentBytes(pid), before + content.size());
}

// Every call but a chat file upload takes a small JSON object: a body of more than 16 KB is refused
// from its head with 413, and the client that sends it whole reads that record (a body of up to
// 1 MB is read and dropped after the answer). A body of 16 KB is still taken, and so is an upload
// of 1 MB.
TEST_F(RestApi, EveryCallButAnUploadTakesASmallBody) {
    auto user = registerUser(service(), "small");
    const auto token = fetchToken(service(), user);
    const std::string credentials =
        platform::Value{{"grant_type", "password"}, {"username", user.name}, {"password", user.password}}.dump();
    struct Call {
        Method method;
        std::string path;
    };
    const std::vector<Call> calls = {{Method::Post, "token"},
                                     {Method::Post, "users"},
                                     {Method::Put, "users/" + user.name},
                                     {Method::Post, "devices"}};
    for (const auto& call : calls) {
        for (size_t size : {size_t(16 * 1024 + 1), size_t(1000 * 1000)}) {
            SCOPED_TRACE(call.path + " with " + std::to_string(size) + " bytes");
            auto reply = restWithText(call.method, url(call.path),
                                      credentials + std::string(size - credentials.size(), ' '), bearer(token));
            EXPECT_EQ(reply.status, 413);
            ASSERT_TRUE(reply.json.is_object());
            EXPECT_EQ(reply.json.value("error", ""), "request_entity_too_large");
        }
    }
    auto atTheLimit =
        restWithText(Method::Post, url("token"), credentials + std::string(16 * 1024 - credentials.size(), ' '));
    EXPECT_EQ(atTheLimit.status, 200) << atTheLimit.json.dump();
    EXPECT_EQ(upload(writeFile("megabyte", platform::Bytes(1000 * 1000, 'm')), token).status, 200);
}

// A hundred connections at once posting 1 MB each to a small call (refused, the body dropped), and
// a hundred uploading a 1 MB file each, leave the service's memory about as it was: no body is held
// whole. (Measured on this machine: 8 MB before, 10 MB after; before the limits, 65 MB after the
// small calls alone.)
TEST_F(RestApi, ManyLargeBodiesAtOnceLeaveTheServicesMemoryAsItWas) {
    // The server's memory is measured: a server of the test's own, which no other test loads.
    own_ = std::make_unique<testsupport::OwnTestService>("many-bodies-");
    ASSERT_TRUE(own_->started());
    auto user = registerUser(target(), "many");
    const auto token = fetchToken(target(), user);
    const auto file = writeFile("megabyte", platform::Bytes(1000 * 1000, 'm'));
    const std::string body(1000 * 1000, ' ');
    const long pid = target().pid;
    const size_t before = residentBytes(pid);
    ASSERT_GT(before, 0u);

    std::vector<std::future<long>> posts;
    for (int i = 0; i < 100; ++i) {
        posts.push_back(
            std::async(std::launch::async, [&] { return restWithText(Method::Post, url("users"), body).status; }));
        posts.push_back(std::async(std::launch::async, [&] { return upload(file, token).status; }));
    }
    std::map<long, int> statuses;
    for (auto& post : posts) ++statuses[post.get()];
    EXPECT_EQ(statuses, (std::map<long, int>{{200, 100}, {413, 100}}));
    const size_t after = residentBytes(pid);
    std::cout << "the service's memory: " << before / 1024 << " KiB before, " << after / 1024 << " KiB after"
              << std::endl;
    RecordProperty("residentKiBBefore", std::to_string(before / 1024));
    RecordProperty("residentKiBAfter", std::to_string(after / 1024));
    EXPECT_LT(after, before + (20u << 20));
}

// The chat files of a user take at most the service's quota together (300,000 bytes on a service of
// the test's own): an upload that could go beyond it is refused from its head (413 quota_exceeded),
// also while another upload of the user is under way and holds its room, and after a restart.
// Another user has a quota of its own.
TEST_F(RestApi, AUsersChatFilesStayWithinTheQuota) {
    own_ = std::make_unique<testsupport::OwnTestService>("quota-", "--chatfile-quota 300000");
    ASSERT_TRUE(own_->started());
    const auto aliceUser = registerUser(target(), "alice"), bobUser = registerUser(target(), "bob");
    auto alice = fetchToken(target(), aliceUser), bob = fetchToken(target(), bobUser);
    struct Upload {
        std::string token;
        size_t size;
        long status;
    };
    auto uploadAll = [&](const std::vector<Upload>& uploads) {
        for (const auto& u : uploads) {
            SCOPED_TRACE((u.token == alice ? "alice: " : "bob: ") + std::to_string(u.size) + " bytes");
            auto reply = upload(writeFile("file", platform::Bytes(u.size, 'q')), u.token);
            EXPECT_EQ(reply.status, u.status) << reply.json.dump();
            if (u.status == 413) {
                EXPECT_EQ(reply.json.value("error", ""), "quota_exceeded");
            }
        }
    };
    uploadAll(
        {{alice, 120000, 200}, {alice, 120000, 200}, {alice, 120000, 413}, {alice, 50000, 200}, {bob, 120000, 200}});

    // bob's upload of 150,000 bytes, its body held back until the service has taken its head (it
    // asks the client to go on): it holds its room meanwhile.
    const std::string held = multipartBody(std::string(150000, 'h'));
    auto request = heldUpload(target(), bob, held);
    ASSERT_TRUE(request);
    uploadAll({{bob, 40000, 413}, {alice, 5000, 200}});
    ASSERT_TRUE(request->send(held));
    EXPECT_EQ(statusOf(request->answer()), 200);
    uploadAll({{bob, 20000, 200}});

    ASSERT_TRUE(own_->restart());
    alice = fetchToken(target(), aliceUser);  // tokens end with the server that gave them
    bob = fetchToken(target(), bobUser);
    uploadAll({{alice, 20000, 413}, {bob, 20000, 413}, {bob, 5000, 200}});
}

}  // namespace
