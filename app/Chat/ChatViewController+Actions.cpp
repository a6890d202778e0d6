// What a touch on a message row does: links, voices (with the proximity sensor), pictures, films,
// places, avatars, resending, and the long press's copy and delete menu.
#include <algorithm>
#include <any>
#include <cctype>
#include <map>

#include "app/Chat/ChatRouterEvents.h"
#include "app/Chat/ChatViewController.h"
#include "app/Chat/LocationViewController.h"
#include "app/Chat/MessageReadManager.h"
#include "app/Chat/NBChatViewCell.h"
#include "app/Common/DataModel.h"
#include "app/Common/Utility.h"
#include "app/QA/QuestionDetailViewController.h"
#include "app/Shell/AppDelegate.h"
#include "app/Views/Routes.h"
#include "app/Views/UIViewController+HUD.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Logging.h"
#include "platform/ui/Application.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/MoviePlayer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Pasteboard.h"
#include "sdk/ChatManager/IChatManager.h"
#include "sdk/ChatManager/NBDeviceManager.h"
#include "sdk/Core/Nimbrel.h"
#include "sdk/Model/NBConversation.h"
#include "sdk/Model/NBMessage.h"
#include "sdk/Model/NBMessageBodies.h"

namespace ev = chatevents;

namespace {

using MessagePtr = std::shared_ptr<NBMessage>;
using ModelPtr = std::shared_ptr<MessageModel>;

// Seconds a row must be held before handleLongPress fires.
constexpr double kLongPressDuration = 0.5;

// These can answer null; every caller below checks before use.
std::shared_ptr<IChatManager> actionsChatManager() { return Nimbrel::sharedInstance()->chatManager(); }
std::shared_ptr<NBDeviceManager> actionsDeviceManager() { return Nimbrel::sharedInstance()->deviceManager(); }

// A missing key, or a value of another type, yields T's default (an empty string or a null
// pointer), so handlers see "nothing" rather than failing.
template <class T>
T userInfoValue(const ui::UserInfo& userInfo, const char* key) {
    auto it = userInfo.find(key);
    if (it == userInfo.end()) return T();
    const T* value = std::any_cast<T>(&it->second);
    return value ? *value : T();
}

// The row's model that cells put under "message"; null when absent.
ModelPtr eventModel(const ui::UserInfo& userInfo) { return userInfoValue<ModelPtr>(userInfo, ev::kMessageKey); }

// The file-carrying first body of the model's message, else the model's own body.
std::shared_ptr<INBFileMessageBody> fileBodyOf(const MessagePtr& message, const MessageModel* model) {
    // The message's first body wins. The model's body is used only when there is no message, or
    // the message has no bodies.
    std::shared_ptr<INBMessageBody> body;
    if (message && !message->messageBodies().empty())
        body = message->messageBodies().front();
    else if (model)
        body = model->messageBody();
    return std::dynamic_pointer_cast<INBFileMessageBody>(body);
}

// The file of the message's first body, else the model's.
std::string attachmentPath(const MessagePtr& message, const MessageModel* model) {
    // Once a message is given, the model is not consulted, even if the message's body has no local
    // path.
    if (message) {
        auto body = fileBodyOf(message, nullptr);
        return body ? body->localPath().value_or("") : "";
    }
    return model ? model->localPath() : "";
}

bool isWebLink(const std::string& url) {
    std::string scheme = url.substr(0, url.find(':'));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    return url.find(':') != std::string::npos && (scheme == "http" || scheme == "https");
}

using EventAction = void (*)(ChatViewController&, const ui::UserInfo&);

}  // namespace

// The read manager is the process-wide default, so playback state lives there, not in this screen;
// audioPlaybackEnded relies on it for this reason.
MessageReadManager& ChatViewController::messageReadManager() { return MessageReadManager::defaultManager(); }

// ---- Router events

