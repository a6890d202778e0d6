/*
 * Re-encodes a movie into an MPEG-4 file with the FFmpeg libraries reached through library().
 * exportMpeg4 checks both paths, clears the target and runs one Mpeg4Export. That object opens the
 * input's decoders, then the output's encoders and the muxer header, and then reads every packet.
 * Video frames are scaled to YUV 4:2:0 and stamped in 1/600 ticks; sound is resampled into a FIFO
 * and cut into frames of the encoder's size; every encoded packet is interleaved into the file. A
 * failure comes back as a text, and an empty text means success.
 */
#include "platform/media/VideoExport.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/media/FFmpegSupport.h"

namespace platform::media {
namespace {

using namespace ffmpeg;

// Frame times of the re-encoded video: QuickTime's own unit, which every encoder accepts.
constexpr AVRational kExportVideoTimeBase = {1, 600};
// The sound keeps its rate where AAC has it; at most two channels.
constexpr int kExportMaxChannels = 2;

// Deleters that let unique_ptr release the scaler, resampler and sample FIFO through the loaded
// library.
struct ExportScalerFreer {
    void operator()(SwsContext* context) const { library()->sws_freeContext(context); }
};
struct ExportResamplerFreer {
    void operator()(SwrContext* context) const { library()->swr_free(&context); }
};
struct ExportFifoFreer {
    void operator()(AVAudioFifo* fifo) const { library()->av_audio_fifo_free(fifo); }
};
// The output's file and its format context; the file is closed before the context goes.
struct ExportOutputCloser {
    void operator()(AVFormatContext* context) const {
        // pb is null when avio_open never ran, because an earlier step failed, so only a file that
        // was opened gets closed.
        if (context->pb) library()->avio_closep(&context->pb);
        library()->avformat_free_context(context);
    }
};

// av_strerror writes the code's message into the buffer, at most AV_ERROR_MAX_STRING_SIZE bytes,
// for use in the error texts.
std::string exportErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    library()->av_strerror(code, text, sizeof text);
    return text;
}

// One input stream decoded and re-encoded into one output stream.
struct ExportTrack {
    // inputIndex stays -1 when the input has no usable stream of that kind. transcode routes
    // packets only to a track whose index matches, and sends sound only when an encoder exists.
    int inputIndex = -1;
    Codec decoder, encoder;
    AVStream* output = nullptr;
};

// The movie being exported: its input, the output, and the two tracks (the sound is optional).
class Mpeg4Export {
public:
    Mpeg4Export(const Library& av, const std::string& source, const std::string& target)
        : av_(av), source_(source), target_(target) {}

    // The order matters: each encoder needs its decoder's size, format and layout, and the header
    // can be written only after every stream exists.
    std::string run() {
        if (auto why = openTracks(); !why.empty()) return why;
        if (auto why = openOutput(); !why.empty()) return why;
        return transcode();
    }

private:
    // The video decoder is required. A missing audio decoder only makes the export silent, with
    // inputIndex set back to -1.
    std::string openTracks() {
        input_ = openInput(source_);
        if (!input_) return "the movie cannot be read";
        video_.decoder = openDecoder(*input_, AVMEDIA_TYPE_VIDEO, &video_.inputIndex);
        if (!video_.decoder) return "the movie has no video track that decodes";
        audio_.decoder = openDecoder(*input_, AVMEDIA_TYPE_AUDIO, &audio_.inputIndex);
        if (!audio_.decoder) audio_.inputIndex = -1;
        return "";
    }

    // Streams are added and encoders opened before avio_open and the header, because
    // avformat_write_header needs every stream's parameters. The +faststart option asks the muxer
    // to move the index to the front when the trailer is written.
    std::string openOutput() {
        AVFormatContext* raw = nullptr;
        if (av_.avformat_alloc_output_context2(&raw, nullptr, "mp4", target_.c_str()) < 0 || !raw)
            return "no MPEG-4 muxer";
        output_.reset(raw);
        if (auto why = openVideoEncoder(); !why.empty()) return why;
        if (audio_.decoder)
            if (auto why = openAudioEncoder(); !why.empty()) return why;
        if (int rc = av_.avio_open(&output_->pb, target_.c_str(), AVIO_FLAG_WRITE); rc < 0)
            return "cannot write " + target_ + ": " + exportErrorText(rc);
        AVDictionary* options = nullptr;
        av_.av_dict_set(&options, "movflags", "+faststart", 0);
        const int rc = av_.avformat_write_header(output_.get(), &options);
        av_.av_dict_free(&options);
        if (rc < 0) return "cannot start the MPEG-4 file: " + exportErrorText(rc);
        return "";
    }

