/*
 * Drives the chat screen for one chatter or group: it builds the table, the input bar and the more
 * panel, loads pages of the conversation as rows, sends and appends messages, and answers the chat
 * manager's events. messages_ holds the message objects and dataSource_ the rows, each either a
 * message model or a time string; both are changed on the main queue. Loading, formatting by
 * rowBuilder_ and acknowledgements run on the serial messageQueue_. Each result returns to the
 * main queue through a weak pointer and is dropped once the screen is gone. Rows are found again
 * by message id or through chatViewSameMessage.
 */
#include "app/Chat/ChatViewController.h"
#include "app/Views/GrayStretchRefresh.h"

#include <algorithm>

#include "app/Chat/ChatGroupDetailViewController.h"
#include "app/Chat/ChatNotifications.h"
#include "app/Chat/ChatSendHelper.h"
#include "app/Chat/MessageReadManager.h"
#include "app/Chat/NBChatTimeCell.h"
#include "app/Chat/NBChatViewCell.h"
#include "app/Common/DaoUtils.h"
#include "app/Common/DataModel.h"
#include "app/Common/DbChatInfoMap.h"
#include "app/Common/Utility.h"
#include "app/Views/UIViewController+HUD.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Logging.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/ValueHelpers.h"
#include "platform/media/Picture.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/RefreshHeader.h"
#include "sdk/ChatManager/IChatManager.h"
#include "sdk/ChatManager/NBDeviceManager.h"
#include "sdk/Core/Nimbrel.h"
#include "sdk/Group/NBGroup.h"
#include "sdk/Model/NBConversation.h"
#include "sdk/Model/NBMessage.h"
#include "sdk/Model/NBMessageBodies.h"
#include "sdk/Utility/database/NBReceipt.h"

namespace cn = chatnotifications;

namespace {

using MessagePtr = std::shared_ptr<NBMessage>;

const ui::Color kChatTableColor = ui::Color::rgb255(248, 248, 248);
const ui::Color kChatMoreViewColor = ui::Color::rgb255(240, 242, 247);
// Height of the more panel. buildToolBar places it at y equal to the bar's height, just below the
// bar's own frame.
constexpr double kChatMoreViewHeight = 80;

// Asked anew on each use; it can be null, and every caller checks.
std::shared_ptr<IChatManager> chatViewChatManager() { return Nimbrel::sharedInstance()->chatManager(); }

// The logged-in account's user name; "" when nobody is logged in.
std::string chatViewOwnUsername() {
    auto chat = chatViewChatManager();
    auto info = chat ? chat->loginInfo() : std::nullopt;
    return info ? platform::stringOr(*info, "username", "") : "";
}

// A message without an id gives the empty string.
std::string chatViewMessageId(const NBMessage& message) { return message.messageId().value_or(""); }

// One message whatever id it carries by now (a sent one adopts the server's): the live object, or
// another object under the same id.
bool chatViewSameMessage(const NBMessage& a, const NBMessage& b) {
    // The address test catches the same object before any id is read; otherwise two objects match
    // when their ids are equal.
    return &a == &b || chatViewMessageId(a) == chatViewMessageId(b);
}

// The first body's thumbnail state (pictures and videos); none for other kinds.
std::optional<NBAttachmentDownloadStatus> chatViewThumbnailStatus(const std::shared_ptr<INBMessageBody>& body) {
    if (auto image = std::dynamic_pointer_cast<NBImageMessageBody>(body)) return image->thumbnailDownloadStatus();
    if (auto video = std::dynamic_pointer_cast<NBVideoMessageBody>(body)) return video->thumbnailDownloadStatus();
    return std::nullopt;
}

std::shared_ptr<INBMessageBody> chatViewFirstBody(const NBMessage& message) {
    auto bodies = message.messageBodies();
    return bodies.empty() ? nullptr : bodies.front();
}

// Whether a read acknowledgement is due: never for groups, acknowledged or own messages; pictures,
// videos and voices only once the user opened them.
bool chatViewShouldAck(const NBMessage& message, bool read, const std::string& ownUsername) {
    // Example: for an unacknowledged one-to-one text from the peer the result is true whatever
    // read is. For a picture from the peer the result equals read, so loads and arrivals, which
    // pass false, skip it.
    if (message.isGroup() || message.isReadAcked()) return false;
    if (message.from().value_or("") == ownUsername) return false;
    auto body = chatViewFirstBody(message);
    const int64_t type = body ? int64_t(body->messageBodyType()) : 0;
    if (type == NBMessageBodyTypeImage || type == NBMessageBodyTypeVideo || type == NBMessageBodyTypeVoice) return read;
    return true;
}

}  // namespace

ChatViewController::ChatViewController(const std::string& chatter, bool isGroup)
    : chatter_(chatter), isGroup_(isGroup), rowBuilder_(std::make_shared<ChatRowBuilder>()) {
    // The conversation is fetched, and all its messages marked read, as the screen is built and
    // before any view exists.
    if (auto chat = chatViewChatManager()) conversation_ = chat->conversationForChatter(chatter, isGroup);
    if (conversation_) conversation_->markAllMessagesAsRead(true);
}

