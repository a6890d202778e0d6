/*
 * Helpers the question and answer rows share to read a record's pictures and size its parts.
 * Heights come from what a cached image view would show at once: the cached file when it exists on
 * disk, else a placeholder. Only thumbnailSize falls back to a blocking network fetch, reading the
 * size from the fetched body's header.
 */
#include "app/QA/QARows.h"

#include <cmath>
#include <filesystem>

#include "app/Common/Utility.h"
#include "app/Views/KVLazyImageView.h"
#include "platform/foundation/ValueHelpers.h"
#include "platform/net/Http.h"

namespace QARows {

namespace {

// Thumbnails not in the picture cache are fetched with the picture cache's time-out.
constexpr double kThumbnailFetchSeconds = 20;

// Yields "arrPic" only when it is a non-empty array, so callers may index [0] without checking.
const platform::Value* pictures(const platform::Value& record) {
    if (!record.is_object() || !record.contains("arrPic")) return nullptr;
    const auto& list = record["arrPic"];
    return list.is_array() && !list.empty() ? &list : nullptr;
}

}  // namespace

std::string firstThumbnail(const platform::Value& record) {
    const auto* list = pictures(record);
    return list ? platform::stringOr((*list)[0], "sThumb") : "";
}

bool hasPictures(const platform::Value& record) { return pictures(record) != nullptr; }

std::shared_ptr<ui::Image> pictureShownAtOnce(const std::string& url, const std::shared_ptr<ui::Image>& placeholder) {
    if (!url.empty()) {
        const std::string path = KVLazyImageView::cachePathForURL(url);
        std::error_code ec;
        // The error_code overload keeps a file-system failure from throwing; it counts as not
        // cached.
        if (std::filesystem::exists(path, ec))
            if (auto cached = ui::Image::fromFileToFit(path)) return cached;
    }
    return placeholder;
}

ui::Size thumbnailSize(const std::string& url) {
    if (url.empty()) return {};
    // A null placeholder tells a cache miss apart from a cached picture.
    if (auto cached = pictureShownAtOnce(url, nullptr)) return cached->size();
    platform::net::Request request;
    request.url = url;
    request.timeoutSeconds = kThumbnailFetchSeconds;
    // Blocks the calling thread for up to kThumbnailFetchSeconds.
    auto response = platform::net::sendSynchronous(request);
    if (response.error) return {};
    return ui::Image::sizeInHeader(response.body);
}

double shownPictureHeight(const platform::Value& record) {
    if (!hasPictures(record)) return 0;
    auto shown = pictureShownAtOnce(firstThumbnail(record), Utility::getImageFromNamed("default_big"));
    // A record with pictures but no cached thumbnail takes the height of "default_big"; 0 if that
    // picture cannot be loaded.
    return shown ? shown->size().height : 0;
}

void styleDescription(SHLUILabel& label, const std::string& text) {
    label.setText(text);
    label.setFont(ui::Font::systemFont(16));
    label.setLinesSpacing(5);
    label.setTextColor(ui::Color::rgb255(102, 102, 102));
    label.setLineBreakMode(ui::LineBreakMode::WordWrap);
    label.setNumberOfLines(0);
}

int64_t descriptionHeight(const std::string& text, double width) {
    SHLUILabel label;
    styleDescription(label, text);
    // Measures a throwaway label styled like the real one, so the height matches what the row
    // draws.
    return label.getAttributedStringHeightWidthValue(int64_t(width));
}

// A text counted as 5 units gives ceil(2.5) = 3, so 45 points.
double shortLabelWidth(const std::string& text) { return 15 * std::ceil(Utility::convertToInt(text) / 2.0); }

}  // namespace QARows
