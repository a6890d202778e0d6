#pragma once
// The SDK's one error record: an integer code and a text. Every failure of the SDK reaches the
// application as an NBError value.
//
// The SDK's own codes are NBErrorCode; kNBErrorTable gives each code its one main text, and
// NBErrorTexts names the few other texts a code carries at one place. The texts reach the
// application and its users as they are, so they never change.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace platform {
struct PlatformError;
}

enum class NBErrorCode : int64_t {
    TokenFailure = 401,
    NotFound = 404,
    LimitReached = 500,
    InvalidAppkey = 1000,
    NotLoggedIn = 1002,
    ServerNotReachable = 1003,
    ServerTimeout = 1004,
    AuthenticationFailed = 1005,
    DeviceTokenUnavailable = 1006,
    UsernameTaken = 1007,
    PermissionDenied = 1008,
    Cancelled = 1010,
    FileError = 1011,
    FileConversionFailed = 1014,
    InvalidRequestAddress = 1016,
    EmptyMessage = 1017,
    InvalidGroupId = 1018,
    GroupAlreadyJoined = 1019,
    GroupMembersOnly = 1020,  // a room's refusal 407, with the room's own text
    GroupSearchFailed = 1021,
    InvalidApplication = 1022,
    GroupAddFailed = 1024,
    InvalidUsername = 1025,
    EmptyUsername = 1026,
    ChineseUsername = 1027,
    RecordingNotOver = 1028,
    RecordingTooShort = 1029,
    RecordingNotStarted = 1030,
    InvalidPushOptions = 1031,
    BuddyListRequested = 1034,
    AlreadyBlocked = 1037,
    RequestNotCreated = 1038,
    ServerDisconnected = 1039,
    OperationFailed = 1040,
    ConnectionRefused = 1042,
    DatabaseFailed = 1500,
};

// A code with one of its texts.
struct NBErrorText {
    NBErrorCode code;
    std::string_view text;
};

// One entry per code, in code order, with the code's main text. A code whose text always comes
// from the service has an empty one.
inline constexpr NBErrorText kNBErrorTable[] = {
    {NBErrorCode::TokenFailure, "token失效"},
    {NBErrorCode::NotFound, "does not exist"},
    {NBErrorCode::LimitReached, "max retry count exceeded."},
    {NBErrorCode::InvalidAppkey, "Invalid Appkey"},
    {NBErrorCode::NotLoggedIn, "Not logged"},
    {NBErrorCode::ServerNotReachable, "server not reachable."},
    {NBErrorCode::ServerTimeout, "server timeout"},
    {NBErrorCode::AuthenticationFailed, "User name or password is incorrect"},
    {NBErrorCode::DeviceTokenUnavailable, "can't get device token."},
    {NBErrorCode::UsernameTaken, "Username already exists"},
    {NBErrorCode::PermissionDenied, "Non-owner permissions"},
    {NBErrorCode::Cancelled, "cancelled"},
    {NBErrorCode::FileError, "File not exist"},
    {NBErrorCode::FileConversionFailed, "File format conversion failed"},
    {NBErrorCode::InvalidRequestAddress, "申请链接错误"},
    {NBErrorCode::EmptyMessage, "The message is empty!"},
    {NBErrorCode::InvalidGroupId, "Invalid Group ID"},
    {NBErrorCode::GroupAlreadyJoined, "Group has already joined."},
    {NBErrorCode::GroupMembersOnly, ""},
    {NBErrorCode::GroupSearchFailed, "Failure to search group"},
    {NBErrorCode::InvalidApplication, "Invalid application group"},
    {NBErrorCode::GroupAddFailed, "Added to group failed"},
    {NBErrorCode::InvalidUsername, "Invalid user name"},
    {NBErrorCode::EmptyUsername, "Username can not be empty"},
    {NBErrorCode::ChineseUsername, "Username can not be Chinese"},
    {NBErrorCode::RecordingNotOver, "Record voice is not over yet"},
    {NBErrorCode::RecordingTooShort, "Recording time is too short"},
    {NBErrorCode::RecordingNotStarted, "Recording has not yet begun"},
    {NBErrorCode::InvalidPushOptions, "Invalid apns options"},
    {NBErrorCode::BuddyListRequested, "Has acquired the buddy list"},
    {NBErrorCode::AlreadyBlocked, "already exist in black list."},
    {NBErrorCode::RequestNotCreated, "创建申请失败"},
    {NBErrorCode::ServerDisconnected, "server disconnect"},
    {NBErrorCode::OperationFailed, "The connection fails."},
    {NBErrorCode::ConnectionRefused, "Connection refused"},
    {NBErrorCode::DatabaseFailed, "SDK Database open failed"},
};

