#include "app/Chat/MessageReadManager.h"

#include "app/Views/Pager/PhotoScrollViewController.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageDownloader.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "sdk/ChatManager/IChatManager.h"
#include "sdk/Core/Nimbrel.h"
#include "sdk/Model/NBMessage.h"

namespace {

// Pictures the app holds reach the pager, which loads by address, through the image cache.
std::string addressOfPicture(const std::shared_ptr<ui::Image>& picture) {
    static uint64_t next = 0;
    const std::string url = "memory://message-picture/" + std::to_string(++next);
    ui::ImageDownloader::shared().setCachedImage(url, picture);
    return url;
}

bool isAddress(const std::string& text) { return text.find("://") != std::string::npos; }

}  // namespace

MessageReadManager& MessageReadManager::defaultManager() {
    static MessageReadManager* manager = new MessageReadManager;  // made once, kept for the process
    return *manager;
}

std::shared_ptr<ui::NavigationController> MessageReadManager::photoNavigationController() {
    if (!photoNavigationController_) {
        photoNavigationController_ = std::make_shared<ui::NavigationController>();
        photoNavigationController_->setModalTransitionStyle(ui::ModalTransitionStyle::CrossDissolve);
    }
    reloadBrowser();
    return photoNavigationController_;
}

void MessageReadManager::reloadBrowser() {
    photoBrowser_ = std::make_shared<PhotoScrollViewController>(photos_, 0);
    photoNavigationController_->setViewControllers({photoBrowser_}, false);
}

void MessageReadManager::showBrowserWithImages(const std::vector<BrowserEntry>& images) {
    platform::Value photos = platform::Value::array();
    for (const auto& entry : images) {
        if (auto picture = std::get_if<std::shared_ptr<ui::Image>>(&entry); picture && *picture)
            photos.push_back(platform::Value::array({addressOfPicture(*picture)}));
        else if (auto url = std::get_if<std::string>(&entry); url && isAddress(*url))
            photos.push_back(platform::Value::array({*url}));
    }
    // Nothing to show: no browser (not the pictures of an earlier showing).
    if (photos.empty()) return;
    photos_ = std::move(photos);
    if (!keyWindow_) keyWindow_ = ui::Window::keyWindow();
    auto root = keyWindow_ ? keyWindow_->rootViewController() : nullptr;
    if (root) root->presentViewController(photoNavigationController(), true);
}

bool MessageReadManager::prepareMessageAudioModel(const std::shared_ptr<MessageModel>& model,
                                                  const AudioUpdate& updateViewCompletion) {
    if (!model || model->type() != 5) return false;
    auto previous = audioMessageModel_;
    audioMessageModel_ = model;
    if (model->isPlaying()) {
        model->setIsPlaying(false);
        audioMessageModel_ = nullptr;
        if (auto chat = Nimbrel::sharedInstance()->chatManager()) chat->stopPlayingAudio();
        if (updateViewCompletion) updateViewCompletion(previous, nullptr);
        return false;
    }
    model->setIsPlaying(true);
    if (previous && previous != model) previous->setIsPlaying(false);
    if (!model->isPlayed()) {
        model->setIsPlayed(true);
        const auto& message = model->message();
        // An extension that is no dictionary is left as it came; the mark then lives in the model.
        if (message && message->ext() && message->ext()->is_object() && !messageExtIsPlayed(*message)) {
            platform::Value ext = *message->ext();
            ext["isPlayed"] = true;
            message->setExt(std::move(ext));
            message->updateMessageExtToDB();
        }
    }
    if (updateViewCompletion) updateViewCompletion(previous, model);
    return true;
}

std::shared_ptr<MessageModel> MessageReadManager::stopMessageAudioModel() {
    if (!audioMessageModel_ || audioMessageModel_->type() != 5) return nullptr;
    auto playing = audioMessageModel_->isPlaying() ? audioMessageModel_ : nullptr;
    audioMessageModel_->setIsPlaying(false);
    audioMessageModel_ = nullptr;
    return playing;
}