    // AV_CODEC_FLAG_GLOBAL_HEADER has to reach the encoder before avcodec_open2, so both encoder
    // setups call this before opening. The new stream belongs to the output context.
    AVStream* addStream(AVCodecContext& encoder) {
        if (output_->oformat->flags & AVFMT_GLOBALHEADER) encoder.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        return av_.avformat_new_stream(output_.get(), nullptr);
    }

    // libx264 is preferred and runs at CRF 18 with the fast preset. Without it, the MPEG-4 encoder
    // runs at a fixed quantiser of 2, which FF_QP2LAMBDA converts to lambda units.
    std::string openVideoEncoder() {
        const AVCodec* codec = av_.avcodec_find_encoder_by_name("libx264");
        const bool h264 = codec != nullptr;
        if (!codec) codec = av_.avcodec_find_encoder(AV_CODEC_ID_MPEG4);
        if (!codec) return "no video encoder";
        const AVCodecContext& decoder = *video_.decoder;
        if (decoder.width <= 0 || decoder.height <= 0) return "the video track has no picture size";
        video_.encoder.reset(av_.avcodec_alloc_context3(codec));
        AVCodecContext& encoder = *video_.encoder;
        // 4:2:0 wants even sides.
        encoder.width = std::max(2, decoder.width & ~1);
        encoder.height = std::max(2, decoder.height & ~1);
        encoder.pix_fmt = AV_PIX_FMT_YUV420P;
        encoder.sample_aspect_ratio = decoder.sample_aspect_ratio;
        encoder.time_base = kExportVideoTimeBase;
        AVStream* in = input_->streams[video_.inputIndex];
        // The guessed rate only informs the encoder, since frame times come from the decoded
        // timestamps. A rate with a zero or negative part is ignored.
        const AVRational rate = av_.av_guess_frame_rate(input_.get(), in, nullptr);
        if (rate.num > 0 && rate.den > 0) encoder.framerate = rate;
        if (h264) {
            av_.av_opt_set(encoder.priv_data, "crf", "18", 0);
            av_.av_opt_set(encoder.priv_data, "preset", "fast", 0);
        } else {
            encoder.flags |= AV_CODEC_FLAG_QSCALE;
            encoder.global_quality = FF_QP2LAMBDA * 2;
        }
        video_.output = addStream(encoder);
        if (!video_.output) return "cannot add the video track";
        if (int rc = av_.avcodec_open2(&encoder, codec, nullptr); rc < 0)
            return "cannot open the video encoder: " + exportErrorText(rc);
        // The parameters are copied after avcodec_open2 so that what opening sets, such as
        // extradata, reaches the stream.
        av_.avcodec_parameters_from_context(video_.output->codecpar, &encoder);
        video_.output->time_base = encoder.time_base;
        keepRotation(*in, *video_.output);
        return "";
    }

    // Copies the display matrix byte for byte, so a player rotates the output as the source asked.
    // A source without a matrix gives an unrotated output, and a failed allocation is skipped
    // without an error.
    void keepRotation(const AVStream& in, AVStream& out) {
        size_t size = 0;
        const uint8_t* matrix = av_.av_stream_get_side_data(&in, AV_PKT_DATA_DISPLAYMATRIX, &size);
        if (!matrix || size == 0) return;
        if (uint8_t* copy = av_.av_stream_new_side_data(&out, AV_PKT_DATA_DISPLAYMATRIX, size))
            std::memcpy(copy, matrix, size);
    }

