/*
 * Builds and runs the conversation list screen. viewDidLoad lays out a search bar above a table,
 * attaches a stretch refresh control, prepares the network-state header and the search display
 * controller, and sets the navigation bar. Each viewWillAppear reloads dataSource_ from the chat
 * manager and subscribes to its events, and viewWillDisappear unsubscribes again, so those events
 * rebuild the rows only while the list is visible. Main-table rows and search results both go
 * through filledCell and rowForConversation, which read a conversation's latest message from the
 * other side to choose the name, avatar and tap values. Search runs asynchronously over a copy of
 * dataSource_, and searchNumber_ discards answers to superseded queries.
 */
#include "app/Chat/ChatListViewController.h"
#include "app/Views/GrayStretchRefresh.h"

#include <algorithm>

#include "app/Chat/ChatConventions.h"
#include "app/Chat/ChatListCell.h"
#include "app/Chat/ChatViewController.h"
#include "app/Chat/Emoji.h"
#include "app/Chat/NBSearchDisplayController.h"
#include "app/Common/CommonData.h"
#include "app/Common/DataModel.h"
#include "app/Common/DbChatInfoMap.h"
#include "app/Common/NSDate+Category.h"
#include "app/Common/Utility.h"
#include "app/Contacts/NBSearchBar.h"
#include "app/Contacts/RealtimeSearchUtil.h"
#include "app/Shell/SystemMessageViewController.h"
#include "app/Views/CustomerControl.h"
#include "app/Views/UIViewController+HUD.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Logging.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/RefreshHeader.h"
#include "sdk/ChatManager/IChatManager.h"
#include "sdk/Core/Nimbrel.h"
#include "sdk/Group/NBGroup.h"
#include "sdk/Model/NBConversation.h"
#include "sdk/Model/NBMessage.h"
#include "sdk/Model/NBMessageBodies.h"

namespace cc = chatconventions;

namespace {

// The failure icon is centred vertically in this height, at (44 - 20) / 2 = 12 from the top, and
// the label takes the full height.
constexpr double kNetworkHeaderHeight = 44;
// filledCell alternates by indexPath.row % 2, so row 0 is white, row 1 this grey, row 2 white
// again.
const ui::Color kOddRowColor = ui::Color::rgb255(246, 246, 246);

// Every caller here treats a null manager as no data and returns early.
std::shared_ptr<IChatManager> chatManager() { return Nimbrel::sharedInstance()->chatManager(); }

// While this is false the table shows no rows and a search has nothing to look in, but dataSource_
// itself keeps its entries.
bool isLoggedIn() {
    const auto& key = DataModel::getModel().sessionKey();
    return key && !key->empty();
}

// A conversation without messages gets 0, so it sorts after every conversation with a positive
// timestamp.
int64_t latestTime(const NBConversation& conversation) {
    auto message = conversation.latestMessage();
    return message ? message->timestamp() : 0;
}

// The logged-in member's own id: the key of the chat-peer table.
std::string ownUserId() { return Utility::convertToString(DataModel::getModel().UserId()); }

}  // namespace

ChatListViewController::ChatListViewController() { setTitle("会话"); }

ChatListViewController::~ChatListViewController() {
    // Held weakly: at the process's end the SDK may already be gone.
    if (auto chat = listenedChatManager_.lock()) chat->removeDelegate(this);
}

