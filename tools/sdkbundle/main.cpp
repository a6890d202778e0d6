// Builds the SDK's resource bundle: checks a readable source file (the configuration record or
// a backup host list) and writes it enciphered with the SDK's built-in key, as the SDK reads it;
// and makes the new-message sound, a short two-note chime of our own, as a CAF file.
//
//   sdkbundle plist    <source.plist> <output>
//   sdkbundle hostlist <source.xml>   <output>
//   sdkbundle sound    <output.caf>
#include <cmath>
#include <cstdio>
#include <cstring>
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

void appendBE(platform::Bytes& out, uint64_t value, int size) {
    for (int i = size - 1; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
}

// The chime: 880 Hz then 1320 Hz, each note fading out, 22050 Hz 16-bit mono, 0.3 s in all.
platform::Bytes chimeCaf() {
    constexpr int kRate = 22050;
    platform::Bytes samples;
    auto note = [&](double frequency, double seconds) {
        int count = int(seconds * kRate);
        for (int i = 0; i < count; ++i) {
            double t = double(i) / kRate;
            double value = 12000 * std::exp(-6 * t) * std::sin(2 * M_PI * frequency * t);
            appendBE(samples, uint16_t(int16_t(std::lround(value))), 2);
        }
    };
    note(880, 0.12);
    note(1320, 0.18);

    platform::Bytes caf;
    for (char c : std::string("caff")) caf.push_back(uint8_t(c));
    appendBE(caf, 1, 2);  // version
    appendBE(caf, 0, 2);  // flags
    for (char c : std::string("desc")) caf.push_back(uint8_t(c));
    appendBE(caf, 32, 8);
    double rate = kRate;
    uint64_t rateBits;
    std::memcpy(&rateBits, &rate, sizeof rate);
    appendBE(caf, rateBits, 8);
    for (char c : std::string("lpcm")) caf.push_back(uint8_t(c));
    appendBE(caf, 0, 4);   // big-endian integers
    appendBE(caf, 2, 4);   // bytes per packet
    appendBE(caf, 1, 4);   // frames per packet
    appendBE(caf, 1, 4);   // channels
    appendBE(caf, 16, 4);  // bits per channel
    for (char c : std::string("data")) caf.push_back(uint8_t(c));
    appendBE(caf, 4 + samples.size(), 8);
    appendBE(caf, 0, 4);  // edit count
    caf.insert(caf.end(), samples.begin(), samples.end());
    return caf;
}

bool writeOutput(const std::string& outputPath, const platform::Bytes& bytes) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(outputPath).parent_path(), ec);
    return platform::writeFileAtomically(outputPath, bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "sound")
        return writeOutput(argv[2], chimeCaf()) ? 0 : fail(std::string("cannot write ") + argv[2]);
    if (argc != 4) return fail("usage: sdkbundle plist|hostlist <source> <output> | sdkbundle sound <output>");
    const std::string kind = argv[1], sourcePath = argv[2], outputPath = argv[3];

    auto source = platform::readFileBytes(sourcePath);
    if (!source) return fail("cannot read " + sourcePath);
    if (std::string problem = problemOf(kind, *source); !problem.empty()) return fail(sourcePath + ": " + problem);
    auto enciphered = NBAES256Encrypt(*source);
    if (!enciphered) return fail("cannot encipher " + sourcePath);

    if (!writeOutput(outputPath, *enciphered)) return fail("cannot write " + outputPath);
    return 0;
}
