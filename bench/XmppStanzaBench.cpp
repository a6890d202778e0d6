// Parsing and writing a typical chat stanza: a message with a 1 KB JSON payload in its body and a
// receipt request, as the session sends and receives them.
#include <benchmark/benchmark.h>

#include "platform/xmpp/Element.h"
#include "platform/xmpp/StreamParser.h"

using namespace platform::xmpp;

namespace {

std::string payload() {
    // The 900 characters and the JSON around them make a payload of about 1 KB.
    std::string text(900, 'x');
    // The `<&>` and the escaped quotes give the writer characters it has to escape in the body
    // text.
    return "{\"from\":\"org#app_alice\",\"to\":\"org#app_bob\",\"bodies\":[{\"type\":\"txt\",\"msg\":\"" + text +
           " <&> \\\"quoted\\\"\"}],\"ext\":{\"k\":\"v\"}}";
}

ElementPtr chatStanza() {
    auto message = Element::make("message");
    message->setAttribute("type", "chat");
    message->setAttribute("to", "org#app_bob@im.example.com");
    message->setAttribute("id", "5F0C6E2A-3B8D-4E51-9A7C-2D1B0E9F8A76");
    message->addChild(Element::makeWithText("body", payload()));
    message->addChild("request", "urn:xmpp:receipts");
    return message;
}

// The stream is opened once before the timed loop, so each later feed is a bare stanza inside an
// open stream.
const std::string kHeader =
    "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>";

void BM_WriteChatStanza(benchmark::State& state) {
    auto message = chatStanza();
    std::string out;
    for (auto _ : state) {
        // clear() keeps the string's capacity, so later iterations reuse the buffer rather than
        // growing it.
        out.clear();
        message->write(out, "jabber:client");
        benchmark::DoNotOptimize(out.data());
    }
    // Every iteration writes the same stanza, so the last output's size times the iteration count
    // gives the bytes written.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_WriteChatStanza);

void BM_ParseChatStanza(benchmark::State& state) {
    // The input is the writer's own output, so the parser reads exactly what the session would
    // send.
    std::string wire = chatStanza()->toString("jabber:client");
    StreamParser parser;
    parser.feed(kHeader);
    for (auto _ : state) {
        auto events = parser.feed(wire);
        // A whole stanza fed into an open stream should give exactly one event.
        if (events.size() != 1) state.SkipWithError("the stanza did not parse");
        benchmark::DoNotOptimize(events.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * wire.size()));
}
BENCHMARK(BM_ParseChatStanza);

void BM_ParseAndReadBody(benchmark::State& state) {
    std::string wire = chatStanza()->toString("jabber:client");
    StreamParser parser;
    parser.feed(kHeader);
    for (auto _ : state) {
        auto events = parser.feed(wire);
        // at(0) throws if the feed gave no event.
        auto body = events.at(0).element->childText("body");
        benchmark::DoNotOptimize(body.data());
    }
}
BENCHMARK(BM_ParseAndReadBody);

}  // namespace
