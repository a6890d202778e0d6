#pragma once
// Video files as media assets: their duration and the picture of a frame, the way the track asks
// to be shown (its rotation applied; the encoded pixels taken as they are, without the sample
// aspect ratio). Any container and codec the installed FFmpeg libraries read.
#include <memory>
#include <string>

#include "platform/media/Picture.h"

namespace platform::media {

class VideoAsset {
public:
    // Null when the file is missing or cannot be read as media.
    static std::shared_ptr<VideoAsset> open(const std::string& path);

    // Seconds; 0 when the container does not tell.
    double duration() const { return duration_; }
    // The first frame shown at or after the time (seconds from the start); null when the asset
    // has no video track or no frame can be decoded.
    std::shared_ptr<Picture> frameAt(double seconds) const;

private:
    explicit VideoAsset(std::string path, double duration) : path_(std::move(path)), duration_(duration) {}

    std::string path_;
    double duration_ = 0;
};

}  // namespace platform::media
