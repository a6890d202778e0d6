/*
 * Shows the peer's planar YUV 4:2:0 video by converting it to RGBA in software and handing each
 * finished picture to the host's present handler. Set-up makes a context, three plane textures and
 * a linked shader program, and fails as a whole if any step fails. layoutSubviews then sizes the
 * colour buffer from the frame; until it has run, nothing is drawn or presented. Each frame is
 * uploaded into the textures, sampled bilinearly into the viewport and presented outside the
 * view's lock. Two process-wide flags let tests make every context or every shader fail.
 */
#include "sdk/ChatManager/OpenGLView20.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Logging.h"

namespace {

// Process-wide: while set, create yields null and makeCurrent fails even on a context made
// earlier, so a view's set-up fails.
std::atomic<bool> contextsRefused{false};
// While set, every shader fails to compile, so loadShader and therefore the whole set-up fail.
std::atomic<bool> compilerBroken{false};

// What the shaders do, and what the software context's drawing does in their place: the quad's
// corners with the frame's first row at the top, and each pixel's YUV turned to RGB.
const char* const kVertexShader = R"(
attribute vec4 position;
attribute vec2 TexCoordIn;
varying vec2 TexCoordOut;
void main(void) {
    gl_Position = position;
    TexCoordOut = TexCoordIn;
}
)";

// The matrix is column-major, giving R = Y + 1.13983 V, G = Y − 0.39465 U − 0.58060 V, B = Y +
// 2.03211 U, the same formula renderLocked applies per pixel.
const char* const kFragmentShader = R"(
varying lowp vec2 TexCoordOut;
uniform sampler2D SamplerY;
uniform sampler2D SamplerU;
uniform sampler2D SamplerV;
void main(void) {
    mediump vec3 yuv;
    lowp vec3 rgb;
    yuv.x = texture2D(SamplerY, TexCoordOut).r;
    yuv.y = texture2D(SamplerU, TexCoordOut).r - 0.5;
    yuv.z = texture2D(SamplerV, TexCoordOut).r - 0.5;
    rgb = mat3(1, 1, 1, 0, -0.39465, 2.03211, 1.13983, -0.58060, 0) * yuv;
    gl_FragColor = vec4(rgb, 1);
}
)";

// Bilinear sample with clamp-to-edge of a luminance texture at (s, t) in 0..1, as 0..1.
double sample(const OpenGLView20::SoftwareContext::Texture& texture, double s, double t) {
    // A texture never defined samples 0 instead of indexing its empty pixel vector.
    if (texture.width == 0 || texture.height == 0) return 0;
    // Subtracting 0.5 aims at texel centres: with width 4, s = 0.5 gives x = 1.5, an even blend of
    // texels 1 and 2. The clamp gives clamp-to-edge.
    double x = std::clamp(s * texture.width - 0.5, 0.0, double(texture.width - 1));
    double y = std::clamp(t * texture.height - 0.5, 0.0, double(texture.height - 1));
    uint32_t x0 = uint32_t(x), y0 = uint32_t(y);
    // At the last row or column the neighbour is the texel itself, so the blend cannot read past
    // the plane.
    uint32_t x1 = std::min(x0 + 1, texture.width - 1), y1 = std::min(y0 + 1, texture.height - 1);
    double fx = x - x0, fy = y - y0;
    auto at = [&](uint32_t px, uint32_t py) { return double(texture.pixels[size_t(py) * texture.width + px]); };
    double top = at(x0, y0) * (1 - fx) + at(x1, y0) * fx;
    double bottom = at(x0, y1) * (1 - fx) + at(x1, y1) * fx;
    return (top * (1 - fy) + bottom * fy) / 255.0;
}

// Clamps, then rounds to the nearest byte: 0.5 gives 127.5 and then 128.
uint8_t toByte(double value) { return uint8_t(std::lround(std::clamp(value, 0.0, 1.0) * 255)); }

}  // namespace

// ---- The software context

std::shared_ptr<OpenGLView20::SoftwareContext> OpenGLView20::SoftwareContext::create() {
    if (contextsRefused) return nullptr;
    return std::make_shared<SoftwareContext>();
}

bool OpenGLView20::SoftwareContext::makeCurrent() { return !contextsRefused; }

// Copies width × height bytes, so the caller must supply that many. Any name, even one never
// generated, gets a texture.
void OpenGLView20::SoftwareContext::texImage(uint32_t name, uint32_t width, uint32_t height, const uint8_t* pixels) {
    Texture& texture = textures_[name];
    texture.width = width;
    texture.height = height;
    texture.pixels.assign(pixels, pixels + size_t(width) * height);
    uploads_.push_back({name, width, height, pixels, true});
}

