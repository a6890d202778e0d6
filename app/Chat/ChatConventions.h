#pragma once
// How the chat screens recognise the assistant persona, service messages, the system-question
// conversation and the service account's avatar, and how they read the application's message
// extension. The conversation list and the message cells share them.
#include <optional>
#include <string>

class NBMessage;

namespace chatconventions {

// The assistant persona's account, its name and its picture.
inline constexpr const char* kPersonaAccount = "0067";
inline constexpr const char* kPersonaName = "Varlie";
inline constexpr const char* kServicePicture = "SysMessage_Service";
// The conversation whose chat opens with the system-question flag.
inline constexpr const char* kSystemQuestionChatter = "系统消息";
// The avatar id of the service account.
inline constexpr const char* kServiceAvatarId = "Brevano君";
// The group cache in a group conversation's extension.
inline constexpr const char* kGroupSubjectKey = "groupSubject";
inline constexpr const char* kGroupIsPublicKey = "isPublic";

// The picture of a member: the API server's base + "avatar/" + id + "/180x180.jpg", the id
// percent-encoded into one path segment ("." and ".." name no member, as "" does), so that an id a
// peer sends cannot reach another path of the server.
std::string avatarURL(const std::string& memberId);
// Whether a picture a peer names may be fetched: only from the API server's own address or the
// messaging service's own file hosts (scheme, host and port compared), as attachments are.
bool isOwnPictureHost(const std::string& url);

// The message was sent by the assistant persona.
bool isPersonaMessage(const NBMessage& message);
// The message's extension has "msg_type" "system_message".
bool isServiceMessage(const NBMessage& message);
// A text of the message's extension; none when there is no extension object or the value is no text.
std::optional<std::string> extText(const NBMessage& message, const char* key);
// The sender's member id ("head_id"): a text, or a number as its decimal text; none otherwise.
std::optional<std::string> avatarId(const NBMessage& message);

}  // namespace chatconventions