void ChatViewController::routerEvent(const std::string& name, const ui::UserInfo& userInfo) {
    // Built once. The lambdas capture nothing, so they convert to plain function pointers.
    static const std::map<std::string, EventAction> actions = {
        {ev::kTextURLTap,
         [](ChatViewController& s, const ui::UserInfo& u) {
             s.chatTextCellUrlPressed(userInfoValue<std::string>(u, ev::kURLKey));
         }},
        {ev::kAudioTap,
         [](ChatViewController& s, const ui::UserInfo& u) { s.chatAudioCellBubblePressed(eventModel(u)); }},
        {ev::kPhotoBubbleTap,
         [](ChatViewController& s, const ui::UserInfo& u) { s.chatImageCellBubblePressed(eventModel(u)); }},
        {ev::kLocationTap,
         [](ChatViewController& s, const ui::UserInfo& u) { s.chatLocationCellBubblePressed(eventModel(u)); }},
        {ev::kVideoTap, [](ChatViewController& s, const ui::UserInfo& u) { s.chatVideoCellPressed(eventModel(u)); }},
        {ev::kResendTap,
         [](ChatViewController& s, const ui::UserInfo& u) {
             s.resendCell(userInfoValue<std::shared_ptr<NBChatViewCell>>(u, ev::kShouldResendCell));
         }},
        {ev::kAvatarTap, [](ChatViewController& s, const ui::UserInfo& u) { s.chatHeadImagePressed(eventModel(u)); }},
        {ev::kTextContentTap,
         [](ChatViewController& s, const ui::UserInfo&) {
             // Taps on text content act only in a system-question chat; otherwise they do nothing.
             if (s.bIsSysQuestion()) s.openSystemQuestion();
         }},
    };
    auto action = actions.find(name);
    // Names without an entry, kBubbleTap among them, are ignored.
    if (action != actions.end()) action->second(*this, userInfo);
}

void ChatViewController::chatTextCellUrlPressed(const std::string& url) {
    if (isWebLink(url)) ui::Application::shared().openURL(url);
}

void ChatViewController::ackOpenedMessage(const MessagePtr& message) {
    // Opening a voice, picture or film acknowledges it, but only when shouldAckMessage allows it
    // for this message.
    if (message && shouldAckMessage(*message, true)) sendHasReadResponseForMessages({message});
}

// ---- Voice

void ChatViewController::chatAudioCellBubblePressed(const ModelPtr& model) {
    auto chat = actionsChatManager();
    if (!model || !chat) return;
    auto body = fileBodyOf(model->message(), model.get());
    // A body that carries no file counts as downloaded, so the flow reaches the voice-type check
    // below.
    const auto status = body ? body->attachmentDownloadStatus() : NBAttachmentDownloadStatusSucceeded;
    if (status == NBAttachmentDownloadStatusFailed || status == NBAttachmentDownloadStatusNotStarted) {
        // Not played and not acknowledged: the voice is heard only once its file is here.
        showHint(*this, platform::localizedString("message.downloadingAudio"));
        // The fetch is only started; nothing plays when it completes, so the user must tap again.
        if (model->message()) chat->asyncFetchMessage(model->message(), nullptr);
        return;
    }
    if (status == NBAttachmentDownloadStatusDownloading) {
        showHint(*this, platform::localizedString("message.downloadingAudio"));
        return;
    }
    // Only voice models play; any other type stops here after the download checks.
    if (model->type() != NBMessageBodyTypeVoice) return;
    ackOpenedMessage(model->message());
    // Callbacks hold the screen weakly, so they do nothing once it is gone.
    std::weak_ptr<ChatViewController> weak = selfChat();
    const bool play =
        messageReadManager().prepareMessageAudioModel(model, [weak](const ModelPtr& p, const ModelPtr& c) {
            auto screen = weak.lock();
            if (screen && (p || c)) screen->tableView_->reloadData();
        });
    // When the read manager declines, the screen records no playback and leaves the sensor as it
    // is.
    if (!play) {
        isPlayingAudio_ = false;
        return;
    }
    // Set before the sensor is turned on; proximitySensorChanged reads this flag to decide whether
    // to turn the sensor off.
    isPlayingAudio_ = true;
    if (auto device = actionsDeviceManager()) device->enableProximitySensor();
    chat->asyncPlayAudio(
        model->chatVoice(),
        [weak, model](const IChatManagerMedia::MediaError&) {
            if (auto screen = weak.lock()) screen->audioPlaybackEnded(model);
        },
        nullptr);
}

void ChatViewController::audioPlaybackEnded(const ModelPtr& model) {
    // A voice tapped since (or this one stopped) owns the play state now.
    messageReadManager().stopMessageAudioModel(model);
    tableView_->reloadData();
    // If the read manager still holds a model, another voice is playing, so the flag and the
    // sensor stay on.
    if (messageReadManager().audioMessageModel()) return;
    isPlayingAudio_ = false;
    if (auto device = actionsDeviceManager()) device->disableProximitySensor();
}

