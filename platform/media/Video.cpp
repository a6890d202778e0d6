/*
 * Reads video files through the FFmpeg libraries: open reads only the duration, and each frameAt
 * reopens the file. frameAt seeks near the requested time and decodes until a frame at or after
 * it. It then converts that frame to RGBA with a scaler and turns it by the stream's display
 * rotation.
 */
#include "platform/media/Video.h"

#include <cmath>

#include "platform/media/FFmpegSupport.h"

namespace platform::media {
namespace {

using namespace ffmpeg;
struct ScalerFreer {
    void operator()(SwsContext* context) const { library()->sws_freeContext(context); }
};

double durationOf(const AVFormatContext& input) {
    // The container duration is in AV_TIME_BASE units. When it is missing or not positive, the
    // longest stream duration in that stream's own time base is used, so 90000 ticks at 1/90000
    // give 1 second.
    if (input.duration != AV_NOPTS_VALUE && input.duration > 0) return double(input.duration) / AV_TIME_BASE;
    double longest = 0;
    for (unsigned i = 0; i < input.nb_streams; ++i) {
        const AVStream* stream = input.streams[i];
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            longest = std::max(longest, double(stream->duration) * av_q2d(stream->time_base));
    }
    return std::isfinite(longest) ? longest : 0;
}

std::shared_ptr<Picture> toPicture(const AVFrame& frame) {
    int width = frame.width, height = frame.height;
    // The pixel count is checked before the RGBA buffer is allocated, so an 8000x6000 frame (48
    // million pixels) is refused.
    if (width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) > kMaxPicturePixels) return nullptr;
    // Source and destination sizes are equal, so the scaler only converts the frame's pixel format
    // to RGBA. Getting back fewer rows than the height counts as failure.
    std::unique_ptr<SwsContext, ScalerFreer> scaler(
        library()->sws_getContext(width, height, AVPixelFormat(frame.format), width, height, AV_PIX_FMT_RGBA,
                                  SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler) return nullptr;
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    uint8_t* planes[4] = {rgba.data(), nullptr, nullptr, nullptr};
    int strides[4] = {width * 4, 0, 0, 0};
    if (library()->sws_scale(scaler.get(), frame.data, frame.linesize, 0, height, planes, strides) != height)
        return nullptr;
    return Picture::fromPixels(width, height, std::move(rgba));
}

// The picture turned clockwise by a multiple of 90 degrees.
std::shared_ptr<Picture> rotatedClockwise(const std::shared_ptr<Picture>& picture, int quarterTurns) {
    // Normalises any count to 0..3, so -1 becomes 3 and 5 becomes 1.
    quarterTurns = ((quarterTurns % 4) + 4) % 4;
    if (!picture || quarterTurns == 0) return picture;
    int w = picture->width(), h = picture->height();
    // Odd turns swap the sides. For one turn, source (x, y) goes to column h-1-y, row x, so in a
    // 2x1 picture the left pixel lands on top.
    int ow = quarterTurns == 2 ? w : h, oh = quarterTurns == 2 ? h : w;
    const auto& in = picture->pixels();
    std::vector<uint8_t> out(in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int nx = 0, ny = 0;
            if (quarterTurns == 1)
                nx = h - 1 - y, ny = x;
            else if (quarterTurns == 2)
                nx = w - 1 - x, ny = h - 1 - y;
            else
                nx = y, ny = w - 1 - x;
            std::copy_n(&in[(size_t(y) * size_t(w) + size_t(x)) * 4], 4,
                        &out[(size_t(ny) * size_t(ow) + size_t(nx)) * 4]);
        }
    return Picture::fromPixels(ow, oh, std::move(out));
}

// Quarter turns clockwise that the track's display matrix asks for.
int displayQuarterTurns(const AVStream& stream) {
    const uint8_t* matrix = library()->av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (!matrix) return 0;
    double counterclockwise = library()->av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (!std::isfinite(counterclockwise)) return 0;
    // The library reports counterclockwise degrees, so they are negated: -90 becomes one clockwise
    // quarter turn.
    return int(std::lround(-counterclockwise / 90.0));
}

}  // namespace

std::shared_ptr<VideoAsset> VideoAsset::open(const std::string& path) {
    Input input = openInput(path);
    if (!input) return nullptr;
    return std::shared_ptr<VideoAsset>(new VideoAsset(path, durationOf(*input)));
}

std::shared_ptr<Picture> VideoAsset::frameAt(double seconds) const {
    Input input = openInput(path_);
    if (!input) return nullptr;
    const Library& av = *library();  // loaded, since the file opened
    int index = -1;
    Codec codec = openDecoder(*input, AVMEDIA_TYPE_VIDEO, &index);
    if (!codec) return nullptr;
    AVStream* stream = input->streams[index];

    // The target is in the stream's time base, so 2.5 s at 1/1000 is 2500. Seeking backward lands
    // on a key frame at or before the target, so decoding can run forward to it.
    int64_t target = 0;
    if (seconds > 0 && std::isfinite(seconds)) {
        target = int64_t(seconds / av_q2d(stream->time_base));
        av.av_seek_frame(input.get(), index, target, AVSEEK_FLAG_BACKWARD);
    }
    Packet packet(av.av_packet_alloc());
    Frame frame(av.av_frame_alloc());
    if (!packet || !frame) return nullptr;

    // Takes the first decoded frame at or after the target (a frame without a time counts).
    auto receive = [&]() -> bool {
        while (av.avcodec_receive_frame(codec.get(), frame.get()) == 0) {
            int64_t pts = frame->best_effort_timestamp;
            // With no target, or for a frame without a timestamp, the first decoded frame is
            // taken. Earlier frames are unreferenced and decoding goes on.
            if (target <= 0 || pts == AV_NOPTS_VALUE || pts >= target) return true;
            av.av_frame_unref(frame.get());
        }
        return false;
    };
    bool found = false;
    // At most kMaxPacketsRead packets are read; packets of other streams are only unreferenced.
    for (int read = 0; !found && read < kMaxPacketsRead && av.av_read_frame(input.get(), packet.get()) >= 0; ++read) {
        if (packet->stream_index == index && av.avcodec_send_packet(codec.get(), packet.get()) >= 0) found = receive();
        av.av_packet_unref(packet.get());
    }
    // A null packet puts the decoder into draining, so it releases frames it still buffers when
    // the file ended or the packet budget ran out.
    if (!found && av.avcodec_send_packet(codec.get(), nullptr) >= 0) found = receive();  // drain the decoder
    if (!found) return nullptr;
    return rotatedClockwise(toPicture(*frame), displayQuarterTurns(*stream));
}

}  // namespace platform::media
