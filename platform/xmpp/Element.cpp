/*
 * An in-memory XML element tree with its serializer. Each element holds a name (maybe prefixed), a
 * namespace, ordered attributes, declared prefixes, and a list of nodes that are child element
 * pointers or text runs. Children point back to their parent through a raw pointer, which
 * insertion, removal and destruction keep in step. Serializing walks the tree with a chain of
 * stack-allocated prefix scopes, writing a default or prefixed namespace only where the one in
 * force differs, and escaping text and attribute values as XML 1.0 requires.
 */
#include "platform/xmpp/Element.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace platform::xmpp {

namespace {

bool matches(const Element& e, std::string_view name, std::optional<std::string_view> xmlns) {
    // A prefixed query like "stream:features" must match the full name; an unprefixed one matches
    // the local part whatever the prefix.
    bool nameOk = name.find(':') == std::string_view::npos ? e.localName() == name : e.name() == name;
    return nameOk && (!xmlns || e.xmlns() == *xmlns);
}

}  // namespace

void appendEscaped(std::string& out, std::string_view text, bool attribute) {
    for (char c : text) {
        switch (c) {
            // A parser turns a raw CR into LF, and raw whitespace in an attribute into spaces.
            case '\r':
                out += "&#13;";
                break;
            case '\n':
                // Text content keeps a raw newline and tab; only in attributes would a parser turn
                // them into spaces.
                out += attribute ? "&#10;" : "\n";
                break;
            case '\t':
                out += attribute ? "&#9;" : "\t";
                break;
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                // Control characters other than tab, line feed and carriage return cannot appear in
                // XML 1.0 at all: they are dropped rather than written as a broken stream.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') break;
                out += c;
        }
    }
}

std::string escapeXml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Uses attribute-mode escaping, so the result also serves inside a text node.
    appendEscaped(out, text, true);
    return out;
}

ElementPtr Element::make(std::string name, std::string xmlns) {
    auto e = std::make_shared<Element>();
    e->name_ = std::move(name);
    e->xmlns_ = std::move(xmlns);
    return e;
}

ElementPtr Element::makeWithText(std::string name, std::string text, std::string xmlns) {
    auto e = make(std::move(name), std::move(xmlns));
    e->addText(std::move(text));
    return e;
}

Element::~Element() {
    // A child still held elsewhere outlives its parent, so its back pointer is cleared rather than
    // left pointing at freed memory.
    for (auto& n : nodes_)
        if (auto e = std::get_if<ElementPtr>(&n)) (*e)->parent_ = nullptr;
}

std::string_view Element::localName() const {
    auto colon = name_.find(':');
    return colon == std::string::npos ? std::string_view(name_) : std::string_view(name_).substr(colon + 1);
}

std::string_view Element::prefix() const {
    auto colon = name_.find(':');
    return colon == std::string::npos ? std::string_view() : std::string_view(name_).substr(0, colon);
}

bool Element::hasAttribute(std::string_view name) const {
    return std::any_of(attributes_.begin(), attributes_.end(), [&](const Attribute& a) { return a.first == name; });
}

std::optional<std::string> Element::attribute(std::string_view name) const {
    for (const auto& a : attributes_)
        if (a.first == name) return a.second;
    return std::nullopt;
}

std::string Element::attributeString(std::string_view name) const { return attribute(name).value_or(std::string()); }

std::optional<int64_t> Element::attributeInt(std::string_view name) const {
    auto text = attribute(name);
    if (!text || text->empty()) return std::nullopt;
    int64_t value = 0;
    const char* begin = text->data();
    // One leading plus sign is accepted, which from_chars would reject; "+" alone leaves an empty
    // range and yields none.
    if (*begin == '+') ++begin;
    auto [end, ec] = std::from_chars(begin, text->data() + text->size(), value);
    // Any trailing text fails the parse: "12a" gives none.
    if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return value;
}

std::optional<double> Element::attributeDouble(std::string_view name) const {
    auto text = attribute(name);
    if (!text || text->empty()) return std::nullopt;
    char* end = nullptr;
    double value = std::strtod(text->c_str(), &end);
    // strtod skips leading whitespace, so " 1.5" parses, but trailing text does not.
    if (end != text->c_str() + text->size()) return std::nullopt;
    return value;
}

bool Element::attributeBool(std::string_view name, bool fallback) const {
    auto text = attribute(name);
    if (!text) return fallback;
    // Only the four literals are recognized; anything else, such as "yes", returns the fallback.
    if (*text == "true" || *text == "1") return true;
    if (*text == "false" || *text == "0") return false;
    return fallback;
}

