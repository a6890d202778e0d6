/*
 * Tests XMPP element building, serialising, parsing and lookups, then JID preparation and
 * comparison. Element round trips are judged by re-parsing output, not by matching the input text.
 * For namespaces, a small libxml2 walker gives an independent view of which URI each element and
 * attribute name resolves to. The test then checks that serialised and copied elements keep that
 * view, including stanzas taken from a StreamParser whose root declared the prefixes.
 */
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <functional>

#include "platform/xmpp/Element.h"
#include "platform/xmpp/JID.h"
#include "platform/xmpp/StreamParser.h"

using namespace platform::xmpp;

// Attribute values and text both escape all five of & " ' < >, and the control character \x01 at
// the end of the body does not appear in the output.
TEST(Element, BuildsAndSerialisesWithEscaping) {
    auto message = Element::make("message", "jabber:client");
    message->setAttribute("to", "a&b@example.com");
    message->setAttribute("id", "x\"y'<z>");
    message->addChild(Element::makeWithText("body", "1 < 2 && \"json\": 'x' > \x01"));
    message->addChild("received", "urn:xmpp:receipts")->setAttribute("id", "m1");

    // Passing the enclosing namespace leaves out message's own xmlns, while the child in a
    // different namespace still declares its own.
    EXPECT_EQ(message->toString("jabber:client"),
              "<message to=\"a&amp;b@example.com\" id=\"x&quot;y&apos;&lt;z&gt;\">"
              "<body>1 &lt; 2 &amp;&amp; &quot;json&quot;: &apos;x&apos; &gt; </body>"
              "<received xmlns=\"urn:xmpp:receipts\" id=\"m1\"/></message>");
    // With no argument the root writes its namespace first; 41 characters reach exactly through
    // "a&amp;": 8 for "<message", 22 for the xmlns attribute, 5 for " to=\"" and 6 for "a&amp;".
    EXPECT_EQ(message->toString().substr(0, 41), "<message xmlns=\"jabber:client\" to=\"a&amp;");
}

TEST(Element, RoundTripsThroughTheParser) {
    const std::string cases[] = {
        "<iq xmlns=\"jabber:client\" type=\"get\" id=\"1\"><query xmlns=\"jabber:iq:roster\"/></iq>",
        "<message xmlns=\"jabber:client\"><body>a &amp; b &lt;c&gt; 中文 \"q\"</body><x "
        "xmlns=\"urn:x\">t<y>u</y>v</x></message>",
        "<stream:error xmlns:stream=\"http://etherx.jabber.org/streams\"><conflict "
        "xmlns=\"urn:ietf:params:xml:ns:xmpp-streams\"/></stream:error>",
        "<presence xmlns=\"jabber:client\" xml:lang=\"en\" to=\"a&quot;b\"><status>&apos;&gt;</status></presence>",
        "<m a=\"x&amp;y&amp;#38;z&#10;&#9;&#13;\"><b>l1&#13;\nl2</b></m>",
    };
    // Parsing, serialising, parsing again and serialising again must give the same text, so
    // serialisation is stable even where it differs from the input.
    for (const auto& xml : cases) {
        auto e = Element::parse(xml);
        ASSERT_TRUE(e) << xml;
        auto again = Element::parse(e->toString());
        ASSERT_TRUE(again) << e->toString();
        EXPECT_EQ(again->toString(), e->toString());
    }
    // childText returns unescaped text, and stringValue joins the text of all descendants in
    // document order: "t" + "u" + "v" gives "tuv".
    auto e = Element::parse(cases[1]);
    EXPECT_EQ(e->childText("body"), "a & b <c> 中文 \"q\"");
    EXPECT_EQ(e->element("x", "urn:x")->stringValue(), "tuv");
    // name() keeps the prefix, localName() drops it, and xmlns() is the URI the prefix resolves
    // to.
    auto err = Element::parse(cases[2]);
    EXPECT_EQ(err->name(), "stream:error");
    EXPECT_EQ(err->localName(), "error");
    EXPECT_EQ(err->xmlns(), "http://etherx.jabber.org/streams");
    EXPECT_TRUE(err->element("conflict", "urn:ietf:params:xml:ns:xmpp-streams"));
    EXPECT_EQ(Element::parse(cases[3])->attributeString("xml:lang"), "en");
    EXPECT_EQ(Element::parse(cases[3])->attributeString("to"), "a\"b");
    // "&amp;#38;" is decoded only once, leaving the literal "&#38;", and the character references
    // become newline, tab and carriage return.
    EXPECT_EQ(Element::parse(cases[4])->attributeString("a"), "x&y&#38;z\n\t\r");
    // A &#13; reference in text survives as a carriage return before the literal newline.
    EXPECT_EQ(Element::parse(cases[4])->childText("b"), "l1\r\nl2");
}

