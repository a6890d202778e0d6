/*
 * Info is an optional platform Value, and the login, logoff and completion forms all return or
 * receive it: none when nothing is known. Blocking forms report failure through an optional
 * NBError pointer, and registration reports success as a bool. The database operations return
 * their error directly, with none meaning success.
 */
#pragma once
// Login, automatic login, logoff and account registration of the chat manager, in the three call
// forms: blocking ("...error"), asynchronous with a delegate event, asynchronous with a completion
// called on the given queue (the main queue when none is given; no event then).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Value.h"
#include "sdk/ChatManager/IChatManagerBase.h"
#include "sdk/Core/NBError.h"

// IChatManagerBase is a virtual base, so this interface shares one base object with the other chat
// manager interfaces.
class IChatManagerLogin : public virtual IChatManagerBase {
public:
    using Info = std::optional<platform::Value>;
    using Queue = platform::dispatch::Queue;
    using InfoCompletion = std::function<void(const Info&, const std::optional<NBError>&)>;
    using RegisterCompletion =
        std::function<void(const std::string&, const std::string&, const std::optional<NBError>&)>;

    // {"username", "password", "token"} when all three are known.
    virtual Info loginInfo() const = 0;
    // Unlike loginInfo, this always returns a Value rather than an optional one.
    virtual platform::Value loadLastLoginInfo() const = 0;
    // Being logged in and being connected are queried separately and can differ.
    virtual bool isLoggedIn() const = 0;
    virtual bool isConnected() const = 0;

    // Returns the login info when the login succeeds, with any failure reported in error.
    virtual Info loginWithUsername(const std::string& username, const std::string& password,
                                   std::optional<NBError>* error) = 0;
    virtual void asyncLoginWithUsername(const std::string& username, const std::string& password) = 0;
    // The completion receives the login info and the error on the given queue.
    virtual void asyncLoginWithUsername(const std::string& username, const std::string& password,
                                        InfoCompletion completion, std::shared_ptr<Queue> queue) = 0;
    // Automatic login has only the delegate-event form; no completion form is declared.
    virtual void asyncAutoLoginWithUsername(const std::string& username, const std::string& password) = 0;

    // The unbind flag chooses whether the device token is unbound as part of logging off.
    virtual Info logoffWithUnbindDeviceToken(bool unbind, std::optional<NBError>* error) = 0;
    virtual void asyncLogoffWithUnbindDeviceToken(bool unbind) = 0;
    virtual void asyncLogoffWithUnbindDeviceToken(bool unbind, InfoCompletion completion,
                                                  std::shared_ptr<Queue> queue) = 0;
    // Logs off without taking an unbind choice.
    virtual Info logoffWithError(std::optional<NBError>* error) = 0;
    virtual void asyncLogoff() = 0;
    virtual void asyncLogoffWithCompletion(InfoCompletion completion, std::shared_ptr<Queue> queue) = 0;

    // Returns whether the account was created.
    virtual bool registerNewAccount(const std::string& username, const std::string& password,
                                    std::optional<NBError>* error) = 0;
    virtual void asyncRegisterNewAccount(const std::string& username, const std::string& password) = 0;
    // RegisterCompletion receives two strings besides the error.
    virtual void asyncRegisterNewAccount(const std::string& username, const std::string& password,
                                         RegisterCompletion completion, std::shared_ptr<Queue> queue) = 0;

    // These return none on success and an error otherwise.
    virtual std::optional<NBError> importDataToNewDatabase() = 0;
    virtual std::optional<NBError> loadDataFromDatabase() = 0;
    // Takes the version strings to upgrade from and to.
    virtual std::optional<NBError> upgradeDBFromSDKVersion(const std::string& from, const std::string& to) = 0;
};