void ChatViewController::stopAudioPlaying() {
    if (auto chat = actionsChatManager()) chat->stopPlayingAudio();
    // Stops without naming a model and gets back the one that was playing; only that row is
    // redrawn, on the main queue.
    auto stopped = messageReadManager().stopMessageAudioModel();
    if (!stopped || !stopped->message()) return;
    std::weak_ptr<ChatViewController> weak = selfChat();
    platform::dispatch::Queue::main()->async([weak, stopped] {
        auto screen = weak.lock();
        if (!screen) return;
        // The row is looked up by message when the block runs; nothing is redrawn if the message
        // no longer has a row.
        if (auto index = screen->rowIndexOfMessage(*stopped->message()))
            screen->tableView_->reloadRows({{0, int64_t(*index)}}, ui::TableViewRowAnimation::None);
    });
}

void ChatViewController::proximitySensorChanged(bool isCloseToUser) {
    auto device = actionsDeviceManager();
    if (!device) return;
    // One output index is used while the phone is near the user and the other while it is away.
    device->switchAudioOutputDevice(isCloseToUser ? 0 : 1);
    // A sensor left on is turned off the next time the phone moves away, once nothing is playing.
    if (!isCloseToUser && !isPlayingAudio_) device->disableProximitySensor();
}

// ---- Pictures, films and places

bool ChatViewController::showPictureOfMessage(const MessagePtr& message, const MessageModel& model) {
    // Answers false only when no path is known, so the caller falls back to downloading. An
    // unreadable file answers true (with a warning), so no download starts for it.
    const std::string path = attachmentPath(message, &model);
    if (path.empty()) return false;
    auto image = ui::Image::fromFileToFit(path);
    if (!image) {
        platform::logWarning("The picture %s cannot be read", path.c_str());
        return true;
    }
    // Cleared before every screen shown over the chat: the browser, the film player and the place
    // screen.
    isScrollToBottom_ = false;
    messageReadManager().showBrowserWithImages({image});
    return true;
}

void ChatViewController::chatImageCellBubblePressed(const ModelPtr& model) {
    auto chat = actionsChatManager();
    if (!model || !chat || !model->message()) return;
    std::weak_ptr<ChatViewController> weak = selfChat();
    const auto& message = model->message();
    // Same body choice as fileBodyOf, but without requiring a file body.
    auto body = message->messageBodies().empty() ? model->messageBody() : message->messageBodies().front();
    // A film body under a picture tap only fetches its thumbnail; it never plays from here.
    if (auto video = std::dynamic_pointer_cast<NBVideoMessageBody>(body)) {
        if (video->thumbnailDownloadStatus() != NBAttachmentDownloadStatusSucceeded) fetchThumbnail(message);
        return;
    }
    auto image = std::dynamic_pointer_cast<NBImageMessageBody>(body);
    if (!image) return;
    // Until the thumbnail is here, a tap only fetches it; a later tap continues past this point.
    if (image->thumbnailDownloadStatus() != NBAttachmentDownloadStatusSucceeded) {
        fetchThumbnail(message);
        return;
    }
    if (image->attachmentDownloadStatus() == NBAttachmentDownloadStatusSucceeded) {
        ackOpenedMessage(message);
        // A downloaded picture whose path is empty falls through to a fresh fetch behind the HUD.
        if (showPictureOfMessage(message, *model)) return;
    }
    showHudInView(*this, view(), platform::localizedString("message.downloadingImage"));
    chat->asyncFetchMessage(
        message, nullptr,
        [weak, model](const MessagePtr& fetched, const std::optional<NBError>& error) {
            auto screen = weak.lock();
            if (!screen) return;
            hideHud(*screen);
            // The path comes from the fetched message's first body; the tapped model is not used
            // to find it.
            if (error || !fetched || attachmentPath(fetched, nullptr).empty()) {
                showHint(*screen, platform::localizedString("message.imageFail"));
                return;
            }
            screen->ackOpenedMessage(fetched);
            screen->showPictureOfMessage(fetched, *model);
        },
        nullptr);
}