    // The encoder takes planar float samples at the source's rate (44100 when unknown) with at
    // most two channels, so a 6-channel source gets the default stereo layout. The resampler maps
    // the decoder's layout, format and rate onto these. The FIFO starts with room for 4096 samples
    // and grows as it is written.
    std::string openAudioEncoder() {
        const AVCodec* codec = av_.avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!codec) {
            audio_ = ExportTrack{};  // without an encoder the picture goes alone
            return "";
        }
        AVCodecContext& decoder = *audio_.decoder;
        // A stream that does not tell its layout: its channels in the usual order.
        if (decoder.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || decoder.ch_layout.nb_channels <= 0) {
            // A stream that claims 0 channels becomes mono, so both the resampler and the clamp
            // below read a real layout.
            const int channels = std::max(1, decoder.ch_layout.nb_channels);
            av_.av_channel_layout_uninit(&decoder.ch_layout);
            av_.av_channel_layout_default(&decoder.ch_layout, channels);
        }
        audio_.encoder.reset(av_.avcodec_alloc_context3(codec));
        AVCodecContext& encoder = *audio_.encoder;
        encoder.sample_fmt = AV_SAMPLE_FMT_FLTP;
        encoder.sample_rate = decoder.sample_rate > 0 ? decoder.sample_rate : 44100;
        av_.av_channel_layout_default(&encoder.ch_layout,
                                      std::clamp(decoder.ch_layout.nb_channels, 1, kExportMaxChannels));
        encoder.bit_rate = 128000;
        // One tick per sample, so a frame's pts is just the count of samples sent before it.
        encoder.time_base = {1, encoder.sample_rate};
        audio_.output = addStream(encoder);
        if (!audio_.output || av_.avcodec_open2(&encoder, codec, nullptr) < 0) return "cannot open the AAC encoder";
        av_.avcodec_parameters_from_context(audio_.output->codecpar, &encoder);
        audio_.output->time_base = encoder.time_base;
        SwrContext* resampler = nullptr;
        if (av_.swr_alloc_set_opts2(&resampler, &encoder.ch_layout, encoder.sample_fmt, encoder.sample_rate,
                                    &decoder.ch_layout, decoder.sample_fmt, decoder.sample_rate, 0, nullptr) < 0)
            return "cannot convert the sound";
        resampler_.reset(resampler);
        if (av_.swr_init(resampler) < 0) return "cannot convert the sound";
        fifo_.reset(av_.av_audio_fifo_alloc(encoder.sample_fmt, encoder.ch_layout.nb_channels, 4096));
        return fifo_ ? "" : "out of memory";
    }

    // Reads packets in file order and routes each one by its stream index. Packets of other
    // streams, and sound when there is no encoder, are dropped. av_read_frame ending in anything
    // other than EOF counts as a read failure.
    std::string transcode() {
        Packet packet(av_.av_packet_alloc());
        decoded_.reset(av_.av_frame_alloc());
        if (!packet || !decoded_) return "out of memory";
        int rc = 0;
        while ((rc = av_.av_read_frame(input_.get(), packet.get())) >= 0) {
            std::string why;
            if (packet->stream_index == video_.inputIndex)
                why = decode(video_, packet.get());
            else if (audio_.encoder && packet->stream_index == audio_.inputIndex)
                why = decode(audio_, packet.get());
            av_.av_packet_unref(packet.get());
            if (!why.empty()) return why;
        }
        if (rc != AVERROR_EOF) return "the movie cannot be read to its end: " + exportErrorText(rc);
        // Both decoders drained, then the sound's last samples, then both encoders.
        if (auto why = decode(video_, nullptr); !why.empty()) return why;
        if (audio_.encoder) {
            if (auto why = decode(audio_, nullptr); !why.empty()) return why;
            if (auto why = encodeSamples(true); !why.empty()) return why;
            if (auto why = encode(audio_, nullptr); !why.empty()) return why;
        }
        if (auto why = encode(video_, nullptr); !why.empty()) return why;
        // This is checked after the flushes, so frames that were buffered in the decoder count
        // too. A movie with no frame fails before the trailer, and exportMpeg4 then removes the
        // file.
        if (videoFrames_ == 0) return "the movie has no frame that decodes";
        if (int end = av_.av_write_trailer(output_.get()); end < 0)
            return "cannot finish the MPEG-4 file: " + exportErrorText(end);
        return "";
    }

    // Sends a packet (null: the end) to the track's decoder and handles every frame it gives.
    std::string decode(ExportTrack& track, const AVPacket* packet) {
        // A null packet starts draining. AVERROR_EOF from sending means the decoder was already
        // draining, which is not an error.
        int rc = av_.avcodec_send_packet(track.decoder.get(), packet);
        // A damaged packet is skipped, as players do.
        if (rc < 0 && rc != AVERROR_EOF && rc != AVERROR_INVALIDDATA) return "decoding failed: " + exportErrorText(rc);
        // Each received frame goes to the video or sound path according to which track this is. It
        // is then unreferenced so that decoded_ can take the next one. EAGAIN means more input is
        // needed, and EOF means draining is done.
        while ((rc = av_.avcodec_receive_frame(track.decoder.get(), decoded_.get())) == 0) {
            std::string why = &track == &video_ ? addVideoFrame() : addAudioFrame();
            av_.av_frame_unref(decoded_.get());
            if (!why.empty()) return why;
        }
        return rc == AVERROR(EAGAIN) || rc == AVERROR_EOF || rc == AVERROR_INVALIDDATA
                   ? ""
                   : "decoding failed: " + exportErrorText(rc);
    }

