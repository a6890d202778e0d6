#pragma once
// The chat screen of one conversation, one-to-one or group: a table of message rows with time rows
// between them, the input bar at the bottom, the back and delete (or group) buttons on top. It
// loads its window of messages page by page, sends what the user types with the application's
// extension, and follows the chat manager's events for its conversation while it exists.
//
// Threads: everything but row building runs on the main queue. `messageQueue` (serial, the
// screen's own) reads the store and builds rows; it never holds the screen, only the row state
// (`ChatRowBuilder`), so a screen that goes gets no late block.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Chat/ChatRows.h"
#include "app/Chat/DXChatBarMoreView.h"
#include "app/Chat/DXMessageToolBar.h"
#include "app/Chat/TopChatQuestionView.h"
#include "app/Views/BaseViewController.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Value.h"
#include "platform/ui/ImagePicker.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/TableView.h"
#include "sdk/ChatManager/IChatManagerDelegate.h"
#include "sdk/ChatManager/NBDeviceManagerDelegate.h"

class IChatManager;
class KVLazyImageViewSingleClickDelegate;
class MessageReadManager;
class NBChatViewCell;
class NBChatVideo;
class NBChatVoice;
class NBConversation;
class NBDeviceManager;
class NBMessage;
namespace ui {
class GestureRecognizer;
class Image;
class StretchRefreshControl;
}  // namespace ui

class ChatViewController : public BaseViewController,
                           public ui::TableViewDataSource,
                           public ui::TableViewDelegate,
                           public IChatManagerDelegate,
                           public NBDeviceManagerDelegate,
                           public DXMessageToolBarDelegate,
                           public DXChatBarMoreViewDelegate {
public:
    static constexpr int64_t kPageSize = 20;
    static constexpr double kTimeRowHeight = 40;
    static constexpr const char* kShowPickerDefaultsKey = "isShowPicker";

    // Takes the chatter's conversation from the chat manager and marks all its messages read.
    ChatViewController(const std::string& chatter, bool isGroup);
    ~ChatViewController() override;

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
    // Opened from a question: the question panel shows at load and the first message sent carries
    // the question or answer.
    bool bQuestionDetail() const { return bQuestionDetail_; }
    void setBQuestionDetail(bool on) { bQuestionDetail_ = on; }
    bool bIsFirstSend() const { return bIsFirstSend_; }

    // Life cycle.
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // Leaving: an empty conversation is removed first.
    void back();
    // "ExitGroup" for this screen's group: the screens above it go, then this one.
    void exitGroup();

    // Rows (main queue unless said).
    const std::vector<std::shared_ptr<NBMessage>>& messages() const { return messages_; }
    const std::vector<ChatRow>& dataSource() const { return dataSource_; }
    // Loads the window of the shown messages plus a page, and rebuilds every row.
    void loadMoreMessages();
    // Rebuilds every row from `messages`, time rows afresh.
    void reloadData();
    // Rebuilds the message's row, when it is still among the rows.
    void reloadTableViewDataWithMessage(const std::shared_ptr<NBMessage>& message);
    // Requests a missing thumbnail (picture, video) or voice file of a row.
    void downloadMessageAttachments(const std::shared_ptr<MessageModel>& model);
    // Fetches the message's thumbnail, for the user or (`automatic`) as its row shows, within the
    // SDK's budget of automatic downloads: its row rebuilt, or the failure's hint.
    void fetchThumbnail(const std::shared_ptr<NBMessage>& message, bool automatic = false);
    // Whether to acknowledge the message as read now; `read`: the user just opened it.
    bool shouldAckMessage(const NBMessage& message, bool read) const;
    // Whether the message belongs to this screen's conversation (its chatter is stored lower-cased).
    bool isOfThisConversation(const MessagePtr& message) const;
    void sendHasReadResponseForMessages(const std::vector<std::shared_ptr<NBMessage>>& messages);
    void scrollViewToBottom(bool animated);

    // Sending.
    void didSendText(const std::string& text) override;
    void sendTextMessage(const std::string& text);
    void sendImageMessage(const std::shared_ptr<ui::Image>& image);
    void sendAudioMessage(const std::shared_ptr<NBChatVoice>& voice);
    void sendVideoMessage(const std::shared_ptr<NBChatVideo>& video);
    void sendLocationLatitude(double latitude, double longitude, const std::string& address);
    // Every message that joins the screen: the peer recorded, the message and its rows appended.
    void addMessage(const std::shared_ptr<NBMessage>& message);
    // The extension of the next message sent.
    platform::Value messageExt();

    // The question panel's source: the latest received question or answer of the window.
    struct QuestionSource {
        bool isAnswer = false;
        std::string content, pic, name;
    };
    // Fill the panel from a peer's message: a picture off our own hosts keeps the placeholder.
    void addQuestionContent(const std::string& content, const std::string& pic, const std::string& name);
    void addAnswerContent(const std::string& content, const std::string& pic, const std::string& name);
    // The question panel, the group detail, voice playback and the cells' taps.
    void initTopChatView();
    void showOrHideTopChatView();
    void showQuestiondetailView();
    void showRoomContact(ui::Control&);

    // The table.
    int64_t numberOfRows(ui::TableView&, int64_t) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& tableView, ui::IndexPath indexPath) override;
    std::optional<double> heightForRow(ui::TableView&, ui::IndexPath indexPath) override;
    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    void scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate) override;

    // The input bar (its height and recording steps come with the input actions).
    void didChangeFrameToHeight(double toHeight) override;

    // ---- Recording, the bar's height and the call buttons (ChatViewController+Recording.cpp)
    // Whether recording may start: YES until a refusal of the record permission is known.
    bool canRecord();
    void didStartRecordingVoiceAction(ui::View& recordView) override;
    void didFinishRecoingVoiceAction(ui::View& recordView) override;
    void didCancelRecordingVoiceAction(ui::View& recordView) override;
    // The application went to the background or the recording was interrupted: the record view
    // goes, the chat manager's recording is cancelled and the talk button's release reports nothing.
    void cancelRecordingInterrupted();
    // Post "callOutWithChatter" for this chatter: type 0 an audio call, 1 a video call.
    void moreViewAudioCallAction(DXChatBarMoreView&) override;
    void moreViewVideoCallAction(DXChatBarMoreView&) override;
    // ---- end of recording

    // The chat manager's events for this conversation.
    void didSendMessage(const MessagePtr& message, const std::optional<NBError>& error) override;
    void didReceiveHasReadResponse(const std::shared_ptr<NBReceipt>& receipt) override;
    void didReceiveMessageId(const std::string& messageId, const std::string& chatter,
                             const std::optional<NBError>& error) override;
    void didMessageAttachmentsStatusChanged(const MessagePtr& message, const std::optional<NBError>& error) override;
    void didFetchingMessageAttachments(const MessagePtr& message, float progress) override;
    void didReceiveMessage(const MessagePtr& message) override;
    void didReceiveCmdMessage(const MessagePtr& message) override;
    void didReceiveOfflineMessages(const std::vector<MessagePtr>& messages) override;
    void didFinishedReceiveOfflineMessages(const std::vector<MessagePtr>& messages) override;
    void groupDidLeaveError(const GroupPtr& group, int64_t reason, const Error& error) override;
    void groupDidUpdateInfo(const GroupPtr& group, const Error& error) override;
    void didLoginFromOtherDevice() override {}
    void didRemovedFromServer() override {}
    // The device manager's.
    void didInterruptionRecordAudio() override;

    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<DXMessageToolBar>& chatToolBar() const { return chatToolBar_; }
    const std::shared_ptr<ui::StretchRefreshControl>& refreshControl() const { return refreshControl_; }
    const std::shared_ptr<platform::dispatch::Queue>& messageQueue() const { return messageQueue_; }