ChatViewController::~ChatViewController() {
    // Every observer added in observeNotifications is registered with this as its owner, so this
    // one call removes them all.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    if (tableView_) {
        // Delegates are cleared so the table, the bar and the more panel no longer call into a
        // screen being destroyed.
        tableView_->setDelegate({});
        tableView_->setDataSource({});
    }
    if (chatToolBar_) chatToolBar_->setDelegate({});
    if (auto more = chatToolBar_ ? std::dynamic_pointer_cast<DXChatBarMoreView>(chatToolBar_->moreView()) : nullptr)
        more->setDelegate({});
    // Held weakly: at the process's end the SDK may already be gone.
    if (auto chat = listenedChatManager_.lock()) {
        chat->stopPlayingAudio();
        chat->removeDelegate(this);
    }
    // Its end reaches no screen now: a voice of this screen's rows stops being the playing one.
    auto& reader = messageReadManager();
    // Only a voice whose message is among this screen's messages is stopped; a voice held from
    // another chat keeps playing.
    if (auto held = reader.audioMessageModel(); held && held->message() && hasMessage(*held->message()))
        reader.stopMessageAudioModel(held);
    if (auto device = listenedDeviceManager_.lock()) device->removeDelegate(this);
}

std::shared_ptr<ChatViewController> ChatViewController::selfChat() {
    // Every weak pointer captured by this screen's callbacks starts from here.
    return std::static_pointer_cast<ChatViewController>(self());
}

// Runs block on the main queue only if the screen still exists by then; otherwise block is
// dropped.
void ChatViewController::onMain(std::function<void(ChatViewController&)> block) {
    std::weak_ptr<ChatViewController> weak = selfChat();
    platform::dispatch::Queue::main()->async([weak, block = std::move(block)] {
        if (auto screen = weak.lock()) block(*screen);
    });
}

void ChatViewController::setTitle(const std::string& title) { BaseViewController::setTitle(title); }

// ---- Life cycle

void ChatViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::whiteColor());
    listenToManagers();
    observeNotifications();

    // Created before the first load, because loadMoreMessages, addMessage and reloadData return
    // early while it is null.
    messageQueue_ = platform::dispatch::Queue::serial("chat_message_queue");
    isScrollToBottom_ = true;
    setupBarButtonItem();
    buildTable();
    // A system question screen has no input bar, and its table then takes the full height (see
    // buildTable).
    if (!bIsSysQuestion_) buildToolBar();

    // The tap takes the touches it recognises: a tapped row ends editing and is not selected.
    std::weak_ptr<ChatViewController> weak = selfChat();
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->addTarget(weak, [weak](ui::GestureRecognizer&) {
        if (auto screen = weak.lock()) screen->keyBoardHidden();
    });
    view()->addGestureRecognizer(tap);

    // The load's rows come back on a later main-queue turn, so initTopChatView below has already
    // built the panel by the time afterLoad may fill it.
    loadMoreMessages();
    initTopChatView();
    // On a screen opened from a question's detail, the panel is shown expanded and built.
    // bIsFirstSend_ then makes the next messageExt carry the question.
    if (bQuestionDetail_) {
        showOrHideTopChatView();
        showQuestiondetailView();
        bIsFirstSend_ = true;
    }
}

void ChatViewController::listenToManagers() {
    auto self = selfChat();
    // Each manager is listened to only when the SDK has one.
    if (auto device = Nimbrel::sharedInstance()->deviceManager()) {
        device->addDelegate(std::static_pointer_cast<NBDeviceManagerDelegate>(self), nullptr);
        listenedDeviceManager_ = device;
    }
    if (auto chat = chatViewChatManager()) {
        // Removed first so the screen is never registered with the chat manager twice.
        chat->removeDelegate(this);
        chat->addDelegate(std::static_pointer_cast<IChatManagerDelegate>(self), nullptr);
        // Kept weakly, so the destructor unregisters only from a manager that still exists.
        listenedChatManager_ = chat;
    }
}

void ChatViewController::observeNotifications() {
    auto& center = platform::NotificationCenter::defaultCenter();
    std::weak_ptr<ChatViewController> weak = selfChat();
    // Each observer holds the screen weakly and is registered under this, which the destructor's
    // removeObserver(this) relies on.
    auto observe = [&](const std::string& name,
                       std::function<void(ChatViewController&, const platform::Notification&)> effect) {
        center.addObserver(
            name, nullptr,
            [weak, effect](const platform::Notification& notification) {
                if (auto screen = weak.lock()) effect(*screen, notification);
            },
            this);
    };
    // Back from the background, every row is reformatted from messages_.
    observe(ui::kApplicationDidBecomeActiveNotification, [](ChatViewController& s, const auto&) { s.reloadData(); });
    observe(cn::kRemoveAllMessages, [](ChatViewController& s, const platform::Notification& n) {
        if (s.isGroup_ && cn::groupIdOf(n) == s.chatter_) s.removeAllMessagesOfGroup(s.chatter_);
    });
    observe(cn::kExitGroup, [](ChatViewController& s, const platform::Notification& n) {
        if (s.isGroup_ && cn::groupIdOf(n) == s.chatter_) s.exitGroup();
    });
    observe(cn::kInsertCallMessage, [](ChatViewController& s, const platform::Notification& n) {
        // Only the call's own conversation takes its line; a chat open on another tab does not.
        if (auto message = cn::callMessageOf(n); s.isOfThisConversation(message)) s.addMessage(message);
    });
    observe(ui::kApplicationDidEnterBackgroundNotification, [](ChatViewController& s, const auto&) {
        s.cancelRecordingInterrupted();
        s.markAllRead();
    });
}