// The screen's own shared pointer is handed to the search bar, table and search controller as
// their delegate. The control callbacks capture only a weak copy, so a control never keeps the
// screen alive.
void ChatListViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    // Empty conversations are pruned before anything is built, so the first load never lists them.
    removeEmptyConversations();
    auto self = std::static_pointer_cast<ChatListViewController>(this->self());
    const ui::Rect bounds = view()->bounds();

    searchBar_ = std::make_shared<NBSearchBar>(ui::Rect{0, 0, bounds.width(), NBSearchBar::kHeight});
    searchBar_->setAutoresizingMask(ui::FlexibleWidth);
    searchBar_->setPlaceholder(platform::localizedString("search"));
    searchBar_->setBackgroundColor(ui::Color::rgba(0.747, 0.756, 0.751));
    searchBar_->setDelegate(std::static_pointer_cast<ui::SearchBarDelegate>(self));
    view()->addSubview(searchBar_);

    // The table starts right under the search bar and takes the remaining height. With a 568 high
    // view and a 44 high bar, it spans y 44 to 568.
    tableView_ = std::make_shared<ui::TableView>(
        ui::Rect{0, NBSearchBar::kHeight, bounds.width(), bounds.height() - NBSearchBar::kHeight},
        ui::TableViewStyle::Plain);
    tableView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    tableView_->setBackgroundColor(ui::Color::whiteColor());
    // The pull-to-refresh header above the content stays inside the table, off the search bar.
    tableView_->setClipsToBounds(true);
    tableView_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    tableView_->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    tableView_->setTableFooterView(std::make_shared<ui::View>());
    tableView_->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
    // The table builds a new cell from this factory when none can be reused. filledCell still
    // constructs one itself if the dequeue does not yield a ChatListCell.
    tableView_->registerCellFactory(kCellIdentifier, [](const std::string& id) {
        return std::make_shared<ChatListCell>(ui::TableViewCellStyle::Default, id);
    });
    view()->addSubview(tableView_);

    refreshControl_ = makeGrayStretchRefresh(tableView_);
    refreshControl_->setBackgroundColor(ui::Color::whiteColor());
    std::weak_ptr<ChatListViewController> weak = self;
    refreshControl_->addTarget(
        weak,
        [weak](ui::Control&) {
            if (auto screen = weak.lock()) screen->refreshPulled();
        },
        ui::ValueChanged);

    // Both builders rely on what was created above: the header reads tableView_'s width, and the
    // search controller wraps searchBar_.
    buildNetworkStateView();
    buildSearchController();

    auto systemMessages = ui::Button::withType(ui::ButtonType::Custom);
    systemMessages->setFrame({0, 0, 70, 28});
    systemMessages->setTitle("系统消息");
    systemMessages->setTitleColor(ui::Color::whiteColor());
    systemMessages->addTarget(
        weak,
        [weak](ui::Control&) {
            if (auto screen = weak.lock()) screen->systemMessagesTapped();
        },
        ui::TouchUpInside);
    CustomerControl::setNavBar("会话", navigationItem(), nullptr, systemMessages);
    // networkChanged or isConnect may have stored a state before the table existed. Reapplying it
    // here attaches the header once there is a table to show it.
    showNetworkHeader(showsNetworkHeader_);
}

// Built once. The icon sits 10 points in, and the label starts 5 points after it: with a 320 wide
// table the label starts at 35 and is 320 - 35 - 10 = 275 wide. showNetworkHeader only attaches or
// detaches this view.
void ChatListViewController::buildNetworkStateView() {
    const double width = tableView_->bounds().width();
    networkStateView_ = std::make_shared<ui::View>(ui::Rect{0, 0, width, kNetworkHeaderHeight});
    networkStateView_->setBackgroundColor(ui::Color::rgba(1.0, 199 / 255.0, 199 / 255.0, 0.5));
    auto picture = std::make_shared<ui::ImageView>(ui::Rect{10, (kNetworkHeaderHeight - 20) / 2, 20, 20});
    picture->setImage(ui::Image::named("messageSendFail"));
    networkStateView_->addSubview(picture);
    const double labelX = picture->frame().maxX() + 5;
    auto label = std::make_shared<ui::Label>(ui::Rect{labelX, 0, width - labelX - 10, kNetworkHeaderHeight});
    label->setFont(ui::Font::systemFont(15));
    label->setTextColor(ui::Color::grayColor());
    label->setBackgroundColor(ui::Color::clearColor());
    label->setText(platform::localizedString("network.disconnection"));
    networkStateView_->addSubview(label);
}

