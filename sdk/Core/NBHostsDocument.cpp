/*
 * Parses host-list bytes with libxml2 under tight options and refuses anything too large,
 * malformed, carrying a DTD or failing the host-list checks. parse runs in order: the size limit,
 * one-time parser setup, a quiet parse in a fresh context, the DTD refusal, wrapping, then
 * checkHostList. Every failure becomes an NBError built from a platform error in one of the two
 * domains. The wrapper owns the libxml2 tree and frees it in its destructor, so element pointers
 * taken from it must not outlive the wrapper.
 */
#include "sdk/Core/NBHostsDocument.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <cstring>
#include <mutex>

#include "platform/foundation/PlatformError.h"

namespace {

// The sections checkHostList looks in; at least one must hold a hosts element.
constexpr const char* kSections[] = {"resolver", "im", "rest"};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Strips spaces, tabs, CR and LF at both ends only: "  a b \n" gives "a b", and an all-blank text
// gives "".
std::string trimmed(std::string text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// Matches element nodes only, so text, comments and CDATA between children never match a name.
bool nameIs(const xmlNode* node, std::string_view name) {
    return node->type == XML_ELEMENT_NODE && node->name &&
           std::string_view(reinterpret_cast<const char*>(node->name)) == name;
}

// The text becomes the localized description of a platform error in the host-list domain. The
// NBError's text is then that error's full description.
NBError hostListError(int code, const std::string& text) {
    platform::PlatformError error{NBHostsDocument::kHostListErrorDomain, code, platform::Value::object()};
    error.userInfo[platform::PlatformError::kLocalizedDescriptionKey] = text;
    return NBError::errorWithNSError(error);
}

// With no libxml2 error at hand, the code is XML_ERR_DOCUMENT_EMPTY with a fixed message.
// Otherwise it uses the parser's own code and message, trimmed of surrounding blanks, plus the
// line and column.
NBError parserError(const xmlError* failure) {
    platform::PlatformError error{NBHostsDocument::kParserErrorDomain, XML_ERR_DOCUMENT_EMPTY,
                                  platform::Value::object()};
    std::string message = "The document is not well-formed XML";
    if (failure) {
        error.code = failure->code;
        if (failure->message) message = trimmed(failure->message);
        error.userInfo["line"] = failure->line;
        error.userInfo["column"] = failure->int2;
    }
    error.userInfo[platform::PlatformError::kLocalizedDescriptionKey] = message;
    return NBError::errorWithNSError(error);
}

void ignoreMessage(void*, const char*, ...) {}

// libxml2 prints some problems (broken encodings) on its generic channel whatever the parse
// options say; the parse reports them as its error instead, so the channel is quiet meanwhile.
// The channel belongs to the calling thread.
class QuietGenericErrors {
public:
    // Saves the thread's current handler and its context before silencing, so the destructor puts
    // back exactly what was there even when parse returns early.
    QuietGenericErrors() : function_(xmlGenericError), context_(xmlGenericErrorContext) {
        xmlSetGenericErrorFunc(nullptr, ignoreMessage);
    }
    ~QuietGenericErrors() { xmlSetGenericErrorFunc(context_, function_); }

private:
    xmlGenericErrorFunc function_;
    void* context_;
};

bool isDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Seconds since 1970 as a plain decimal number of bounded size (an optional fraction allowed).
bool isValidTime(const std::string& text) {
    // Example: "12345.678" splits into "12345" and "678" and passes. "12." and ".5" fail because
    // an empty part is not digits, and a fraction of more than nine digits fails.
    std::string_view whole = text, fraction;
    if (auto dot = whole.find('.'); dot != std::string_view::npos) {
        fraction = whole.substr(dot + 1);
        whole = whole.substr(0, dot);
        if (!isDigits(fraction) || fraction.size() > 9) return false;
    }
    return isDigits(whole) && whole.size() <= NBHostsDocument::kMaxValidBeforeDigits;
}

bool isValidPort(const std::string& text) {
    // The length test runs first, so stoul only ever sees at most five digits; "0" and "65536" are
    // still refused by the range.
    return isDigits(text) && text.size() <= 5 && std::stoul(text) >= 1 && std::stoul(text) <= 65535;
}

// Everything the host lists rely on: a host section, sane numbers, a bounded number of hosts.
std::optional<NBError> checkHostList(const xmlNode* root) {
    // An absent or blank valid_before is allowed; only a present one must be a time. Quoted values
    // in the errors are cut to 64 characters.
    std::string validBefore = NBHostsDocument::childText(root, "valid_before");
    if (!validBefore.empty() && !isValidTime(validBefore))
        return hostListError(NBHostsDocument::kBadNumber, "valid_before is not a time: " + validBefore.substr(0, 64));
    bool anySection = false;
    for (const char* name : kSections) {
        // firstChildElement returns null for a null parent, so a missing section and a section
        // without hosts both come out as null here.
        const xmlNode* hosts =
            NBHostsDocument::firstChildElement(NBHostsDocument::firstChildElement(root, name), "hosts");
        if (!hosts) continue;
        anySection = true;
        auto entries = NBHostsDocument::childElements(hosts, "host");
        if (entries.size() > NBHostsDocument::kMaxHostsPerSection)
            return hostListError(NBHostsDocument::kTooManyHosts, std::string("too many hosts in ") + name);
        // Only ports are checked; a host's other fields and a missing port pass.
        for (const xmlNode* host : entries) {
            std::string port = NBHostsDocument::childText(host, "port");
            if (!port.empty() && !isValidPort(port))
                return hostListError(NBHostsDocument::kBadNumber, "port is not a port number: " + port.substr(0, 64));
        }
    }
    if (!anySection) return hostListError(NBHostsDocument::kNoHostSection, "the document holds no host section");
    return std::nullopt;
}

}  // namespace

std::shared_ptr<NBHostsDocument> NBHostsDocument::parse(const platform::Bytes& data, std::optional<NBError>* error) {
    auto fail = [&](NBError reason) -> std::shared_ptr<NBHostsDocument> {
        if (error) *error = std::move(reason);
        return nullptr;
    };
    // This limit also keeps the later int cast of the size in range.
    if (data.size() > kMaxBytes)
        return fail(hostListError(kTooLarge, "the document is larger than " + std::to_string(kMaxBytes) + " bytes"));

    static std::once_flag initialised;
    // libxml2's global setup runs once per process, on whichever thread parses first.
    std::call_once(initialised, [] { xmlInitParser(); });

    QuietGenericErrors quiet;
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (!context) return fail(parserError(nullptr));
    // No network, no entity substitution, no DTD loading, no lifted limits; quiet.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    xmlDocPtr document = xmlCtxtReadMemory(context, reinterpret_cast<const char*>(data.data()), int(data.size()),
                                           nullptr, nullptr, options);
    std::optional<NBError> failure;
    // The context holds the last error, so it is read before the context is freed. A document
    // returned even though it is not well-formed is refused as well.
    if (!document || !context->wellFormed) failure = parserError(xmlCtxtGetLastError(context));
    xmlFreeParserCtxt(context);
    if (failure) {
        if (document) xmlFreeDoc(document);
        return fail(*failure);
    }