void ChatViewController::buildTable() {
    auto self = selfChat();
    const ui::Rect bounds = view()->bounds();
    // Without an input bar the table reaches the bottom of the view.
    const double toolBarHeight = bIsSysQuestion_ ? 0 : DXMessageToolBar::defaultHeight();
    tableView_ = std::make_shared<ui::TableView>(ui::Rect{0, 0, bounds.width(), bounds.height() - toolBarHeight},
                                                 ui::TableViewStyle::Plain);
    tableView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    tableView_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    tableView_->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    tableView_->setBackgroundColor(kChatTableColor);
    tableView_->setOpaque(true);
    tableView_->setTableFooterView(std::make_shared<ui::View>());
    tableView_->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
    view()->addSubview(tableView_);
    installLongPress();

    refreshControl_ = makeGrayStretchRefresh(tableView_);
    std::weak_ptr<ChatViewController> weak = self;
    // Pulling the table down runs refreshPulled, which reloads with one more page.
    refreshControl_->addTarget(
        weak,
        [weak](ui::Control&) {
            if (auto screen = weak.lock()) screen->refreshPulled();
        },
        ui::ValueChanged);
}

void ChatViewController::buildToolBar() {
    const ui::Rect bounds = view()->bounds();
    const double height = DXMessageToolBar::defaultHeight();
    chatToolBar_ = std::make_shared<DXMessageToolBar>(ui::Rect{0, bounds.height() - height, bounds.width(), height});
    chatToolBar_->setAutoresizingMask(ui::FlexibleTopMargin | ui::FlexibleRightMargin);
    chatToolBar_->setDelegate(std::static_pointer_cast<DXMessageToolBarDelegate>(selfChat()));
    auto more =
        DXChatBarMoreView::initWithFrame({0, height, bounds.width(), kChatMoreViewHeight},
                                         isGroup_ ? DXChatBarMoreView::kKindGroup : DXChatBarMoreView::kKindChat);
    more->setBackgroundColor(kChatMoreViewColor);
    more->setOpaque(true);
    more->setAutoresizingMask(ui::FlexibleTopMargin);
    more->setDelegate(std::static_pointer_cast<DXChatBarMoreViewDelegate>(selfChat()));
    chatToolBar_->setMoreView(more);
    view()->addSubview(chatToolBar_);
}

void ChatViewController::setupBarButtonItem() {
    std::weak_ptr<ChatViewController> weak = selfChat();
    auto backButton = ui::Button::withType(ui::ButtonType::Custom);
    backButton->setFrame({0, 0, 44, 44});
    backButton->setImage(ui::Image::named("back.png"));
    backButton->addTarget(
        weak,
        [weak](ui::Control&) {
            if (auto screen = weak.lock()) screen->back();
        },
        ui::TouchUpInside);
    navigationItem().setLeftBarButtonItem(ui::BarButtonItem::withCustomView(backButton));

    auto rightButton = ui::Button::withType(ui::ButtonType::Custom);
    // A group screen gets the group detail button; a one-to-one screen gets the delete-all button.
    if (isGroup_) {
        rightButton->setFrame({0, 0, 60, 44});
        rightButton->setImage(ui::Image::named("group_detail"));
        rightButton->addTarget(
            weak,
            [weak](ui::Control& sender) {
                if (auto screen = weak.lock()) screen->showRoomContact(sender);
            },
            ui::TouchUpInside);
    } else {
        rightButton->setFrame({0, 0, 44, 44});
        rightButton->setImage(ui::Image::named("delete"));
        rightButton->addTarget(
            weak,
            [weak](ui::Control& sender) {
                if (auto screen = weak.lock()) screen->removeAllMessages(sender);
            },
            ui::TouchUpInside);
    }
    navigationItem().setRightBarButtonItem(ui::BarButtonItem::withCustomView(rightButton));
}

void ChatViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    // Whenever the screen appears, the picker flag reads false again.
    platform::UserDefaults::standardUserDefaults().setBool(false, kShowPickerDefaultsKey);
    // A false isScrollToBottom_ skips this one scroll and sets the flag back to true for the next
    // appearance.
    if (isScrollToBottom_)
        scrollViewToBottom(false);
    else
        isScrollToBottom_ = true;
}