void ChatListViewController::buildSearchController() {
    auto self = std::static_pointer_cast<ChatListViewController>(this->self());
    // The search controller keeps its own results list, resultsSource. Its entries are std::any
    // values holding shared conversation pointers, as showSearchResults stores them.
    searchController_ = NBSearchDisplayController::create(searchBar_, self);
    searchController_->setDelegate(std::static_pointer_cast<ui::SearchDisplayDelegate>(self));
    searchController_->searchResultsTableView()->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
    std::weak_ptr<ChatListViewController> weak = self;
    searchController_->setCellForRowAtIndexPathCompletion(
        [weak](ui::TableView& table, ui::IndexPath ip) -> std::shared_ptr<ui::TableViewCell> {
            auto screen = weak.lock();
            // When the screen is already gone, a blank cell still answers the table's request.
            if (!screen) return std::make_shared<ChatListCell>(ui::TableViewCellStyle::Default, kCellIdentifier);
            auto& results = screen->searchController_->resultsSource();
            // at() throws for a row past the results. any_cast requires the entry to hold exactly
            // std::shared_ptr<NBConversation>.
            auto conversation = std::any_cast<std::shared_ptr<NBConversation>>(results.at(size_t(ip.row)));
            return screen->filledCell(table, ip, *conversation, true);
        });
    searchController_->setHeightForRowAtIndexPathCompletion([](ui::TableView&, ui::IndexPath) { return kRowHeight; });
    searchController_->setDidSelectRowAtIndexPathCompletion([weak](ui::TableView& table, ui::IndexPath ip) {
        if (auto screen = weak.lock()) screen->openSearchResult(table, ip);
    });
}

void ChatListViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    // Events are received only while on screen, so the rows are rebuilt on every appearance to
    // pick up changes made while the list was hidden.
    refreshDataSource();
    listenToChatManager(true);
    if (auto nav = navigationController()) nav->setNavigationBarHidden(false, true);
}

void ChatListViewController::viewWillDisappear(bool animated) {
    // Unsubscribing here ends event-driven refreshes once the list starts to leave the screen.
    listenToChatManager(false);
    BaseViewController::viewWillDisappear(animated);
}

// Removing before adding makes repeated calls harmless: a second appear never registers the screen
// twice. The manager is remembered weakly so the destructor deregisters only from a manager that
// still exists.
void ChatListViewController::listenToChatManager(bool listen) {
    auto chat = chatManager();
    if (!chat) return;
    chat->removeDelegate(this);
    if (listen) chat->addDelegate(std::static_pointer_cast<ChatListViewController>(self()));
    listenedChatManager_ = chat;
}

// ---- Rows

void ChatListViewController::removeEmptyConversations() {
    auto chat = chatManager();
    if (!chat) return;
    // Chatters are collected in the loop and removed in a single call afterwards, not one by one
    // while the conversations are being iterated.
    IChatManagerConversation::Chatters empty;
    for (const auto& conversation : chat->conversations())
        // One that is storing its first message is not empty: removing it would lose the message.
        // Asked first, as a store that ends in between has put the message in already.
        if (conversation && !conversation->isStoringMessages() && !conversation->latestMessage())
            empty.push_back(conversation->chatter());
    // The manager is not called when no conversation is empty.
    if (!empty.empty()) chat->removeConversationsByChatters(empty, true, false);
}

void ChatListViewController::loadDataSource() {
    auto chat = chatManager();
    dataSource_ = chat ? chat->conversations() : std::vector<std::shared_ptr<NBConversation>>{};
    // Null entries are dropped here, so the sort comparator and every row helper can dereference
    // conversations without checks.
    std::erase(dataSource_, nullptr);
    // Newest first; equal times by chatter, so that the order is a strict one.
    std::sort(dataSource_.begin(), dataSource_.end(), [](const auto& a, const auto& b) {
        const int64_t ta = latestTime(*a), tb = latestTime(*b);
        // Example: B at 900 and A at 500 come first in that order. C and D, both at 0, follow,
        // with C first when its chatter compares lower.
        return ta != tb ? ta > tb : a->chatter() < b->chatter();
    });
}

void ChatListViewController::refreshDataSource() {
    loadDataSource();
    // Before viewDidLoad the table is null, but the data is still loaded for the first layout.
    if (tableView_) tableView_->reloadData();
    hideHud(*this);
}

int64_t ChatListViewController::numberOfRows(ui::TableView&, int64_t) {
    // Signed out, the count is 0 even though dataSource_ may still hold conversations.
    return isLoggedIn() ? int64_t(dataSource_.size()) : 0;
}

std::shared_ptr<ui::TableViewCell> ChatListViewController::cellForRow(ui::TableView& tableView,
                                                                      ui::IndexPath indexPath) {
    // A row outside dataSource_ gets an empty cell instead of an out-of-range index.
    if (indexPath.row < 0 || indexPath.row >= int64_t(dataSource_.size()))
        return std::make_shared<ChatListCell>(ui::TableViewCellStyle::Default, kCellIdentifier);
    return filledCell(tableView, indexPath, *dataSource_[size_t(indexPath.row)], false);
}

