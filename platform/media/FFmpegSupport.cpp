#include "platform/media/FFmpegSupport.h"

#include <filesystem>
#include <mutex>

namespace platform::media::ffmpeg {

namespace {
void quietLibraries() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}
}  // namespace

Input openInput(const std::string& path) {
    quietLibraries();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return nullptr;
    Input input(raw);
    if (avformat_find_stream_info(input.get(), nullptr) < 0) return nullptr;
    return input;
}

Codec openDecoder(AVFormatContext& input, AVMediaType type, int* index) {
    const AVCodec* decoder = nullptr;
    *index = av_find_best_stream(&input, type, -1, -1, &decoder, 0);
    if (*index < 0 || !decoder) return nullptr;
    Codec codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), input.streams[*index]->codecpar) < 0 ||
        avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return nullptr;
    return codec;
}

}  // namespace platform::media::ffmpeg
