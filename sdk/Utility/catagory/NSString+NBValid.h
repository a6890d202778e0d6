#pragma once
// Checks of the SDK's inputs: app keys, Chinese names, missing texts.
#include <optional>
#include <string>

// Not empty and exactly one "#" (either side may be empty): "organisation#application".
bool nb_isAppkey(const std::string& appkey);
// One or more characters, all from U+4E00 to U+9FA5.
bool nb_isChinese(const std::string& text);
// Missing or empty.
bool nb_isNonexistence(const std::optional<std::string>& text);
