// The chat screen's more panel (pictures and video through the picker, the movie's MPEG-4
// conversion) and clearing the conversation.
#include <algorithm>
#include <filesystem>

#include "app/Chat/ChatViewController.h"
#include "app/Views/NBAlertView.h"
#include "app/Views/UIViewController+HUD.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Logging.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/VideoExport.h"
#include "sdk/Model/NBChatObjects.h"
#include "sdk/Model/NBConversation.h"

namespace {

// The picker reports to the screen only while the screen exists (a picker can outlive it).
class ChatPanelPickerForwarder : public ui::ImagePickerDelegate {
public:
    // Holds the screen weakly, so neither the picker nor this forwarder keeps a closed chat screen
    // alive. Once the screen is gone, each report is dropped or answered as below.
    explicit ChatPanelPickerForwarder(std::weak_ptr<ChatViewController> screen) : screen_(std::move(screen)) {}
    void didFinishPickingMedia(ui::ImagePicker& picker, const ui::PickedMedia& media) override {
        if (auto screen = screen_.lock()) screen->imagePickerControllerDidFinishPickingMedia(picker, media);
    }
    // Returns true only when the screen took the cancel and dismissed the picker itself.
    bool didCancel(ui::ImagePicker& picker) override {
        auto screen = screen_.lock();
        if (!screen) return false;  // the picker closes itself
        screen->imagePickerControllerDidCancel(picker);
        return true;
    }

private:
    std::weak_ptr<ChatViewController> screen_;
};

// Records under kShowPickerDefaultsKey whether the picker is up. It is set before presenting and
// cleared when a dismissal completes or a cancel arrives.
void chatPanelSetShowPicker(bool shown) {
    platform::UserDefaults::standardUserDefaults().setBool(shown, ChatViewController::kShowPickerDefaultsKey);
}

// Uses the error-code overloads, so nothing throws. A missing file is skipped silently, and only a
// failed removal is logged with the error's message.
void chatPanelRemoveFile(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec) && !std::filesystem::remove(path, ec))
        platform::logWarning("Cannot delete %s: %s", path.c_str(), ec.message().c_str());
}

// The movie's folder and name with "mp4", or with a number added where that is taken.
std::filesystem::path chatPanelMpeg4Path(const std::filesystem::path& movie) {
    // Example: /a/clip.mov first gives /a/clip.mp4; if that exists, /a/clip-1.mp4, then
    // /a/clip-2.mp4 and so on. A movie already ending in .mp4 equals its own target, so it gets a
    // numbered name instead. If exists reports an error it returns false, and the loop stops on
    // that name.
    std::filesystem::path target = std::filesystem::path(movie).replace_extension("mp4");
    std::error_code ec;
    for (int n = 1; target == movie || std::filesystem::exists(target, ec); ++n)
        target = movie.parent_path() / (movie.stem().string() + "-" + std::to_string(n) + ".mp4");
    return target;
}

}  // namespace

// ---- The more panel

void ChatViewController::keyBoardHidden() {
    if (chatToolBar_) chatToolBar_->endEditing(true);
}

void ChatViewController::moreViewPhotoAction(DXChatBarMoreView&) {
    keyBoardHidden();
    presentImagePicker(ui::ImagePickerSourceType::PhotoLibrary, ui::kMediaTypeImage);
}

void ChatViewController::moreViewTakePicAction(DXChatBarMoreView&) {
    keyBoardHidden();
    presentImagePicker(ui::ImagePickerSourceType::Camera, ui::kMediaTypeImage);
}

void ChatViewController::moreViewVideoAction(DXChatBarMoreView&) {
    keyBoardHidden();
    presentImagePicker(ui::ImagePickerSourceType::Camera, ui::kMediaTypeMovie);
}

void ChatViewController::presentImagePicker(ui::ImagePickerSourceType source, const char* mediaType) {
    // The picker and its forwarder are built once and reused for every later source and media
    // type; the screen keeps both.
    if (!imagePicker_) {
        imagePicker_ = std::make_shared<ui::ImagePicker>();
        imagePickerDelegate_ = std::make_shared<ChatPanelPickerForwarder>(selfChat());
        imagePicker_->setPickerDelegate(imagePickerDelegate_);
    }
    imagePicker_->setSourceType(source);
    imagePicker_->setMediaTypes({mediaType});
    chatPanelSetShowPicker(true);
    presentViewController(imagePicker_, true);
}

