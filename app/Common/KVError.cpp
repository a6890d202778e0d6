/*
 * Returns an error record to its no-error state before each refill.
 */
#include "app/Common/KVError.h"

void KVError::reset() {
    no_ = 0;
    message_.clear();
    tag_.clear();
    dataType_ = ApiAction{-1};
    serverRefused_ = false;
}