private:
    std::shared_ptr<ChatViewController> selfChat();
    void buildTable();
    void buildToolBar();
    void setupBarButtonItem();
    void observeNotifications();
    void listenToManagers();
    void refreshPulled();
    // Pops the screens above this one without animation, then this one.
    void leaveStack(bool animated);
    void markAllRead();
    // The load's rows installed: the table reloaded and the target row at its top.
    void installLoad(std::vector<std::shared_ptr<NBMessage>> loaded, std::vector<ChatRow> rows);
    void afterLoad(const std::vector<std::shared_ptr<NBMessage>>& loaded, const std::vector<ChatRow>& rows);
    void appendRows(const std::vector<ChatRow>& rows);
    // The index of the first message row of the id, or of the message whatever id it carries now;
    // none when absent.
    std::optional<size_t> rowIndexOfMessage(const std::string& messageId) const;
    std::optional<size_t> rowIndexOfMessage(const NBMessage& message) const;
    bool hasMessage(const NBMessage& message) const;
    void recordChatPeer();
    // Runs on the main queue while the screen exists.
    void onMain(std::function<void(ChatViewController&)> block);

    std::string chatter_;
    bool isGroup_ = false;
    std::shared_ptr<NBConversation> conversation_;
    std::string userId_;
    platform::Value dicQuestion_;
    int64_t nAnswerType_ = 0;
    bool bQuestionDetail_ = false;
    std::string memberId_, memberName_, memberPhone_;
    bool bIsSysQuestion_ = false;

    std::vector<std::shared_ptr<NBMessage>> messages_;
    std::vector<ChatRow> dataSource_;
    std::shared_ptr<platform::dispatch::Queue> messageQueue_;
    std::shared_ptr<ChatRowBuilder> rowBuilder_;
    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<ui::StretchRefreshControl> refreshControl_;
    std::shared_ptr<DXMessageToolBar> chatToolBar_;
    bool isScrollToBottom_ = false;
    bool isPlayingAudio_ = false;
    // ---- Recording (ChatViewController+Recording.cpp)
    // The talk button is held and its release is still to be answered.
    bool recordHoldOpen_ = false;
    // The record permission as last known; shared with a request answered later.
    std::shared_ptr<std::atomic<bool>> recordPermission_ = std::make_shared<std::atomic<bool>>(true);
    void postCallOut(int64_t type);
    // ---- end of recording
    bool bIsFirstSend_ = false;
    // The peer as last recorded in the chat-peer table: written again only when it changed.
    std::optional<std::pair<std::string, std::string>> recordedPeer_;
    std::weak_ptr<IChatManager> listenedChatManager_;
    std::weak_ptr<NBDeviceManager> listenedDeviceManager_;

    // ---- location (ChatViewController+Location.cpp): the more panel's place, picked on the
    // location screen and sent through sendLocationLatitude.