void Element::setAttribute(std::string name, std::string value) {
    for (auto& a : attributes_) {
        // An existing attribute keeps its position and only gets the new value, so the written
        // order stays stable.
        if (a.first == name) {
            a.second = std::move(value);
            return;
        }
    }
    attributes_.emplace_back(std::move(name), std::move(value));
}

void Element::removeAttribute(std::string_view name) {
    std::erase_if(attributes_, [&](const Attribute& a) { return a.first == name; });
}

std::vector<ElementPtr> Element::children() const {
    std::vector<ElementPtr> out;
    for (const auto& n : nodes_)
        if (auto e = std::get_if<ElementPtr>(&n)) out.push_back(*e);
    return out;
}

std::vector<ElementPtr> Element::elements(std::string_view name, std::optional<std::string_view> xmlns) const {
    std::vector<ElementPtr> out;
    for (const auto& n : nodes_)
        if (auto e = std::get_if<ElementPtr>(&n); e && matches(**e, name, xmlns)) out.push_back(*e);
    return out;
}

ElementPtr Element::element(std::string_view name, std::optional<std::string_view> xmlns) const {
    for (const auto& n : nodes_)
        if (auto e = std::get_if<ElementPtr>(&n); e && matches(**e, name, xmlns)) return *e;
    return nullptr;
}

ElementPtr Element::elementWithXmlns(std::string_view xmlns) const {
    for (const auto& n : nodes_)
        if (auto e = std::get_if<ElementPtr>(&n); e && (*e)->xmlns() == xmlns) return *e;
    return nullptr;
}

size_t Element::childCount() const {
    // Counts nodes holding the variant's index-0 alternative, which this code treats as the
    // element pointer.
    return std::count_if(nodes_.begin(), nodes_.end(), [](const Node& n) { return n.index() == 0; });
}

void Element::addChild(const ElementPtr& child) { insertChild(child, nodes_.size()); }

ElementPtr Element::addChild(std::string name, std::string xmlns) {
    auto child = make(std::move(name), std::move(xmlns));
    addChild(child);
    return child;
}

void Element::insertChild(const ElementPtr& child, size_t index) {
    // A null child and self-insertion are ignored.
    if (!child || child.get() == this) return;
    // Detaching first means a move between parents leaves no stale node behind; a re-insert into
    // the same parent happens after the removal.
    child->detach();
    child->parent_ = this;
    // The index is clamped: index 99 on 3 nodes appends at the end.
    nodes_.insert(nodes_.begin() + static_cast<std::ptrdiff_t>(std::min(index, nodes_.size())), child);
}

void Element::removeChild(const Element* child) {
    std::erase_if(nodes_, [&](const Node& n) {
        auto e = std::get_if<ElementPtr>(&n);
        // Matching is by identity, not by name or content.
        if (!e || e->get() != child) return false;
        (*e)->parent_ = nullptr;
        return true;
    });
}

void Element::removeChildren(std::string_view name) {
    std::erase_if(nodes_, [&](const Node& n) {
        auto e = std::get_if<ElementPtr>(&n);
        // Removes every direct child with that name in any namespace.
        if (!e || !matches(**e, name, std::nullopt)) return false;
        (*e)->parent_ = nullptr;
        return true;
    });
}

void Element::detach() {
    if (parent_) parent_->removeChild(this);
}

void Element::addText(std::string text) {
    if (text.empty()) return;
    // A text run directly after text is merged into it, so two adjacent string nodes are never
    // created here.
    if (!nodes_.empty())
        if (auto s = std::get_if<std::string>(&nodes_.back())) {
            *s += text;
            return;
        }
    nodes_.emplace_back(std::move(text));
}

void Element::setText(std::string text) {
    // Removed children keep living if held elsewhere, so their back pointers are cleared first.
    for (auto& n : nodes_)
        if (auto e = std::get_if<ElementPtr>(&n)) (*e)->parent_ = nullptr;
    nodes_.clear();
    addText(std::move(text));
}

// Text of the element and all its descendants, concatenated in document order.
std::string Element::stringValue() const {
    std::string out;
    for (const auto& n : nodes_) {
        if (auto s = std::get_if<std::string>(&n))
            out += *s;
        else
            out += std::get<ElementPtr>(n)->stringValue();
    }
    return out;
}

std::string Element::childText(std::string_view name) const {
    auto child = element(name);
    return child ? child->stringValue() : std::string();
}

void Element::declarePrefix(std::string prefix, std::string uri) {
    if (prefix == "xml") return;  // bound by XML itself, never declared
    // Declaring a prefix again replaces its URI instead of adding a second binding.
    for (auto& [p, u] : prefixedNamespaces_)
        if (p == prefix) {
            u = std::move(uri);
            return;
        }
    prefixedNamespaces_.emplace_back(std::move(prefix), std::move(uri));
}

