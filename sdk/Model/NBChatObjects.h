#pragma once
// The payload objects that message bodies carry: text, location, command, and the four that own
// a local file (file, picture, voice, video).
//
// Each payload is one C++ object: the shared parts sit in the base classes NBChatObjectInternal
// (the weak link to the body) and NBChatFileInternal (the file); no separate front object is
// needed to hide them. Make payloads with the static factories; they take no locks.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/media/Location.h"
#include "platform/media/Picture.h"
#include "sdk/Model/INBMessageBody.h"
#include "sdk/Model/NBLazyText.h"
#include "sdk/Model/NBMakeShared.h"

class NBReceivedFileFolder;
struct stat;

// ---- Bases ------------------------------------------------------------------------------------

class NBChatObjectInternal : public virtual INBChatObject {
public:
    std::shared_ptr<INBMessageBody> messageBody() const override;
    void setMessageBody(const std::shared_ptr<INBMessageBody>& body) override;
    // Recomputes derived data; true when it could.
    virtual bool update() { return true; }
    std::string description() const override;

protected:
    NBChatObjectInternal() = default;
    // The object the description writes.
    virtual platform::Value descriptionObject() const;

private:
    std::weak_ptr<INBMessageBody> messageBody_;
};

class NBChatFileInternal : public NBChatObjectInternal, public virtual INBChatFile {
public:
    std::optional<std::string> displayName() const override { return displayName_; }
    void setDisplayName(std::optional<std::string> name) override { displayName_ = std::move(name); }
    std::optional<std::string> localPath() const override;
    void setLocalPath(std::optional<std::string> path) override;
    int64_t fileLength() const override { return fileLength_; }
    void setFileLength(int64_t length) override { fileLength_ = length; }
    // The path a file still to come will have, with the length (and whatever else the file would
    // tell) given by its sender: nothing at the path is looked at.
    void setPathOfComingFile(std::optional<std::string> path, int64_t fileLength) {
        localPath_ = std::move(path);
        fileLength_ = fileLength;
    }
    // setLocalPath for a path in the folder, whose file is looked at through the folder's handle.
    void setLocalPathInFolder(std::string path, const NBReceivedFileFolder& folder);

protected:
    NBChatFileInternal() = default;
    // Places the file at `source` under a new name in the chat buffer folder (moved when it lies
    // there already, copied otherwise), keeping its extension. Without a file there the payload
    // keeps no local path and a length of 0.
    void adoptFile(const std::string& source, std::optional<std::string> displayName);
    // Writes the data under a new name in the chat buffer folder; answers that path.
    std::string writeData(const platform::Bytes& data, std::optional<std::string> displayName);
    // Called after the local path was set and the length recorded.
    virtual void localPathDidChange(const std::string& /*path*/) {}
    platform::Value descriptionObject() const override;
    virtual const char* descriptionType() const { return "NBChatFileInternal"; }

private:
    // Records what was found at the path just set: a regular file's length, else 0.
    void recordFileAt(const std::string* path, const struct stat* status);

    std::optional<std::string> displayName_;
    std::optional<std::string> localPath_;
    int64_t fileLength_ = 0;
};

// ---- Text, location, command ------------------------------------------------------------------

class NBChatText final : public NBChatObjectInternal {
    friend struct NBSharedAllocator<NBChatText>;

public:
    static std::shared_ptr<NBChatText> init();
    static std::shared_ptr<NBChatText> initWithText(std::optional<std::string> text);

    const std::optional<std::string>& text() const { return text_; }
    void setText(std::optional<std::string> text) { text_ = std::move(text); }

protected:
    platform::Value descriptionObject() const override;

private:
    NBChatText() = default;
    std::optional<std::string> text_;
};

class NBChatLocation final : public NBChatObjectInternal {
    friend struct NBSharedAllocator<NBChatLocation>;

public:
    static std::shared_ptr<NBChatLocation> init();
    // Degrees; the location object is made at that coordinate.
    static std::shared_ptr<NBChatLocation> initWithLatitude(double latitude, double longitude,
                                                            std::optional<std::string> address);
    static std::shared_ptr<NBChatLocation> initWithCLLocation(std::optional<platform::media::Location> location);

    double latitude() const { return latitude_; }
    // Changes only the number; the location object keeps its coordinate.
    void setLatitude(double latitude) { latitude_ = latitude; }
    double longitude() const { return longitude_; }
    void setLongitude(double longitude) { longitude_ = longitude; }
    const std::optional<std::string>& address() const { return address_; }
    void setAddress(std::optional<std::string> address) { address_ = std::move(address); }
    const std::optional<platform::media::Location>& location() const { return location_; }
    // Stores the location object and takes latitude and longitude from it.
    void setLocation(std::optional<platform::media::Location> location);
    // False (and nothing changed) without a location object.
    bool update() override;

protected:
    platform::Value descriptionObject() const override;

private:
    NBChatLocation() = default;
    double latitude_ = 0;
    double longitude_ = 0;
    std::optional<std::string> address_;
    std::optional<platform::media::Location> location_;
};

class NBChatCommand final : public NBChatObjectInternal {
    friend struct NBSharedAllocator<NBChatCommand>;

public:
    static constexpr const char* kDefaultCommand = "nimbrel cmd chat";
    static std::shared_ptr<NBChatCommand> init();

