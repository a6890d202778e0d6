#pragma once
// What the question and answer rows share: the first thumbnail of a record, the picture a cached
// image view shows at once (which sizes the rows), the thumbnail's own size, the description's
// style, and the width of a short label from its text.
#include <memory>
#include <string>

#include "app/Views/SHLUILabel.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Image.h"

namespace QARows {

// "sThumb" of the first "arrPic" entry, or "".
std::string firstThumbnail(const platform::Value& record);
// The record has at least one "arrPic" entry.
bool hasPictures(const platform::Value& record);
// What a cached URL image view shows right after its address is set: the cached picture, else
// `placeholder`.
std::shared_ptr<ui::Image> pictureShownAtOnce(const std::string& url, const std::shared_ptr<ui::Image>& placeholder);
// The thumbnail's own size, from the picture cache or from the header of the picture fetched
// (blocking); 0 x 0 when it cannot be had.
ui::Size thumbnailSize(const std::string& url);
// The height of the picture shown at once for the record's first thumbnail ("default_big" while it
// loads); 0 without pictures.
double shownPictureHeight(const platform::Value& record);
// 16-point system font, line spacing 5, grey (102,102,102), word wrapping, unlimited lines.
void styleDescription(SHLUILabel& label, const std::string& text);
// The height the styled description needs in the width.
int64_t descriptionHeight(const std::string& text, double width);
// 15 points per two display units (a CJK character counts 2), rounded up.
double shortLabelWidth(const std::string& text);

}  // namespace QARows
