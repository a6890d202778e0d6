/*
 * Builds a chat message from a JSON description, adding one body for each recognised key, and
 * makes an AMR voice file from a generated tone. messageFromCommand adds the text, command and
 * file bodies itself, then passes the same body list to addPictureBodies and addMediaBodies. The
 * bodies therefore come in a fixed order: text, cmd, file, image, imageFile, voice, location,
 * video, videoFile. The receiver, group flag, encryption flag and extension are set only after
 * every body is in place.
 */
#include "tools/chatpeer/PeerMessages.h"

#include <cmath>
#include <unistd.h>
#include <vector>

#include "platform/foundation/HomeFolder.h"
#include "platform/media/AudioFile.h"
#include "platform/media/Picture.h"
#include "sdk/ChatManager/NBVoiceConverter.h"
#include "sdk/Model/NBMessage.h"
#include "sdk/Model/NBMessageBodies.h"

namespace peermessages {

using platform::Value;

std::string voiceFile(int seconds) {
    // Counts calls in this process; with the pid it gives each call its own WAV/AMR file names.
    static int made = 0;
    const std::string stem =
        platform::tmpPath() + "/peer_voice_" + std::to_string(::getpid()) + "_" + std::to_string(++made);
    auto wav = platform::media::WavWriter::create(stem + ".wav", 8000, 1);
    if (!wav) return "";
    // Any length below one second becomes one second. For example, 3 gives 24000 samples and 0
    // gives 8000.
    std::vector<int16_t> samples(size_t(8000) * size_t(std::max(seconds, 1)));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(8000 * std::sin(2 * M_PI * 440 * double(i) / 8000));
    if (!wav->append(samples.data(), samples.size()) || !wav->finish()) return "";
    // The AMR path is returned only when the converter reports 0; otherwise the result is "".
    return NBVoiceConverter::wavToAmr(stem + ".wav", stem + ".amr") == 0 ? stem + ".amr" : "";
}

namespace {

void addPictureBodies(const Value& json, NBMessage::Bodies& bodies) {
    if (json.contains("image")) {
        // "image" is read as [width, height]. The buffer holds 4 RGBA bytes per pixel, so [2, 3]
        // gives 24 bytes.
        const int width = json["image"][0], height = json["image"][1];
        std::vector<uint8_t> rgba(size_t(width) * height * 4);
        // Derives each byte from its index so the picture is not uniform.
        for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>((i * 31) ^ (i >> 7));
        auto picture = platform::media::Picture::fromPixels(width, height, rgba);
        bodies.push_back(
            NBImageMessageBody::initWithImage(NBChatImage::initWithUIImage(picture, "photo.jpg"), nullptr));
    }
    if (json.contains("imageFile")) {
        const std::string path = json["imageFile"];
        auto bytes = platform::readFileBytes(path);
        bodies.push_back(NBImageMessageBody::initWithImage(
            NBChatImage::initWithData(bytes.value_or(platform::Bytes{}), "photo.jpg"), nullptr));
    }
}

void addMediaBodies(const Value& json, NBMessage::Bodies& bodies) {
    // A string voice is sent as raw bytes with a fixed 1-second duration; any other value is taken
    // as seconds.
    if (json.contains("voice") && json["voice"].is_string()) {
        const std::string text = json["voice"];
        auto voice = NBChatVoice::initWithData(platform::Bytes(text.begin(), text.end()), "voice.amr");
        voice->setDuration(1);
        bodies.push_back(NBVoiceMessageBody::initWithChatObject(voice));
    } else if (json.contains("voice")) {
        auto voice = NBChatVoice::initWithFile(voiceFile(json["voice"]), "voice.amr");
        voice->setDuration(json["voice"]);
        bodies.push_back(NBVoiceMessageBody::initWithChatObject(voice));
    }
    if (json.contains("location")) {
        const Value& place = json["location"];
        bodies.push_back(NBLocationMessageBody::initWithChatObject(NBChatLocation::initWithLatitude(
            place.value("lat", 0.0), place.value("lng", 0.0), place.value("address", ""))));
    }
    if (json.contains("video")) {
        const std::string film = "video bytes";
        auto video = NBChatVideo::initWithData(platform::Bytes(film.begin(), film.end()), "video.mp4");
        video->setDuration(json["video"]);
        bodies.push_back(NBVideoMessageBody::initWithChatObject(video));
    }
    if (json.contains("videoFile")) {
        // Sent as the application sends a movie: a copy of the file with a cover made from it.
        const std::string path = json["videoFile"];
        bodies.push_back(NBVideoMessageBody::initWithChatObject(NBChatVideo::initWithFile(path, "video.mp4")));
    }
}

}  // namespace

std::shared_ptr<NBMessage> messageFromCommand(const Value& json) {
    NBMessage::Bodies bodies;
    if (json.contains("text"))
        bodies.push_back(
            NBTextMessageBody::initWithChatObject(NBChatText::initWithText(json["text"].get<std::string>())));
    if (json.contains("cmd")) {
        auto command = NBChatCommand::init();
        command->setCmd(json["cmd"].get<std::string>());
        bodies.push_back(NBCommandMessageBody::initWithChatObject(command));
    }
    if (json.contains("file")) {
        const std::string text = json["file"];
        bodies.push_back(NBFileMessageBody::initWithChatObject(
            NBChatFile::initWithData(platform::Bytes(text.begin(), text.end()), "file.txt")));
    }
    addPictureBodies(json, bodies);
    addMediaBodies(json, bodies);
    // Without "to" the receiver is "". A description with no recognised key yields a message with
    // no bodies.
    auto message = NBMessage::initWithReceiver(json.value("to", ""), bodies);
    message->setIsGroup(json.value("isGroup", false));
    message->setRequireEncryption(json.value("encrypt", false));
    if (json.contains("ext")) message->setExt(json["ext"]);
    return message;
}

}  // namespace peermessages