    // A host list has no use for a DTD; refusing one refuses every entity declaration with it.
    if (document->intSubset || document->extSubset) {
        xmlFreeDoc(document);
        return fail(hostListError(kHasDTD, "the document declares a DTD"));
    }
    // The wrapper takes ownership here, so the failing returns below free the tree through its
    // destructor.
    std::shared_ptr<NBHostsDocument> result(new NBHostsDocument(document));
    const xmlNode* root = result->rootElement();
    // A parsed document without a root element is reported with the generic parser error.
    if (!root) return fail(parserError(nullptr));
    if (auto problem = checkHostList(root)) return fail(*problem);
    return result;
}

NBHostsDocument::~NBHostsDocument() { xmlFreeDoc(document_); }

const NBXMLElement* NBHostsDocument::rootElement() const { return xmlDocGetRootElement(document_); }

std::string NBHostsDocument::xmlString() const {
    xmlChar* text = nullptr;
    int size = 0;
    // libxml2 allocates the text; it is copied using the reported size and then released with
    // xmlFree.
    xmlDocDumpMemory(document_, &text, &size);
    std::string result = text ? std::string(reinterpret_cast<const char*>(text), std::size_t(size)) : std::string();
    xmlFree(text);
    return result;
}

const NBXMLElement* NBHostsDocument::firstChildElement(const NBXMLElement* parent, std::string_view name) {
    if (!parent) return nullptr;
    for (const xmlNode* child = parent->children; child; child = child->next)
        if (nameIs(child, name)) return child;
    return nullptr;
}

// Repeated names are all kept, in document order; a null parent gives an empty list.
std::vector<const NBXMLElement*> NBHostsDocument::childElements(const NBXMLElement* parent, std::string_view name) {
    std::vector<const NBXMLElement*> elements;
    if (!parent) return elements;
    for (const xmlNode* child = parent->children; child; child = child->next)
        if (nameIs(child, name)) elements.push_back(child);
    return elements;
}

std::string NBHostsDocument::stringValue(const NBXMLElement* element) {
    if (!element) return {};
    // Depth first over elements, text and CDATA only: entity references are never followed.
    std::string text;
    const xmlNode* node = element->children;
    // The walk descends into element children. When a node has no next sibling, it climbs parents
    // until one has. Text of nested elements is joined with no separator, so <a>x<b>y</b></a>
    // gives "xy".
    while (node) {
        if ((node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) && node->content)
            text += reinterpret_cast<const char*>(node->content);
        if (node->type == XML_ELEMENT_NODE && node->children) {
            node = node->children;
            continue;
        }
        // Reaching the element itself means its whole subtree is done. Without that stop, the walk
        // would continue into the element's own siblings.
        while (node && !node->next) {
            node = node->parent;
            if (node == element) node = nullptr;
        }
        if (node) node = node->next;
    }
    // Blanks are trimmed only at the ends of the joined text, not between pieces.
    return trimmed(std::move(text));
}

std::string NBHostsDocument::childText(const NBXMLElement* parent, std::string_view name) {
    return stringValue(firstChildElement(parent, name));
}
