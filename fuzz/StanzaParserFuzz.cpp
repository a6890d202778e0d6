// Feeds arbitrary bytes to the stream parser, cut into slices whose sizes come from the input.
// Every stanza it yields must survive a write and a re-parse unchanged; addresses must never crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/xmpp/Element.h"
#include "platform/xmpp/JID.h"
#include "platform/xmpp/StreamParser.h"

using namespace platform::xmpp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t slice = 1 + data[0] % 64;
    const char* text = reinterpret_cast<const char*>(data + 1);
    size_t length = size - 1;

    StreamParser parser(StreamParser::Limits{64 * 1024, 32});
    static const std::string header =
        "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>";
    parser.feed(header);
    for (size_t offset = 0; offset < length; offset += slice) {
        for (auto& event : parser.feed(text + offset, std::min(slice, length - offset))) {
            if (event.kind != StreamParser::Event::Kind::Stanza) continue;
            std::string written = event.element->toString("jabber:client");
            auto again = Element::parse(written);
            if (!again || again->toString() != written) abort();
        }
    }
    JID::parse(std::string_view(text, length));
    return 0;
}