void ChatViewController::viewWillDisappear(bool animated) {
    BaseViewController::viewWillDisappear(animated);
    // Leaving marks the whole conversation read and turns the proximity sensor off.
    markAllRead();
    if (auto device = listenedDeviceManager_.lock()) device->disableProximitySensor();
}

void ChatViewController::markAllRead() {
    if (conversation_) conversation_->markAllMessagesAsRead(true);
}

void ChatViewController::showRoomContact(ui::Control&) {
    view()->endEditing(true);
    if (auto nav = navigationController())
        nav->pushViewController(std::make_shared<ChatGroupDetailViewController>(chatter_), true);
}

// ---- Leaving

void ChatViewController::back() {
    // A conversation with no message at all is removed from the chat manager before the pop.
    if (conversation_ && !conversation_->latestMessage())
        if (auto chat = chatViewChatManager()) chat->removeConversationByChatter(conversation_->chatter(), false, true);
    if (auto nav = navigationController()) nav->popViewController(true);
}

void ChatViewController::exitGroup() { leaveStack(true); }

void ChatViewController::leaveStack(bool animated) {
    auto nav = navigationController();
    if (!nav) return;
    auto self = selfChat();
    const auto& stack = nav->viewControllers();
    // A screen already off the stack has nothing left to leave.
    if (std::find(stack.begin(), stack.end(), self) == stack.end()) return;
    // Screens above this one are popped first without animation, so the next pop removes exactly
    // this screen, animated as asked.
    nav->popToViewController(self, false);
    nav->popViewController(animated);
}

// ---- Rows

void ChatViewController::loadMoreMessages() {
    if (!messageQueue_) return;
    // Reloads everything held plus one page. Example: with 30 messages held, it asks the store for
    // 30 + kPageSize messages.
    const uint64_t count = messages_.size() + kPageSize;
    std::weak_ptr<ChatViewController> weak = selfChat();
    messageQueue_->async([weak, count, builder = rowBuilder_, conversation = conversation_] {
        if (!conversation) return;
        // The limit is now in milliseconds plus one, so a message stamped in this very millisecond
        // is still read.
        const int64_t limit = int64_t(platform::Date::now().secondsSince1970 * 1000) + 1;
        auto loaded = conversation->loadNumbersOfMessages(count, limit);
        // An empty or failed load changes nothing on screen.
        if (!loaded || loaded->empty()) return;
        auto rows = builder->formatMessages(*loaded);
        platform::dispatch::Queue::main()->async([weak, loaded = std::move(*loaded), rows = std::move(rows)]() mutable {
            if (auto screen = weak.lock()) screen->installLoad(std::move(loaded), std::move(rows));
        });
    });
}

void ChatViewController::installLoad(std::vector<MessagePtr> loaded, std::vector<ChatRow> rows) {
    const int64_t rowsBefore = int64_t(dataSource_.size());
    // Messages appended while the load read the store, newer than what it read, stay with their rows.
    const int64_t newest = loaded.back()->timestamp();
    std::vector<MessagePtr> appended;
    std::vector<ChatRow> appendedRows;
    // A held message missing from the load and stamped at or after newest was appended meanwhile.
    // Its row is carried over when it already has one. A message whose row is still being
    // formatted gets none now; appendRows adds that row later, since no existing row matches it.
    for (const auto& message : messages_) {
        const bool inLoad = std::any_of(loaded.begin(), loaded.end(),
                                        [&](const MessagePtr& m) { return chatViewSameMessage(*m, *message); });
        if (inLoad || message->timestamp() < newest) continue;
        appended.push_back(message);
        if (auto index = rowIndexOfMessage(*message)) appendedRows.push_back(dataSource_[*index]);
    }
    messages_ = std::move(loaded);
    messages_.insert(messages_.end(), appended.begin(), appended.end());
    dataSource_ = std::move(rows);
    dataSource_.insert(dataSource_.end(), appendedRows.begin(), appendedRows.end());
    tableView_->reloadData();
    // The newest of the added rows at the top; a load that added none keeps the place.
    const int64_t target = int64_t(dataSource_.size()) - rowsBefore - 1;
    if (target >= 0) tableView_->scrollToRow({0, target}, ui::TableViewScrollPosition::Top, false);
    // Runs over all held messages and rows, not only the new page.
    afterLoad(messages_, dataSource_);
}