// A texture that is undefined, or defined at another size, ignores the upload, so the planes must
// first be defined at the frame's size.
void OpenGLView20::SoftwareContext::texSubImage(uint32_t name, uint32_t width, uint32_t height, const uint8_t* pixels) {
    auto it = textures_.find(name);
    if (it == textures_.end() || it->second.width != width || it->second.height != height) return;
    std::copy_n(pixels, size_t(width) * height, it->second.pixels.begin());
    uploads_.push_back({name, width, height, pixels, false});
}

const OpenGLView20::SoftwareContext::Texture* OpenGLView20::SoftwareContext::texture(uint32_t name) const {
    auto it = textures_.find(name);
    return it == textures_.end() ? nullptr : &it->second;
}

// The only check is that the source contains "void main". Shader names come from the same counter
// as textures and buffers.
uint32_t OpenGLView20::SoftwareContext::compileShader(ShaderType type, const std::string& source, std::string* log) {
    if (compilerBroken || source.find("void main") == std::string::npos) {
        if (log) *log = "ERROR: 0:1: '' : syntax error: no main function in the shader";
        return 0;
    }
    uint32_t name = genName();
    shaders_[name] = type;
    return name;
}

// Both shaders must still be registered with the right types, so linking has to come before
// deleteShader.
uint32_t OpenGLView20::SoftwareContext::linkProgram(uint32_t vertex, uint32_t fragment, std::string* log) {
    auto v = shaders_.find(vertex), f = shaders_.find(fragment);
    if (v == shaders_.end() || f == shaders_.end() || v->second != ShaderType::Vertex ||
        f->second != ShaderType::Fragment) {
        if (log) *log = "ERROR: the program needs one vertex and one fragment shader";
        return 0;
    }
    return genName();
}

void OpenGLView20::SoftwareContext::refuseContexts(bool refuse) { contextsRefused = refuse; }

void OpenGLView20::SoftwareContext::breakShaderCompiler(bool broken) { compilerBroken = broken; }

// ---- Set-up

std::shared_ptr<OpenGLView20> OpenGLView20::initWithFrame(Rect frame, double screenScale) {
    std::shared_ptr<OpenGLView20> view(new OpenGLView20(frame, screenScale));
    // A failed set-up drops the view, so callers get null rather than a view that cannot draw.
    if (!view->doInit()) return nullptr;
    return view;
}

std::shared_ptr<OpenGLView20> OpenGLView20::initWithCoder(const platform::Value& coder, double screenScale) {
    Rect frame;
    // Missing keys read as 0, and a coder that is not an object yields an empty frame.
    if (coder.is_object()) {
        frame.x = coder.value("x", 0.0);
        frame.y = coder.value("y", 0.0);
        frame.width = coder.value("width", 0.0);
        frame.height = coder.value("height", 0.0);
    }
    return initWithFrame(frame, screenScale);
}

bool OpenGLView20::doInit() {
    std::lock_guard lock(lock_);
    opaque_ = true;
    drawableProperties_ = {{"kEAGLDrawablePropertyRetainedBacking", false},
                           {"kEAGLDrawablePropertyColorFormat", "kEAGLColorFormatRGB565"}};
    // Truncated to an integer: a scale of 2.5 becomes 2. The viewport is sized by this value,
    // while the buffer uses the unrounded scale.
    screenScale_ = int32_t(contentScale_);
    glContext_ = SoftwareContext::create();
    // The context must exist and be current before any texture or shader is made.
    if (!glContext_ || !glContext_->makeCurrent()) return false;
    setupYUVTexture();
    if (!loadShader()) return false;  // a failed shader fails the set-up; the process goes on
    // Assigned only after the program links, so a view that failed set-up never gets here.
    samplerUnits_ = {{"SamplerY", 0}, {"SamplerU", 1}, {"SamplerV", 2}};
    return true;
}

void OpenGLView20::setupYUVTexture() {
    // Deleting the old names first means that calling this again replaces the three textures
    // rather than leaving stale ones in the context.
    for (uint32_t& name : textureYUV_) {
        if (name) glContext_->deleteTexture(name);
        name = glContext_->genName();
    }
    // If any name is 0, all three are reset to 0 together.
    if (std::find(textureYUV_.begin(), textureYUV_.end(), 0u) != textureYUV_.end()) {
        platform::logError("<<<<<<<<<<<<纹理创建失败!>>>>>>>>>>>>");
        textureYUV_ = {};
    }
}

