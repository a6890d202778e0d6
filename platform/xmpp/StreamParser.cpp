#include "platform/xmpp/StreamParser.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

namespace platform::xmpp {

namespace {
// Input is handed to libxml2 in slices of this size, so the size limit is checked often.
constexpr size_t kSlice = 16 * 1024;

std::string str(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : std::string(); }
// An attribute value as SAX2 hands it over. Without entity substitution libxml2 keeps every "&"
// of the value as the reference "&#38;" (all other references are already decoded).
std::string attributeValue(const xmlChar* begin, const xmlChar* end) {
    std::string_view raw(reinterpret_cast<const char*>(begin), static_cast<size_t>(end - begin));
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size();) {
        if (raw.compare(i, 5, "&#38;") == 0) {
            out += '&';
            i += 5;
        } else {
            out += raw[i++];
        }
    }
    return out;
}
}  // namespace

struct StreamParser::State {
    Limits limits;
    bool documentMode = false;
    xmlSAXHandler sax{};
    xmlParserCtxtPtr ctxt = nullptr;
    std::vector<Event> events;
    std::vector<ElementPtr> stack;  // open elements of the current stanza
    size_t depth = 0;               // depth in the document (the stream root is depth 1)
    bool failed = false;
    size_t fed = 0;            // bytes handed to libxml2 in this document
    size_t mark = 0;           // document offset where the stanza being read may begin
    char lastSignificant = 0;  // last byte fed that was not whitespace

    size_t position() const {
        if (!ctxt || !ctxt->input) return fed;
        return static_cast<size_t>(ctxt->input->consumed) + static_cast<size_t>(ctxt->input->cur - ctxt->input->base);
    }

    void fail(std::string condition, std::string text) {
        if (failed) return;
        failed = true;
        stack.clear();
        events.push_back(Event{Event::Kind::Error, nullptr, std::move(condition), std::move(text)});
        if (ctxt) xmlStopParser(ctxt);
    }

    // Depth at which an element is a stanza: 1 in document mode, 2 under the stream root.
    size_t stanzaDepth() const { return documentMode ? 1 : 2; }

    void start(const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri, int nbNamespaces,
               const xmlChar** namespaces, int nbAttributes, const xmlChar** attributes) {
        if (failed) return;
        ++depth;
        if (depth >= stanzaDepth() && depth - stanzaDepth() + 1 > limits.maxDepth) {
            fail("policy-violation", "element nesting too deep");
            return;
        }
        std::string name = prefix ? str(prefix) + ":" + str(localname) : str(localname);
        auto element = Element::make(std::move(name), uri ? attributeValue(uri, uri + xmlStrlen(uri)) : std::string());
        // Prefixed declarations are kept, and so is the namespace of every prefixed attribute (it may
        // be declared further out), so that the element can be written back on its own.
        for (int i = 0; i < nbNamespaces; ++i) {
            const xmlChar* declaredPrefix = namespaces[2 * i];
            if (declaredPrefix && !(prefix && xmlStrEqual(declaredPrefix, prefix)))
                element->declarePrefix(str(declaredPrefix), str(namespaces[2 * i + 1]));
        }
        for (int i = 0; i < nbAttributes; ++i) {
            const xmlChar** a = attributes + 5 * i;
            std::string attrName = a[1] ? str(a[1]) + ":" + str(a[0]) : str(a[0]);
            if (a[1] && a[2]) element->declarePrefix(str(a[1]), str(a[2]));
            element->setAttribute(std::move(attrName), attributeValue(a[3], a[4]));
        }
        if (depth < stanzaDepth()) {
            events.push_back(Event{Event::Kind::StreamOpen, element, {}, {}});
            mark = position();
            return;
        }
        if (!stack.empty()) stack.back()->addChild(element);
        stack.push_back(element);
    }

    void end() {
        if (failed) return;
        if (depth < stanzaDepth()) {
            events.push_back(Event{Event::Kind::StreamClose, nullptr, {}, {}});
        } else if (!stack.empty()) {
            auto element = stack.back();
            stack.pop_back();
            if (stack.empty()) {
                events.push_back(Event{Event::Kind::Stanza, element, {}, {}});
                mark = position();
            }
        }
        --depth;
    }

    void characters(const xmlChar* text, int length) {
        if (failed) return;
        if (stack.empty()) {
            // Whitespace between stanzas (keep-alives) does not count towards a stanza's size.
            mark = position();
            return;
        }
        stack.back()->addText(std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(length)));
    }

    void create() {
        ctxt = xmlCreatePushParserCtxt(&sax, this, nullptr, 0, nullptr);
        if (!ctxt) {
            fail("internal-server-error", "cannot create the XML parser");
            return;
        }
        // No network, never the document's own encoding claim: the stream is UTF-8.
        xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_IGNORE_ENC);
        xmlSwitchEncoding(ctxt, XML_CHAR_ENCODING_UTF8);
    }

    void destroy() {
        if (ctxt) {
            xmlFreeParserCtxt(ctxt);
            ctxt = nullptr;
        }
    }
};

