// Builds the SDK's resource bundle: checks a readable source file (the configuration record or
// a backup host list) and writes it enciphered with the SDK's built-in key, as the SDK reads it.
//
//   sdkbundle plist    <source.plist> <output>
//   sdkbundle hostlist <source.xml>   <output>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/foundation/HomeFolder.h"
#include "platform/foundation/PropertyList.h"
#include "sdk/Core/NBHostsDocument.h"
#include "sdk/Utility/catagory/NBEncryption.h"

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "sdkbundle: %s\n", message.c_str());
    return 1;
}

// Empty when the source is what its kind promises, else the reason.
std::string problemOf(const std::string& kind, const platform::Bytes& source) {
    if (kind == "plist") {
        auto record = platform::propertyListFromXml(source);
        if (!record || !record->is_object()) return "not a property list holding a dictionary";
        return {};
    }
    if (kind == "hostlist") {
        std::optional<NBError> error;
        if (!NBHostsDocument::parse(source, &error)) return "not a host list: " + (error ? error->description() : "");
        return {};
    }
    return "unknown kind \"" + kind + "\" (plist or hostlist)";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return fail("usage: sdkbundle plist|hostlist <source> <output>");
    const std::string kind = argv[1], sourcePath = argv[2], outputPath = argv[3];

    auto source = platform::readFileBytes(sourcePath);
    if (!source) return fail("cannot read " + sourcePath);
    if (std::string problem = problemOf(kind, *source); !problem.empty()) return fail(sourcePath + ": " + problem);
    auto enciphered = NBAES256Encrypt(*source);
    if (!enciphered) return fail("cannot encipher " + sourcePath);

    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(outputPath).parent_path(), ec);
    if (!platform::writeFileAtomically(outputPath, *enciphered)) return fail("cannot write " + outputPath);
    return 0;
}
