#pragma once
// Exporting a movie as an MPEG-4 file: its video track re-encoded as H.264 (the older MPEG-4 visual
// codec where the installed libraries have no H.264 encoder) at the highest quality, its sound as
// AAC, the track's rotation kept, the index at the front of the file so that it plays while it
// downloads. Any container and codec the installed FFmpeg libraries read.
#include <string>
#include <vector>

namespace platform::media {

inline constexpr const char* kExportPresetHighestQuality = "HighestQuality";

// The presets the movie can be exported with: the highest quality when it has a video track that
// decodes; none for a missing file, a file that is not media, or sound only.
std::vector<std::string> exportPresetsCompatibleWithAsset(const std::string& path);

struct ExportResult {
    enum class Status { Completed, Failed };
    Status status = Status::Failed;
    std::string error;  // why it failed
    bool completed() const { return status == Status::Completed; }
};

// Writes the movie at `source` to `target` as MPEG-4, blocking until it is done. `target` must not
// be `source`; an existing file there is replaced. A failed export leaves no file at `target`.
// Safe on any thread.
ExportResult exportMpeg4(const std::string& source, const std::string& target);

}  // namespace platform::media