namespace {

// Every element and attribute of a document read by libxml2 with namespaces, as
// "{uri}name" and "{uri}name=value"; "not namespace-well-formed" when libxml2 complains.
std::string namespacedNames(const std::string& xml) {
    // The flags keep libxml2 from printing, but it still records the error in its global
    // last-error state. That state is reset so the next call starts clean.
    xmlDocPtr doc =
        xmlReadMemory(xml.data(), int(xml.size()), nullptr, nullptr, XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc || xmlGetLastError()) {
        xmlResetLastError();
        if (doc) xmlFreeDoc(doc);
        return "not namespace-well-formed";
    }
    std::string out;
    // A name with no namespace is written as "{}name".
    auto qualified = [](xmlNsPtr ns, const xmlChar* name) {
        return "{" + std::string(ns ? reinterpret_cast<const char*>(ns->href) : "") + "}" +
               reinterpret_cast<const char*>(name);
    };
    // Held in std::function so the lambda can call itself; it visits siblings in order and
    // descends into children depth first, skipping text and other non-element nodes.
    std::function<void(xmlNodePtr)> walk = [&](xmlNodePtr node) {
        for (; node; node = node->next) {
            if (node->type != XML_ELEMENT_NODE) continue;
            out += qualified(node->ns, node->name) + " ";
            for (xmlAttrPtr a = node->properties; a; a = a->next) {
                // xmlNodeGetContent returns a newly allocated string with the attribute's value,
                // hence the xmlFree.
                xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a));
                out += qualified(a->ns, a->name) + "=" + reinterpret_cast<const char*>(value) + " ";
                xmlFree(value);
            }
            walk(node->children);
        }
    };
    walk(xmlDocGetRootElement(doc));
    xmlFreeDoc(doc);
    return out;
}

}  // namespace

// Prefixes in the output may differ from the input; only the namespace URI of every element and
// attribute, as libxml2 resolves it, must match.
TEST(Element, KeepsTheNamespacesOfPrefixedAttributesAndChildren) {
    const std::string cases[] = {
        "<x xmlns='urn:a' xmlns:b='urn:b' b:k='v'/>",
        "<x xmlns='urn:a' xmlns:b='urn:b'><b:y b:k='v'><z b:m='w' xml:lang='en'/></b:y><y2 b:n='u'/></x>",
        "<b:x xmlns:b='urn:b' xmlns:c='urn:c'><c:y b:k='v'><b:z/></c:y></b:x>",
    };
    for (const auto& xml : cases) {
        SCOPED_TRACE(xml);
        auto expected = namespacedNames(xml);
        // Guards the reference itself: each case must be namespace-well-formed before it can judge
        // the output.
        ASSERT_NE(expected, "not namespace-well-formed");
        auto element = Element::parse(xml);
        ASSERT_TRUE(element);
        EXPECT_EQ(namespacedNames(element->toString()), expected);
        EXPECT_EQ(namespacedNames(element->copy()->toString()), expected);
        // A child written on its own still declares what its names use.
        for (auto& child : element->children())
            EXPECT_NE(namespacedNames(child->toString()), "not namespace-well-formed") << child->toString();
    }
    // The same from the stream, whose root declares the prefix.
    StreamParser parser;
    // The stanza comes out as the second event, after the stream open; its names rely on
    // declarations made only on the stream root.
    auto events = parser.feed(
        "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' xmlns:b='urn:b'>"
        "<message b:k='v'><body>hi</body></message>");
    ASSERT_EQ(events.size(), 2u);
    // message and body inherit the root's default namespace, and b:k resolves to urn:b, so the
    // stanza must carry both declarations when written on its own.
    EXPECT_EQ(namespacedNames(events[1].element->toString()), "{jabber:client}message {urn:b}k=v {jabber:client}body ");
}

TEST(Element, RejectsWhatIsNotOneElement) {
    // In turn: empty input, bare text, an unclosed element, mismatched tags, two roots, an
    // undeclared entity and a duplicated attribute.
    for (const char* xml : {"", "text", "<a>", "<a></b>", "<a/><b/>", "<a>&foo;</a>", "<a x='1' x='2'/>"})
        EXPECT_FALSE(Element::parse(xml)) << xml;
}

