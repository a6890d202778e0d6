#pragma once
// A read or delivered receipt: the acknowledged message id with its sender, receiver, time and
// kind. The store keeps the receipts that could not be sent while the session was down.
#include <cstdint>
#include <memory>
#include <string>

class NBMessage;

class NBReceiptBase {
public:
    virtual ~NBReceiptBase() = default;

    const std::string& from() const { return from_; }
    void setFrom(std::string from) { from_ = std::move(from); }
    const std::string& to() const { return to_; }
    void setTo(std::string to) { to_ = std::move(to); }
    // The id of the acknowledged message.
    const std::string& chatId() const { return chatId_; }
    void setChatId(std::string chatId) { chatId_ = std::move(chatId); }
    bool isGroup() const { return isGroup_; }
    void setIsGroup(bool on) { isGroup_ = on; }
    // Milliseconds since 1970, as the maker gives it.
    int64_t timestamp() const { return timestamp_; }
    void setTimestamp(int64_t timestamp) { timestamp_ = timestamp; }
    // Not interpreted by the store; the chat manager makes every receipt with 1.
    int64_t type() const { return type_; }
    void setType(int64_t type) { type_ = type; }

private:
    std::string from_;
    std::string to_;
    std::string chatId_;
    bool isGroup_ = false;
    int64_t timestamp_ = 0;
    int64_t type_ = 0;
};

class NBReceipt : public NBReceiptBase {
public:
    static std::shared_ptr<NBReceipt> init() { return std::make_shared<NBReceipt>(); }
    // The receipt that answers a received message: from its receiver to its sender, about its
    // id, with its chatter and anonymous flag; not a group receipt, time 0. Null for no message.
    static std::shared_ptr<NBReceipt> createFromMessage(const std::shared_ptr<NBMessage>& message, int64_t type);

    // Not stored: a receipt read from the store has none.
    const std::string& conversationChatter() const { return conversationChatter_; }
    void setConversationChatter(std::string chatter) { conversationChatter_ = std::move(chatter); }
    bool isAnonymous() const { return isAnonymous_; }
    void setIsAnonymous(bool on) { isAnonymous_ = on; }

private:
    std::string conversationChatter_;
    bool isAnonymous_ = false;
};
