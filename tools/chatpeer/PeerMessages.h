#pragma once
// The messages that the SDK's test client (sdk_client) and the console chat peer (chatpeer) build
// from a JSON description, one body each kind asked for.
#include <memory>
#include <string>

#include "platform/foundation/Value.h"

class NBMessage;

namespace peermessages {

// The message a description makes: {"to", "text" | "cmd" | "file" (text of the file) | "image"
// (width and height of a generated picture) | "imageFile" (a picture file), "voice" (seconds of a
// tone, or a text as the file's bytes), "location" ({"lat", "lng", "address"}), "video" (seconds;
// a few bytes that stand for the film) | "videoFile" (a film file), "isGroup", "encrypt", "ext"}.
std::shared_ptr<NBMessage> messageFromCommand(const platform::Value& json);

// A spoken voice of that many seconds: a 440 Hz tone recorded as WAV (8000 Hz, 16-bit, mono) and
// converted to AMR, as the application sends voice; "" when the conversion failed.
std::string voiceFile(int seconds);

}  // namespace peermessages
