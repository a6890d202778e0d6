/*
 * Keeps one manager for the whole process. It acts as the photo browser's data source and holds
 * the single voice model that plays. showBrowserWithImages filters the entries, stores them and
 * presents the lazily made browser. prepareMessageAudioModel and the two stopMessageAudioModel
 * calls switch audioMessageModel_ together with the models' isPlaying flags, so the model held is
 * the one marked as playing.
 */
#include "app/Chat/MessageReadManager.h"

#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "sdk/ChatManager/IChatManager.h"
#include "sdk/Core/Nimbrel.h"
#include "sdk/Model/NBMessage.h"

namespace {

bool isAddress(const std::string& text) { return text.find("://") != std::string::npos; }

}  // namespace

MessageReadManager& MessageReadManager::defaultManager() {
    // Made once and kept for the process; the browser holds it as its delegate, weakly.
    static auto* manager = new std::shared_ptr<MessageReadManager>(new MessageReadManager);
    return **manager;
}

std::shared_ptr<PhotoBrowser> MessageReadManager::photoBrowser() {
    if (!photoBrowser_) {
        // shared_from_this relies on the shared owner created in defaultManager.
        auto me = std::static_pointer_cast<PhotoBrowserDelegate>(shared_from_this());
        photoBrowser_ = std::make_shared<PhotoBrowser>(me);
        photoBrowser_->setDisplayActionButton(true);
        photoBrowser_->setDisplayNavArrows(true);
        photoBrowser_->setAlwaysShowControls(false);
        photoBrowser_->setZoomPhotosToFill(true);
        photoBrowser_->setCurrentPhotoIndex(0);
    }
    return photoBrowser_;
}

std::shared_ptr<ui::NavigationController> MessageReadManager::photoNavigationController() {
    if (!photoNavigationController_) {
        photoNavigationController_ = ui::NavigationController::withRoot(photoBrowser());
        photoNavigationController_->setModalTransitionStyle(ui::ModalTransitionStyle::CrossDissolve);
    }
    photoBrowser()->reloadData();
    return photoNavigationController_;
}

std::optional<BrowserPhoto> MessageReadManager::photoAtIndex(PhotoBrowser&, size_t index) {
    // An index past the end gives no photo.
    if (index >= photos_.size()) return std::nullopt;
    return photos_[index];
}

void MessageReadManager::showBrowserWithImages(const std::vector<BrowserEntry>& images) {
    std::vector<BrowserPhoto> photos;
    for (const auto& entry : images) {
        if (auto picture = std::get_if<std::shared_ptr<ui::Image>>(&entry); picture && *picture)
            photos.push_back(*picture);
        else if (auto url = std::get_if<std::string>(&entry); url && isAddress(*url))
            photos.push_back(*url);
    }
    // Nothing to show: no browser (not the pictures of an earlier showing).
    if (photos.empty()) return;
    photos_ = std::move(photos);
    // The key window is looked up on the first showing and kept for later ones.
    if (!keyWindow_) keyWindow_ = ui::Window::keyWindow();
    auto root = keyWindow_ ? keyWindow_->rootViewController() : nullptr;
    // With no window or no root screen nothing is presented, though photos_ has already been
    // replaced.
    if (root) root->presentViewController(photoNavigationController(), true);
}

bool MessageReadManager::prepareMessageAudioModel(const std::shared_ptr<MessageModel>& model,
                                                  const AudioUpdate& updateViewCompletion) {
    if (!model || model->type() != 5) return false;
    // previous is the model the block is told to redraw as no longer playing.
    auto previous = audioMessageModel_;
    audioMessageModel_ = model;
    // A tap on a model that is playing stops it: the manager then holds nothing, and the block
    // gets the earlier model and none.
    if (model->isPlaying()) {
        model->setIsPlaying(false);
        audioMessageModel_ = nullptr;
        if (auto chat = Nimbrel::sharedInstance()->chatManager()) chat->stopPlayingAudio();
        if (updateViewCompletion) updateViewCompletion(previous, nullptr);
        return false;
    }
    model->setIsPlaying(true);
    if (previous && previous != model) previous->setIsPlaying(false);
    // The first play is stored only once; messageExtIsPlayed prevents rewriting an extension that
    // already says it was played.
    if (!model->isPlayed()) {
        model->setIsPlayed(true);
        const auto& message = model->message();
        // An extension that is no dictionary is left as it came; the mark then lives in the model.
        auto ext = message ? message->ext() : std::nullopt;
        if (ext && ext->is_object() && !messageExtIsPlayed(*message)) {
            (*ext)["isPlayed"] = true;
            message->setExt(std::move(ext));
            message->updateMessageExtToDB();
        }
    }
    if (updateViewCompletion) updateViewCompletion(previous, model);
    return true;
}

std::shared_ptr<MessageModel> MessageReadManager::stopMessageAudioModel() {
    if (!audioMessageModel_ || audioMessageModel_->type() != 5) return nullptr;
    // Answers the held model only while it is still marked as playing.
    auto playing = audioMessageModel_->isPlaying() ? audioMessageModel_ : nullptr;
    audioMessageModel_->setIsPlaying(false);
    audioMessageModel_ = nullptr;
    return playing;
}

std::shared_ptr<MessageModel> MessageReadManager::stopMessageAudioModel(const std::shared_ptr<MessageModel>& ended) {
    // A stale end, such as one arriving after another voice was tapped, must not stop the voice
    // that now plays.
    if (!ended || ended != audioMessageModel_) return nullptr;
    return stopMessageAudioModel();
}