std::shared_ptr<ChatListCell> ChatListViewController::filledCell(ui::TableView& tableView, ui::IndexPath indexPath,
                                                                 NBConversation& conversation, bool inSearchResults) {
    auto cell = std::dynamic_pointer_cast<ChatListCell>(tableView.dequeueReusableCell(kCellIdentifier));
    if (!cell) cell = std::make_shared<ChatListCell>(ui::TableViewCellStyle::Default, kCellIdentifier);
    // All of the cell's text and tap fields come from one ChatListRow, so the main list and the
    // search results fill cells the same way.
    const ChatListRow row = rowForConversation(conversation, inSearchResults);
    cell->setCellData(row.name, row.avatarURL, row.defaultPicture, row.line, row.time, row.unreadCount);
    cell->setMemberId(row.memberId);
    cell->setMemberName(row.memberName);
    cell->setMemberPhone(row.memberPhone);
    cell->setBIsSysQuestion(row.bIsSysQuestion);
    // Search results are striped by their own row index, independently of the main list.
    cell->setBackgroundColor(indexPath.row % 2 == 1 ? kOddRowColor : ui::Color::whiteColor());
    return cell;
}

ChatListRow ChatListViewController::rowForConversation(NBConversation& conversation, bool inSearchResults) {
    // Fetched once and passed to every helper, so the name, avatar and branch choice all read the
    // same message.
    const auto fromOthers = conversation.latestMessageFromOthers();
    const NBMessage* others = fromOthers.get();
    // Only the main list writes the group cache into the conversation; search results leave it
    // untouched.
    if (!inSearchResults && conversation.isGroup()) cacheGroupSubject(conversation);

    ChatListRow row;
    row.name = subExtUserNameByConversation(conversation, others);
    row.defaultPicture = conversation.isGroup() ? "groupPublicHeader" : "common_defaultHeadPic";
    row.line = subTitleMessageByConversation(conversation);
    row.time = lastMessageTimeByConversation(conversation);
    row.unreadCount = unreadMessageCountByConversation(conversation);
    // The branches are tried in order: persona, then service, then ordinary. A message that would
    // pass both tests gets the persona name and picture.
    if (auto persona = messageIsVarlieMsgByConversation(others)) {
        row.name = *persona;
        row.defaultPicture = cc::kServicePicture;
    } else if (messageIsServiceMsgByConversation(others)) {
        // The service branch takes its name from the message's nickname field, even when that is
        // empty. The picture is chosen by the message's type field, and the member id comes from
        // ObjectID.
        row.name = cc::extText(*others, "nickname").value_or("");
        row.defaultPicture =
            CommonData::getCommonData().getSysMessageIcon(cc::extText(*others, "sMessageType").value_or(""), 0);
        row.bIsSysQuestion = true;
        row.memberId = cc::extText(*others, "ObjectID").value_or("");
    } else {
        // The id comes from the message, or otherwise from the chat-peer table or the chatter. It
        // may be absent only when there is a message from the other side.
        const auto avatarId = subExtContentMessageByConversation(conversation, others);
        // An absent or empty id leaves avatarURL unset, so the cell falls back to defaultPicture.
        if (avatarId && !avatarId->empty()) row.avatarURL = cc::avatarURL(*avatarId);
        // An absent id compares unequal to the service id, so it never triggers this swap.
        if (!inSearchResults && avatarId == cc::kServiceAvatarId) {
            row.avatarURL = "";
            row.defaultPicture = cc::kServicePicture;
        }
        row.memberId = avatarId.value_or("");
        row.memberName = row.name;
        // The chatter doubles as the phone passed on for avatar taps.
        row.memberPhone = conversation.chatter();
    }
    return row;
}

std::string ChatListViewController::subExtUserNameByConversation(const NBConversation& conversation,
                                                                 const NBMessage* fromOthers) const {
    // Without a message from the other side, the name comes from the local chat-peer table keyed
    // by the own user id and the chatter. A missing peer or an empty name falls back to the
    // chatter.
    if (!fromOthers) {
        auto peer = DbChatInfoMap::chatPeerByPhone(ownUserId(), conversation.chatter());
        return peer && !peer->name.empty() ? peer->name : conversation.chatter();
    }
    auto nickname = cc::extText(*fromOthers, "nickname");
    // An absent or empty nickname also falls back to the chatter.
    return nickname && !nickname->empty() ? *nickname : conversation.chatter();
}

