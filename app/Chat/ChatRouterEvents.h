#pragma once
// The named events that message cells and bubbles send up the responder chain, and the keys of
// their user info. "message" holds the row's std::shared_ptr<MessageModel>, "url" a std::string,
// "kShouldResendCell" the std::shared_ptr<NBChatViewCell>.
namespace chatevents {

inline constexpr const char* kAvatarTap = "kRouterEventChatHeadImageTapEventName";
inline constexpr const char* kResendTap = "kResendButtonTapEventName";
inline constexpr const char* kTextURLTap = "kRouterEventTextURLTapEventName";
inline constexpr const char* kTextContentTap = "kRouterEventTextContentTapEventName";
inline constexpr const char* kPhotoBubbleTap = "kRouterEventImageBubbleTapEventName";
inline constexpr const char* kVideoTap = "kRouterEventChatCellVideoTapEventName";
inline constexpr const char* kAudioTap = "kRouterEventAudioBubbleTapEventName";
inline constexpr const char* kLocationTap = "kRouterEventLocationBubbleTapEventName";
inline constexpr const char* kBubbleTap = "kRouterEventChatCellBubbleTapEventName";

inline constexpr const char* kMessageKey = "message";
inline constexpr const char* kURLKey = "url";
inline constexpr const char* kShouldResendCell = "kShouldResendCell";

}  // namespace chatevents
