#pragma once
// What the media files share over the FFmpeg libraries: owners of their objects and opening a
// file as media input. Internal to platform/media.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <memory>
#include <string>

namespace platform::media::ffmpeg {

// A damaged file must not keep a caller busy forever.
constexpr int kMaxPacketsRead = 20000;

struct InputCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecFreer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;
using Codec = std::unique_ptr<AVCodecContext, CodecFreer>;
using Packet = std::unique_ptr<AVPacket, PacketFreer>;
using Frame = std::unique_ptr<AVFrame, FrameFreer>;

// The file opened and its streams probed; null when it is missing or not media.
Input openInput(const std::string& path);
// A decoder opened for the best stream of the type; null when there is none. `index` receives
// the stream's index.
Codec openDecoder(AVFormatContext& input, AVMediaType type, int* index);

}  // namespace platform::media::ffmpeg