ElementPtr Element::copy() const {
    auto e = make(name_, xmlns_);
    e->attributes_ = attributes_;
    e->prefixedNamespaces_ = prefixedNamespaces_;
    for (const auto& n : nodes_) {
        // Text is copied as is; children are deep copies, attached through addChild so their
        // parent pointers point at the copy.
        if (auto s = std::get_if<std::string>(&n))
            e->nodes_.emplace_back(*s);
        else
            e->addChild(std::get<ElementPtr>(n)->copy());
    }
    return e;
}

namespace {

// The prefixes declared around the element being written, innermost first.
struct PrefixScope {
    std::string_view prefix;
    std::string_view uri;
    const PrefixScope* outer;
};

bool inScope(const PrefixScope* scope, std::string_view prefix, std::string_view uri) {
    // The innermost binding of a prefix decides: bound to a different URI further in, the prefix
    // must be declared again.
    for (; scope; scope = scope->outer)
        if (scope->prefix == prefix) return scope->uri == uri;
    return false;
}

struct WriteContext {
    std::string_view defaultXmlns;
    const PrefixScope* prefixes = nullptr;
};

void writeElement(const Element& e, std::string& out, const WriteContext& ctx);

// Writes xmlns:prefix="uri" unless it is in force already; returns the scope in force afterwards.
const PrefixScope* declare(std::string& out, std::string_view prefix, std::string_view uri, const PrefixScope* scope,
                           PrefixScope& storage) {
    // An empty URI writes nothing, and neither does the xml prefix.
    if (uri.empty() || prefix == "xml" || inScope(scope, prefix, uri)) return scope;
    out += " xmlns:";
    out += prefix;
    out += "=\"";
    appendEscaped(out, uri, true);
    out += '"';
    // Storage lives in the caller's frame, which outlasts the writing of all descendants that
    // chain onto it.
    storage = PrefixScope{prefix, uri, scope};
    return &storage;
}

void writeChildren(const Element& e, std::string& out, const WriteContext& inner) {
    for (const auto& n : e.nodes()) {
        if (auto s = std::get_if<std::string>(&n))
            appendEscaped(out, *s, false);
        else
            writeElement(*std::get<ElementPtr>(n), out, inner);
    }
}

void writeElement(const Element& e, std::string& out, const WriteContext& ctx) {
    out += '<';
    out += e.name();
    // Changes made for this element go into inner, so siblings still see the caller's context.
    WriteContext inner = ctx;
    auto prefix = e.prefix();
    PrefixScope own;
    if (prefix.empty()) {
        // An element built without a namespace takes the one in force where it is written.
        if (!e.xmlns().empty() && e.xmlns() != ctx.defaultXmlns) {
            // Example: inside a context of jabber:client, a child with the same namespace writes
            // no xmlns, and one with a different namespace writes it and becomes the default
            // below.
            out += " xmlns=\"";
            appendEscaped(out, e.xmlns(), true);
            out += '"';
            inner.defaultXmlns = e.xmlns();
        }
    } else {
        // A prefixed element binds its own prefix to its namespace, unless that binding is already
        // in force.
        inner.prefixes = declare(out, prefix, e.xmlns(), inner.prefixes, own);
    }
    const auto& declared = e.prefixedNamespaces();
    // Sized once and never resized, so the scope pointers into it stay valid while the children
    // are written.
    std::vector<PrefixScope> more(declared.size());
    for (size_t i = 0; i < declared.size(); ++i)
        if (declared[i].first != prefix)
            inner.prefixes = declare(out, declared[i].first, declared[i].second, inner.prefixes, more[i]);
    for (const auto& [name, value] : e.attributes()) {
        out += ' ';
        out += name;
        out += "=\"";
        appendEscaped(out, value, true);
        out += '"';
    }
    // An element with no nodes, not even text, is written self-closed.
    if (e.nodes().empty()) {
        out += "/>";
        return;
    }
    out += '>';
    writeChildren(e, out, inner);
    out += "</";
    out += e.name();
    out += '>';
}

}  // namespace

void Element::write(std::string& out, std::string_view contextXmlns) const {
    // The context namespace counts as already in force, so a top-level element in it writes no
    // xmlns of its own.
    writeElement(*this, out, WriteContext{contextXmlns, nullptr});
}

std::string Element::toString(std::string_view contextXmlns) const {
    std::string out;
    write(out, contextXmlns);
    return out;
}

}  // namespace platform::xmpp
