/*
 * Scales pictures to fit a box. nb_fittedSize applies the inSampleSize factor to both sides, and
 * nb_fittedPicture rounds those sides up and asks the picture for a scaled copy.
 */
#include "sdk/Model/NBPictureFit.h"

#include <cmath>

#include "sdk/Utility/catagory/UIImage+Data.h"

using platform::media::Picture;
using platform::media::Size;

Size nb_fittedSize(Size picture, Size box) {
    double factor = UIImageData::_calculateInSampleSize(box, picture);
    return {factor * picture.width, factor * picture.height};
}

std::shared_ptr<Picture> nb_fittedPicture(const std::shared_ptr<Picture>& picture, Size box) {
    if (!picture) return nullptr;
    Size fitted = nb_fittedSize(picture->size(), box);
    // Written as negations so that a NaN side also returns null.
    if (!(fitted.width >= 1) || !(fitted.height >= 1)) return nullptr;
    return picture->scaledTo(int(std::ceil(fitted.width)), int(std::ceil(fitted.height)));
}
