#pragma once
// Picture scaling and saving for the image and video bodies: pictures are optimised to fit
// 960 x 720 before they are recompressed, and saved pictures of the SDK go to its picture cache
// folder "appdata/imageCache" under the caches folder.
#include <memory>
#include <string>

#include "platform/media/Picture.h"

class UIImageData {
public:
    using Picture = platform::media::Picture;
    using Size = platform::media::Size;

    // The factor that makes the picture fit the target: 1 when it fits already, else the smaller
    // of the height and width ratios (single precision).
    static float _calculateInSampleSize(Size targetSize, Size pictureSize);
    static float _calculateInSampleSize(Size targetSize, const std::shared_ptr<Picture>& picture);

    // Scaled to fit 960 x 720 (the same picture when it fits); null for no picture.
    static std::shared_ptr<Picture> optimizeImageForJPEG(const std::shared_ptr<Picture>& picture);
    // The same, then passed through PNG encoding.
    static std::shared_ptr<Picture> optimizeImageForPNG(const std::shared_ptr<Picture>& picture);

    // Write the picture to the path, replacing any file there, and answer the path. A quality
    // below 1 optimises the picture first; JPEG is encoded at that quality (1.0 from 1 up). A
    // failed write is not reported.
    static std::string saveImageWithJPGNameCompressionQuality(const std::shared_ptr<Picture>& picture,
                                                              const std::string& path, double quality);
    static std::string saveImageWithPNGNameCompressionQuality(const std::shared_ptr<Picture>& picture,
                                                              const std::string& path, double quality);
    // Quality 0.6 when optimising, else 1.0.
    static std::string saveImageWithJPGNameOptimize(const std::shared_ptr<Picture>& picture, const std::string& path,
                                                    bool optimize);
    static std::string saveImageWithPNGNameOptimize(const std::shared_ptr<Picture>& picture, const std::string& path,
                                                    bool optimize);
    // An optimised JPEG under the file name in the picture cache folder; answers its full path.
    static std::string saveImageToDisk(const std::shared_ptr<Picture>& picture, const std::string& fileName);

    // The picture cache folder, made when missing.
    static std::string cacheDirectory();
    // Makes the folder with its parents; a file in its place is removed first. Failures are logged.
    static void createDir(const std::string& path);
};
