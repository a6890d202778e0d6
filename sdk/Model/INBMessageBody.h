#pragma once
// The protocols of message bodies and of the payload objects they carry, and the image options
// a picture payload is recompressed with before upload.
//
// Ownership: a message owns its bodies, a body owns its payload; the links back (payload to
// body, body to message) are weak and never keep anything alive. Texts that may be absent are
// std::optional: absent and empty differ in both JSON forms.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "sdk/Model/NBMessageTypes.h"

class NBMessage;
class INBMessageBody;

// Every payload object (text, location, command and the four file payloads).
class INBChatObject {
public:
    virtual ~INBChatObject() = default;
    // The body that holds this payload; none when it was never set or the body is gone.
    virtual std::shared_ptr<INBMessageBody> messageBody() const = 0;
    virtual void setMessageBody(const std::shared_ptr<INBMessageBody>& body) = 0;
    // A compact JSON text for logs.
    virtual std::string description() const = 0;
};

// Every message body.
class INBMessageBody {
public:
    virtual ~INBMessageBody() = default;
    virtual NBMessageBodyType messageBodyType() const = 0;
    // The payload; none for a body made empty.
    virtual std::shared_ptr<INBChatObject> chatObject() const = 0;
    // The message the body belongs to (weak); only NBMessage sets it.
    virtual std::shared_ptr<NBMessage> message() const = 0;
    virtual void setMessage(const std::shared_ptr<NBMessage>& message) = 0;
    virtual std::string description() const = 0;
};

// The bodies that carry a file: image, video, voice and file.
class INBFileMessageBody : public virtual INBMessageBody {
public:
    // The file server's identifier; read while absent or empty it becomes (and stays) the last
    // path component of remotePath().
    virtual std::optional<std::string> uuid() const = 0;
    virtual void setUuid(std::optional<std::string> uuid) = 0;
    // Display name, local path and length are the payload's.
    virtual std::optional<std::string> displayName() const = 0;
    virtual void setDisplayName(std::optional<std::string> name) = 0;
    virtual std::optional<std::string> localPath() const = 0;
    virtual void setLocalPath(std::optional<std::string> path) = 0;
    // Full URL of the file on the file server.
    virtual std::optional<std::string> remotePath() const = 0;
    virtual void setRemotePath(std::optional<std::string> url) = 0;
    // The file's share secret, sent with the download.
    virtual std::optional<std::string> secretKey() const = 0;
    virtual void setSecretKey(std::optional<std::string> secret) = 0;
    virtual NBAttachmentDownloadStatus attachmentDownloadStatus() const = 0;
    virtual void setAttachmentDownloadStatus(NBAttachmentDownloadStatus status) = 0;
    virtual int64_t fileLength() const = 0;
    virtual void setFileLength(int64_t length) = 0;
};

// The payloads that own a local file. Their files live in the chat buffer folder (sent) or in
// the per-chatter folders (received); no payload ever deletes its file.
class INBChatFile : public virtual INBChatObject {
public:
    virtual std::optional<std::string> displayName() const = 0;
    virtual void setDisplayName(std::optional<std::string> name) = 0;
    // Absolute path, re-rooted under the current Library folder on every read: the text after
    // the last "/Library/" (any letter case) joined to the Library folder.
    virtual std::optional<std::string> localPath() const = 0;
    // Stores the path and records the file's length (0 without a file); a picture payload also
    // records the picture's size.
    virtual void setLocalPath(std::optional<std::string> path) = 0;
    virtual int64_t fileLength() const = 0;
    virtual void setFileLength(int64_t length) = 0;
};

// The JPEG quality a picture payload is recompressed with before upload.
class IChatImageOptions {
public:
    virtual ~IChatImageOptions() = default;
    virtual double compressionQuality() const = 0;
    virtual void setCompressionQuality(double quality) = 0;
};

class NBChatImageOptions : public IChatImageOptions {
public:
    double compressionQuality() const override { return compressionQuality_; }
    void setCompressionQuality(double quality) override { compressionQuality_ = quality; }

private:
    double compressionQuality_ = 0;
};
