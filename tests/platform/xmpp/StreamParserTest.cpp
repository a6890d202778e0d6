/*
 * Tests for the incremental stream parser. Bytes fed in chunks of any size come back as events: a
 * StreamOpen with the header element, a Stanza for each complete top-level element, a StreamClose,
 * or an Error carrying a stream-error condition, after which the parser stays failed and ignores
 * further input. The cases cover chunking and reset() for reading a fresh header on the same
 * parser. They also cover restricted XML such as DTDs, entities, comments and processing
 * instructions, malformed bytes, and limits on nesting depth and stanza size that must trip before
 * the input is buffered whole.
 */
#include <gtest/gtest.h>

#include "platform/xmpp/StreamParser.h"

using namespace platform::xmpp;
using Kind = StreamParser::Event::Kind;

namespace {

// Header plus kStanzas give exactly five events: open, features, message, iq and close. The
// whitespace between stanzas yields none.
const std::string kHeader =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
    "from='example.com' id='s1' version='1.0'>";
const std::string kStanzas =
    "<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/></starttls></stream:features>"
    " <message to='a@b' id='1'><body>hello &amp; &#x4E2D; bye</body></message>\n"
    "<iq type='get' id='2'><ping xmlns='urn:xmpp:ping'/></iq></stream:stream>";

// Feeds everything; returns the events.
std::vector<StreamParser::Event> parseAll(StreamParser& parser, const std::string& data, size_t step = SIZE_MAX) {
    // Feeds data in step-sized chunks, the last one shorter; for example, 30 bytes with step 7 go
    // in as 7, 7, 7, 7 and 2. With the default SIZE_MAX the single chunk is the whole string.
    std::vector<StreamParser::Event> all;
    for (size_t i = 0; i < data.size(); i += step) {
        auto events = parser.feed(data.data() + i, std::min(step, data.size() - i));
        all.insert(all.end(), events.begin(), events.end());
    }
    return all;
}

// Returns the latest Error event, or a StreamOpen placeholder when there is none, so a missing
// error shows up as a kind mismatch.
StreamParser::Event lastError(const std::vector<StreamParser::Event>& events) {
    for (auto it = events.rbegin(); it != events.rend(); ++it)
        if (it->kind == Kind::Error) return *it;
    return StreamParser::Event{Kind::StreamOpen, nullptr, {}, {}};
}

}  // namespace

TEST(StreamParser, YieldsHeaderStanzasAndEndWhateverTheChunking) {
    for (size_t step : {size_t(1), size_t(7), SIZE_MAX}) {
        StreamParser parser;
        auto events = parseAll(parser, kHeader + kStanzas, step);
        ASSERT_EQ(events.size(), 5u) << step;
        EXPECT_EQ(events[0].kind, Kind::StreamOpen);
        EXPECT_EQ(events[0].element->attributeString("id"), "s1");
        EXPECT_EQ(events[0].element->name(), "stream:stream");
        EXPECT_EQ(events[1].element->name(), "stream:features");
        EXPECT_EQ(events[1].element->element("starttls")->xmlns(), "urn:ietf:params:xml:ns:xmpp-tls");
        EXPECT_EQ(events[2].element->xmlns(), "jabber:client");
        // The entity and character references in the body come back decoded.
        EXPECT_EQ(events[2].element->childText("body"), "hello & 中 bye");
        EXPECT_EQ(events[3].element->element("ping")->xmlns(), "urn:xmpp:ping");
        EXPECT_EQ(events[4].kind, Kind::StreamClose);
    }
}

TEST(StreamParser, ResetStartsANewStream) {
    StreamParser parser;
    auto first = parser.feed(kHeader + "<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>");
    ASSERT_EQ(first.size(), 2u);
    // After reset() the same parser accepts a second header, giving an open event plus one stanza
    // again.
    parser.reset();
    auto second = parser.feed(kHeader + "<message><body>x</body></message>");
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].kind, Kind::StreamOpen);
    EXPECT_EQ(second[1].element->childText("body"), "x");
}

