// The HTTP client against libcurl driven directly, in the same run, on a loopback server of this
// program that answers every GET with a small JSON text over kept-alive connections (both sides
// offer to take compressed replies and leave signals alone, as the client does):
//   - 1,000 GETs five at a time: the request queue (completions on the main queue) against one
//     multi handle with five transfers in flight;
//   - 1,000 GETs one after another: synchronous requests against one reused easy handle.
// Each benchmark runs rounds of both sides, alternating which goes first, and reports the median
// rate of each side and their ratio as counters, with each side's median processor time per
// request (the time column is that of a round of both).
//
//   bench_http_queue
#include <benchmark/benchmark.h>
#include <asio.hpp>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "platform/dispatch/RunLoop.h"
#include "platform/net/RequestQueue.h"

namespace {

constexpr int kRequests = 1000;
constexpr int kWidth = 5;

// A keep-alive HTTP/1.1 server on one Asio thread: every request (a GET without a body) gets the
// same small reply at once, so the server never waits on its own polling and the clients set
// the pace.
class Server {
public:
    Server() : acceptor_(context_, {asio::ip::address_v4::loopback(), 0}) {
        accept();
        thread_ = std::thread([this] { context_.run(); });
        url = "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/item";
    }
    ~Server() {
        context_.stop();
        thread_.join();
    }
    std::string url;

private:
    struct Connection : std::enable_shared_from_this<Connection> {
        explicit Connection(asio::ip::tcp::socket socket) : socket(std::move(socket)) {}
        void readRequest() {
            asio::async_read_until(socket, asio::dynamic_buffer(buffer), "\r\n\r\n",
                                   [self = shared_from_this()](std::error_code error, size_t length) {
                                       if (error) return;
                                       self->buffer.erase(0, length);
                                       self->writeReply();
                                   });
        }
        void writeReply() {
            static const std::string body = R"({"code":0,"message":"ok","data":{"id":12345,"name":"an item"}})";
            static const std::string reply =
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\n\r\n" + body;
            asio::async_write(socket, asio::buffer(reply), [self = shared_from_this()](std::error_code error, size_t) {
                if (!error) self->readRequest();
            });
        }
        asio::ip::tcp::socket socket;
        std::string buffer;
    };

    void accept() {
        acceptor_.async_accept([this](std::error_code error, asio::ip::tcp::socket socket) {
            if (!error) {
                socket.set_option(asio::ip::tcp::no_delay(true));
                std::make_shared<Connection>(std::move(socket))->readRequest();
            }
            accept();
        });
    }