void ChatViewController::afterLoad(const std::vector<MessagePtr>& loaded, const std::vector<ChatRow>& rows) {
    std::vector<std::shared_ptr<MessageModel>> models;
    for (const auto& row : rows)
        if (auto model = chatRowModel(row)) models.push_back(model);
    std::weak_ptr<ChatViewController> weak = selfChat();
    const std::string own = chatViewOwnUsername();
    // Attachment downloads are posted back to the main queue, while the acknowledgements and the
    // question scan stay on the row queue.
    messageQueue_->async([weak, models, loaded, own] {
        platform::dispatch::Queue::main()->async([weak, models] {
            if (auto screen = weak.lock())
                for (const auto& model : models) screen->downloadMessageAttachments(model);
        });
        std::vector<MessagePtr> toAck;
        std::optional<QuestionSource> source;
        for (const auto& message : loaded) {
            // Checked as unread, so pictures, videos and voices are left for when the user opens
            // them.
            if (chatViewShouldAck(*message, false, own)) toAck.push_back(message);
            // Any received message fills the panel, whatever its kind or acknowledgement.
            if (message->from().value_or("") == own) continue;
            const auto& ext = message->ext();
            if (!ext || !ext->is_object()) continue;
            auto text = [&](const char* key) {
                return DaoUtils::stringValueFromObj(ext->contains(key) ? std::optional((*ext)[key]) : std::nullopt, "");
            };
            // On one message, question keys win over answer keys. A later message in the list
            // replaces the source found earlier.
            if (ext->contains("question_content") || ext->contains("question_image"))
                source = QuestionSource{false, text("question_content"), text("question_image"),
                                        message->from().value_or("")};
            else if (ext->contains("answer_content") || ext->contains("answer_image"))
                source =
                    QuestionSource{true, text("answer_content"), text("answer_image"), message->from().value_or("")};
        }
        if (source)
            platform::dispatch::Queue::main()->async([weak, source = *source] {
                auto screen = weak.lock();
                if (!screen) return;
                if (source.isAnswer)
                    screen->addAnswerContent(source.content, source.pic, source.name);
                else
                    screen->addQuestionContent(source.content, source.pic, source.name);
            });
        // Acknowledgements go out from the row queue, after the panel's fill has been posted.
        if (!toAck.empty())
            if (auto chat = chatViewChatManager())
                for (const auto& message : toAck) chat->sendHasReadResponseForMessage(message);
    });
}

void ChatViewController::reloadData() {
    if (!messageQueue_) return;
    std::weak_ptr<ChatViewController> weak = selfChat();
    // Formats a copy of messages_ with the date tag reset, so the whole table gets fresh time
    // rows. The new rows then replace dataSource_ wholesale on the main queue.
    messageQueue_->async([weak, builder = rowBuilder_, messages = messages_] {
        builder->resetChatTagDate();
        auto rows = builder->formatMessages(messages);
        platform::dispatch::Queue::main()->async([weak, rows = std::move(rows)]() mutable {
            auto screen = weak.lock();
            if (!screen) return;
            screen->dataSource_ = std::move(rows);
            screen->tableView_->reloadData();
        });
    });
}

void ChatViewController::reloadTableViewDataWithMessage(const MessagePtr& message) {
    // Needs a message, the row queue and a conversation; without any of them nothing happens.
    if (!message || !messageQueue_ || !conversation_) return;
    std::weak_ptr<ChatViewController> weak = selfChat();
    // A message of another conversation is dropped on the queue. Otherwise a fresh model replaces
    // the row with the same id, and only that row is reloaded.
    messageQueue_->async([weak, message, chatter = conversation_->chatter()] {
        if (message->conversationChatter().value_or("") != chatter) return;
        auto model = MessageModelManager::modelWithMessage(message);
        if (!model) return;
        platform::dispatch::Queue::main()->async([weak, model, id = chatViewMessageId(*message)] {
            auto screen = weak.lock();
            if (!screen) return;
            auto index = screen->rowIndexOfMessage(id);
            // The row may be gone by now, after a clear or a reload; then nothing changes.
            if (!index) return;
            screen->dataSource_[*index] = model;
            screen->tableView_->beginUpdates();
            screen->tableView_->reloadRows({{0, int64_t(*index)}}, ui::TableViewRowAnimation::None);
            screen->tableView_->endUpdates();
        });
    });
}

void ChatViewController::fetchThumbnail(const MessagePtr& message, bool automatic) {
    auto chat = chatViewChatManager();
    if (!chat) return;
    std::weak_ptr<ChatViewController> weak = selfChat();
    auto fetched = [weak](const MessagePtr& fetched, const std::optional<NBError>& error) {
        auto screen = weak.lock();
        if (!screen) return;
        if (error)
            showHint(*screen, platform::localizedString("message.thumImageFail"));
        else
            screen->reloadTableViewDataWithMessage(fetched);
    };
    // An automatic fetch goes through asyncAutoFetchMessage; otherwise only the thumbnail is
    // requested. Either way, a failure shows a hint and a success reloads the message's row.
    if (automatic)
        chat->asyncAutoFetchMessage(message, fetched, nullptr);
    else
        chat->asyncFetchMessageThumbnail(message, nullptr, fetched, nullptr);
}

