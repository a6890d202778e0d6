#pragma once
// The chat screen of one conversation, as far as the shell and the question screens open and fill
// it: the conversation, its title and peer, and the question or answer it is about.
#include <cstdint>
#include <memory>
#include <string>

#include "app/Views/BaseViewController.h"
#include "platform/foundation/Value.h"

class NBConversation;

class ChatViewController : public BaseViewController {
public:
    // Takes the chatter's conversation from the chat manager and marks all its messages read.
    ChatViewController(const std::string& chatter, bool isGroup);

    const std::string& chatter() const { return chatter_; }
    bool isChatGroup() const { return isGroup_; }
    const std::shared_ptr<NBConversation>& conversation() const { return conversation_; }

    // Also the peer's display name in the chat-peer table.
    void setTitle(const std::string& title) override;
    // The peer's member id.
    const std::string& userId() const { return userId_; }
    void setUserId(const std::string& userId) { userId_ = userId; }
    // The question (nAnswerType 0) or answer (1) record the chat is about.
    const platform::Value& dicQuestion() const { return dicQuestion_; }
    void setDicQuestion(platform::Value record) { dicQuestion_ = std::move(record); }
    int64_t nAnswerType() const { return nAnswerType_; }
    void setNAnswerType(int64_t type) { nAnswerType_ = type; }
    // The peer as the conversation list opens it: member id (for a service conversation the
    // question id), name, chatter, and whether the conversation is the system questions'.
    const std::string& memberId() const { return memberId_; }
    void setMemberId(const std::string& v) { memberId_ = v; }
    const std::string& memberName() const { return memberName_; }
    void setMemberName(const std::string& v) { memberName_ = v; }
    const std::string& memberPhone() const { return memberPhone_; }
    void setMemberPhone(const std::string& v) { memberPhone_ = v; }
    bool bIsSysQuestion() const { return bIsSysQuestion_; }
    void setBIsSysQuestion(bool v) { bIsSysQuestion_ = v; }
    // Opened from a question: the question panel shows at load.
    bool bQuestionDetail() const { return bQuestionDetail_; }
    void setBQuestionDetail(bool on) { bQuestionDetail_ = on; }

private:
    std::string chatter_;
    bool isGroup_ = false;
    std::shared_ptr<NBConversation> conversation_;
    std::string userId_;
    platform::Value dicQuestion_;
    int64_t nAnswerType_ = 0;
    bool bQuestionDetail_ = false;
    std::string memberId_, memberName_, memberPhone_;
    bool bIsSysQuestion_ = false;
};
