#include "sdk/ChatManager/NBAttachmentDownload.h"

#include <filesystem>

namespace fs = std::filesystem;

bool NBAttachmentDownload::fileExists(const std::optional<std::string>& path) {
    std::error_code ec;
    return path && !path->empty() && fs::exists(*path, ec);
}

std::optional<NBError> NBAttachmentDownload::run(const std::string& token,
                                                 const XDHttpManager::ProgressBlock& progress) const {
    XDHttpManager::Headers headers;
    if (!token.empty()) headers["Authorization"] = token;
    if (!secretKey.empty()) headers["share-secret"] = secretKey;
    if (isThumbsGeneratedOnServer) headers["thumbnail"] = "true";
    std::error_code ec;
    if (!savePath.empty()) fs::create_directories(fs::path(savePath).parent_path(), ec);
    std::optional<NBError> error;
    XDHttpManager::shareManager().downloadWithFullPath(downloadPath, savePath, headers, nullptr, -1, progress, &error);
    return error;
}
