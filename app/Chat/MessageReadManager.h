#pragma once
// Opens the media of message rows: pictures full screen in the photo browser over the whole
// application, and the voice that plays, switching the models' play flags and storing a voice's
// first play in its message's extension ("isPlayed"). Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/Chat/MessageModel.h"
#include "app/Views/Pager/PhotoBrowser.h"

namespace ui {
class Image;
class NavigationController;
class Window;
}  // namespace ui

class MessageReadManager : public PhotoBrowserDelegate, public std::enable_shared_from_this<MessageReadManager> {
public:
    // A picture, or the address of one.
    using BrowserEntry = BrowserPhoto;
    using AudioUpdate = std::function<void(const std::shared_ptr<MessageModel>& previous,
                                           const std::shared_ptr<MessageModel>& current)>;

    static MessageReadManager& defaultManager();

    // Shows the pictures, in order, in the browser presented over the key window's root screen with
    // a cross-dissolve. A list with nothing to show (empty, or only entries that are no picture and
    // no address) shows nothing.
    void showBrowserWithImages(const std::vector<BrowserEntry>& images);
    // A tap on a voice row: true when the voice is to play now; false when it is to stop or the
    // model is no voice (the block then is not called). The block gets the models whose rows to
    // redraw: the one that played before (or none) and the one that plays now (or none).
    bool prepareMessageAudioModel(const std::shared_ptr<MessageModel>& model, const AudioUpdate& updateViewCompletion);
    // The model that was playing, or none; nothing plays afterwards.
    std::shared_ptr<MessageModel> stopMessageAudioModel();
    // The end of the playback of `ended`: the same as above while `ended` is still the voice held;
    // once another voice was tapped (or the same one stopped) it changes nothing and answers none.
    std::shared_ptr<MessageModel> stopMessageAudioModel(const std::shared_ptr<MessageModel>& ended);

    const std::shared_ptr<MessageModel>& audioMessageModel() const { return audioMessageModel_; }
    // The browser's pictures of the last showing.
    const std::vector<BrowserPhoto>& photos() const { return photos_; }
    // Both made on first use and kept; asking for the navigation controller reloads the browser.
    std::shared_ptr<PhotoBrowser> photoBrowser();
    std::shared_ptr<ui::NavigationController> photoNavigationController();

    size_t numberOfPhotosInPhotoBrowser(PhotoBrowser&) override { return photos_.size(); }
    std::optional<BrowserPhoto> photoAtIndex(PhotoBrowser&, size_t index) override;

private:
    MessageReadManager() = default;

    std::shared_ptr<ui::Window> keyWindow_;
    std::vector<BrowserPhoto> photos_;
    std::shared_ptr<PhotoBrowser> photoBrowser_;
    std::shared_ptr<ui::NavigationController> photoNavigationController_;
    std::shared_ptr<MessageModel> audioMessageModel_;
};
