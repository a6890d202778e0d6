#pragma once
// XML element trees for stanzas: name (prefix kept), namespace, ordered attributes, ordered
// children (elements and text), look-ups, typed reads and serialisation with escaping.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace platform::xmpp {

class Element;
using ElementPtr = std::shared_ptr<Element>;

class Element : public std::enable_shared_from_this<Element> {
public:
    using Attribute = std::pair<std::string, std::string>;
    using Node = std::variant<ElementPtr, std::string>;  // a child element or a run of text

    // `name` may carry a prefix ("stream:error"); `xmlns` is the element's namespace URI. An
    // element built without one is written in the namespace in force around it.
    static ElementPtr make(std::string name, std::string xmlns = {});
    static ElementPtr makeWithText(std::string name, std::string text, std::string xmlns = {});
    // Parses one element from its XML text; null when the text is not exactly one well-formed
    // element. Elements without a declared namespace get "".
    static ElementPtr parse(std::string_view xml);

    Element() = default;
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;
    ~Element();

    const std::string& name() const { return name_; }
    // The name without its prefix.
    std::string_view localName() const;
    // The prefix, empty when there is none.
    std::string_view prefix() const;
    void setName(std::string name) { name_ = std::move(name); }
    const std::string& xmlns() const { return xmlns_; }
    void setXmlns(std::string xmlns) { xmlns_ = std::move(xmlns); }

    // Attributes, in insertion order (namespace declarations are not attributes).
    const std::vector<Attribute>& attributes() const { return attributes_; }
    bool hasAttribute(std::string_view name) const;
    std::optional<std::string> attribute(std::string_view name) const;
    // The attribute's text, or "" when absent.
    std::string attributeString(std::string_view name) const;
    std::optional<int64_t> attributeInt(std::string_view name) const;  // none when absent or not a number
    std::optional<double> attributeDouble(std::string_view name) const;
    bool attributeBool(std::string_view name, bool fallback = false) const;  // "true"/"1" or "false"/"0"
    void setAttribute(std::string name, std::string value);                  // replaces an existing one in place
    void removeAttribute(std::string_view name);

    // Prefixed namespaces this element declares or its prefixed attributes use (prefix, URI), kept
    // from what was received so that it is written back namespace-well-formed. The default
    // namespace and the element's own prefix are not among them: xmlns() carries those.
    const std::vector<Attribute>& prefixedNamespaces() const { return prefixedNamespaces_; }
    void declarePrefix(std::string prefix, std::string uri);  // a later URI for the prefix replaces it

    // Children.
    const std::vector<Node>& nodes() const { return nodes_; }
    std::vector<ElementPtr> children() const;
    // Children with this name (prefix included when given) and, when `xmlns` is given, namespace.
    std::vector<ElementPtr> elements(std::string_view name, std::optional<std::string_view> xmlns = {}) const;
    ElementPtr element(std::string_view name, std::optional<std::string_view> xmlns = {}) const;
    // The first child in this namespace, whatever its name.
    ElementPtr elementWithXmlns(std::string_view xmlns) const;
    size_t childCount() const;
    Element* parent() const { return parent_; }

    // Adds `child` at the end; a child that has a parent is detached from it first.
    void addChild(const ElementPtr& child);
    ElementPtr addChild(std::string name, std::string xmlns = {});  // returns the new child
    void insertChild(const ElementPtr& child, size_t index);        // index among all nodes
    void removeChild(const Element* child);
    void removeChildren(std::string_view name);
    void detach();  // removes this element from its parent

    // Text.
    void addText(std::string text);
    // Replaces every child by this text.
    void setText(std::string text);
    // The concatenated text of this element and its descendants.
    std::string stringValue() const;
    // Shorthand: the string value of the first child named `name`, or "".
    std::string childText(std::string_view name) const;

    // A deep copy, detached from any parent.
    ElementPtr copy() const;

    // Serialisation. `contextXmlns` is the default namespace in force where the element is written:
    // the element writes an xmlns declaration only when its namespace differs from it.
    std::string toString(std::string_view contextXmlns = {}) const;
    void write(std::string& out, std::string_view contextXmlns = {}) const;

    // Stanza helpers.
    std::string type() const { return attributeString("type"); }
    std::string id() const { return attributeString("id"); }
    bool isIQ() const { return localName() == "iq"; }
    bool isMessage() const { return localName() == "message"; }
    bool isPresence() const { return localName() == "presence"; }

private:
    std::string name_;
    std::string xmlns_;
    std::vector<Attribute> attributes_;
    std::vector<Attribute> prefixedNamespaces_;
    std::vector<Node> nodes_;
    Element* parent_ = nullptr;
};

// Escapes text for element content or, with `attribute`, for an attribute value.
void appendEscaped(std::string& out, std::string_view text, bool attribute);
std::string escapeXml(std::string_view text);  // attribute escaping, safe anywhere

}  // namespace platform::xmpp
