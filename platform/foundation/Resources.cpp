/*
 * Locates the resources folder: an environment setting comes first, then an install layout found
 * from the running executable, then the source-tree folder compiled in.
 */
#include "platform/foundation/Resources.h"

#include <cstdlib>
#include <filesystem>

#include "ResourcePaths.h"

namespace fs = std::filesystem;

namespace platform {

std::string resourcesPath() {
    // An empty setting counts as unset.
    if (const char* configured = std::getenv("BREVANO_RESOURCES"); configured && *configured) return configured;
    std::error_code ec;
    fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        // An executable in <prefix>/bin gives <prefix>/share/brevano/resources.
        fs::path installed = executable.parent_path().parent_path() / "share" / "brevano" / "resources";
        if (fs::is_directory(installed, ec)) return installed.lexically_normal().string();
    }
    return BREVANO_RESOURCES_DIR;
}

std::string resourcePath(const std::string& name) {
    std::string root = resourcesPath();
#ifdef BREVANO_BUILD_RESOURCES_DIR
    // Resources the build makes (the enciphered SDK bundle) stand beside the source tree's.
    if (root == BREVANO_RESOURCES_DIR) {
        std::string built = std::string(BREVANO_BUILD_RESOURCES_DIR) + "/" + name;
        std::error_code ec;
        // An error from exists counts as absent, so the source-tree path is used.
        if (fs::exists(built, ec)) return built;
    }
#endif
    return root + "/" + name;
}

}  // namespace platform