    std::string addVideoFrame() {
        const AVCodecContext& encoder = *video_.encoder;
        // Each picture gets a fresh frame at the encoder's size and format, which is freed when
        // the function returns.
        Frame frame(av_.av_frame_alloc());
        if (!frame) return "out of memory";
        frame->format = encoder.pix_fmt;
        frame->width = encoder.width;
        frame->height = encoder.height;
        if (av_.av_frame_get_buffer(frame.get(), 0) < 0) return "out of memory";
        // The decoder tells its pixel format for sure only with its first frame.
        if (!scaler_) {
            scaler_.reset(av_.sws_getContext(decoded_->width, decoded_->height, AVPixelFormat(decoded_->format),
                                             encoder.width, encoder.height, encoder.pix_fmt, SWS_BICUBIC, nullptr,
                                             nullptr, nullptr));
            scaledFrom_ = {decoded_->width, decoded_->height, decoded_->format};
            if (!scaler_) return "cannot convert the video's pixels";
        }
        // A change of size or pixel format in mid-stream ends the export, instead of scaling
        // through a scaler built for other sides.
        if (scaledFrom_ != std::array<int, 3>{decoded_->width, decoded_->height, decoded_->format})
            return "the movie changes its picture format";
        av_.sws_scale(scaler_.get(), decoded_->data, decoded_->linesize, 0, decoded_->height, frame->data,
                      frame->linesize);
        const AVRational from = input_->streams[video_.inputIndex]->time_base;
        const int64_t when = decoded_->best_effort_timestamp;
        // Timestamps are rescaled to 1/600: with an input time base of 1/30000, a timestamp of
        // 1001 becomes 20. A frame without a timestamp follows the last one by one tick, so an
        // unstamped first frame gets 0, because lastVideoPts_ starts at -1.
        int64_t pts = when == AV_NOPTS_VALUE ? lastVideoPts_ + 1 : av_.av_rescale_q(when, from, encoder.time_base);
        // Frames that land on one tick keep their order.
        if (videoFrames_ > 0 && pts <= lastVideoPts_) pts = lastVideoPts_ + 1;
        // lastVideoPts_ holds the stamp for the next frame. videoFrames_ also tells transcode that
        // at least one frame decoded.
        frame->pts = lastVideoPts_ = pts;
        ++videoFrames_;
        return encode(video_, frame.get());
    }

