// Feeds arbitrary bytes to both voice-file readers: as a WAV file to the AMR encoder and as an
// AMR file to the decoder. Neither may crash, read outside its buffers or leave a destination
// file behind when it reports failure.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "sdk/ChatManager/NBVoiceConverter.h"

namespace {

const std::string& folder() {
    static const std::string path = [] {
        char tmpl[] = "/tmp/voice-fuzz-XXXXXX";
        const char* made = mkdtemp(tmpl);
        if (!made) abort();
        return std::string(made);
    }();
    return path;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = folder() + "/input", wav = folder() + "/out.wav", amr = folder() + "/out.amr";
    FILE* file = std::fopen(input.c_str(), "wb");
    if (!file) abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    std::remove(amr.c_str());
    if (NBVoiceConverter::wavToAmr(input, amr) != 0 && exists(amr)) abort();
    std::remove(wav.c_str());
    if (NBVoiceConverter::amrToWav(input, wav) != 0 && exists(wav)) abort();
    NBVoiceConverter::isAMRFile(input);
    NBVoiceConverter::isMP3File(input);
    return 0;
}
