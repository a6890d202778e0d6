#pragma once
// The common base of the chat manager's delegate protocols.
class NBChatManagerDelegateBase {
public:
    virtual ~NBChatManagerDelegateBase() = default;
};