    asio::io_context context_;
    asio::ip::tcp::acceptor acceptor_;
    std::thread thread_;
};

Server& server() {
    static Server server;
    return server;
}

size_t appendBody(char* data, size_t size, size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// Each side sends 1,000 GETs and answers their duration; failures count.
struct Side {
    std::function<bool()> run;  // false when a request failed
};

// The processor time of the whole process (every thread, the server's included) in seconds.
double processSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Rounds of the project's 1,000 GETs and the anchor's 1,000 GETs, the one or the other first by
// turns; the counters are the median rates of each side and their ratio, and each side's median
// processor time per request (all threads), which a loaded machine disturbs less than the rates.
void pairedRounds(benchmark::State& state, const Side& project, const Side& anchor) {
    struct Measured {
        std::vector<double> rates, cpuMicroseconds;
    } projectSide, anchorSide;
    auto timed = [&](const Side& side, Measured& measured) {
        double cpuStart = processSeconds();
        auto start = std::chrono::steady_clock::now();
        if (!side.run()) state.SkipWithError("requests failed");
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        measured.rates.push_back(kRequests / took.count());
        measured.cpuMicroseconds.push_back((processSeconds() - cpuStart) * 1e6 / kRequests);
    };
    for (auto _ : state) {
        bool projectFirst = projectSide.rates.size() % 2 == 0;
        timed(projectFirst ? project : anchor, projectFirst ? projectSide : anchorSide);
        timed(projectFirst ? anchor : project, projectFirst ? anchorSide : projectSide);
    }
    state.counters["project_per_s"] = median(projectSide.rates);
    state.counters["anchor_per_s"] = median(anchorSide.rates);
    state.counters["ratio"] = median(projectSide.rates) / median(anchorSide.rates);
    state.counters["project_cpu_us"] = median(projectSide.cpuMicroseconds);
    state.counters["anchor_cpu_us"] = median(anchorSide.cpuMicroseconds);
}

// ---- Five at a time

bool requestQueueGets(platform::net::RequestQueue& queue, const std::string& url) {
    int done = 0, failed = 0;
    for (int i = 0; i < kRequests; ++i) {
        platform::net::Request request;
        request.url = url;
        queue.add(std::move(request), [&](const platform::net::Response& response) {
            ++done;
            if (response.status != 200) ++failed;
        });
    }
    platform::RunLoop::main().runUntil([&] { return done == kRequests; }, 60);
    return done == kRequests && !failed;
}

// Five easy handles, each added again as soon as its transfer is over.
class CurlMulti {
public:
    explicit CurlMulti(const std::string& url) : multi_(curl_multi_init()), handles_(kWidth), bodies_(kWidth) {
        for (int i = 0; i < kWidth; ++i) {
            handles_[i] = curl_easy_init();
            curl_easy_setopt(handles_[i], CURLOPT_URL, url.c_str());
            curl_easy_setopt(handles_[i], CURLOPT_WRITEFUNCTION, &appendBody);
            curl_easy_setopt(handles_[i], CURLOPT_WRITEDATA, &bodies_[i]);
            curl_easy_setopt(handles_[i], CURLOPT_PRIVATE, &bodies_[i]);
            curl_easy_setopt(handles_[i], CURLOPT_ACCEPT_ENCODING, "");
            curl_easy_setopt(handles_[i], CURLOPT_NOSIGNAL, 1L);
        }
    }
    ~CurlMulti() {
        for (CURL* easy : handles_) curl_easy_cleanup(easy);
        curl_multi_cleanup(multi_);
    }

    bool gets() {
        int started = 0, done = 0, failed = 0;
        for (CURL* easy : handles_) {
            curl_multi_add_handle(multi_, easy);
            ++started;
        }
        while (done < kRequests) {
            int running = 0;
            curl_multi_perform(multi_, &running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
                if (message->msg != CURLMSG_DONE) continue;
                CURL* easy = message->easy_handle;
                long status = 0;
                curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
                if (message->data.result != CURLE_OK || status != 200) ++failed;
                ++done;
                char* body = nullptr;
                curl_easy_getinfo(easy, CURLINFO_PRIVATE, &body);
                reinterpret_cast<std::string*>(body)->clear();
                curl_multi_remove_handle(multi_, easy);
                if (started < kRequests) {
                    curl_multi_add_handle(multi_, easy);
                    ++started;
                }
            }
            if (done < kRequests) curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
        return failed == 0;
    }

private:
    CURLM* multi_;
    std::vector<CURL*> handles_;
    std::vector<std::string> bodies_;
};

void BM_FiveAtATime(benchmark::State& state) {
    const std::string& url = server().url;
    platform::net::RequestQueue queue(kWidth);
    CurlMulti multi(url);
    pairedRounds(state, {[&] { return requestQueueGets(queue, url); }}, {[&] { return multi.gets(); }});
}

// ---- One after another

bool synchronousGets(const std::string& url) {
    for (int i = 0; i < kRequests; ++i) {
        platform::net::Request request;
        request.url = url;
        if (platform::net::sendSynchronous(request).status != 200) return false;
    }
    return true;
}

bool curlEasyGets(CURL* easy, std::string& body) {
    for (int i = 0; i < kRequests; ++i) {
        body.clear();
        long status = 0;
        if (curl_easy_perform(easy) != CURLE_OK ||
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200)
            return false;
    }
    return true;
}

void BM_OneAfterAnother(benchmark::State& state) {
    const std::string& url = server().url;
    CURL* easy = curl_easy_init();
    std::string body;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &appendBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    pairedRounds(state, {[&] { return synchronousGets(url); }}, {[&] { return curlEasyGets(easy, body); }});
    curl_easy_cleanup(easy);
}

}  // namespace

BENCHMARK(BM_FiveAtATime)->Unit(benchmark::kMillisecond)->Iterations(40)->UseRealTime();
BENCHMARK(BM_OneAfterAnother)->Unit(benchmark::kMillisecond)->Iterations(40)->UseRealTime();