public:
    // Pushes a picking location screen that answers to this screen.
    void moreViewLocationAction(DXChatBarMoreView& moreView) override;

private:
    // The picking screens' delegate: it answers for this screen while the screen exists.
    std::shared_ptr<class LocationViewDelegate> locationChoice_;
    // ---- end location

    // ---- Question panel (ChatViewController+Question.cpp): the question or answer over the table,
    // expanded or collapsed to the banner's strip; the table always between it and the input bar.
public:
    const std::shared_ptr<TopChatQuestionView>& topChatQView() const { return topChatQView_; }
    double fTopChatViewHeight() const { return fTopChatViewHeight_; }
    bool bShowTopChat() const { return bShowTopChat_; }
    // The panel's height from the record (the picture counted as shown at once); none: unchanged.
    void getQuestionOrAnswerViewHeight();
    // A tap on the banner: expand or collapse.
    void btClickTapGest(ui::GestureRecognizer&);
    // The panel's picture was downloaded: laid out again at its height.
    void topChatPictureArrived();
    // The room the table keeps for a few rows: an input bar raised (by the keyboard, a panel) so
    // that it would leave less under the expanded panel shows the panel as its strip until the bar
    // is down again or the room comes back.
    static constexpr double kFewRowsHeight = 3 * 58;

private:
    // The input bar's height changed: the panel collapses or comes back as above.
    void keepRowsInViewAboveBar(double barHeight);
    // The record and type replaced, the panel rebuilt and shown expanded at its new height.
    void fillTopChatView(int64_t type, const std::string& content, const std::string& pic, const std::string& name);
    // The banner's frame for its state, and the table below it.
    void placeTopChatView();
    // The table between the panel (expanded, its strip, or none) and an input bar of that height.
    ui::Rect tableFrameAboveBar(double barHeight);
    // The table given that frame, its rows kept in view: at its end it stays there, and an offset
    // beyond the new end is pulled back.
    void setTableFrame(const ui::Rect& frame);

    std::shared_ptr<TopChatQuestionView> topChatQView_;
    double fTopChatViewHeight_ = 0;
    bool bShowTopChat_ = false;
    // Collapsed for the input bar's room rather than by a tap.
    bool topChatCollapsedForBar_ = false;
    // The banner's delegate and the picture's watcher: one object answering for this screen.
    std::shared_ptr<CommonshowOrHideTopChatViewDelegate> topChatDelegate_;
    std::shared_ptr<KVLazyImageViewSingleClickDelegate> topChatPictureWatcher_;
    // ---- end question panel

    // ---- Panel: the more panel's pictures and video, the picker, the MPEG-4 conversion and
    // clearing the conversation (ChatViewController+Panel.cpp).