// Typed reads yield a false value both when the attribute is missing and when its text is not
// wholly a number, as with "4x".
TEST(Element, LookupsTypedReadsCopyAndDetach) {
    auto iq = Element::parse(
        "<iq type='result' id='7' n='42' d='2.5' b='true' bad='4x'>"
        "<query xmlns='jabber:iq:privacy'><list name='a'/><list name='b'/></query><other/></iq>");
    ASSERT_TRUE(iq);
    EXPECT_TRUE(iq->isIQ());
    EXPECT_EQ(iq->type(), "result");
    EXPECT_EQ(iq->attributeInt("n"), 42);
    EXPECT_EQ(iq->attributeDouble("d"), 2.5);
    EXPECT_TRUE(iq->attributeBool("b"));
    EXPECT_FALSE(iq->attributeInt("bad"));
    EXPECT_FALSE(iq->attributeInt("missing"));
    auto query = iq->element("query", "jabber:iq:privacy");
    ASSERT_TRUE(query);
    EXPECT_FALSE(iq->element("query", "jabber:iq:roster"));
    // elementWithXmlns finds a child by namespace alone and hands back the same shared object as
    // the name-and-namespace lookup.
    EXPECT_EQ(iq->elementWithXmlns("jabber:iq:privacy"), query);
    EXPECT_EQ(query->elements("list").size(), 2u);

    // The copy is deep and has no parent, so editing it leaves the original untouched.
    auto copy = iq->copy();
    EXPECT_EQ(copy->toString(), iq->toString());
    EXPECT_EQ(copy->parent(), nullptr);
    copy->element("query")->setAttribute("changed", "1");
    EXPECT_FALSE(query->hasAttribute("changed"));

    // detach clears the parent link and removes the element from iq's children, leaving only
    // <other>.
    query->detach();
    EXPECT_EQ(query->parent(), nullptr);
    EXPECT_EQ(iq->childCount(), 1u);
    auto holder = Element::make("holder");
    holder->addChild(query);
    EXPECT_EQ(query->parent(), holder.get());
    auto other = iq->element("other");
    holder->addChild(other);  // moves it out of iq
    EXPECT_EQ(iq->childCount(), 0u);
    EXPECT_EQ(holder->childCount(), 2u);
}

// --- addresses ---

TEST(JID, PreparesAndParses) {
    // The expected parts after preparation, with "" for a part that is absent.
    struct Case {
        const char* in;
        const char* user;
        const char* domain;
        const char* resource;
    };
    // In order: domain only; user and domain lowercased while the resource keeps its case; only
    // the first slash starts the resource, so later slashes and @ stay in it; non-ASCII letters
    // lowercased; ß folded to ss; a space allowed in the resource; a trailing dot dropped from the
    // domain.
    const Case valid[] = {
        {"example.com", "", "example.com", ""},
        {"User@Example.COM", "user", "example.com", ""},
        {"org#app_Bob@chat.example.com/Mobile", "org#app_bob", "chat.example.com", "Mobile"},
        {"a@b/c/d@e", "a", "b", "c/d@e"},
        {"ÄÖ@EXAMPLE.com/Ünïcode", "äö", "example.com", "Ünïcode"},
        {"straße@example.com", "strasse", "example.com", ""},
        {"room@conf.example.com/nick name", "room", "conf.example.com", "nick name"},
        {"example.com.", "", "example.com", ""},
    };
    for (const auto& c : valid) {
        auto jid = JID::parse(c.in);
        ASSERT_TRUE(jid) << c.in;
        EXPECT_EQ(jid->user(), c.user) << c.in;
        EXPECT_EQ(jid->domain(), c.domain) << c.in;
        EXPECT_EQ(jid->resource(), c.resource) << c.in;
    }
    // Empty user, domain or resource; the characters space, " & ' : < > and a second @ in the
    // user; no domain at all; and a space in the domain.
    const char* invalid[] = {
        "",
        "@example.com",
        "user@",
        "user@example.com/",
        "a b@example.com",
        "a\"b@example.com",
        "a&b@example.com",
        "a'b@example.com",
        "a:b@example.com",
        "a<b@example.com",
        "a>b@example.com",
        "a@b@example.com",
        "/res",
        "user@exa mple.com",
    };
    for (const char* in : invalid) EXPECT_FALSE(JID::parse(in)) << in;
    // The user part is limited in length: 1023 characters pass and 1024 fail.
    EXPECT_FALSE(JID::parse(std::string(1024, 'a').append("@example.com")));
    EXPECT_TRUE(JID::parse(std::string(1023, 'a').append("@example.com")));
}

TEST(JID, FormsAndComparison) {
    // bare() drops the resource and both forms come out prepared; == compares the full address,
    // while isEqual with Bare or Domain compares only those parts.
    auto full = *JID::parse("Org#App_Alice@Chat.Example/res");
    EXPECT_EQ(full.bare(), "org#app_alice@chat.example");
    EXPECT_EQ(full.full(), "org#app_alice@chat.example/res");
    EXPECT_TRUE(full.isFull());
    EXPECT_TRUE(full.bareJID().isBare());
    auto other = *JID::parse("org#app_alice@chat.example/other");
    EXPECT_FALSE(full == other);
    EXPECT_TRUE(full.isEqual(other, JID::Bare));
    EXPECT_TRUE(full.isEqual(*JID::parse("bob@chat.example"), JID::Domain));
    EXPECT_FALSE(full.isEqual(*JID::parse("org#app_alice@other.example"), JID::Bare));
    EXPECT_EQ(full.withResource("x").full(), "org#app_alice@chat.example/x");
    // isServer holds for an address that is a domain alone.
    EXPECT_TRUE(JID::parse("chat.example")->isServer());
}
