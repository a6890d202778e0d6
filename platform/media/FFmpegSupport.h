#pragma once
// What the media files share over the FFmpeg libraries: the libraries themselves, loaded at first
// use, owners of their objects and opening a file as media input. Internal to platform/media.
//
// The libraries are opened with dlopen rather than linked: with the codecs they pull in they are
// well over a hundred shared objects, whose loading costs a process 15 to 25 MB of resident memory
// at start, and most processes (an SDK that only chats) never read a video or a sound file.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>

namespace platform::media::ffmpeg {

// Every FFmpeg function this folder calls, with the library that holds it.
#define PLATFORM_FFMPEG_FUNCTIONS(F)            \
    F(avutil, av_log_set_level)                 \
    F(avutil, av_frame_alloc)                   \
    F(avutil, av_frame_free)                    \
    F(avutil, av_frame_unref)                   \
    F(avutil, av_display_rotation_get)          \
    F(avutil, av_frame_get_buffer)              \
    F(avutil, av_dict_set)                      \
    F(avutil, av_dict_free)                     \
    F(avutil, av_opt_set)                       \
    F(avutil, av_rescale_q)                     \
    F(avutil, av_strerror)                      \
    F(avutil, av_channel_layout_default)        \
    F(avutil, av_channel_layout_copy)           \
    F(avutil, av_channel_layout_uninit)         \
    F(avutil, av_audio_fifo_alloc)              \
    F(avutil, av_audio_fifo_free)               \
    F(avutil, av_audio_fifo_write)              \
    F(avutil, av_audio_fifo_read)               \
    F(avutil, av_audio_fifo_size)               \
    F(avcodec, avcodec_alloc_context3)          \
    F(avcodec, avcodec_free_context)            \
    F(avcodec, avcodec_parameters_to_context)   \
    F(avcodec, avcodec_open2)                   \
    F(avcodec, avcodec_send_packet)             \
    F(avcodec, avcodec_receive_frame)           \
    F(avcodec, av_packet_alloc)                 \
    F(avcodec, av_packet_free)                  \
    F(avcodec, av_packet_unref)                 \
    F(avcodec, av_packet_rescale_ts)            \
    F(avcodec, avcodec_find_encoder)            \
    F(avcodec, avcodec_find_encoder_by_name)    \
    F(avcodec, avcodec_send_frame)              \
    F(avcodec, avcodec_receive_packet)          \
    F(avcodec, avcodec_parameters_from_context) \
    F(avformat, avformat_open_input)            \
    F(avformat, avformat_close_input)           \
    F(avformat, avformat_find_stream_info)      \
    F(avformat, av_find_best_stream)            \
    F(avformat, av_read_frame)                  \
    F(avformat, av_seek_frame)                  \
    F(avformat, av_stream_get_side_data)        \
    F(avformat, av_stream_new_side_data)        \
    F(avformat, av_guess_frame_rate)            \
    F(avformat, avformat_alloc_output_context2) \
    F(avformat, avformat_free_context)          \
    F(avformat, avformat_new_stream)            \
    F(avformat, avformat_write_header)          \
    F(avformat, av_interleaved_write_frame)     \
    F(avformat, av_write_trailer)               \
    F(avformat, avio_open)                      \
    F(avformat, avio_closep)                    \
    F(swresample, swr_alloc_set_opts2)          \
    F(swresample, swr_init)                     \
    F(swresample, swr_free)                     \
    F(swresample, swr_convert)                  \
    F(swresample, swr_get_out_samples)          \
    F(swscale, sws_getContext)                  \
    F(swscale, sws_scale)                       \
    F(swscale, sws_freeContext)

// The functions, looked up in the libraries of the major versions these headers describe.
struct Library {
#define PLATFORM_FFMPEG_POINTER(library, name) decltype(&::name) name = nullptr;
    PLATFORM_FFMPEG_FUNCTIONS(PLATFORM_FFMPEG_POINTER)
#undef PLATFORM_FFMPEG_POINTER
};

// The libraries, loaded once (thread-safe); null when they or one of the functions are missing,
// which is reported once on standard error and leaves every media file unreadable.
const Library* library();

// A damaged file must not keep a caller busy forever.
constexpr int kMaxPacketsRead = 20000;

struct InputCloser {
    void operator()(AVFormatContext* context) const { library()->avformat_close_input(&context); }
};
struct CodecFreer {
    void operator()(AVCodecContext* context) const { library()->avcodec_free_context(&context); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { library()->av_packet_free(&packet); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { library()->av_frame_free(&frame); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;
using Codec = std::unique_ptr<AVCodecContext, CodecFreer>;
using Packet = std::unique_ptr<AVPacket, PacketFreer>;
using Frame = std::unique_ptr<AVFrame, FrameFreer>;

// The file opened and its streams probed; null when it is missing or not media (or the libraries
// cannot be loaded).
Input openInput(const std::string& path);
// A decoder opened for the best stream of the type; null when there is none. `index` receives
// the stream's index.
Codec openDecoder(AVFormatContext& input, AVMediaType type, int* index);

}  // namespace platform::media::ffmpeg
