#pragma once
// Incremental parser of an XMPP stream (libxml2 SAX2 push parser): yields the stream header, one
// element tree per top-level stanza, and the stream's end. Bounded: a stanza larger than the size
// limit or nested deeper than the depth limit fails the stream; DTDs, entity declarations,
// comments and processing instructions are refused; no entity is ever expanded.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/xmpp/Element.h"

namespace platform::xmpp {

class StreamParser {
public:
    struct Limits {
        size_t maxStanzaBytes = 1024 * 1024;  // raw bytes of one stanza
        size_t maxDepth = 64;                 // element depth inside one stanza
    };

    struct Event {
        enum class Kind { StreamOpen, Stanza, StreamClose, Error };
        Kind kind;
        ElementPtr element;     // StreamOpen: the root element (attributes only); Stanza: the tree
        std::string condition;  // Error: the stream error condition ("not-well-formed", "policy-violation", ...)
        std::string text;       // Error: what went wrong
    };

    StreamParser();
    explicit StreamParser(Limits limits);
    ~StreamParser();
    StreamParser(const StreamParser&) = delete;
    StreamParser& operator=(const StreamParser&) = delete;

    // Parses more bytes and returns the events they complete. After an Error event the parser
    // ignores all input until reset().
    std::vector<Event> feed(const char* data, size_t size);
    std::vector<Event> feed(const std::string& data) { return feed(data.data(), data.size()); }

    // Starts a new document (stream restart after TLS, authentication or compression).
    void reset();
    bool failed() const;

    // Document mode: the root element itself is the result (used for single elements).
    void setDocumentMode(bool on);

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace platform::xmpp
