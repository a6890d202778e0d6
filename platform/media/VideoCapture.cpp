/*
 * Simulates a camera. A CameraFrameSource yields frames as a luma plane plus an interleaved chroma
 * plane; the default source scales the picture file named by BREVANO_CAMERA_PICTURE. A
 * VideoCaptureSession with an input ticks on a repeating timer and pulls a frame from the shared
 * source on each tick. It shows the frame to the preview handler and posts it to the output
 * delegate on the output's queue. Frames are dropped while a delivery is still pending if the
 * output asks for that, and the delivered and dropped counts are kept under the session's mutex.
 */
#include "platform/media/VideoCapture.h"

#include <algorithm>
#include <cstdlib>

#include "platform/media/Picture.h"

namespace platform::media {
namespace {

uint8_t clampByte(int value) { return uint8_t(std::clamp(value, 0, 255)); }

// The camera picture of BREVANO_CAMERA_PICTURE, scaled to each frame size asked for.
class PictureFrameSource : public CameraFrameSource {
public:
    // The picture file is loaded afresh on each call, so setting or clearing the variable takes
    // effect at once.
    bool hasCamera(CapturePosition) const override { return picture() != nullptr; }
    std::optional<BiPlanarFrame> nextFrame(CapturePosition, uint32_t width, uint32_t height) override {
        std::lock_guard lock(mutex_);
        // The converted frame is cached and rebuilt only when another size is asked for; every
        // camera position gets the same picture.
        if (!frame_ || frame_->width != width || frame_->height != height) {
            auto source = picture();
            auto scaled = source ? source->scaledTo(int(width), int(height)) : nullptr;
            if (!scaled) return std::nullopt;
            frame_ = BiPlanarFrame::fromRgba(scaled->pixels(), width, height);
        }
        return frame_;
    }

private:
    static std::shared_ptr<Picture> picture() {
        const char* path = std::getenv("BREVANO_CAMERA_PICTURE");
        return path && *path ? Picture::fromFile(path) : nullptr;
    }
    std::mutex mutex_;
    std::optional<BiPlanarFrame> frame_;  // made once per size
};

std::mutex sourceMutex;
std::shared_ptr<CameraFrameSource>& installedSource() {
    // Starts as the picture source; setShared with null puts a fresh one back, dropping any cached
    // frame.
    static std::shared_ptr<CameraFrameSource> source = std::make_shared<PictureFrameSource>();
    return source;
}

}  // namespace

bool BiPlanarFrame::isValid() const {
    // Chroma holds one interleaved Cb,Cr pair per two columns, on half as many rows. So a 5x3
    // frame needs at least 4 chroma bytes per row and one chroma row.
    return width > 0 && height > 0 && lumaBytesPerRow >= width && chromaBytesPerRow >= (width / 2) * 2 &&
           luma.size() >= lumaBytesPerRow * height && chroma.size() >= chromaBytesPerRow * (height / 2);
}

// Converts using the limited-range BT.601 integer coefficients scaled by 256. Luma 235 with
// neutral chroma gives (298x219+128)>>8 = 255, which is white. Alpha is always 255.
std::vector<uint8_t> BiPlanarFrame::rgba() const {
    std::vector<uint8_t> out;
    if (!isValid()) return out;
    out.resize(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // Odd last rows and columns take the chroma of the pair before them.
            const size_t cy = std::min(y / 2, height / 2 ? height / 2 - 1 : 0);
            const size_t cx = std::min(x / 2, width / 2 ? width / 2 - 1 : 0);
            const int c = 298 * (luma[y * lumaBytesPerRow + x] - 16);
            // A frame one pixel wide or tall has no chroma pair and comes out grey.
            const bool hasChroma = height / 2 && width / 2;
            const int d = hasChroma ? chroma[cy * chromaBytesPerRow + cx * 2] - 128 : 0;
            const int e = hasChroma ? chroma[cy * chromaBytesPerRow + cx * 2 + 1] - 128 : 0;
            uint8_t* pixel = &out[(size_t(y) * width + x) * 4];
            pixel[0] = clampByte((c + 409 * e + 128) >> 8);
            pixel[1] = clampByte((c - 100 * d - 208 * e + 128) >> 8);
            pixel[2] = clampByte((c + 516 * d + 128) >> 8);
            pixel[3] = 255;
        }
    }
    return out;
}

BiPlanarFrame BiPlanarFrame::fromRgba(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height,
                                      size_t rowAlignment) {
    BiPlanarFrame frame;
    if (width == 0 || height == 0 || rgba.size() < size_t(width) * height * 4) return frame;
    const size_t align = std::max<size_t>(rowAlignment, 1);
    frame.width = width;
    frame.height = height;
    // Rows are padded to the alignment, so width 353 aligned to 16 gives 368 bytes per row. Luma
    // padding is 0, and chroma starts at the neutral 128, so bytes that no pair writes stay
    // colourless.
    frame.lumaBytesPerRow = (width + align - 1) / align * align;
    frame.chromaBytesPerRow = frame.lumaBytesPerRow;
    frame.luma.assign(frame.lumaBytesPerRow * height, 0);
    frame.chroma.assign(frame.chromaBytesPerRow * (height / 2), 128);
    auto pixel = [&](uint32_t x, uint32_t y) { return &rgba[(size_t(y) * width + x) * 4]; };
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = pixel(x, y);
            // White (255,255,255) gives (220x255+128)>>8 + 16 = 235, the top of the limited range.
            frame.luma[y * frame.lumaBytesPerRow + x] =
                clampByte(((66 * p[0] + 129 * p[1] + 25 * p[2] + 128) >> 8) + 16);
        }
    // Chroma is taken from the top-left pixel of each 2x2 block, without averaging. Only whole
    // pairs of rows and columns are written.
    for (uint32_t y = 0; y + 1 < height; y += 2)
        for (uint32_t x = 0; x + 1 < width; x += 2) {
            const uint8_t* p = pixel(x, y);
            uint8_t* cbcr = &frame.chroma[(y / 2) * frame.chromaBytesPerRow + x];
            cbcr[0] = clampByte(((-38 * p[0] - 74 * p[1] + 112 * p[2] + 128) >> 8) + 128);
            cbcr[1] = clampByte(((112 * p[0] - 94 * p[1] - 18 * p[2] + 128) >> 8) + 128);
        }
    return frame;
}

