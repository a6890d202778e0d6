#pragma once
// The answer of the version check: whether an update is offered or forced, its description and
// where to get it.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

class ClientVersion {
public:
    ClientVersion() = default;
    // From the version-check reply's "info": "bForceUpdate", "sDescription", "sDownloadurl" and
    // "sVersionNum". The other texts stay absent.
    explicit ClientVersion(const platform::Value& dictionary);

    // Not 0: the update is forced.
    int32_t updateType() const { return updateType_; }
    void setUpdateType(int32_t value) { updateType_ = value; }
    const std::optional<std::string>& message() const { return message_; }
    void setMessage(std::optional<std::string> value) { message_ = std::move(value); }
    const std::optional<std::string>& name() const { return name_; }
    void setName(std::optional<std::string> value) { name_ = std::move(value); }
    const std::optional<std::string>& phone_type() const { return phone_type_; }
    void setPhone_type(std::optional<std::string> value) { phone_type_ = std::move(value); }
    const std::optional<std::string>& remark() const { return remark_; }
    void setRemark(std::optional<std::string> value) { remark_ = std::move(value); }
    const std::optional<std::string>& localUrl() const { return localUrl_; }
    void setLocalUrl(std::optional<std::string> value) { localUrl_ = std::move(value); }
    // The download address.
    const std::optional<std::string>& remoteUrl() const { return remoteUrl_; }
    void setRemoteUrl(std::optional<std::string> value) { remoteUrl_ = std::move(value); }
    const std::optional<std::string>& version() const { return version_; }
    void setVersion(std::optional<std::string> value) { version_ = std::move(value); }
    const std::optional<std::string>& version_code() const { return version_code_; }
    void setVersion_code(std::optional<std::string> value) { version_code_ = std::move(value); }

private:
    int32_t updateType_ = 0;
    std::optional<std::string> message_;
    std::optional<std::string> name_;
    std::optional<std::string> phone_type_;
    std::optional<std::string> remark_;
    std::optional<std::string> localUrl_;
    std::optional<std::string> remoteUrl_;
    std::optional<std::string> version_;
    std::optional<std::string> version_code_;
};