    // The command; while none is set, kDefaultCommand is stored and answered.
    std::string cmd() const;
    void setCmd(std::optional<std::string> cmd) { command_.set(std::move(cmd)); }
    // Kept here only: neither sent nor stored.
    const std::optional<platform::Value>& params() const { return params_; }
    void setParams(std::optional<platform::Value> params) { params_ = std::move(params); }

protected:
    platform::Value descriptionObject() const override;

private:
    NBChatCommand() = default;
    NBLazyText command_;
    std::optional<platform::Value> params_;
};

// ---- Files ------------------------------------------------------------------------------------
// Every file payload has the same three factories: init (no file), initWithFile (adopts the file
// at the path into the chat buffer folder; the placeholder "dummy", where no file exists, makes a
// payload without a file and copies nothing) and initWithData (writes the data there).

class NBChatFile final : public NBChatFileInternal {
    friend struct NBSharedAllocator<NBChatFile>;

public:
    static std::shared_ptr<NBChatFile> init();
    static std::shared_ptr<NBChatFile> initWithFile(const std::string& path, std::optional<std::string> displayName);
    static std::shared_ptr<NBChatFile> initWithData(const platform::Bytes& data,
                                                    std::optional<std::string> displayName);

private:
    NBChatFile() = default;
};

class NBChatImage final : public NBChatFileInternal {
    friend struct NBSharedAllocator<NBChatImage>;

public:
    using Picture = platform::media::Picture;
    using Size = platform::media::Size;

    static std::shared_ptr<NBChatImage> init();
    static std::shared_ptr<NBChatImage> initWithFile(const std::string& path, std::optional<std::string> displayName);
    // The data is decoded and stored as a JPEG made here (initWithUIImage).
    static std::shared_ptr<NBChatImage> initWithData(const platform::Bytes& data,
                                                     std::optional<std::string> displayName);
    // The picture as a JPEG at quality 1.0 under a new name with the extension "jpg"; no file for
    // no picture.
    static std::shared_ptr<NBChatImage> initWithUIImage(const std::shared_ptr<Picture>& picture,
                                                        std::optional<std::string> displayName);

    const std::shared_ptr<IChatImageOptions>& imageOptions() const { return imageOptions_; }
    void setImageOptions(std::shared_ptr<IChatImageOptions> options) { imageOptions_ = std::move(options); }
    // Width and height of the picture; set from the file's header whenever the local path is set.
    Size size() const { return size_; }
    void setSize(Size size) { size_ = size; }

    // Rewrites the file before upload: fitted into 960 x 720 as JPEG at the options' quality (0.6
    // for none or 0), or at its own size at quality 1.0 from quality 1 up. The recorded size and
    // length stay as they were.
    void saveOptimizedImageToDisk();

protected:
    void localPathDidChange(const std::string& path) override;
    platform::Value descriptionObject() const override;
    const char* descriptionType() const override { return "NBChatImageInternal"; }

private:
    NBChatImage() = default;
    std::shared_ptr<IChatImageOptions> imageOptions_;
    Size size_;
};

class NBChatVoice final : public NBChatFileInternal {
    friend struct NBSharedAllocator<NBChatVoice>;

public:
    static std::shared_ptr<NBChatVoice> init();
    // The duration is never measured from the file: it is whatever was set (0 by default).
    static std::shared_ptr<NBChatVoice> initWithFile(const std::string& path, std::optional<std::string> displayName);
    // Stored with the extension "amr".
    static std::shared_ptr<NBChatVoice> initWithData(const platform::Bytes& data,
                                                     std::optional<std::string> displayName);

    int64_t duration() const { return duration_; }  // whole seconds
    void setDuration(int64_t seconds) { duration_ = seconds; }

protected:
    const char* descriptionType() const override { return "NBChatVoiceInternal"; }

private:
    NBChatVoice() = default;
    int64_t duration_ = 0;
};

class NBChatVideo final : public NBChatFileInternal {
    friend struct NBSharedAllocator<NBChatVideo>;

public:
    using Size = platform::media::Size;

    static std::shared_ptr<NBChatVideo> init();
    // Also asks the video body made over it to make the cover (shouldGenerateThumbnail).
    static std::shared_ptr<NBChatVideo> initWithFile(const std::string& path, std::optional<std::string> displayName);
    static std::shared_ptr<NBChatVideo> initWithData(const platform::Bytes& data,
                                                     std::optional<std::string> displayName);

    // Whether a video body made over this payload makes the cover, size and duration.
    bool shouldGenerateThumbnail() const { return shouldGenerateThumbnail_; }
    void setShouldGenerateThumbnail(bool on) { shouldGenerateThumbnail_ = on; }
    int64_t duration() const { return duration_; }  // whole seconds
    void setDuration(int64_t seconds) { duration_ = seconds; }
    // Nothing in the SDK reads it.
    const std::optional<std::string>& thumbnailPath() const { return thumbnailPath_; }
    void setThumbnailPath(std::optional<std::string> path) { thumbnailPath_ = std::move(path); }
    Size size() const { return size_; }
    void setSize(Size size) { size_ = size; }

protected:
    platform::Value descriptionObject() const override;
    const char* descriptionType() const override { return "NBChatVideoInternal"; }

private:
    NBChatVideo() = default;
    bool shouldGenerateThumbnail_ = false;
    int64_t duration_ = 0;
    std::optional<std::string> thumbnailPath_;
    Size size_;
};