std::optional<std::string> ChatListViewController::subExtContentMessageByConversation(
    const NBConversation& conversation, const NBMessage* fromOthers) const {
    // With a message from the other side, its avatar id is used even when absent; the peer table
    // is consulted only when there is no such message.
    if (fromOthers) return cc::avatarId(*fromOthers);
    auto peer = DbChatInfoMap::chatPeerByPhone(ownUserId(), conversation.chatter());
    // This path always returns a value: the peer's member id, or the chatter when there is none.
    return peer && !peer->memberId.empty() ? peer->memberId : conversation.chatter();
}

std::optional<std::string> ChatListViewController::messageIsVarlieMsgByConversation(const NBMessage* fromOthers) const {
    if (fromOthers && cc::isPersonaMessage(*fromOthers)) return std::string(cc::kPersonaName);
    return std::nullopt;
}

bool ChatListViewController::messageIsServiceMsgByConversation(const NBMessage* fromOthers) const {
    return fromOthers && cc::isServiceMessage(*fromOthers);
}

std::string ChatListViewController::subTitleMessageByConversation(const NBConversation& conversation) const {
    // The preview uses the latest message in either direction, unlike the name and avatar, which
    // use the other side's message.
    auto latest = conversation.latestMessage();
    if (!latest) return "";
    const auto bodies = latest->messageBodies();
    // Only the last body is shown. Example: a message with a text body followed by an image body
    // previews as the image label.
    if (bodies.empty() || !bodies.back()) return "";
    const auto& body = bodies.back();
    switch (body->messageBodyType()) {
        case NBMessageBodyTypeText: {
            auto text = std::dynamic_pointer_cast<NBTextMessageBody>(body);
            // Emoticon codes in the text are converted to system emoji. A body that is not really
            // a text body, or has no text, previews as empty.
            return text ? ConvertToCommonEmoticonsHelper::convertToSystemEmoticons(text->text().value_or("")) : "";
        }
        case NBMessageBodyTypeImage:
            return platform::localizedString("message.image1");
        case NBMessageBodyTypeVideo:
            return platform::localizedString("message.vidio1");
        case NBMessageBodyTypeLocation:
            return platform::localizedString("message.location1");
        case NBMessageBodyTypeVoice:
            return platform::localizedString("message.voice1");
        default:
            return "";
    }
}

std::string ChatListViewController::lastMessageTimeByConversation(const NBConversation& conversation) const {
    auto latest = conversation.latestMessage();
    // A conversation without messages shows no time.
    return latest ? formattedTimeFromTimeInterval(latest->timestamp()) : "";
}

int64_t ChatListViewController::unreadMessageCountByConversation(const NBConversation& conversation) const {
    return int64_t(conversation.unreadMessagesCount());
}

std::shared_ptr<NBGroup> ChatListViewController::groupWithId(const std::string& groupId) const {
    auto chat = chatManager();
    if (!chat) return nullptr;
    // This is a linear scan of the current group list; the first group with a matching id wins.
    for (const auto& group : chat->groupList())
        if (group && group->groupId() == groupId) return group;
    return nullptr;
}

void ChatListViewController::cacheGroupSubject(NBConversation& conversation) {
    auto ext = conversation.ext();
    // The cache counts only when ext is an object holding both keys. With just one key present,
    // both are written again.
    const bool cached =
        ext && ext->is_object() && ext->contains(cc::kGroupSubjectKey) && ext->contains(cc::kGroupIsPublicKey);
    if (cached) return;
    auto group = groupWithId(conversation.chatter());
    // A group that is not in the list yet writes nothing, so a later row build tries again.
    if (!group) return;
    // Other keys already in ext are kept. An ext that is not an object is replaced by a fresh
    // object.
    platform::Value copy = ext && ext->is_object() ? *ext : platform::Value::object();
    copy[cc::kGroupSubjectKey] = group->groupSubject();
    copy[cc::kGroupIsPublicKey] = group->isPublic();
    conversation.setExt(copy);
}

// ---- Taps

