#pragma once
// Dynamic values (JSON, property lists, user defaults, message extensions) and raw bytes.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

namespace platform {

using Value = nlohmann::ordered_json;
using Bytes = std::vector<uint8_t>;

}  // namespace platform
