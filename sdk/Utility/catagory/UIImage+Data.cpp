#include "sdk/Utility/catagory/UIImage+Data.h"

#include <algorithm>
#include <filesystem>

#include "platform/foundation/HomeFolder.h"
#include "platform/foundation/Logging.h"
#include "sdk/Core/DirectoryUtils.h"

namespace fs = std::filesystem;
using platform::media::Picture;
using platform::media::Size;

namespace {

// The bound every optimised picture is scaled to fit, and the JPEG quality used when optimising.
constexpr Size kOptimizedSize{960, 720};
constexpr double kOptimizedQuality = 0.6;

void writePicture(const platform::Bytes& encoded, const std::string& path) {
    // An empty encoding writes nothing, so any file already at the path stays as it was.
    if (!encoded.empty()) platform::writeFileAtomically(path, encoded);
}

}  // namespace

float UIImageData::_calculateInSampleSize(Size targetSize, Size pictureSize) {
    float targetWidth = float(targetSize.width), targetHeight = float(targetSize.height);
    float width = float(pictureSize.width), height = float(pictureSize.height);
    // 1920 x 1080 against 960 x 720 gives min(720/1080, 960/1920) = 0.5. With 1000 x 100, one
    // ratio is 7.2 but the minimum, 0.96, wins. A missing picture has size zero and gives 1.
    if (height <= targetHeight && width <= targetWidth) return 1;
    return std::min(targetHeight / height, targetWidth / width);
}

float UIImageData::_calculateInSampleSize(Size targetSize, const std::shared_ptr<Picture>& picture) {
    return _calculateInSampleSize(targetSize, picture ? picture->size() : Size{});
}

std::shared_ptr<Picture> UIImageData::optimizeImageForJPEG(const std::shared_ptr<Picture>& picture) {
    if (!picture) return nullptr;
    float factor = _calculateInSampleSize(kOptimizedSize, picture);
    // A picture that already fits is returned as the same shared object, not scaled.
    if (factor == 1) return picture;
    return picture->scaledBy(factor);
}

std::shared_ptr<Picture> UIImageData::optimizeImageForPNG(const std::shared_ptr<Picture>& picture) {
    auto optimized = optimizeImageForJPEG(picture);
    if (!optimized) return nullptr;
    // Re-decoding the PNG bytes gives a picture that has already passed through PNG encoding.
    return Picture::decode(optimized->pngData());
}

std::string UIImageData::saveImageWithJPGNameCompressionQuality(const std::shared_ptr<Picture>& picture,
                                                                const std::string& path, double quality) {
    if (!picture) return path;
    // Below 1, the picture is scaled and then encoded at that quality. From 1 up, the full picture
    // is encoded at 1.0, so larger qualities clamp.
    if (quality < 1) {
        if (auto optimized = optimizeImageForJPEG(picture)) writePicture(optimized->jpegData(quality), path);
    } else {
        writePicture(picture->jpegData(1.0), path);
    }
    return path;
}

std::string UIImageData::saveImageWithPNGNameCompressionQuality(const std::shared_ptr<Picture>& picture,
                                                                const std::string& path, double quality) {
    if (!picture) return path;
    // PNG has no quality setting here; the quality only decides whether the picture is optimised
    // first.
    auto source = quality < 1 ? optimizeImageForPNG(picture) : picture;
    if (source) writePicture(source->pngData(), path);
    return path;
}

std::string UIImageData::saveImageWithJPGNameOptimize(const std::shared_ptr<Picture>& picture, const std::string& path,
                                                      bool optimize) {
    return saveImageWithJPGNameCompressionQuality(picture, path, optimize ? kOptimizedQuality : 1.0);
}

std::string UIImageData::saveImageWithPNGNameOptimize(const std::shared_ptr<Picture>& picture, const std::string& path,
                                                      bool optimize) {
    return saveImageWithPNGNameCompressionQuality(picture, path, optimize ? kOptimizedQuality : 1.0);
}

std::string UIImageData::saveImageToDisk(const std::shared_ptr<Picture>& picture, const std::string& fileName) {
    // The file name is appended as given, and the picture is written as JPEG at quality 0.6.
    return saveImageWithJPGNameOptimize(picture, cacheDirectory() + "/" + fileName, true);
}

std::string UIImageData::cacheDirectory() {
    // The caches path is looked up once; the folder is made again on every call, in case it has
    // been removed.
    static const std::string parent = platform::cachesPath();
    std::string path = parent + "/appdata/imageCache";
    createDir(path);
    return path;
}

void UIImageData::createDir(const std::string& path) {
    DirectoryUtils::_createDir(path);
    std::error_code ec;
    // The error_code form keeps the check from throwing; only a path that is still not a folder
    // gets logged.
    if (!fs::is_directory(path, ec)) platform::logError("failed to get %s.", path.c_str());
}