void ChatListViewController::didSelectRow(ui::TableView& tableView, ui::IndexPath indexPath) {
    // The row is deselected before the range check, so the highlight clears even for an invalid
    // row.
    tableView.deselectRow(indexPath, true);
    if (indexPath.row < 0 || indexPath.row >= int64_t(dataSource_.size())) return;
    auto conversation = dataSource_[size_t(indexPath.row)];
    const auto fromOthers = conversation->latestMessageFromOthers();
    const std::string name = subExtUserNameByConversation(*conversation, fromOthers.get());
    std::string title = name;
    // A group's title is its subject when the group is found in the list; otherwise, and for
    // one-to-one chats, it is the displayed name.
    if (conversation->isGroup())
        if (auto group = groupWithId(conversation->chatter())) title = group->groupSubject();
    // A service message supplies ObjectID. Otherwise the avatar id is used, and an absent one
    // becomes empty.
    const std::string memberId = messageIsServiceMsgByConversation(fromOthers.get())
                                     ? cc::extText(*fromOthers, "ObjectID").value_or("")
                                     : subExtContentMessageByConversation(*conversation, fromOthers.get()).value_or("");

    auto chat = std::make_shared<ChatViewController>(conversation->chatter(), conversation->isGroup());
    chat->setTitle(title);
    chat->setHidesBottomBarWhenPushed(true);
    chat->setMemberId(memberId);
    chat->setMemberName(name);
    chat->setMemberPhone(conversation->chatter());
    // The system-question flag depends only on the chatter here, not on the message type used by
    // rowForConversation.
    chat->setBIsSysQuestion(conversation->chatter() == cc::kSystemQuestionChatter);
    if (auto nav = navigationController()) nav->pushViewController(chat, true);
}

void ChatListViewController::openSearchResult(ui::TableView& table, ui::IndexPath indexPath) {
    table.deselectRow(indexPath, true);
    // Closes the search keyboard before the chat is pushed.
    searchBar_->resignFirstResponder();
    auto& results = searchController_->resultsSource();
    if (indexPath.row < 0 || indexPath.row >= int64_t(results.size())) return;
    auto conversation = std::any_cast<std::shared_ptr<NBConversation>>(results[size_t(indexPath.row)]);
    auto chat = std::make_shared<ChatViewController>(conversation->chatter(), conversation->isGroup());
    // The chat opens with only the chatter as its title; no member fields are set, unlike
    // didSelectRow.
    chat->setTitle(conversation->chatter());
    if (auto nav = navigationController()) nav->pushViewController(chat, true);
}

void ChatListViewController::commitEditingStyle(ui::TableView& tableView, ui::TableViewCellEditingStyle style,
                                                ui::IndexPath indexPath) {
    if (style != ui::TableViewCellEditingStyle::Delete) return;
    if (indexPath.row < 0 || indexPath.row >= int64_t(dataSource_.size())) return;
    // The chatter is copied before the erase below releases the row's conversation.
    const std::string chatter = dataSource_[size_t(indexPath.row)]->chatter();
    // The row goes whatever the chat manager answers.
    if (auto chat = chatManager()) chat->removeConversationByChatter(chatter, true, true);
    // dataSource_ shrinks before deleteRows, so numberOfRows already reports the new count when
    // the table updates.
    dataSource_.erase(dataSource_.begin() + indexPath.row);
    tableView.deleteRows({indexPath}, ui::TableViewRowAnimation::Fade);
}

// ---- Search

void ChatListViewController::searchBarTextDidBeginEditing(ui::SearchBar& bar) { bar.setShowsCancelButton(true, true); }

void ChatListViewController::textDidChange(ui::SearchBar&, const std::string& searchText) {
    // Each change takes a new number. Example: typing a, then ab, gives searches 1 and 2; if
    // search 1 answers last, showSearchResults sees 1 != 2 and drops it.
    const uint64_t search = ++searchNumber_;
    // Signed out, the conversations are hidden and nothing is found.
    const auto source = isLoggedIn() ? dataSource_ : std::vector<std::shared_ptr<NBConversation>>{};
    std::weak_ptr<ChatListViewController> weak = std::static_pointer_cast<ChatListViewController>(self());
    RealtimeSearchUtil::currentUtil().realtimeSearchWithSource(
        RealtimeSearchUtil::records(source), searchText,
        RealtimeSearchUtil::collationStringSelector(&NBConversation::chatter),
        [weak, search](const std::optional<RealtimeSearchUtil::Records>& found) {
            std::vector<std::shared_ptr<NBConversation>> results;
            // An absent answer is treated as no matches.
            for (const auto& record : found.value_or(RealtimeSearchUtil::Records{}))
                results.push_back(std::any_cast<std::shared_ptr<NBConversation>>(record));
            // Results are handed to the main queue, and the screen is reached only through a weak
            // pointer, so a closed screen ignores late answers.
            platform::dispatch::Queue::main()->async([weak, search, results] {
                if (auto screen = weak.lock()) screen->showSearchResults(search, results);
            });
        });
}