std::shared_ptr<CameraFrameSource> CameraFrameSource::shared() {
    std::lock_guard lock(sourceMutex);
    return installedSource();
}

void CameraFrameSource::setShared(std::shared_ptr<CameraFrameSource> source) {
    std::lock_guard lock(sourceMutex);
    installedSource() = source ? std::move(source) : std::make_shared<PictureFrameSource>();
}

std::shared_ptr<VideoCaptureSession> VideoCaptureSession::create() {
    return std::shared_ptr<VideoCaptureSession>(new VideoCaptureSession());
}

VideoCaptureSession::~VideoCaptureSession() {
    // The timer may outlive the session, so it is cancelled here. Its callback holds only a weak
    // pointer and never keeps the session alive.
    if (timer_) timer_->cancel();
}

void VideoCaptureSession::setSessionPreset(std::string preset) {
    std::lock_guard lock(mutex_);
    preset_ = std::move(preset);
}

std::string VideoCaptureSession::sessionPreset() const {
    std::lock_guard lock(mutex_);
    return preset_;
}

bool VideoCaptureSession::addCameraInput(CapturePosition position) {
    if (!CameraFrameSource::shared()->hasCamera(position)) return false;
    std::lock_guard lock(mutex_);
    input_ = position;
    return true;
}

void VideoCaptureSession::removeInput() {
    std::lock_guard lock(mutex_);
    input_.reset();
}

std::optional<CapturePosition> VideoCaptureSession::input() const {
    std::lock_guard lock(mutex_);
    return input_;
}

void VideoCaptureSession::addOutput(VideoCaptureOutput output) {
    if (!output.queue) output.queue = dispatch::Queue::main();
    // Running is read before output_ is replaced, so a running session restarts with the new
    // output's frame rate.
    const bool running = isRunning();
    {
        std::lock_guard lock(mutex_);
        output_ = std::move(output);
    }
    // The frame rate is the new output's.
    if (running) startRunning();
}

void VideoCaptureSession::removeOutput() {
    std::lock_guard lock(mutex_);
    output_.reset();
}

std::optional<VideoCaptureOutput> VideoCaptureSession::output() const {
    std::lock_guard lock(mutex_);
    return output_;
}

void VideoCaptureSession::startRunning() {
    std::lock_guard lock(mutex_);
    if (timer_) timer_->cancel();
    // Without an output, or with no positive minFrameDuration, frames come 15 a second, about
    // 0.067 s apart.
    const double interval = output_ && output_->minFrameDuration > 0 ? output_->minFrameDuration : 1.0 / 15;
    std::weak_ptr<VideoCaptureSession> weak = weak_from_this();
    timer_ = dispatch::Timer::repeating(interval, dispatch::Queue::serial("capture_session_queue"), [weak] {
        if (auto self = weak.lock()) self->tick();
    });
}

void VideoCaptureSession::stopRunning() {
    std::lock_guard lock(mutex_);
    if (timer_) timer_->cancel();
    // With timer_ reset, any tick that gets to its check afterwards returns at once.
    timer_.reset();
}

bool VideoCaptureSession::isRunning() const {
    std::lock_guard lock(mutex_);
    return timer_ != nullptr;
}

void VideoCaptureSession::setPreviewHandler(std::function<void(const BiPlanarFrame&)> handler) {
    std::lock_guard lock(mutex_);
    preview_ = std::move(handler);
}

uint64_t VideoCaptureSession::deliveredFrames() const {
    std::lock_guard lock(mutex_);
    return delivered_;
}

uint64_t VideoCaptureSession::droppedFrames() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

void VideoCaptureSession::tick() {
    std::unique_lock lock(mutex_);
    // Copies what it needs under the lock, then releases it, so the frame fetch and preview
    // handler run unlocked. With no output, a 352x288 frame still reaches the preview.
    if (!timer_ || !input_) return;
    const CapturePosition position = *input_;
    const auto output = output_;
    auto preview = preview_;
    lock.unlock();
    const uint32_t width = output ? output->width : 352, height = output ? output->height : 288;
    auto frame = CameraFrameSource::shared()->nextFrame(position, width, height);
    if (!frame || !frame->isValid()) return;
    if (preview) preview(*frame);
    if (!output) return;
    lock.lock();
    // delivering_ stays true from posting a frame until its delegate call has returned. A frame
    // arriving in between is dropped and counted when the output discards late frames; otherwise
    // it is queued behind the pending one.
    if (delivering_ && output->alwaysDiscardsLateVideoFrames) {
        ++dropped_;
        return;
    }
    delivering_ = true;
    lock.unlock();
    std::weak_ptr<VideoCaptureSession> weak = weak_from_this();
    // The delegate is held weakly; a frame is counted as delivered even when the delegate is
    // already gone.
    output->queue->async([weak, delegate = output->delegate, frame = std::move(*frame)]() mutable {
        if (auto d = delegate.lock()) d->captureOutputDidOutputFrame(frame);
        if (auto self = weak.lock()) {
            std::lock_guard lock(self->mutex_);
            self->delivering_ = false;
            ++self->delivered_;
        }
    });
}

}  // namespace platform::media