// The other texts, each raised at one place (or a few places of one kind).
namespace NBErrorTexts {
using C = NBErrorCode;
// The REST client's token failure on the calls under the app key.
inline constexpr NBErrorText TokenFailureUnderAppkey{C::TokenFailure, "Token failure."};
inline constexpr NBErrorText GroupDoesNotExist{C::NotFound, "Group does not exist"};
inline constexpr NBErrorText NotGroupMember{C::NotFound, "You are not a member of this group"};
inline constexpr NBErrorText AlreadyGroupMember{C::NotFound, "You are a member of this group"};
inline constexpr NBErrorText MethodDoesNotExist{C::NotFound, "Method does not exist"};
inline constexpr NBErrorText GroupMembersLimitReached{C::LimitReached, "Reached the maximum number of group members"};
inline constexpr NBErrorText InvalidAppkeyOfHostFetch{C::InvalidAppkey, "无效的appkey"};
inline constexpr NBErrorText InvalidAppkeyOfRegistration{
    C::InvalidAppkey, "Invalid Appkey, [[Nimbrel sharedInstance] registerSDKWithAppKey:@\"appkey\"];"};
// A logged-in user whose login information holds no user name.
inline constexpr NBErrorText NotLoggedInWithoutUsername{C::NotLoggedIn, "Not logged."};
inline constexpr NBErrorText NotLoggedInForPushOptions{C::NotLoggedIn, "没有登录，没有权限设置"};
// The chat manager's own waits: login, logoff, a send's acknowledgement, the block list.
inline constexpr NBErrorText ServerTimeoutWithPeriod{C::ServerTimeout, "server timeout."};
// A download that outlasted its overall deadline.
inline constexpr NBErrorText DownloadTooSlow{C::ServerTimeout, "The download took longer than allowed"};
// The service refused the token of a login.
inline constexpr NBErrorText PasswordRefused{C::AuthenticationFailed, "用户名或密码错误"};
inline constexpr NBErrorText PushCertificateNameEmpty{C::DeviceTokenUnavailable, "APNS certificate name is empty"};
inline constexpr NBErrorText GroupBlacklistNotOwner{C::PermissionDenied,
                                                    "Non-owner permissions, you can not operate the group blacklist"};
inline constexpr NBErrorText GroupSubjectNotOwner{C::PermissionDenied,
                                                  "Non-owner permissions, you can not operate the group subject"};
inline constexpr NBErrorText NotAllowedToJoinGroup{C::PermissionDenied, "Not allowed to join the group."};
// A group message the room refused: not a member (406), the group destroyed (404), other.
inline constexpr NBErrorText GroupSendNotMember{C::PermissionDenied, "你不是该群成员，不能发消息"};
inline constexpr NBErrorText GroupSendGroupDestroyed{C::PermissionDenied, "该群已销毁"};
inline constexpr NBErrorText GroupSendFailed{C::PermissionDenied, "发送群消息失败"};
inline constexpr NBErrorText AlreadyLoggedIn{C::Cancelled, "Already logged"};
inline constexpr NBErrorText LoggingIn{C::Cancelled, "Is logging in"};
inline constexpr NBErrorText LoggingOff{C::Cancelled, "Is logging off"};
inline constexpr NBErrorText OperationInProgress{C::Cancelled, "Operation is already in progress"};
inline constexpr NBErrorText IsRecording{C::Cancelled, "Is recording"};
inline constexpr NBErrorText HostFetchRunning{C::Cancelled, "正在获取，请稍后申请"};
inline constexpr NBErrorText UploadFilePathEmpty{C::FileError, "文件路径错误"};
inline constexpr NBErrorText UploadFileMissing{C::FileError, "文件不存在"};
inline constexpr NBErrorText DownloadSourceEmpty{C::FileError, "没有要下载的文件"};
inline constexpr NBErrorText DownloadPathEmpty{C::FileError, "没有要保存的路径"};
// A download cut off at the size its caller allows, or whose file cannot be written.
inline constexpr NBErrorText DownloadTooLarge{C::FileError, "The file is larger than the download allows"};
// An automatic download (a thumbnail, cover or voice fetched without the user asking) refused
// because the day's budget of such downloads is spent for its conversation or in all.
inline constexpr NBErrorText DownloadBudgetSpent{C::FileError, "The day's automatic downloads are spent"};
inline constexpr NBErrorText DownloadNotSaved{C::FileError, "The downloaded file cannot be saved"};
inline constexpr NBErrorText AttachmentSaveFailed{C::FileError, "Attachment save failed"};
inline constexpr NBErrorText DecryptFailed{C::FileError, "Decrypt failed"};
inline constexpr NBErrorText RequestUrlNotCreated{C::InvalidRequestAddress, "创建url失败"};
inline constexpr NBErrorText UploadRequestNotCreated{C::InvalidRequestAddress, "创建上传申请失败"};
// A file named on a host that is not one of the service's own (nothing is sent there), or a
// server that redirects elsewhere (not followed).
inline constexpr NBErrorText DownloadHostForeign{C::InvalidRequestAddress,
                                                 "The file is not on the service's own hosts"};
inline constexpr NBErrorText DownloadRedirectRefused{C::InvalidRequestAddress,
                                                     "The file's server redirects to another server"};
// A create whose room was already there: somebody made a group in the same millisecond.
inline constexpr NBErrorText GroupIdTaken{C::InvalidGroupId, "The group id is already taken"};
inline constexpr NBErrorText GroupOwnerUnknown{C::InvalidApplication, "fetch owner fail"};
inline constexpr NBErrorText ApplicationToOwnGroup{C::InvalidApplication,
                                                   "Invalid application group, does not apply to yourself"};
// Automatic login at launch without a stored user name or password.
inline constexpr NBErrorText StoredCredentialsMissing{C::InvalidUsername, "Invalid user name and password"};
inline constexpr NBErrorText BlockingYourself{C::InvalidUsername, "You can not blacklist yourself"};
inline constexpr NBErrorText BlockingOwnGroup{C::InvalidUsername, "Groups create their own, can not shield"};
inline constexpr NBErrorText EmptyPassword{C::EmptyUsername, "Password can not be empty"};
// The message store's account: absent, empty, or no usable file name.
inline constexpr NBErrorText InvalidStoreAccount{C::EmptyUsername, "Invalid user name"};
inline constexpr NBErrorText ChinesePassword{C::ChineseUsername, "Password can not be Chinese"};
inline constexpr NBErrorText ParametersNotJson{C::RequestNotCreated, "参数转为json格式失败"};
inline constexpr NBErrorText RecorderNotCreated{C::RequestNotCreated, "Failed to initialize AVAudioRecorder"};
inline constexpr NBErrorText PlayerNotCreated{C::RequestNotCreated, "Failed to initialize AVAudioPlayer"};
// The HTTP client's connection failure, its own text kept.
inline constexpr NBErrorText ConnectionFailure{C::OperationFailed, "A connection failure occurred"};
inline constexpr NBErrorText IPAccessOff{C::OperationFailed, "不允许使用ip地址"};
inline constexpr NBErrorText InvalidServerId{C::OperationFailed, "无效的server id"};
inline constexpr NBErrorText InvalidSdkVersion{C::OperationFailed, "Invalid SDK version"};
inline constexpr NBErrorText RegistrationFailed{C::OperationFailed, "注册失败"};
inline constexpr NBErrorText BlockBuddyFailed{C::OperationFailed, "block buddy failed"};
inline constexpr NBErrorText UnblockBuddyFailed{C::OperationFailed, "unblock buddy failed"};
inline constexpr NBErrorText InvalidId{C::OperationFailed, "Invalid id"};
inline constexpr NBErrorText RecordingFailed{C::OperationFailed, "Recording failure"};
inline constexpr NBErrorText PlayFailed{C::OperationFailed, "Play failure"};
// The service refused every REST host.
inline constexpr NBErrorText RestHostsRefused{C::ConnectionRefused, "A connection failure occurred."};
inline constexpr NBErrorText DatabasePathError{C::DatabaseFailed, "SDK Database path error"};
}  // namespace NBErrorTexts

// The main text of a code.
std::string_view nbErrorMainText(NBErrorCode code);

class NBError {
public:
    NBError() = default;
    NBError(int64_t code, std::string description);

    // A code of the SDK with its main text, or with one of its named texts.
    static NBError make(NBErrorCode code);
    static NBError make(const NBErrorText& text);
    // A code of the SDK with a text from the service or a peer.
    static NBError make(NBErrorCode code, std::string description);

    static NBError errorWithCode(int64_t code, std::string description);
    // Wraps a platform error: its own code (unchanged) and its full description text (domain,
    // code and user information), not only the localized text.
    static NBError errorWithNSError(const platform::PlatformError& error);

    int64_t errorCode() const { return errorCode_; }
    void setErrorCode(int64_t code) { errorCode_ = code; }
    bool hasCode(NBErrorCode code) const { return errorCode_ == static_cast<int64_t>(code); }
    const std::string& description() const { return description_; }
    void setDescription(std::string description) { description_ = std::move(description); }

    bool operator==(const NBError&) const = default;

private:
    int64_t errorCode_ = 0;
    std::string description_;
};

// An error prints as its text, so logging an error shows what went wrong.
std::ostream& operator<<(std::ostream& out, const NBError& error);