public:
    // Each ends editing first, writes "isShowPicker" YES and presents the picker: the library's
    // pictures, the camera's pictures, the camera's movies.
    void moreViewPhotoAction(DXChatBarMoreView&) override;
    void moreViewTakePicAction(DXChatBarMoreView&) override;
    void moreViewVideoAction(DXChatBarMoreView&) override;
    // The picker's reports: a picture is sent as it was taken; a movie is converted off the main
    // thread behind the progress panel and sent as "video.mp4" (a movie that does not convert
    // sends nothing and hints); the picked movie's file goes once the conversion ended.
    void imagePickerControllerDidFinishPickingMedia(ui::ImagePicker& picker, const ui::PickedMedia& info);
    void imagePickerControllerDidCancel(ui::ImagePicker& picker);
    // The movie's MPEG-4 copy in its folder, under its name with "mp4" (another free name where that
    // is taken, the movie's own above all); none when it cannot be exported at the highest
    // quality. Blocks for the whole export: never on the main thread.
    static std::optional<std::string> convert2Mp4(const std::string& movieURL);
    // The delete button: asks, then clears the conversation; with no rows only the hint.
    void removeAllMessages(ui::Control&);
    // "RemoveAllMessages" of this group: clears the conversation and hints; another group's
    // changes nothing.
    void removeAllMessagesOfGroup(const std::string& groupId);
    void keyBoardHidden();
    // Made at the first picker action.
    const std::shared_ptr<ui::ImagePicker>& imagePicker() const { return imagePicker_; }

private:
    void presentImagePicker(ui::ImagePickerSourceType source, const char* mediaType);
    void dismissImagePicker();
    void sendPickedMovie(const std::string& movieURL);
    void clearConversation();

    std::shared_ptr<ui::ImagePicker> imagePicker_;
    // Forwards the picker's reports to this screen while it exists.
    std::shared_ptr<ui::ImagePickerDelegate> imagePickerDelegate_;

    // ---- Actions: the rows' taps, voice playback with the proximity sensor and the row menu
    // (ChatViewController+Actions.cpp).
public:
    // The cells' events, by name; an unknown name does nothing.
    void routerEvent(const std::string& name, const ui::UserInfo& userInfo) override;
    // An http or https link opens outside the application; anything else does nothing.
    void chatTextCellUrlPressed(const std::string& url);
    // By the voice file's state: downloading, a hint; failed or not fetched yet, the hint and a new
    // fetch; there, played (a second tap stops it), acknowledged once and marked played.
    void chatAudioCellBubblePressed(const std::shared_ptr<MessageModel>& model);
    // The picture in the browser, fetched first when its file is missing; a missing thumbnail
    // (picture or video) is fetched and its row rebuilt.
    void chatImageCellBubblePressed(const std::shared_ptr<MessageModel>& model);
    // The film in the movie player, fetched first when its file is missing.
    void chatVideoCellPressed(const std::shared_ptr<MessageModel>& model);
    void playVideoWithVideoPath(const std::string& path);
    void chatLocationCellBubblePressed(const std::shared_ptr<MessageModel>& model);
    // Stops the voice and redraws the row that was playing.
    void stopAudioPlaying();
    // Close to the ear: the earpiece; away: the speaker, and the sensor off unless a voice plays.
    void proximitySensorChanged(bool isCloseToUser) override;
    // The table's long press: the menu of the message row under the finger.
    void handleLongPress(ui::GestureRecognizer& recognizer);
    // "copy" (texts only) and "delete" over the bubble.
    void showMenuViewController(const std::shared_ptr<ui::View>& showInView, ui::IndexPath indexPath,
                                int64_t messageType);
    // The text shown on the general pasteboard.
    void copyMenuAction();
    // The message out of the store and the rows, with its time row when no other message shares it.
    void deleteMenuAction();
    // Typing: the menu's items go, so the row menu does not show meanwhile.
    void inputTextViewWillBeginEditing(ui::TextView& textView) override;
    static MessageReadManager& messageReadManager();
    bool isPlayingAudio() const { return isPlayingAudio_; }
    bool isScrollToBottom() const { return isScrollToBottom_; }
    const std::optional<ui::IndexPath>& longPressIndexPath() const { return longPressIndexPath_; }

private:
    void installLongPress();
    void resendCell(const std::shared_ptr<NBChatViewCell>& cell);
    void chatHeadImagePressed(const std::shared_ptr<MessageModel>& model);
    void openSystemQuestion();
    // The picture file of the message (or of the model) in the browser; false when it has no path.
    bool showPictureOfMessage(const std::shared_ptr<NBMessage>& message, const MessageModel& model);
    void ackOpenedMessage(const std::shared_ptr<NBMessage>& message);
    void audioPlaybackEnded(const std::shared_ptr<MessageModel>& model);
    // The row the menu was shown for, where it is now (none once it has gone); the menu's row is
    // forgotten.
    std::optional<size_t> takeMenuRow();

    std::optional<ui::IndexPath> longPressIndexPath_;
    std::shared_ptr<NBMessage> longPressMessage_;  // the message of the menu's row
    std::optional<ui::MenuItem> copyMenuItem_, deleteMenuItem_;
    // ---- end of actions
};
