#pragma once
// The API client's error record. CommonBll keeps two, one handed over with its successes and one
// with its failures, and refills them for every result, so a screen that keeps one sees it change
// with the client's next result.
#include <cstdint>
#include <string>

#include "app/Common/ApiActions.h"

class KVError {
public:
    // The server's code for a limit it has reached ("try again later"; the message says how long):
    // no refusal of what was sent, so a stored login stays.
    static constexpr int64_t kTryLater = -1005;

    // A plain record: no error, dataType 0.
    KVError() = default;
    // initWithNoAndMessage:messageForError:
    KVError(int64_t no, std::string message) : no_(no), message_(std::move(message)) {}

    // No error, empty texts, dataType -1; the solution is kept.
    void reset();
    bool foundError() const { return no_ != 0; }

    // The error number: 0 none, -1 unreadable reply or no server code, 2 transport failure,
    // 4 cancelled, anything else the server's code (-1004: the session expired; kTryLater).
    int64_t no() const { return no_; }
    void setNo(int64_t no) { no_ = no; }
    // The text shown to the user.
    const std::string& message() const { return message_; }
    void setMessage(std::string message) { message_ = std::move(message); }
    const std::string& solution() const { return solution_; }
    void setSolution(std::string solution) { solution_ = std::move(solution); }
    // True when the server read the request and refused it (its reply carried a "status"."code"
    // other than 1); false for transport failures, time-outs, cancellation and unreadable replies.
    bool serverRefused() const { return serverRefused_; }
    void setServerRefused(bool refused) { serverRefused_ = refused; }
    // The server refused for one of its limits, not for what was sent.
    bool tryLater() const { return serverRefused_ && no_ == kTryLater; }
    // The failed request's action; a record without one holds a number no action has (0 when plain,
    // -1 once reset).
    ApiAction dataType() const { return dataType_; }
    void setDataType(ApiAction dataType) { dataType_ = dataType; }
    const std::string& tag() const { return tag_; }
    void setTag(std::string tag) { tag_ = std::move(tag); }

private:
    int64_t no_ = 0;
    std::string message_;
    std::string solution_;
    ApiAction dataType_{};
    bool serverRefused_ = false;
    std::string tag_;
};
