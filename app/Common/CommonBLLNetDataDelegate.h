#pragma once
// What a screen that talks to the API server adopts: every action it calls on its CommonBll comes
// back exactly once through responseUpdateData, on the main thread.
#include <memory>

#include "app/Common/KVError.h"
#include "app/Common/ResponseData.h"

class CommonBLLNetDataDelegate {
public:
    virtual ~CommonBLLNetDataDelegate() = default;
    // Success: the reply and the client's error record, reset (no error, dataType -1). Failure: no
    // reply and the failure's record (its dataType is the action's type). The record is reused by
    // the chain for its next result.
    virtual void responseUpdateData(std::shared_ptr<ResponseData> response, std::shared_ptr<KVError> error) = 0;
    // Upload progress as a fraction; no action reports it.
    virtual void requestUploadProgress(float /*progress*/) {}
};