TEST(StreamParser, HostileInputFailsTheStream) {
    struct Case {
        const char* what;
        std::string data;
        const char* condition;
    };
    const std::string laughs =
        "<?xml version='1.0'?><!DOCTYPE lolz [<!ENTITY lol 'lol'><!ENTITY lol2 '&lol;&lol;&lol;&lol;'>]>"
        "<stream:stream xmlns='jabber:client' "
        "xmlns:stream='http://etherx.jabber.org/streams'><message>&lol2;</message>";
    const Case cases[] = {
        {"entity expansion", laughs, "restricted-xml"},
        {"external entity", "<?xml version='1.0'?><!DOCTYPE x [<!ENTITY e SYSTEM 'file:///etc/passwd'>]><x>&e;</x>",
         "restricted-xml"},
        {"undeclared entity", kHeader + "<message>&foo;</message>", "restricted-xml"},
        {"comment", kHeader + "<message><!-- hi --></message>", "restricted-xml"},
        {"processing instruction", kHeader + "<message><?pi x?></message>", "restricted-xml"},
        {"invalid UTF-8", kHeader + "<message><body>\xC3\x28 \xFF</body></message>", "not-well-formed"},
        {"overlong UTF-8", kHeader + "<message><body>\xC0\xAF</body></message>", "not-well-formed"},
        {"mismatched tags", kHeader + "<message></presence>", "not-well-formed"},
        {"bad attribute", kHeader + "<message to=x/>", "not-well-formed"},
        {"NUL byte", kHeader + std::string("<message>\0</message>", 20), "not-well-formed"},
    };
    for (const auto& c : cases) {
        StreamParser parser;
        auto events = parseAll(parser, c.data);
        auto error = lastError(events);
        EXPECT_EQ(error.kind, Kind::Error) << c.what;
        EXPECT_EQ(error.condition, c.condition) << c.what << ": " << error.text;
        // No Stanza event may appear in any of these cases, so the offending element is never
        // delivered.
        for (const auto& e : events) EXPECT_NE(e.kind, Kind::Stanza) << c.what;
        EXPECT_TRUE(parser.failed());
        EXPECT_TRUE(parser.feed("<message/>").empty()) << "input after a failure is ignored";
    }
}

TEST(StreamParser, DeepNestingFails) {
    StreamParser parser;
    std::string deep = kHeader;
    for (int i = 0; i < 10000; ++i) deep += "<a>";
    // Ten thousand nested opening tags, fed 4096 bytes at a time, exceed the default depth limit.
    auto error = lastError(parseAll(parser, deep, 4096));
    EXPECT_EQ(error.kind, Kind::Error);
    EXPECT_EQ(error.condition, "policy-violation");

    // The limit itself is allowed.
    StreamParser ok(StreamParser::Limits{1 << 20, 10});
    // With the second limit set to 10, ten nested elements still parse as a single stanza after
    // the open event.
    std::string tenDeep = kHeader;
    for (int i = 0; i < 10; ++i) tenDeep += "<a>";
    for (int i = 0; i < 10; ++i) tenDeep += "</a>";
    auto events = parseAll(ok, tenDeep);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].kind, Kind::Stanza);
}

TEST(StreamParser, HugeStanzaFailsWithoutBufferingIt) {
    for (const char* prefix : {"<message><body>", "<message to='"}) {  // in text, and inside a start tag
        StreamParser parser;
        auto events = parser.feed(kHeader + prefix);
        std::string block(1 << 20, 'x');
        size_t sent = 0;
        StreamParser::Event error{Kind::StreamOpen, nullptr, {}, {}};
        // Pushes 1 MiB of unterminated content at a time, up to 100 MiB, stopping at the first
        // failure; the check below requires that failure by 3 MiB.
        while (sent < 100u * 1024 * 1024 && !parser.failed()) {
            events = parser.feed(block);
            sent += block.size();
            error = lastError(events);
        }
        EXPECT_TRUE(parser.failed()) << prefix;
        EXPECT_EQ(error.condition, "policy-violation") << prefix;
        EXPECT_LE(sent, 3u * 1024 * 1024) << "the limit applies early";
    }
}

TEST(StreamParser, WhitespaceKeepAlivesDoNotCountAsAStanza) {
    // With the first limit at 100, 500 bytes of whitespace between stanzas must not count toward
    // it, and the 37-byte message that follows still parses.
    StreamParser parser(StreamParser::Limits{100, 64});
    auto events = parser.feed(kHeader);
    for (int i = 0; i < 50; ++i) events = parser.feed(std::string(10, ' '));
    EXPECT_FALSE(parser.failed());
    events = parser.feed("<message><body>short</body></message>");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Kind::Stanza);
}

TEST(StreamParser, CutAtEveryByteNeverYieldsAPartialStanza) {
    const std::string data = kHeader + kStanzas;
    // Every prefix of the transcript is fed to a fresh parser. None may error, and any stanza it
    // yields is top-level with no parent, so incomplete elements are held back.
    for (size_t cut = 0; cut <= data.size(); ++cut) {
        StreamParser parser;
        auto events = parser.feed(data.data(), cut);
        for (const auto& e : events) {
            EXPECT_NE(e.kind, Kind::Error) << cut;
            if (e.kind == Kind::Stanza) {
                EXPECT_TRUE(e.element->parent() == nullptr);
            }
        }
        // Garbage after the cut ends in an error or more waiting, never a crash.
        parser.feed("\xFF<<&");
    }
}