void ChatViewController::downloadMessageAttachments(const std::shared_ptr<MessageModel>& model) {
    auto chat = chatViewChatManager();
    if (!model || !model->message() || !chat) return;
    const auto& message = model->message();
    auto body = chatViewFirstBody(*message);
    // Pictures and videos fetch their thumbnail unless it already succeeded. Voices fetch the
    // audio with no completion, so their row changes only through
    // didMessageAttachmentsStatusChanged.
    if (auto thumbnail = chatViewThumbnailStatus(body)) {
        if (*thumbnail != NBAttachmentDownloadStatusSucceeded) fetchThumbnail(message, true);
    } else if (auto voice = std::dynamic_pointer_cast<NBVoiceMessageBody>(body)) {
        if (voice->attachmentDownloadStatus() != NBAttachmentDownloadStatusSucceeded)
            chat->asyncAutoFetchMessage(message, nullptr, nullptr);
    }
}

bool ChatViewController::shouldAckMessage(const NBMessage& message, bool read) const {
    // The user name is read anew for each call.
    return chatViewShouldAck(message, read, chatViewOwnUsername());
}

void ChatViewController::sendHasReadResponseForMessages(const std::vector<MessagePtr>& messages) {
    if (!messageQueue_ || messages.empty()) return;
    // Sent on the row queue, in the order given.
    messageQueue_->async([messages] {
        if (auto chat = chatViewChatManager())
            for (const auto& message : messages) chat->sendHasReadResponseForMessage(message);
    });
}

void ChatViewController::scrollViewToBottom(bool animated) {
    if (!tableView_) return;
    // Lays the table out first so contentSize is current. Example: content 900 tall in a table 600
    // tall gives offset 300; content no taller than the table leaves the offset alone.
    tableView_->layoutIfNeeded();
    const double contentHeight = tableView_->contentSize().height;
    const double tableHeight = tableView_->frame().height();
    if (contentHeight > tableHeight) tableView_->setContentOffset({0, contentHeight - tableHeight}, animated);
}

void ChatViewController::refreshPulled() {
    // Queued ahead of the load's own block on the serial queue, so the reloaded page is formatted
    // with fresh time rows. The spinner ends at once, not when the rows arrive.
    messageQueue_->async([builder = rowBuilder_] { builder->resetChatTagDate(); });
    loadMoreMessages();
    refreshControl_->endRefreshing();
}

// Linear search by the model's id; the first match wins.
std::optional<size_t> ChatViewController::rowIndexOfMessage(const std::string& messageId) const {
    for (size_t i = 0; i < dataSource_.size(); ++i)
        if (auto model = chatRowModel(dataSource_[i]); model && model->messageId() == messageId) return i;
    return std::nullopt;
}

// Matches by object or by id through chatViewSameMessage, so it also finds rows whose model holds
// another object for the same message.
std::optional<size_t> ChatViewController::rowIndexOfMessage(const NBMessage& message) const {
    for (size_t i = 0; i < dataSource_.size(); ++i)
        if (auto model = chatRowModel(dataSource_[i]);
            model && model->message() && chatViewSameMessage(*model->message(), message))
            return i;
    return std::nullopt;
}

bool ChatViewController::hasMessage(const NBMessage& message) const {
    return std::any_of(messages_.begin(), messages_.end(),
                       [&](const MessagePtr& m) { return chatViewSameMessage(*m, message); });
}

// ---- Sending and appending

void ChatViewController::didSendText(const std::string& text) {
    // Empty text sends nothing.
    if (!text.empty()) sendTextMessage(text);
}

void ChatViewController::sendTextMessage(const std::string& text) {
    addMessage(ChatSendHelper::sendTextMessageWithString(text, chatter_, isGroup_, false, messageExt()));
}

void ChatViewController::sendImageMessage(const std::shared_ptr<ui::Image>& image) {
    // An image without a picture sends nothing; otherwise the picture is copied for the send
    // helper.
    if (!image || !image->picture()) return;
    auto picture = std::make_shared<platform::media::Picture>(*image->picture());
    addMessage(ChatSendHelper::sendImageMessageWithImage(picture, chatter_, isGroup_, false, messageExt()));
}

void ChatViewController::sendAudioMessage(const std::shared_ptr<NBChatVoice>& voice) {
    addMessage(ChatSendHelper::sendVoice(voice, chatter_, isGroup_, false, messageExt()));
}

void ChatViewController::sendVideoMessage(const std::shared_ptr<NBChatVideo>& video) {
    addMessage(ChatSendHelper::sendVideo(video, chatter_, isGroup_, false, messageExt()));
}

void ChatViewController::sendLocationLatitude(double latitude, double longitude, const std::string& address) {
    addMessage(
        ChatSendHelper::sendLocationLatitude(latitude, longitude, address, chatter_, isGroup_, false, messageExt()));
}

