#pragma once
// The application's resources folder (the SDK bundle, app images).
//
// Looked up in this order: $BREVANO_RESOURCES; the installed tree, <exe dir>/../share/brevano/resources;
// the source tree the program was built from, where a resource the build made (the enciphered SDK
// bundle) is taken from the build tree.
#include <string>

namespace platform {

std::string resourcesPath();
// The path of a resource given by its name relative to the resources folder
// (for example "Nimbrel.bundle/SDKConfig.plist"); the file may not exist.
std::string resourcePath(const std::string& name);

}  // namespace platform