void ChatViewController::chatVideoCellPressed(const ModelPtr& model) {
    auto chat = actionsChatManager();
    if (!model || !chat || !model->message()) return;
    auto body = fileBodyOf(model->message(), model.get());
    const std::string path = attachmentPath(model->message(), model.get());
    // Plays at once only when the file is downloaded and its path is known; otherwise it fetches
    // first.
    if (body && body->attachmentDownloadStatus() == NBAttachmentDownloadStatusSucceeded && !path.empty()) {
        ackOpenedMessage(model->message());
        playVideoWithVideoPath(path);
        return;
    }
    showHudInView(*this, view(), platform::localizedString("message.downloadingVideo"));
    std::weak_ptr<ChatViewController> weak = selfChat();
    chat->asyncFetchMessage(
        model->message(), nullptr,
        [weak](const MessagePtr& fetched, const std::optional<NBError>& error) {
            auto screen = weak.lock();
            if (!screen) return;
            hideHud(*screen);
            if (error || !fetched) {
                showHint(*screen, platform::localizedString("message.videoFail"));
                return;
            }
            // Acknowledged as soon as the fetch succeeds, even when no path follows and nothing
            // plays.
            screen->ackOpenedMessage(fetched);
            const std::string fetchedPath = attachmentPath(fetched, nullptr);
            if (!fetchedPath.empty()) screen->playVideoWithVideoPath(fetchedPath);
        },
        nullptr);
}

void ChatViewController::playVideoWithVideoPath(const std::string& path) {
    isScrollToBottom_ = false;
    auto player = std::make_shared<ui::MoviePlayerViewController>("file://" + path);
    player->setMovieSourceType(ui::MovieSourceType::File);
    player->prepareToPlay();
    presentViewController(player, true);
}

void ChatViewController::chatLocationCellBubblePressed(const ModelPtr& model) {
    auto nav = navigationController();
    if (!model || !nav) return;
    isScrollToBottom_ = false;
    nav->pushViewController(std::make_shared<LocationViewController>(
                                LocationViewController::Coordinate{model->latitude(), model->longitude()}),
                            true);
}

// ---- Avatars and resending

void ChatViewController::openSystemQuestion() {
    // Opens the question whose id is this chat's memberId_, marked as a system message.
    auto detail = std::make_shared<QuestionDetailViewController>("QuestionDetailViewController");
    detail->setHidesBottomBarWhenPushed(true);
    detail->setBSystemMsgFlag(true);
    detail->setObjectId(memberId_);
    AppDelegate::pushViewController(detail, true);
}

void ChatViewController::chatHeadImagePressed(const ModelPtr& model) {
    // In a system-question chat, any avatar tap opens the question, even with a null model.
    if (bIsSysQuestion_) {
        openSystemQuestion();
        return;
    }
    if (!model) return;
    MemberPageRequest request{memberId_, memberName_, memberPhone_};
    // Own messages open the user's own member page, built from DataModel; other messages open the
    // chat peer's page.
    if (model->isSender()) {
        const auto& own = DataModel::getModel();
        request = MemberPageRequest{Utility::convertToString(own.UserId()), Utility::convertToString(own.userName()),
                                    Utility::convertToString(own.loginName())};
    }
    Routes::shared().openMemberPage(request);
}

void ChatViewController::resendCell(const std::shared_ptr<NBChatViewCell>& cell) {
    auto chat = actionsChatManager();
    auto model = cell ? cell->messageModel() : nullptr;
    if (!chat || !model || !model->message()) return;
    // Only a message that is not on its way: a second tap while it is sends nothing more.
    const auto state = model->message()->deliveryState();
    if (state != NBMessageDeliveryStatePending && state != NBMessageDeliveryStateFailed) return;
    chat->asyncResendMessage(model->message(), nullptr);
    // Redrawn once the resend marked it delivering.
    if (auto index = rowIndexOfMessage(*model->message())) {
        tableView_->beginUpdates();
        tableView_->reloadRows({{0, int64_t(*index)}}, ui::TableViewRowAnimation::None);
        tableView_->endUpdates();
    }
}

// ---- The row menu

void ChatViewController::installLongPress() {
    auto press = std::make_shared<ui::LongPressGestureRecognizer>();
    press->setMinimumPressDuration(kLongPressDuration);
    // The recognizer covers the whole table; handleLongPress finds the row from the touch point.
    press->addTarget(selfChat(), &ChatViewController::handleLongPress);
    tableView_->addGestureRecognizer(press);
}

void ChatViewController::handleLongPress(ui::GestureRecognizer& recognizer) {
    // Acts only when the press begins, so one hold opens the menu once.
    if (recognizer.state() != ui::GestureRecognizer::State::Began || dataSource_.empty()) return;
    auto indexPath = tableView_->indexPathForRowAtPoint(recognizer.locationInView(tableView_.get()));
    // The point may hit no row, or a row beyond the data source; either stops here.
    if (!indexPath || indexPath->row < 0 || indexPath->row >= int64_t(dataSource_.size())) return;
    auto model = chatRowModel(dataSource_[size_t(indexPath->row)]);
    auto cell = std::dynamic_pointer_cast<NBChatViewCell>(tableView_->cellForRow(*indexPath));
    // Time rows have no model, so they get no menu.
    if (!model || !cell) return;
    cell->becomeFirstResponder();
    // Both the row and its message are kept, so takeMenuRow can find the row again after rows
    // shift.
    longPressIndexPath_ = indexPath;
    longPressMessage_ = model->message();
    showMenuViewController(cell->bubbleView(), *indexPath, model->type());
}

