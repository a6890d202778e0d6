#pragma once
// Opens the media of message rows: pictures full screen in the photo pager over the whole
// application, and the voice that plays, switching the models' play flags and storing a voice's
// first play in its message's extension ("isPlayed"). Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/Chat/MessageModel.h"
#include "platform/foundation/Value.h"

namespace ui {
class Image;
class NavigationController;
class Window;
}  // namespace ui
class PhotoScrollViewController;

class MessageReadManager {
public:
    // A picture, or the address of one.
    using BrowserEntry = std::variant<std::shared_ptr<ui::Image>, std::string>;
    using AudioUpdate = std::function<void(const std::shared_ptr<MessageModel>& previous,
                                           const std::shared_ptr<MessageModel>& current)>;

    static MessageReadManager& defaultManager();

    // Shows the pictures, in order, in the pager presented over the key window's root screen with a
    // cross-dissolve. A list with nothing to show (empty, or only entries that are no picture and
    // no address) shows nothing.
    void showBrowserWithImages(const std::vector<BrowserEntry>& images);
    // A tap on a voice row: true when the voice is to play now; false when it is to stop or the
    // model is no voice (the block then is not called). The block gets the models whose rows to
    // redraw: the one that played before (or none) and the one that plays now (or none).
    bool prepareMessageAudioModel(const std::shared_ptr<MessageModel>& model, const AudioUpdate& updateViewCompletion);
    // The model that was playing, or none; nothing plays afterwards.
    std::shared_ptr<MessageModel> stopMessageAudioModel();

    const std::shared_ptr<MessageModel>& audioMessageModel() const { return audioMessageModel_; }
    // The pager's entries of the last showing: one list per picture, its address first.
    const platform::Value& photos() const { return photos_; }
    // Made on the first showing and kept; its root is the pager of the latest showing.
    std::shared_ptr<ui::NavigationController> photoNavigationController();
    std::shared_ptr<PhotoScrollViewController> photoBrowser() const { return photoBrowser_; }

private:
    MessageReadManager() = default;
    // The pager over the current photos, as the navigation controller's root.
    void reloadBrowser();

    std::shared_ptr<ui::Window> keyWindow_;
    platform::Value photos_ = platform::Value::array();
    std::shared_ptr<PhotoScrollViewController> photoBrowser_;
    std::shared_ptr<ui::NavigationController> photoNavigationController_;
    std::shared_ptr<MessageModel> audioMessageModel_;
};
