/*
 * Forwards progress for one message to a chat progress delegate, clamping each value to 0..1 and
 * always naming the adapter's own message.
 */
#include "sdk/ChatManager/NBChatProgressAdapter.h"

#include <algorithm>

NBChatProgressAdapter::NBChatProgressAdapter(std::shared_ptr<INBChatProgressDelegate> chatProgress,
                                             std::shared_ptr<NBMessage> message)
    : chatProgress_(std::move(chatProgress)), message_(std::move(message)) {}

void NBChatProgressAdapter::setProgress(float progress) { setProgress(progress, message_); }

void NBChatProgressAdapter::setProgress(float progress, const std::shared_ptr<NBMessage>&) {
    // A null receiver drops every report; 1.5 arrives as 1.0 and -0.2 as 0.0.
    if (chatProgress_) chatProgress_->setProgress(std::clamp(progress, 0.0f, 1.0f), message_, nullptr);
}