void ChatViewController::showMenuViewController(const std::shared_ptr<ui::View>& showInView, ui::IndexPath,
                                                int64_t messageType) {
    if (!showInView) return;
    std::weak_ptr<ChatViewController> weak = selfChat();
    // Items are made once and reused; they hold the screen weakly, so a menu action does nothing
    // once the screen is gone.
    if (!copyMenuItem_)
        copyMenuItem_ = ui::MenuItem{platform::localizedString("copy"), [weak] {
                                         if (auto screen = weak.lock()) screen->copyMenuAction();
                                     }};
    if (!deleteMenuItem_)
        deleteMenuItem_ = ui::MenuItem{platform::localizedString("delete"), [weak] {
                                           if (auto screen = weak.lock()) screen->deleteMenuAction();
                                       }};
    auto& menu = ui::MenuController::shared();
    // Copy is offered only for text messages; every other type gets delete alone.
    if (messageType == NBMessageBodyTypeText)
        menu.setMenuItems({*copyMenuItem_, *deleteMenuItem_});
    else
        menu.setMenuItems({*deleteMenuItem_});
    // The menu points at the bubble's frame, given in its superview's coordinates.
    menu.setTargetRect(showInView->frame(), showInView->superview());
    menu.setMenuVisible(true, true);
}

std::optional<size_t> ChatViewController::takeMenuRow() {
    const auto indexPath = longPressIndexPath_;
    // Moving out and resetting makes each press good for one action; a second call answers none.
    const auto message = std::move(longPressMessage_);
    longPressIndexPath_.reset();
    if (!indexPath) return std::nullopt;
    // Rows may have come or gone above it since the press: the menu acts on its message's row.
    if (message) return rowIndexOfMessage(*message);
    // The stored row is used only when the pressed model had no message, and only if it is still
    // in range.
    if (indexPath->row < 0 || indexPath->row >= int64_t(dataSource_.size())) return std::nullopt;
    return size_t(indexPath->row);
}

void ChatViewController::copyMenuAction() {
    if (auto row = takeMenuRow())
        if (auto model = chatRowModel(dataSource_[*row])) ui::Pasteboard::general().setString(model->content());
}

void ChatViewController::deleteMenuAction() {
    const auto menuRow = takeMenuRow();
    if (!menuRow) return;
    const size_t row = *menuRow;
    auto model = chatRowModel(dataSource_[row]);
    if (!model || !model->message()) return;
    const auto message = model->message();
    // The message is removed from the conversation, then from messages_, matched by identity or by
    // an equal id when the entry has one.
    if (conversation_) conversation_->removeMessage(message);
    std::erase_if(messages_, [&](const MessagePtr& m) {
        return m == message || (m->messageId() && m->messageId() == message->messageId());
    });

    // A time row above that no other message shares goes with it; row 0 has nothing above.
    auto isTimeRow = [&](size_t i) { return !chatRowModel(dataSource_[i]); };
    std::vector<size_t> rows{row};
    // Example with rows [time, m1, time, m2]: deleting m1 (row 1) also removes row 0, because row
    // 2 is a time row; deleting m2 (row 3) removes rows 2 and 3. With [time, m1, m2], deleting m1
    // keeps the time row, since m2 still uses it.
    if (row > 0 && isTimeRow(row - 1) && (row + 1 == dataSource_.size() || isTimeRow(row + 1)))
        rows.insert(rows.begin(), row - 1);
    std::vector<ui::IndexPath> indexPaths;
    // Erasing from the highest index first keeps the lower indices valid, so the index paths are
    // recorded in descending order.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        dataSource_.erase(dataSource_.begin() + int64_t(*it));
        indexPaths.push_back({0, int64_t(*it)});
    }
    tableView_->beginUpdates();
    tableView_->deleteRows(indexPaths, ui::TableViewRowAnimation::Fade);
    tableView_->endUpdates();
}

// Empties the shared menu once typing begins; the next long press sets the items again.
void ChatViewController::inputTextViewWillBeginEditing(ui::TextView&) { ui::MenuController::shared().setMenuItems({}); }
