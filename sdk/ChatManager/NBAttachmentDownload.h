#pragma once
// One attachment file to download from the service's file store, and its download: the REST
// token as "Authorization" (left out while there is none), the file's secret as "share-secret",
// and "thumbnail: true" when the server is to make the thumbnail from the main file.
#include <optional>
#include <string>
#include <vector>

#include "sdk/Core/NBError.h"
#include "sdk/Core/XDHttpManager.h"

struct NBAttachmentDownload {
    std::string downloadPath;  // the full URL
    std::string savePath;
    std::string secretKey;  // "" for none
    bool isThumbsGeneratedOnServer = false;

    std::optional<NBError> run(const std::string& token, const XDHttpManager::ProgressBlock& progress) const;

    // Whether the path names an existing file (none and "" do not).
    static bool fileExists(const std::optional<std::string>& path);
};

using NBAttachmentDownloads = std::vector<NBAttachmentDownload>;
