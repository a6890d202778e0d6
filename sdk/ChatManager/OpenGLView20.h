#pragma once
// The view that draws the peer's video in a call: planar YUV 4:2:0 frames (a Y plane of w x h
// bytes, then U and V planes of (w/2) x (h/2) bytes each) shaded to RGB into its colour buffer.
// There is no OpenGL ES here: the view runs over a small software context of its own with the same
// objects (textures, shaders, program, frame and render buffers, viewport), and presenting the
// render buffer hands an RGBA picture to the screen hosting the view. The host also tells the view
// its frame and whether it is in a window.
//
// Frames may come from any thread; buffer rebuilds (on a global queue) and drawing are serialised
// on the view's own lock.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/media/Picture.h"

class OpenGLView20 : public std::enable_shared_from_this<OpenGLView20> {
public:
    struct Rect {
        double x = 0, y = 0, width = 0, height = 0;
    };
    enum class ShaderType { Vertex, Fragment };
    using PresentHandler = std::function<void(std::shared_ptr<platform::media::Picture>)>;

    // The software stand-in of an OpenGL ES 2 rendering context.
    class SoftwareContext {
    public:
        // One upload into a texture, as the view's tests look at it.
        struct Upload {
            uint32_t texture;
            uint32_t width, height;
            const uint8_t* source;
            bool define;  // defined anew (else its contents replaced)
        };
        struct Texture {
            uint32_t width = 0, height = 0;
            std::vector<uint8_t> pixels;  // one 8-bit luminance channel
        };

        // Null while contexts are refused.
        static std::shared_ptr<SoftwareContext> create();
        bool makeCurrent();
        uint32_t genName() { return nextName_++; }

        void texImage(uint32_t texture, uint32_t width, uint32_t height, const uint8_t* pixels);
        void texSubImage(uint32_t texture, uint32_t width, uint32_t height, const uint8_t* pixels);
        const Texture* texture(uint32_t name) const;
        void deleteTexture(uint32_t name) { textures_.erase(name); }
        const std::vector<Upload>& uploads() const { return uploads_; }

        // 0 with the compiler's message when the source does not compile.
        uint32_t compileShader(ShaderType type, const std::string& source, std::string* log);
        uint32_t linkProgram(uint32_t vertex, uint32_t fragment, std::string* log);
        void deleteShader(uint32_t name) { shaders_.erase(name); }

        // ---- Driven by tests: a device without contexts, or whose compiler rejects every shader.
        static void refuseContexts(bool refuse);
        static void breakShaderCompiler(bool broken);

    private:
        uint32_t nextName_ = 1;
        std::map<uint32_t, Texture> textures_;
        std::map<uint32_t, ShaderType> shaders_;
        std::vector<Upload> uploads_;
    };

    // Yield nothing when the drawing set-up fails. `screenScale`: the main screen's scale.
    static std::shared_ptr<OpenGLView20> initWithFrame(Rect frame, double screenScale = 2);
    static std::shared_ptr<OpenGLView20> initWithCoder(const platform::Value& coder, double screenScale = 2);
    static std::string layerClass() { return "CAEAGLLayer"; }

    // ---- Hosting
    Rect frame() const;
    void setFrame(Rect frame);
    bool isInWindow() const;
    void setInWindow(bool inWindow);
    void setPresentHandler(PresentHandler handler);

    // ---- Drawing
    // Remakes the buffers for the current frame, on a global queue.
    void layoutSubviews();
    // Drops a frame while the view is not in a window or when `length` is short of the planes.
    void displayYUV420pData(const uint8_t* data, size_t length, uint32_t width, uint32_t height);
    void setVideoSize(uint32_t width, uint32_t height);
    void clearFrame();
    void render();
    void setupYUVTexture();
    bool loadShader();
    uint32_t compileShader(const std::string& source, ShaderType type);
    bool createFrameAndRenderBuffer();
    void destoryFrameAndRenderBuffer();

    // The camera's capture preset; the 640 x 480 preset unless one was set.
    std::string sessionPreset();
    void setSessionPreset(std::string preset);
    static constexpr const char* kSessionPreset640x480 = "AVCaptureSessionPreset640x480";

    // ---- State
    const SoftwareContext& glContext() const { return *glContext_; }
    uint32_t framebuffer() const;
    uint32_t renderBuffer() const;
    uint32_t program() const { return program_; }
    std::array<uint32_t, 3> textureYUV() const { return textureYUV_; }
    uint32_t videoW() const;
    uint32_t videoH() const;
    int32_t screenScale() const { return screenScale_; }
    // The sampler uniforms' texture units.
    const std::map<std::string, int>& samplerUnits() const { return samplerUnits_; }
    // Origin and size of the last viewport, in pixels.
    std::array<int, 4> viewport() const;

private:
    OpenGLView20(Rect frame, double scale) : frame_(frame), contentScale_(scale) {}
    bool doInit();
    void renderLocked();
    void setViewportLocked();
    // Hands the render buffer to the host, outside the view's lock.
    void present(std::unique_lock<std::mutex>& lock);

    mutable std::mutex lock_;  // the view's own lock: buffers, textures and drawing
    std::shared_ptr<SoftwareContext> glContext_;
    uint32_t framebuffer_ = 0;
    uint32_t renderBuffer_ = 0;
    uint32_t program_ = 0;
    std::array<uint32_t, 3> textureYUV_{};
    uint32_t videoW_ = 0, videoH_ = 0;
    int32_t screenScale_ = 1;
    std::string sessionPreset_;

    Rect frame_;
    double contentScale_;
    bool inWindow_ = false;
    bool opaque_ = false;
    platform::Value drawableProperties_;
    PresentHandler presentHandler_;
    std::map<std::string, int> samplerUnits_;
    std::array<int, 4> viewport_{};
    int bufferWidth_ = 0, bufferHeight_ = 0;
    std::vector<uint8_t> colour_;  // the render buffer's RGBA storage
};