void ChatViewController::dismissImagePicker() {
    // The flag is cleared only in the dismissal's completion, once the picker is off screen.
    if (imagePicker_) imagePicker_->dismissViewController(true, [] { chatPanelSetShowPicker(false); });
}

// ---- The picker's reports

void ChatViewController::imagePickerControllerDidFinishPickingMedia(ui::ImagePicker&, const ui::PickedMedia& info) {
    // A movie is sent after conversion; any other media is treated as a picture and sent from its
    // original image.
    if (info.mediaType == ui::kMediaTypeMovie) {
        dismissImagePicker();
        sendPickedMovie(info.mediaURL);
        return;
    }
    auto picture = info.originalImage;
    dismissImagePicker();
    sendImageMessage(picture);
}

void ChatViewController::imagePickerControllerDidCancel(ui::ImagePicker&) {
    // Unlike dismissImagePicker, this drops the flag at once, before the dismissal runs.
    chatPanelSetShowPicker(false);
    if (imagePicker_) imagePicker_->dismissViewController(true);
}

void ChatViewController::sendPickedMovie(const std::string& movieURL) {
    showHudInView(*this, view(), platform::localizedString("message.videoConverting"));
    std::weak_ptr<ChatViewController> weak = selfChat();
    // Conversion and deletion of the picked movie run on the global queue. The original is deleted
    // whether or not the MPEG-4 copy was made. The result then returns to the main queue for the
    // HUD and the send.
    platform::dispatch::Queue::global()->async([weak, movieURL] {
        auto copy = convert2Mp4(movieURL);
        chatPanelRemoveFile(movieURL);
        platform::dispatch::Queue::main()->async([weak, copy] {
            auto screen = weak.lock();
            if (!screen) {
                if (copy) chatPanelRemoveFile(*copy);  // nobody sends it any more
                return;
            }
            hideHud(*screen);
            if (!copy) {
                showHint(*screen, platform::localizedString("message.videoFail"));
                return;
            }
            screen->sendVideoMessage(NBChatVideo::initWithFile(*copy, "video.mp4"));
        });
    });
}

// Exports only when the asset offers the highest-quality preset. It gives nullopt otherwise, or
// when the export does not complete; on success it gives the new file's path from
// chatPanelMpeg4Path.
std::optional<std::string> ChatViewController::convert2Mp4(const std::string& movieURL) {
    const auto presets = platform::media::exportPresetsCompatibleWithAsset(movieURL);
    if (std::find(presets.begin(), presets.end(), platform::media::kExportPresetHighestQuality) == presets.end())
        return std::nullopt;
    const std::string target = chatPanelMpeg4Path(movieURL).string();
    auto result = platform::media::exportMpeg4(movieURL, target);
    if (!result.completed()) {
        platform::logError("Export of %s failed: %s", movieURL.c_str(), result.error.c_str());
        return std::nullopt;
    }
    platform::logInfo("Export of %s completed", movieURL.c_str());
    return target;
}

// ---- Clearing the conversation

void ChatViewController::removeAllMessages(ui::Control&) {
    // An empty table gets a hint instead of the confirmation alert.
    if (dataSource_.empty()) {
        showHint(*this, platform::localizedString("message.noMessage"));
        return;
    }
    std::weak_ptr<ChatViewController> weak = selfChat();
    NBAlertView::showAlertWithTitle(platform::localizedString("prompt"), platform::localizedString("sureToDelete"),
                                    [weak](int64_t buttonIndex, NBAlertView&) {
                                        auto screen = weak.lock();
                                        // Index 1 is the ok button, listed after cancel. Any other
                                        // answer, or a screen already gone, leaves the messages as
                                        // they are.
                                        if (screen && buttonIndex == 1) screen->clearConversation();
                                    },
                                    platform::localizedString("cancel"), {platform::localizedString("ok")});
}

void ChatViewController::removeAllMessagesOfGroup(const std::string& groupId) {
    // Acts only on a group screen whose chatter is this group; the hint shows even when there was
    // nothing to clear.
    if (!isGroup_ || groupId != chatter_) return;
    if (!dataSource_.empty()) clearConversation();
    showHint(*this, platform::localizedString("message.noMessage"));
}

void ChatViewController::clearConversation() {
    if (conversation_) conversation_->removeAllMessages();
    messages_.clear();
    // The date tag is reset on the row queue, behind any formatting already queued there, so rows
    // built afterwards start with a fresh time line.
    if (messageQueue_) messageQueue_->async([builder = rowBuilder_] { builder->resetChatTagDate(); });
    dataSource_.clear();
    if (tableView_) tableView_->reloadData();
}