    std::string addAudioFrame() {
        const AVCodecContext& encoder = *audio_.encoder;
        // swr_get_out_samples gives an upper bound that includes samples still buffered in the
        // resampler. The frame is sized to that bound, and only the count that swr_convert returns
        // is queued.
        const int room = av_.swr_get_out_samples(resampler_.get(), decoded_->nb_samples);
        if (room <= 0) return "";
        Frame converted(av_.av_frame_alloc());
        if (!converted) return "out of memory";
        converted->format = encoder.sample_fmt;
        converted->nb_samples = room;
        av_.av_channel_layout_copy(&converted->ch_layout, &encoder.ch_layout);
        if (av_.av_frame_get_buffer(converted.get(), 0) < 0) return "out of memory";
        const int samples = av_.swr_convert(resampler_.get(), converted->data, room,
                                            const_cast<const uint8_t**>(decoded_->extended_data), decoded_->nb_samples);
        if (samples < 0) return "the sound cannot be converted";
        if (av_.av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(converted->data), samples) < samples)
            return "out of memory";
        return encodeSamples(false);
    }

    // Encodes whole frames of the samples waiting; at the end also the last, shorter one.
    std::string encodeSamples(bool last) {
        AVCodecContext& encoder = *audio_.encoder;
        // With frame_size 1024 and 2500 samples waiting, two frames of 1024 are sent and 452 stay.
        // They wait for more input, or `last` sends them as a shorter final frame. An encoder
        // reporting frame_size 0 is fed 1024 at a time.
        const int frameSize = encoder.frame_size > 0 ? encoder.frame_size : 1024;
        while (av_.av_audio_fifo_size(fifo_.get()) >= frameSize || (last && av_.av_audio_fifo_size(fifo_.get()) > 0)) {
            const int count = std::min(frameSize, av_.av_audio_fifo_size(fifo_.get()));
            Frame frame(av_.av_frame_alloc());
            if (!frame) return "out of memory";
            frame->format = encoder.sample_fmt;
            frame->nb_samples = count;
            frame->sample_rate = encoder.sample_rate;
            av_.av_channel_layout_copy(&frame->ch_layout, &encoder.ch_layout);
            if (av_.av_frame_get_buffer(frame.get(), 0) < 0) return "out of memory";
            av_.av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame->data), count);
            frame->pts = audioSamples_;
            audioSamples_ += count;
            if (auto why = encode(audio_, frame.get()); !why.empty()) return why;
        }
        return "";
    }

    // Sends a frame (null: the end) to the track's encoder and writes every packet it gives.
    std::string encode(ExportTrack& track, const AVFrame* frame) {
        // A null frame flushes the encoder, and the loop then drains packets until EOF. Packets
        // are rescaled from the encoder's time base to the stream's, because writing the header
        // may change the stream's time base.
        int rc = av_.avcodec_send_frame(track.encoder.get(), frame);
        if (rc < 0 && rc != AVERROR_EOF) return "encoding failed: " + exportErrorText(rc);
        Packet packet(av_.av_packet_alloc());
        if (!packet) return "out of memory";
        while ((rc = av_.avcodec_receive_packet(track.encoder.get(), packet.get())) == 0) {
            av_.av_packet_rescale_ts(packet.get(), track.encoder->time_base, track.output->time_base);
            packet->stream_index = track.output->index;
            if (int written = av_.av_interleaved_write_frame(output_.get(), packet.get()); written < 0)
                return "cannot write the MPEG-4 file: " + exportErrorText(written);
        }
        return rc == AVERROR(EAGAIN) || rc == AVERROR_EOF ? "" : "encoding failed: " + exportErrorText(rc);
    }

    const Library& av_;
    const std::string source_, target_;
    Input input_;
    // Declared after input_, so it is destroyed first; its closer releases the file before the
    // context.
    std::unique_ptr<AVFormatContext, ExportOutputCloser> output_;
    ExportTrack video_, audio_;
    std::unique_ptr<SwsContext, ExportScalerFreer> scaler_;
    std::array<int, 3> scaledFrom_{};  // width, height, pixel format
    std::unique_ptr<SwrContext, ExportResamplerFreer> resampler_;
    std::unique_ptr<AVAudioFifo, ExportFifoFreer> fifo_;
    // One frame shared by both decoders, unreferenced after each use.
    Frame decoded_;
    int64_t lastVideoPts_ = -1, videoFrames_ = 0, audioSamples_ = 0;
};

}  // namespace

// Opens the movie and its video decoder only to learn whether they exist; both are released on
// return. A file without decodable video gets no preset.
std::vector<std::string> exportPresetsCompatibleWithAsset(const std::string& path) {
    Input input = openInput(path);
    if (!input) return {};
    int index = -1;
    if (!openDecoder(*input, AVMEDIA_TYPE_VIDEO, &index)) return {};
    return {kExportPresetHighestQuality};
}

ExportResult exportMpeg4(const std::string& source, const std::string& target) {
    namespace fs = std::filesystem;
    // weakly_canonical resolves both paths, including the target's not-yet-existing tail, so two
    // spellings of the same file are refused. A path that cannot be resolved also refuses the
    // export.
    std::error_code sourceError, targetError, ec;
    const fs::path sourcePath = fs::weakly_canonical(source, sourceError),
                   targetPath = fs::weakly_canonical(target, targetError);
    if (sourceError || targetError || sourcePath == targetPath)
        return {ExportResult::Status::Failed, "the copy cannot replace the movie it is made from"};
    const Library* av = library();
    if (!av) return {ExportResult::Status::Failed, "the media libraries cannot be loaded"};
    // Any old file at the target is removed first, so a failed run leaves nothing there. The error
    // code absorbs the case where no file exists.
    fs::remove(target, ec);
    std::string why = Mpeg4Export(*av, source, target).run();
    if (why.empty()) return {ExportResult::Status::Completed, ""};
    fs::remove(target, ec);  // closed by now: the export object went with its statement
    return {ExportResult::Status::Failed, why};
}

}  // namespace platform::media
