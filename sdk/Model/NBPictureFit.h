#pragma once
// Fitting pictures into a box for thumbnails, video covers and pictures recompressed before
// upload. The factor is the one of UIImageData::_calculateInSampleSize (single precision, 1 for a
// picture that fits); the sides are the factor times the picture's sides in double precision, so
// 1600 x 900 into 160 x 270 gives 160.0000024 x 90.0000013.
#include <memory>

#include "platform/media/Picture.h"

// The fitted size, not rounded.
platform::media::Size nb_fittedSize(platform::media::Size picture, platform::media::Size box);
// The picture scaled to the fitted size with each side rounded up (1600 x 900 gives 161 x 91);
// null for no picture or when a fitted side falls below one pixel.
std::shared_ptr<platform::media::Picture> nb_fittedPicture(const std::shared_ptr<platform::media::Picture>& picture,
                                                           platform::media::Size box);
