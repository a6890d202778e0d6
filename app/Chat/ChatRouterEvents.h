#pragma once
// The named events that message cells and bubbles send up the responder chain, and the keys of
// their user info. "message" holds the row's std::shared_ptr<MessageModel>, "url" a std::string,
// "kShouldResendCell" the std::shared_ptr<NBChatViewCell>.
namespace chatevents {

inline constexpr const char* kRouterEventChatHeadImageTapEventName = "kRouterEventChatHeadImageTapEventName";
inline constexpr const char* kResendButtonTapEventName = "kResendButtonTapEventName";
inline constexpr const char* kRouterEventTextURLTapEventName = "kRouterEventTextURLTapEventName";
inline constexpr const char* kRouterEventTextContentTapEventName = "kRouterEventTextContentTapEventName";
inline constexpr const char* kRouterEventImageBubbleTapEventName = "kRouterEventImageBubbleTapEventName";
inline constexpr const char* kRouterEventChatCellVideoTapEventName = "kRouterEventChatCellVideoTapEventName";
inline constexpr const char* kRouterEventAudioBubbleTapEventName = "kRouterEventAudioBubbleTapEventName";
inline constexpr const char* kRouterEventLocationBubbleTapEventName = "kRouterEventLocationBubbleTapEventName";
inline constexpr const char* kRouterEventChatCellBubbleTapEventName = "kRouterEventChatCellBubbleTapEventName";

inline constexpr const char* kMessageKey = "message";
inline constexpr const char* kURLKey = "url";
inline constexpr const char* kShouldResendCell = "kShouldResendCell";

}  // namespace chatevents
