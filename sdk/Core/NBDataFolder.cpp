#include "sdk/Core/NBDataFolder.h"

#include <filesystem>
#include <mutex>

#include "platform/foundation/HomeFolder.h"

namespace fs = std::filesystem;

namespace {

// Moves each entry of the older folder into the new one; an entry that cannot be moved stays
// where it is. The older folder itself is kept.
void moveOlderEntries(const fs::path& olderFolder, const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(olderFolder, ec)) return;
    fs::directory_iterator entries(olderFolder, ec);
    if (ec) return;
    for (const auto& entry : entries) {
        std::error_code moveError;
        fs::rename(entry.path(), folder / entry.path().filename(), moveError);
    }
}

}  // namespace

std::optional<std::string> NBDataFolderPath() {
    // One caller at a time, so nobody sees the new folder before the older entries are in it.
    static std::mutex mutex;
    std::lock_guard lock(mutex);

    fs::path folder = fs::path(platform::libraryPath()) / kNBDataFolderName;
    std::error_code ec;
    const bool existed = fs::exists(folder, ec);
    const bool made = platform::makePrivateFolder(folder.string());  // tightens one that is there
    if (existed) return folder.string();
    if (!made) return std::nullopt;
    moveOlderEntries(fs::path(platform::documentsPath()) / kNBDataFolderName, folder);
    return folder.string();
}
