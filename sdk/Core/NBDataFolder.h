#pragma once
// The SDK's data folder, <home>/Library/nimbrelDB: the per-account message stores, the settings
// file "nimbrelConfig.plist" and the host-list cache "nimbrelHosts.xml" live in it.
//
// Older versions kept the same folder in Documents. Whoever asks first creates the folder, and
// the run that creates it moves every entry of the older folder into it; everyone goes through
// this one function, so that move cannot be skipped by another caller creating the folder first.
#include <optional>
#include <string>

// The folder's path; none when nothing is there and it cannot be created.
std::optional<std::string> NBDataFolderPath();

// Names of the folder and of the older one's location.
inline constexpr const char* kNBDataFolderName = "nimbrelDB";