uint32_t OpenGLView20::compileShader(const std::string& source, ShaderType type) {
    platform::logDebug("shader code-->%s", source.c_str());
    std::string log;
    uint32_t shader = glContext_->compileShader(type, source, &log);
    // The compiler's log is cut to 256 characters.
    if (!shader) platform::logError("%.256s", log.c_str());
    return shader;
}

bool OpenGLView20::loadShader() {
    uint32_t vertex = compileShader(kVertexShader, ShaderType::Vertex);
    uint32_t fragment = compileShader(kFragmentShader, ShaderType::Fragment);
    // Both shaders are compiled before either result is checked, so both failures are logged.
    if (!vertex || !fragment) return false;
    std::string log;
    program_ = glContext_->linkProgram(vertex, fragment, &log);  // "position" at 0, "TexCoordIn" at 1
    if (!program_) platform::logError("%.256s", log.c_str());
    glContext_->deleteShader(vertex);
    glContext_->deleteShader(fragment);
    return program_ != 0;
}

// ---- Hosting

OpenGLView20::Rect OpenGLView20::frame() const {
    std::lock_guard lock(lock_);
    return frame_;
}

void OpenGLView20::setFrame(Rect frame) {
    std::lock_guard lock(lock_);
    frame_ = frame;
}

bool OpenGLView20::isInWindow() const {
    std::lock_guard lock(lock_);
    return inWindow_;
}

void OpenGLView20::setInWindow(bool inWindow) {
    std::lock_guard lock(lock_);
    inWindow_ = inWindow;
}

void OpenGLView20::setPresentHandler(PresentHandler handler) {
    std::lock_guard lock(lock_);
    presentHandler_ = std::move(handler);
}

// ---- Buffers

bool OpenGLView20::createFrameAndRenderBuffer() {
    framebuffer_ = glContext_->genName();
    renderBuffer_ = glContext_->genName();
    // The storage comes from the layer: the view's size in pixels.
    bufferWidth_ = std::max(0, int(std::lround(frame_.width * contentScale_)));
    bufferHeight_ = std::max(0, int(std::lround(frame_.height * contentScale_)));
    colour_.assign(size_t(bufferWidth_) * size_t(bufferHeight_) * 4, 0);
    // Alpha is set to opaque, so pixels drawing never reaches present as opaque black.
    for (size_t i = 3; i < colour_.size(); i += 4) colour_[i] = 255;
    // A zero size leaves colour_ empty, which later makes rendering and presenting do nothing.
    if (bufferWidth_ == 0 || bufferHeight_ == 0) {
        platform::logError("failed to make complete framebuffer object: the layer has no size");
        return false;
    }
    return true;
}

void OpenGLView20::destoryFrameAndRenderBuffer() {
    framebuffer_ = renderBuffer_ = 0;
    colour_.clear();
    bufferWidth_ = bufferHeight_ = 0;
}

uint32_t OpenGLView20::framebuffer() const {
    std::lock_guard lock(lock_);
    return framebuffer_;
}

uint32_t OpenGLView20::renderBuffer() const {
    std::lock_guard lock(lock_);
    return renderBuffer_;
}

void OpenGLView20::layoutSubviews() {
    // The task holds the view alive until it runs, and reads frame_ at that moment, not when
    // layout was requested.
    platform::dispatch::Queue::global()->async([self = shared_from_this()] {
        std::lock_guard lock(self->lock_);
        self->glContext_->makeCurrent();
        self->destoryFrameAndRenderBuffer();
        self->createFrameAndRenderBuffer();
        self->setViewportLocked();
    });
}

// ---- Frames

void OpenGLView20::setVideoSize(uint32_t width, uint32_t height) {
    // Takes no lock, because displayYUV420pData calls it while holding the lock and std::mutex is
    // not recursive. For 640 × 480, the blank buffer is 307200 + 2 × 76800 bytes.
    videoW_ = width;
    videoH_ = height;
    const size_t luma = size_t(width) * height, chroma = size_t(width / 2) * (height / 2);
    std::vector<uint8_t> blank(luma + 2 * chroma, 0);
    glContext_->makeCurrent();
    glContext_->texImage(textureYUV_[0], width, height, blank.data());
    glContext_->texImage(textureYUV_[1], width / 2, height / 2, blank.data() + luma);
    glContext_->texImage(textureYUV_[2], width / 2, height / 2, blank.data() + luma + chroma);
}

uint32_t OpenGLView20::videoW() const {
    std::lock_guard lock(lock_);
    return videoW_;
}

uint32_t OpenGLView20::videoH() const {
    std::lock_guard lock(lock_);
    return videoH_;
}

