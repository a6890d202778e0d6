#pragma once
// The reply record of a successful API action: the whole parsed reply object and the action, by
// which a screen tells its replies apart.
#include <cstdint>
#include <string>

#include "app/Common/ApiActions.h"
#include "platform/foundation/Value.h"

class ResponseData {
public:
    // The request's action.
    ApiAction dataType() const { return dataType_; }
    void setDataType(ApiAction dataType) { dataType_ = dataType; }

    // The whole reply object: "status", "timestamp" and the payload under "info". A screen may
    // change it in place (append rows to a received list).
    const platform::Value& data() const { return data_; }
    platform::Value& data() { return data_; }
    void setData(platform::Value data) { data_ = std::move(data); }

    // The request's tag; empty for every request of the application.
    const std::string& tag() const { return tag_; }
    void setTag(std::string tag) { tag_ = std::move(tag); }

    // The reply's "timestamp" as text.
    const std::string& timestamp() const { return timestamp_; }
    void setTimestamp(std::string timestamp) { timestamp_ = std::move(timestamp); }

    // Paging and session details a reply record can carry; the current server fills none of them.
    int64_t totalRecord() const { return totalRecord_; }
    void setTotalRecord(int64_t value) { totalRecord_ = value; }
    int64_t beginPage() const { return beginPage_; }
    void setBeginPage(int64_t value) { beginPage_ = value; }
    int64_t pageSize() const { return pageSize_; }
    void setPageSize(int64_t value) { pageSize_ = value; }
    const std::string& transactionId() const { return transactionId_; }
    void setTransactionId(std::string value) { transactionId_ = std::move(value); }
    const std::string& timeline() const { return timeline_; }
    void setTimeline(std::string value) { timeline_ = std::move(value); }
    bool isLogin() const { return isLogin_; }
    void setIsLogin(bool value) { isLogin_ = value; }

private:
    ApiAction dataType_{};
    platform::Value data_;
    std::string tag_;
    int64_t totalRecord_ = 0;
    int64_t beginPage_ = 0;
    int64_t pageSize_ = 0;
    std::string timestamp_;
    std::string transactionId_;
    std::string timeline_;
    bool isLogin_ = false;
};
