/*
 * Loads the FFmpeg libraries at run time with dlopen, once per process, and resolves each function
 * that PLATFORM_FFMPEG_FUNCTIONS lists into a Library table. The table is then used to open a
 * media file and a decoder for one of its streams. library() is the single entry point, and a
 * failed load leaves it null for good. openInput() returns null in that case, so openDecoder()
 * relies on getting an input that openInput() produced.
 */
#include "platform/media/FFmpegSupport.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

namespace platform::media::ffmpeg {

namespace {

// Two levels of macro let the version macro expand to its number before it is turned into text.
#define PLATFORM_FFMPEG_TEXT(x) #x
#define PLATFORM_FFMPEG_SONAME(library, major) "lib" #library ".so." PLATFORM_FFMPEG_TEXT(major)

// The shared objects of the major versions compiled against.
const std::map<std::string, const char*> kFFmpegSonames = {
    {"avutil", PLATFORM_FFMPEG_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR)},
    {"avcodec", PLATFORM_FFMPEG_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR)},
    {"avformat", PLATFORM_FFMPEG_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR)},
    {"swscale", PLATFORM_FFMPEG_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR)},
    {"swresample", PLATFORM_FFMPEG_SONAME(swresample, LIBSWRESAMPLE_VERSION_MAJOR)},
};
#undef PLATFORM_FFMPEG_SONAME
#undef PLATFORM_FFMPEG_TEXT

// Opens each library and looks up every function; null (with the reason on standard error) when
// one is missing. The libraries stay loaded for the life of the process.
std::unique_ptr<Library> loadLibrary() {
    std::map<std::string, void*> handles;
    for (const auto& [name, soname] : kFFmpegSonames) {
        // The map is walked in key order, and the first library that will not open ends the load.
        if (!(handles[name] = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL))) {
            std::fprintf(stderr, "[media] cannot load %s: %s\n", soname, ::dlerror());
            return nullptr;
        }
    }
    auto loaded = std::make_unique<Library>();
    // Every missing function is reported before the load gives up, not just the first.
    bool complete = true;
#define PLATFORM_FFMPEG_LOOKUP(library, name)                                                 \
    loaded->name = reinterpret_cast<decltype(&::name)>(::dlsym(handles.at(#library), #name)); \
    if (!loaded->name) {                                                                      \
        std::fprintf(stderr, "[media] %s has no %s\n", kFFmpegSonames.at(#library), #name);   \
        complete = false;                                                                     \
    }
    PLATFORM_FFMPEG_FUNCTIONS(PLATFORM_FFMPEG_LOOKUP)
#undef PLATFORM_FFMPEG_LOOKUP
    if (!complete) return nullptr;
    // Silences the libraries' log messages below the fatal level.
    loaded->av_log_set_level(AV_LOG_FATAL);
    return loaded;
}

}  // namespace

const Library* library() {
    static const std::unique_ptr<Library> loaded = loadLibrary();
    return loaded.get();
}

Input openInput(const std::string& path) {
    std::error_code ec;
    // The error_code form keeps a missing or unreadable path from throwing. Anything but a regular
    // file is refused before FFmpeg sees it.
    if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
    const Library* av = library();
    if (!av) return nullptr;
    AVFormatContext* raw = nullptr;
    if (av->avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return nullptr;
    Input input(raw);
    if (av->avformat_find_stream_info(input.get(), nullptr) < 0) return nullptr;
    return input;
}

Codec openDecoder(AVFormatContext& input, AVMediaType type, int* index) {
    const Library* av = library();
    const AVCodec* decoder = nullptr;
    *index = av->av_find_best_stream(&input, type, -1, -1, &decoder, 0);
    if (*index < 0 || !decoder) return nullptr;
    Codec codec(av->avcodec_alloc_context3(decoder));
    if (!codec || av->avcodec_parameters_to_context(codec.get(), input.streams[*index]->codecpar) < 0 ||
        av->avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return nullptr;
    return codec;
}

}  // namespace platform::media::ffmpeg
