#pragma once
// The cameras' live frames: a capture session with a camera input and a frame output that hands
// every frame to a delegate on the output's serial queue, at most one frame per minimum frame
// duration of the platform clock, dropping a frame that comes while the delegate still holds the
// one before (late frames are discarded).
//
// No camera exists here: the frames come from the source a test installs, or are made from the
// picture of BREVANO_CAMERA_PICTURE (the same picture for both cameras; no camera without it).
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Timer.h"

namespace platform::media {

enum class CapturePosition { Back = 1, Front = 2 };

// The output's pixel format: bi-planar 4:2:0, video range.
inline constexpr uint32_t kPixelFormat420YpCbCr8BiPlanarVideoRange = 0x34323076;  // '420v'

// One bi-planar 4:2:0 frame: a luma plane of width x height bytes, then a plane of interleaved
// Cb and Cr bytes at half width and half height. Each row of a plane may be padded: its bytes per
// row are at least its width.
struct BiPlanarFrame {
    uint32_t width = 0, height = 0;
    size_t lumaBytesPerRow = 0, chromaBytesPerRow = 0;
    std::vector<uint8_t> luma;    // lumaBytesPerRow x height
    std::vector<uint8_t> chroma;  // chromaBytesPerRow x (height / 2)

    // Whether the planes hold what the sizes say (a frame from anywhere is checked before use).
    bool isValid() const;
    // The RGBA pixels (video range, BT.601) the frame shows.
    std::vector<uint8_t> rgba() const;
    // RGBA pixels of that size as a frame whose rows are padded to a multiple of `rowAlignment`.
    static BiPlanarFrame fromRgba(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height,
                                  size_t rowAlignment = 64);
};

// Where the cameras' frames come from.
class CameraFrameSource {
public:
    virtual ~CameraFrameSource() = default;
    virtual bool hasCamera(CapturePosition position) const = 0;
    // The camera's next frame at that size, or none when it gives none now.
    virtual std::optional<BiPlanarFrame> nextFrame(CapturePosition position, uint32_t width, uint32_t height) = 0;

    // The installed source, else the one of BREVANO_CAMERA_PICTURE.
    static std::shared_ptr<CameraFrameSource> shared();
    // ---- Driven by tests; null goes back to the camera picture.
    static void setShared(std::shared_ptr<CameraFrameSource> source);
};

class VideoCaptureDelegate {
public:
    virtual ~VideoCaptureDelegate() = default;
    // On the output's queue; the frame is the delegate's to read and write until it returns.
    virtual void captureOutputDidOutputFrame(BiPlanarFrame& frame) = 0;
};

struct VideoCaptureOutput {
    uint32_t width = 352, height = 288;
    uint32_t pixelFormat = kPixelFormat420YpCbCr8BiPlanarVideoRange;
    double minFrameDuration = 1.0 / 15;
    bool alwaysDiscardsLateVideoFrames = true;
    std::weak_ptr<VideoCaptureDelegate> delegate;
    std::shared_ptr<dispatch::Queue> queue;  // serial; null: the main queue
};

class VideoCaptureSession : public std::enable_shared_from_this<VideoCaptureSession> {
public:
    static constexpr const char* kPreset640x480 = "AVCaptureSessionPreset640x480";

    static std::shared_ptr<VideoCaptureSession> create();
    ~VideoCaptureSession();

    void setSessionPreset(std::string preset);
    std::string sessionPreset() const;
    // The first camera at that position becomes the input; false when the device has none there.
    bool addCameraInput(CapturePosition position);
    void removeInput();
    std::optional<CapturePosition> input() const;
    void addOutput(VideoCaptureOutput output);
    void removeOutput();
    std::optional<VideoCaptureOutput> output() const;

    void startRunning();
    void stopRunning();
    bool isRunning() const;

    // Every frame the camera gave (delivered or dropped), on the session's own queue: the preview.
    void setPreviewHandler(std::function<void(const BiPlanarFrame&)> handler);

    // ---- Counts, for tests.
    uint64_t deliveredFrames() const;
    uint64_t droppedFrames() const;

private:
    VideoCaptureSession() = default;
    void tick();

    mutable std::mutex mutex_;
    std::string preset_ = kPreset640x480;
    std::optional<CapturePosition> input_;
    std::optional<VideoCaptureOutput> output_;
    std::shared_ptr<dispatch::Timer> timer_;
    std::function<void(const BiPlanarFrame&)> preview_;
    bool delivering_ = false;  // the delegate holds a frame
    uint64_t delivered_ = 0, dropped_ = 0;
};

}  // namespace platform::media
