#pragma once
// Lenient, never-failing reads of the fields of the two message JSON forms (the chat payload and
// the stored bodies). Received payloads come from peers, so every read tolerates a missing
// member and a member of the wrong type.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"
#include "platform/media/Picture.h"
#include "sdk/Model/NBMessageTypes.h"

// A text member; none when missing or not a text.
std::optional<std::string> nb_jsonString(const platform::Value& object, std::string_view key);
// The same, moved out of an object that is read once and let go (an empty text is left).
std::optional<std::string> nb_takeJsonString(platform::Value& object, std::string_view key);
// A number member, or numeric text (its leading integer); fractions truncated, values beyond the
// 64-bit range clamped; 0 for anything else.
int64_t nb_jsonInteger(const platform::Value& object, std::string_view key);
// A number member, or numeric text (its leading number); 0 for anything else and for values that
// are not finite.
double nb_jsonDouble(const platform::Value& object, std::string_view key);
// {"<widthKey>": number, "<heightKey>": number} under `key`; 0 by 0 when it is not an object.
platform::media::Size nb_jsonSize(const platform::Value& object, std::string_view key, std::string_view widthKey,
                                  std::string_view heightKey);
// A download status; 0 (downloading) when missing or not one of the four values.
NBAttachmentDownloadStatus nb_jsonDownloadStatus(const platform::Value& object, std::string_view key);

// The last path component of a URL or path, as the platform's path texts take it: trailing "/"
// ignored, "" for an empty text, "/" for "/".
std::string nb_lastPathComponent(const std::string& path);
// The same of a path or URL that may be missing: none stays none.
std::optional<std::string> nb_lastPathComponentOf(const std::optional<std::string>& path);
