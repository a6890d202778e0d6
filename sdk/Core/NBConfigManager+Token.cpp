// The configuration manager's token request, made through the REST client.
#include "platform/foundation/ValueHelpers.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Core/XDHttpManager.h"

using platform::Value;

void NBConfigManager::setTokenSavedHandler(TokenSavedHandler handler) {
    std::lock_guard lock(loginInfoMutex_);
    tokenSavedHandler_ = std::move(handler);
}

// The token request carries the stored user name and password and runs inside a TokenRequestScope.
// If an error out-parameter is given, it is overwritten with the request's failure or cleared.
std::optional<Value> NBConfigManager::fetchTokenFromServerWithError(std::optional<NBError>* error) {
    Value login = loginInfo();
    Value parameters = {{"grant_type", "password"},
                        {"username", platform::stringOr(login, "username")},
                        {"password", platform::stringOr(login, "password")}};
    std::optional<NBError> failure;
    Value reply;
    {
        // A 401 answer to the token request itself must not ask for another token.
        XDHttpManager::TokenRequestScope scope;
        reply = XDHttpManager::shareManager().httpWithApiAfterAppkey("token", XDHttpManager::kPost, {}, parameters, 10,
                                                                     3, &failure);
    }
    if (error) *error = failure;
    if (failure) return std::nullopt;

    std::string token = platform::stringOr(reply, "access_token");
    if (!token.empty()) {
        changeLoginInfo([&](Value& info) { info["token"] = token; });
        // The handler is copied under the lock and called after releasing it, so it can read the
        // login information without locking the same mutex twice.
        TokenSavedHandler handler;
        {
            std::lock_guard lock(loginInfoMutex_);
            handler = tokenSavedHandler_;
        }
        if (handler) handler(loginInfo());
    }
    // A null reply yields none even without an error.
    if (reply.is_null()) return std::nullopt;
    return reply;
}
