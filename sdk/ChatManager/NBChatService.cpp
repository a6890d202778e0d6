#include "sdk/ChatManager/NBChatService.h"

NBChatService::NBChatService(std::shared_ptr<NBChatContext> context) : context_(std::move(context)) {}

void NBChatService::addDelegate(const std::shared_ptr<IChatManagerDelegate>& delegate,
                                std::shared_ptr<platform::dispatch::Queue> queue) {
    context_->addDelegate(delegate, std::move(queue));
}

void NBChatService::removeDelegate(const IChatManagerDelegate* delegate) { context_->removeDelegate(delegate); }
