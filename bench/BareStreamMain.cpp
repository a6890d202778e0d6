// bench_bare_stream: one bare XMPP stream in a process of its own, so that the chat benchmark can
// set the memory of an SDK client process (sdk_client) beside that of a process doing the same
// work with nothing but the stream. Driven like sdk_client (see SdkClient.h): one command per
// line, one "reply {json}" line per command, "ready {...}" first.
//
//   login {"host", "port", "jid", "password", "ca"}  connects and authenticates
//   burst {"to", "count", "body"}                     that many chat stanzas with this body, at once
//   waitChats {"count", "seconds"}                    until that many chats arrived: the time of the last
//   waitAcks {"count", "seconds"}                     until the service acknowledged that many chats
//   memory                                            peak and current resident memory (KiB)
#include <iostream>
#include <sstream>
#include <string>

#include "BareStream.h"
#include "ProcessMemory.h"

using Json = nlohmann::ordered_json;
using namespace barestream;

namespace {

std::unique_ptr<BareStream> bare;

Json run(const std::string& name, const Json& json) {
    if (name == "memory") return testsupport::processMemory();
    if (name == "login") {
        Stream::addTrustedCertificateAuthorities(json.at("ca"));
        bare = openStream(json.at("host"), json.at("port"), json.at("jid"), json.at("password"));
        return bare ? Json::object() : Json{{"error", "login failed"}};
    }
    if (!bare) return {{"error", "not logged in"}};
    if (name == "burst") {
        const std::string to = json.at("to"), body = json.at("body");
        for (size_t i = 0; i < json.at("count").get<size_t>(); ++i)
            bare->stream->sendElement(chat(to, "p" + std::to_string(i), body));
        return Json::object();
    }
    if (name == "waitChats") {
        auto last = bare->counter->waitForChats(json.at("count"), json.at("seconds"));
        return last ? Json{{"last", *last}} : Json{{"error", "not every chat arrived"}};
    }
    if (name == "waitAcks") {
        if (bare->counter->waitForAcks(json.at("count"), json.at("seconds"))) return Json::object();
        return {{"error", "not every stanza was acknowledged"}};
    }
    return {{"error", "unknown command " + name}};
}

}  // namespace

int main() {
    std::cout << "ready {}" << std::endl;
    for (std::string line; std::getline(std::cin, line) && line != "quit";) {
        std::istringstream in(line);
        std::string name, rest;
        in >> name;
        std::getline(in, rest);
        Json reply;
        try {
            reply = run(name, rest.find_first_not_of(' ') == std::string::npos ? Json() : Json::parse(rest));
        } catch (const std::exception& e) {
            reply = {{"error", std::string("bad command: ") + e.what()}};
        }
        reply["command"] = name;
        std::cout << "reply " << reply.dump() << std::endl;
    }
    std::_Exit(0);  // the stream's threads end with the process
}