platform::Value ChatViewController::messageExt() {
    platform::Value ext = platform::Value::object();
    // Only the first send after bIsFirstSend_ is set carries the question or answer, and then the
    // flag drops. The picture is the first arrPic entry's sOrigPic; missing keys give empty
    // strings.
    if (bIsFirstSend_ && dicQuestion_.is_object()) {
        bIsFirstSend_ = false;
        std::string picture;
        const auto pictures = dicQuestion_.find("arrPic");
        if (pictures != dicQuestion_.end() && pictures->is_array() && !pictures->empty()) {
            const auto& first = pictures->front();
            picture = DaoUtils::stringValueFromObj(
                first.is_object() && first.contains("sOrigPic") ? std::optional(first["sOrigPic"]) : std::nullopt, "");
        }
        const std::string content = DaoUtils::stringValueFromObj(
            dicQuestion_.contains("sDescription") ? std::optional(dicQuestion_["sDescription"]) : std::nullopt, "");
        // Type 1 marks an answer; any other type is sent under the question keys.
        const bool answer = nAnswerType_ == 1;
        ext[answer ? "answer_image" : "question_image"] = picture;
        ext[answer ? "answer_content" : "question_content"] = content;
    }
    const auto& model = DataModel::getModel();
    // The user's id and nickname are added to every message, but only when set.
    if (!Utility::stringIsNull(model.UserId())) ext["head_id"] = Utility::convertToString(model.UserId());
    if (!Utility::stringIsNull(model.userName())) ext["nickname"] = Utility::convertToString(model.userName());
    return ext;
}

void ChatViewController::addMessage(const MessagePtr& message) {
    if (!message) return;
    recordChatPeer();
    // A load may already have read it from the store.
    if (hasMessage(*message)) return;
    // The message joins messages_ at once, and its rows follow on a later main-queue turn. Without
    // messageQueue_ it never gets a row.
    messages_.push_back(message);
    if (!messageQueue_) return;
    std::weak_ptr<ChatViewController> weak = selfChat();
    messageQueue_->async([weak, message, builder = rowBuilder_] {
        auto rows = builder->formatMessage(message);
        platform::dispatch::Queue::main()->async([weak, rows = std::move(rows)] {
            if (auto screen = weak.lock()) screen->appendRows(rows);
        });
    });
}

void ChatViewController::appendRows(const std::vector<ChatRow>& rows) {
    for (const auto& row : rows)
        if (auto model = chatRowModel(row); model && model->message() && rowIndexOfMessage(*model->message())) return;
    dataSource_.insert(dataSource_.end(), rows.begin(), rows.end());
    tableView_->reloadData();
    // The newest row is scrolled into view, animated.
    if (!dataSource_.empty())
        tableView_->scrollToRow({0, int64_t(dataSource_.size()) - 1}, ui::TableViewScrollPosition::Bottom, true);
}

void ChatViewController::recordChatPeer() {
    const auto& own = DataModel::getModel().UserId();
    // Nothing is written without a logged-in user id or a conversation. The store is written only
    // when the title and userId_ pair has changed since the last write.
    if (Utility::stringIsNull(own) || !conversation_) return;
    auto peer = std::make_pair(title(), userId_);
    if (recordedPeer_ == peer) return;
    recordedPeer_ = peer;
    DbChatInfoMap::recordChatPeer(Utility::convertToString(own), conversation_->chatter(), ChatPeer{userId_, title()});
}

// ---- The table

int64_t ChatViewController::numberOfRows(ui::TableView&, int64_t) { return int64_t(dataSource_.size()); }

std::shared_ptr<ui::TableViewCell> ChatViewController::cellForRow(ui::TableView& tableView, ui::IndexPath indexPath) {
    // An index outside dataSource_ gives no cell.
    if (indexPath.row < 0 || indexPath.row >= int64_t(dataSource_.size())) return nullptr;
    const ChatRow& row = dataSource_[size_t(indexPath.row)];
    auto model = chatRowModel(row);
    // A row without a model is a time line, and it holds its text as a string.
    if (!model) {
        auto cell = tableView.dequeueReusableCell(NBChatTimeCell::kIdentifier);
        if (!cell) cell = std::make_shared<NBChatTimeCell>();
        cell->setBackgroundColor(ui::Color::clearColor());
        cell->textLabel()->setText(std::get<std::string>(row));
        return cell;
    }
    // Cells are reused per identifier chosen from the model, and the model is set on every use.
    const std::string identifier = NBChatViewCell::cellIdentifierForMessageModel(*model);
    auto cell = std::dynamic_pointer_cast<NBChatViewCell>(tableView.dequeueReusableCell(identifier));
    if (!cell) {
        cell = NBChatViewCell::initWithMessageModel(model, identifier);
        cell->setBackgroundColor(ui::Color::clearColor());
    }
    cell->setMessageModel(model);
    return cell;
}

std::optional<double> ChatViewController::heightForRow(ui::TableView&, ui::IndexPath indexPath) {
    // Out-of-range rows are 0 tall; time rows take kTimeRowHeight.
    if (indexPath.row < 0 || indexPath.row >= int64_t(dataSource_.size())) return 0.0;
    auto model = chatRowModel(dataSource_[size_t(indexPath.row)]);
    return model ? NBChatViewCell::tableViewHeightForRow(*model) : kTimeRowHeight;
}

void ChatViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
    // The refresh header follows the table's scrolling and the end of each drag in order to
    // trigger the pull.
    if (refreshControl_) refreshControl_->scrollViewDidScroll(scrollView);
}