void ChatListViewController::showSearchResults(uint64_t search,
                                               const std::vector<std::shared_ptr<NBConversation>>& results) {
    // Drops answers from searches that are no longer current, and any answer arriving before the
    // search controller exists.
    if (search != searchNumber_ || !searchController_) return;
    auto& shown = searchController_->resultsSource();
    shown.clear();
    // Each conversation is stored as std::any, which the search controller's cell and select
    // completions cast back.
    for (const auto& conversation : results) shown.push_back(conversation);
    searchController_->searchResultsTableView()->reloadData();
}

void ChatListViewController::searchButtonClicked(ui::SearchBar& bar) { bar.resignFirstResponder(); }

void ChatListViewController::cancelButtonClicked(ui::SearchBar& bar) {
    bar.setText("");
    // The running search is stopped, and the number moves on so an answer already posted to the
    // main queue is also dropped.
    RealtimeSearchUtil::currentUtil().realtimeSearchStop();
    ++searchNumber_;
    bar.resignFirstResponder();
    bar.setShowsCancelButton(false, true);
}

// ---- Pull to refresh, header, system messages

void ChatListViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
    // Scrolls of any other scroll view are ignored, so only the main table drives the refresh
    // control.
    if (refreshControl_ && &scrollView == tableView_.get()) refreshControl_->scrollViewDidScroll(scrollView);
}

void ChatListViewController::scrollViewDidEndDragging(ui::ScrollView& scrollView, bool) {
    if (refreshControl_ && &scrollView == tableView_.get()) refreshControl_->scrollViewDidEndDragging(scrollView);
}

void ChatListViewController::refreshPulled() {
    // The reload is synchronous, so the spinner ends right after the rows are rebuilt.
    refreshDataSource();
    refreshControl_->endRefreshing();
}

void ChatListViewController::networkChanged(uint64_t state) { showNetworkHeader(state == 1); }

void ChatListViewController::isConnect(bool connected) { showNetworkHeader(!connected); }

void ChatListViewController::showNetworkHeader(bool show) {
    // The state is stored even when the table is null, and viewDidLoad reapplies it later.
    showsNetworkHeader_ = show;
    if (tableView_) tableView_->setTableHeaderView(show ? networkStateView_ : nullptr);
}

void ChatListViewController::systemMessagesTapped() {
    // Writing an empty string under this key clears the stored unread marker, and the count drops
    // to 0 before the list opens.
    platform::UserDefaults::standardUserDefaults().setString("", "unReadSysMsg");
    unreadSysMsgCount_ = 0;
    auto messages = std::make_shared<SystemMessageViewController>("SystemMessageViewController");
    messages->setHidesBottomBarWhenPushed(true);
    if (auto nav = navigationController()) nav->pushViewController(messages, true);
}

// ---- The chat manager's events

void ChatListViewController::didUnreadMessagesCountChanged() { refreshDataSource(); }

// Group names and subjects may have changed, so the rows are rebuilt even when the update reports
// an error.
void ChatListViewController::didUpdateGroupList(const std::optional<GroupList>&, const Error&) { refreshDataSource(); }

void ChatListViewController::willReceiveOfflineMessages() {
    // Only logs; the rows are refreshed when messages arrive or when receiving finishes.
    platform::logInfo("%s", platform::localizedString("message.beginReceiveOffine").c_str());
}

void ChatListViewController::didReceiveOfflineMessages(const std::vector<MessagePtr>&) { refreshDataSource(); }

void ChatListViewController::didFinishedReceiveOfflineMessages(const std::vector<MessagePtr>&) {
    platform::logInfo("%s", platform::localizedString("message.endReceiveOffine").c_str());
    refreshDataSource();
}