namespace {

StreamParser::State& self(void* ctx) { return *static_cast<StreamParser::State*>(ctx); }

void onStart(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri, int nbNamespaces,
             const xmlChar** namespaces, int nbAttributes, int, const xmlChar** attributes) {
    self(ctx).start(localname, prefix, uri, nbNamespaces, namespaces, nbAttributes, attributes);
}
void onEnd(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) { self(ctx).end(); }
void onCharacters(void* ctx, const xmlChar* text, int length) { self(ctx).characters(text, length); }
void onInternalSubset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    self(ctx).fail("restricted-xml", "document type declarations are not allowed");
}
void onEntityDecl(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
    self(ctx).fail("restricted-xml", "entity declarations are not allowed");
}
xmlEntityPtr onGetEntity(void* ctx, const xmlChar* name) {
    // Only the five predefined entities exist; libxml2 resolves those itself.
    xmlEntityPtr predefined = xmlGetPredefinedEntity(name);
    if (!predefined) self(ctx).fail("restricted-xml", "undeclared entity");
    return predefined;
}
void onReference(void* ctx, const xmlChar*) { self(ctx).fail("restricted-xml", "entity references are not allowed"); }
void onComment(void* ctx, const xmlChar*) { self(ctx).fail("restricted-xml", "comments are not allowed"); }
void onProcessingInstruction(void* ctx, const xmlChar*, const xmlChar*) {
    self(ctx).fail("restricted-xml", "processing instructions are not allowed");
}
void onError(void* ctx, xmlErrorPtr error) {
    if (!error || error->level == XML_ERR_WARNING) return;
    std::string text = error->message ? error->message : "malformed XML";
    while (!text.empty() && text.back() == '\n') text.pop_back();
    self(ctx).fail("not-well-formed", text);
}

}  // namespace

StreamParser::StreamParser() : StreamParser(Limits{}) {}

StreamParser::StreamParser(Limits limits) : state_(std::make_unique<State>()) {
    static std::once_flag init;
    std::call_once(init, [] { xmlInitParser(); });
    state_->limits = limits;
    auto& sax = state_->sax;
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = onStart;
    sax.endElementNs = onEnd;
    sax.characters = onCharacters;
    sax.cdataBlock = onCharacters;
    sax.internalSubset = onInternalSubset;
    sax.entityDecl = onEntityDecl;
    sax.getEntity = onGetEntity;
    sax.reference = onReference;
    sax.comment = onComment;
    sax.processingInstruction = onProcessingInstruction;
    sax.serror = onError;
    state_->create();
}

StreamParser::~StreamParser() { state_->destroy(); }

void StreamParser::setDocumentMode(bool on) { state_->documentMode = on; }

bool StreamParser::failed() const { return state_->failed; }

void StreamParser::reset() {
    auto& s = *state_;
    s.destroy();
    s.events.clear();
    s.stack.clear();
    s.depth = 0;
    s.failed = false;
    s.fed = 0;
    s.mark = 0;
    s.lastSignificant = 0;
    s.create();
}

std::vector<StreamParser::Event> StreamParser::feed(const char* data, size_t size) {
    auto& s = *state_;
    size_t offset = 0;
    while (!s.failed && offset < size) {
        size_t n = std::min(kSlice, size - offset);
        s.fed += n;
        // libxml2 reports whitespace only once the next tag starts: whitespace after a complete
        // tag, outside any stanza, is a keep-alive and moves the mark on by itself.
        const char* slice = data + offset;
        const char* significant = nullptr;
        for (const char* p = slice + n; p != slice; --p)
            if (!std::isspace(static_cast<unsigned char>(p[-1]))) {
                significant = p - 1;
                break;
            }
        bool keepAlive = !significant && s.stack.empty() && s.lastSignificant == '>';
        if (significant) s.lastSignificant = *significant;
        int rc = xmlParseChunk(s.ctxt, data + offset, static_cast<int>(n), 0);
        offset += n;
        if (keepAlive && s.stack.empty()) s.mark = std::max(s.mark, s.fed);
        if (rc != 0 && !s.failed) s.fail("not-well-formed", "malformed XML");
        if (!s.failed && s.fed - s.mark > s.limits.maxStanzaBytes) s.fail("policy-violation", "stanza too large");
    }
    return std::exchange(s.events, {});
}

ElementPtr Element::parse(std::string_view xml) {
    StreamParser parser;
    parser.setDocumentMode(true);
    auto events = parser.feed(xml.data(), xml.size());
    ElementPtr result;
    for (auto& e : events) {
        if (e.kind != StreamParser::Event::Kind::Stanza || result) return nullptr;
        result = e.element;
    }
    if (!result) return nullptr;
    // Anything after the element other than whitespace is an error.
    auto tail = parser.feed("", 0);
    if (parser.failed() || !tail.empty()) return nullptr;
    return result;
}

}  // namespace platform::xmpp
