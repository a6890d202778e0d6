#pragma once
// A host-list document as served by the resolver, cached enciphered and shipped as a backup:
//
//   <anything>
//     <file_version>…</file_version> <valid_before>seconds since 1970</valid_before>
//     <resolver><hosts><host><domain/><ip/><port/><protocol/></host>…</hosts></resolver>
//     <im><hosts>…</hosts></im>  <rest><hosts>…</hosts></rest>
//   </anything>
//
// The bytes come from the network or from disk, so parsing is defensive: no network access, no
// entity substitution and no external entities, libxml2's depth limit, a size limit, and a check
// that the document really is a host list (no DTD, so no entities at all; a host section; sane
// numbers; a bounded host count).
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"
#include "sdk/Core/NBError.h"

struct _xmlDoc;
struct _xmlNode;
using NBXMLElement = _xmlNode;

class NBHostsDocument {
public:
    static constexpr std::size_t kMaxBytes = std::size_t(1) << 20;
    static constexpr std::size_t kMaxHostsPerSection = 512;
    // Largest accepted "valid_before": 11 integer digits (beyond the year 5000).
    static constexpr std::size_t kMaxValidBeforeDigits = 11;

    // Errors: malformed XML carries libxml2's code in kParserErrorDomain; the further checks use
    // kHostListErrorDomain with the codes below. The error's text is the full description.
    static constexpr const char* kParserErrorDomain = "XMLParserErrorDomain";
    static constexpr const char* kHostListErrorDomain = "NBHostListErrorDomain";
    enum HostListErrorCode { kTooLarge = 1, kNoHostSection = 2, kBadNumber = 3, kTooManyHosts = 4, kHasDTD = 5 };

    // The checked document, or none with the reason in `error` (when given).
    static std::shared_ptr<NBHostsDocument> parse(const platform::Bytes& data, std::optional<NBError>* error = nullptr);

    ~NBHostsDocument();
    NBHostsDocument(const NBHostsDocument&) = delete;
    NBHostsDocument& operator=(const NBHostsDocument&) = delete;

    const NBXMLElement* rootElement() const;
    // The document as XML text, for the log.
    std::string xmlString() const;

    // The first child element with that name, or null (also for a null parent).
    static const NBXMLElement* firstChildElement(const NBXMLElement* parent, std::string_view name);
    // Every child element with that name, in document order.
    static std::vector<const NBXMLElement*> childElements(const NBXMLElement* parent, std::string_view name);
    // The element's text (its descendant text, entity references left out) without surrounding
    // blanks; "" for null.
    static std::string stringValue(const NBXMLElement* element);
    // The text of the first child element of that name ("" when there is none).
    static std::string childText(const NBXMLElement* parent, std::string_view name);

private:
    explicit NBHostsDocument(_xmlDoc* document) : document_(document) {}
    _xmlDoc* document_;
};