void ChatViewController::scrollViewDidEndDragging(ui::ScrollView& scrollView, bool) {
    if (refreshControl_) refreshControl_->scrollViewDidEndDragging(scrollView);
}

// ---- The chat manager's events

void ChatViewController::didSendMessage(const MessagePtr& message, const std::optional<NBError>&) {
    if (!message) return;
    // The row's message can be another object with the same id, so the delivery state is copied
    // onto it. The table is reloaded even when no row matched.
    if (auto index = rowIndexOfMessage(chatViewMessageId(*message)))
        chatRowModel(dataSource_[*index])->message()->setDeliveryState(message->deliveryState());
    if (tableView_) tableView_->reloadData();
}

void ChatViewController::didReceiveHasReadResponse(const std::shared_ptr<NBReceipt>& receipt) {
    if (!receipt) return;
    // The receipt's chatId is looked up as a message id, and that row's message is marked
    // acknowledged.
    if (auto index = rowIndexOfMessage(receipt->chatId()))
        chatRowModel(dataSource_[*index])->message()->setIsReadAcked(true);
    if (tableView_) tableView_->reloadData();
}

void ChatViewController::didReceiveMessageId(const std::string& messageId, const std::string& chatter,
                                             const std::optional<NBError>& error) {
    // Acts only on an error for this conversation: the row's message is marked failed and its row
    // rebuilt.
    if (!error || !conversation_ || chatter != conversation_->chatter()) return;
    auto index = rowIndexOfMessage(messageId);
    if (!index) return;
    auto message = chatRowModel(dataSource_[*index])->message();
    message->setDeliveryState(NBMessageDeliveryStateFailed);
    reloadTableViewDataWithMessage(message);
}

void ChatViewController::didMessageAttachmentsStatusChanged(const MessagePtr& message,
                                                            const std::optional<NBError>& error) {
    if (error || !message) return;
    auto body = chatViewFirstBody(*message);
    // Ready means a succeeded thumbnail for pictures and videos, or a succeeded audio attachment
    // for voices. Other bodies never reload the row here.
    bool ready = chatViewThumbnailStatus(body) == NBAttachmentDownloadStatusSucceeded;
    if (auto voice = std::dynamic_pointer_cast<NBVoiceMessageBody>(body))
        ready = voice->attachmentDownloadStatus() == NBAttachmentDownloadStatusSucceeded;
    if (ready) reloadTableViewDataWithMessage(message);
}

void ChatViewController::didFetchingMessageAttachments(const MessagePtr& message, float progress) {
    platform::logDebug("Attachment of %s: %.2f", message ? chatViewMessageId(*message).c_str() : "", progress);
}

bool ChatViewController::isOfThisConversation(const MessagePtr& message) const {
    // The conversation's own chatter (lower-cased), not the text the screen was opened with.
    return message && conversation_ && message->conversationChatter().value_or("") == conversation_->chatter();
}

void ChatViewController::didReceiveMessage(const MessagePtr& message) {
    if (!isOfThisConversation(message)) return;
    addMessage(message);
    // Checked as unread, so only messages that are not pictures, videos or voices are acknowledged
    // on arrival.
    if (shouldAckMessage(*message, false)) sendHasReadResponseForMessages({message});
}

void ChatViewController::didReceiveCmdMessage(const MessagePtr& message) {
    // Command messages of this conversation get only a hint and no row.
    if (!isOfThisConversation(message)) return;
    showHint(*this, platform::localizedString("receiveCmd"));
}

void ChatViewController::didReceiveOfflineMessages(const std::vector<MessagePtr>&) {
    // Offline messages are not appended one by one; a larger reload reads them from the store.
    loadMoreMessages();
    // Behind the load on the row queue, so after its rows are installed.
    std::weak_ptr<ChatViewController> weak = selfChat();
    if (messageQueue_)
        messageQueue_->async([weak] {
            platform::dispatch::Queue::main()->async([weak] {
                if (auto screen = weak.lock()) screen->scrollViewToBottom(false);
            });
        });
}

void ChatViewController::didFinishedReceiveOfflineMessages(const std::vector<MessagePtr>& messages) {
    didReceiveOfflineMessages(messages);
}

void ChatViewController::groupDidLeaveError(const GroupPtr& group, int64_t, const Error&) {
    // A failed leave of this group still takes the screen off the stack, without animation.
    if (isGroup_ && group && group->groupId() == chatter_) leaveStack(false);
}

void ChatViewController::groupDidUpdateInfo(const GroupPtr& group, const Error& error) {
    if (error || !isGroup_ || !group || group->groupId() != chatter_) return;
    // The title follows the group's subject.
    setTitle(group->groupSubject());
}

void ChatViewController::didInterruptionRecordAudio() {
    // An audio interruption ends a held recording, marks the conversation read and stops playback.
    cancelRecordingInterrupted();
    markAllRead();
    stopAudioPlaying();
}