void OpenGLView20::displayYUV420pData(const uint8_t* data, size_t length, uint32_t width, uint32_t height) {
    const size_t luma = size_t(width) * height, chroma = size_t(width / 2) * (height / 2);
    // Chroma sizes use integer halving, so a width of 641 has 320-wide U and V planes. A 640 × 480
    // frame needs at least 460800 bytes.
    if (!data || width == 0 || height == 0 || length < luma + 2 * chroma) return;
    std::unique_lock lock(lock_);
    // A dropped frame leaves the textures holding the previous picture.
    if (!inWindow_) return;
    // A size change must redefine the textures first, or texSubImage would ignore all three
    // planes.
    if (width != videoW_ || height != videoH_) setVideoSize(width, height);
    glContext_->makeCurrent();
    glContext_->texSubImage(textureYUV_[0], width, height, data);
    glContext_->texSubImage(textureYUV_[1], width / 2, height / 2, data + luma);
    glContext_->texSubImage(textureYUV_[2], width / 2, height / 2, data + luma + chroma);
    renderLocked();
    present(lock);
}

void OpenGLView20::setViewportLocked() {
    // A one-pixel border stays around the picture.
    viewport_ = {1, 1, int(std::lround(frame_.width * screenScale_)) - 2,
                 int(std::lround(frame_.height * screenScale_)) - 2};
}

std::array<int, 4> OpenGLView20::viewport() const {
    std::lock_guard lock(lock_);
    return viewport_;
}

void OpenGLView20::render() {
    std::unique_lock lock(lock_);
    renderLocked();
    present(lock);
}

// Draws the current textures into colour_, sampling each pixel at its centre; the caller must hold
// lock_.
void OpenGLView20::renderLocked() {
    glContext_->makeCurrent();
    setViewportLocked();
    auto [vx, vy, vw, vh] = viewport_;
    const auto* y = glContext_->texture(textureYUV_[0]);
    const auto* u = glContext_->texture(textureYUV_[1]);
    const auto* v = glContext_->texture(textureYUV_[2]);
    if (!colour_.empty() && y && u && v && vw > 0 && vh > 0) {
        // The viewport's origin is its lower-left corner; the picture's rows run from the top.
        for (int row = 0; row < vh; ++row) {
            // The viewport is measured from the bottom, while rows are stored from the top. For a
            // buffer 100 rows high and viewport y = 1, h = 98, row 0 lands on py = 1 and row 97 on
            // py = 98.
            int py = bufferHeight_ - vy - vh + row;
            // Pixels of the viewport that fall outside the buffer are skipped, so only the overlap
            // is drawn.
            if (py < 0 || py >= bufferHeight_) continue;
            double t = (row + 0.5) / vh;
            for (int col = 0; col < vw; ++col) {
                int px = vx + col;
                if (px < 0 || px >= bufferWidth_) continue;
                double s = (col + 0.5) / vw;
                // Chroma is centred on zero, as in the fragment shader.
                double Y = sample(*y, s, t), U = sample(*u, s, t) - 0.5, V = sample(*v, s, t) - 0.5;
                uint8_t* out = &colour_[(size_t(py) * size_t(bufferWidth_) + size_t(px)) * 4];
                out[0] = toByte(Y + 1.13983 * V);
                out[1] = toByte(Y - 0.39465 * U - 0.58060 * V);
                out[2] = toByte(Y + 2.03211 * U);
                out[3] = 255;
            }
        }
    }
}

void OpenGLView20::clearFrame() {
    std::unique_lock lock(lock_);
    if (!inWindow_) return;
    glContext_->makeCurrent();
    // Only colour is blackened; the textures keep the last frame, so the next render draws it
    // again.
    for (size_t i = 0; i < colour_.size(); i += 4) {
        std::fill_n(&colour_[i], 3, uint8_t(0));
        colour_[i + 3] = 255;
    }
    present(lock);
}

void OpenGLView20::present(std::unique_lock<std::mutex>& lock) {
    if (!presentHandler_ || colour_.empty()) return;
    // The handler and the picture are taken while the lock still guards them, so a concurrent
    // setPresentHandler or buffer rebuild cannot change them mid-call.
    auto handler = presentHandler_;
    auto picture = platform::media::Picture::fromPixels(bufferWidth_, bufferHeight_, colour_);
    lock.unlock();  // the host may call the view again
    if (picture) handler(picture);
}

std::string OpenGLView20::sessionPreset() {
    std::lock_guard lock(lock_);
    // Setting an empty preset therefore brings back the 640 × 480 default on the next read.
    if (sessionPreset_.empty()) sessionPreset_ = kSessionPreset640x480;
    return sessionPreset_;
}

void OpenGLView20::setSessionPreset(std::string preset) {
    std::lock_guard lock(lock_);
    sessionPreset_ = std::move(preset);
}
