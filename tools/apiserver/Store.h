#pragma once
// The API server's state: members and their sessions, questions and answers, trends and their
// replies, follows, praises, wishes, certification requests and uploaded pictures, kept in one
// SQLite file (made readable by its owner only). A new store is seeded from the fixtures, so it
// starts with what the fixture replies show; from then on the actions that change things change the
// store, and the lists are read from it. Every reply keeps the shape of its action's fixture (the
// fixture is the template of its keys). Records keep addresses in the fixtures' form
// ("http://127.0.0.1:8680/..."); the server puts its own address in when it answers.
//
// Secrets: passwords are kept as salted slow hashes (Secrets.h). A member registered now opens its
// messaging account with its login password, which the store does not keep: the account is set
// (MessagingChange) whenever a request has that password in hand (registration, login, password
// change and reset), and the replies hand the member no messaging password of its own. The fixtures'
// members, and those an earlier version registered, keep a random messaging password of their own,
// given in the login and registration replies. The login name is the member's phone, and follows a
// phone change, as its messaging account's name does; a session key lasts
// kSessionSeconds from its login, and a member's keys end when the password is reset (all of them)
// or changed (all but the one that changed it). Registration, the password reset and the phone
// change need the SMS code that their code action sent to that phone: it lasts kSmsCodeSeconds and
// is tried once, from the client address that asked for it. Uploaded pictures get unguessable
// names; the certification request's pictures are served to their member only. Every member of the
// fixtures opens with kFixturePassword; no member without a password logs in.
//
// Against guessing and flooding (the limits below, on the store's clock, kept in memory so that a
// restart clears them): codes sent to a phone, whatever their use (those its member's proven
// addresses ask for counted apart), and codes a client address asks for; wrong passwords of a
// member (at the login and the password change) from each address, and from the addresses that
// have not proven themselves together; password checks a client address asks for. A limit's
// refusal has a status of its own (kTryLaterCode) and says how many minutes to wait. The password
// is compared without the store's lock, so that a login's slow hash holds up no other request, and
// an uploaded picture is read through without it, so that a large one holds up none either.
//
// No stranger's wrong guess locks a member out. A code guess reaches only a code that the guesser's
// own address asked for, and spends it: guesses at a phone are bounded by the codes sent to it, and
// the owner's code answers the owner alone. Wrong passwords lock out the address that made them,
// and, once the member's wrong passwords reach the bound, the addresses that have not proven
// themselves (by the member's password or SMS code since it was last set): the owner's proven
// address still logs in, and a reset by SMS lifts the member's lock and proves the address that
// made it. A guesser thus gets no more tries than kWrongPasswordsPerMember in a window however many
// addresses it has, for an address proves itself only with the password or a code. Nor does a
// stranger's code request lock the owner out: it replaces only the code that its own address waits
// for, and the member's proven addresses have a count of codes of their own, so the owner's reset
// code comes however many others asked for. A phone that no member holds (one being registered, a
// phone change's new number) has no proven address: every request for it counts together.
#include <SQLiteCpp/Database.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Value.h"

namespace apiserver {

// What a store is told when it opens.
struct StoreOptions {
    // Seconds since 1970; sessions and SMS codes expire on it. Empty: the system clock.
    std::function<int64_t()> clock;
    // The code that every SMS carries (development, the scenarios); empty: six random digits each.
    std::string fixedSmsCode;
    // Sends a code to a phone, for there is no SMS gateway here. Empty: the server's log (stderr).
    std::function<void(const std::string& phone, const std::string& code)> sendSms;
};

// An uploaded picture, and whether the request may have it (a private one goes to its member only).
struct UploadedPicture {
    std::string bytes;
    bool allowed = true;
};

// What the messaging service is to be told after an action, once the store's lock is released (no
// request waits on the service under it): the member's account `name` is to open with `password`,
// or to move to the name `renameTo`.
struct MessagingChange {
    int64_t memberId = 0;
    // The order the store made the member's changes in: one older than a change already made is stale.
    uint64_t order = 0;
    std::string name;
    // For a rename: the member's own messaging password, or "" when it is the login password.
    std::string password;
    // A new member's: whatever an account of that name held is not the member's.
    bool fresh = false;
    std::string renameTo;
};

// A request's parameters (query and form), the first of each name counting, and the address of
// the client that sent it.
class Params {
public:
    explicit Params(std::vector<std::pair<std::string, std::string>> pairs, std::string client = "")
        : pairs_(std::move(pairs)), client_(std::move(client)) {}
    // "" when absent.
    std::string get(const std::string& name) const;
    const std::string& client() const { return client_; }
    // The picture the request carries to be stored (an upload, a new avatar), its bytes checked
    // before the store's lock was taken; none when it carries none or no picture.
    const std::optional<std::string>& picture() const { return picture_; }
    void setPicture(std::optional<std::string> bytes) { picture_ = std::move(bytes); }

private:
    std::vector<std::pair<std::string, std::string>> pairs_;
    std::string client_;
    std::optional<std::string> picture_;
};

// At most `limit` events for a key within any `window` seconds: codes sent to a phone, wrong
// passwords of a member, ... Keys whose events have all passed are dropped as others come.
class RateLimit {
public:
    RateLimit(size_t limit, int64_t window) : limit_(limit), window_(window) {}
    // Seconds until the key may have another event; 0 when it may now. Events added beyond the
    // limit count too.
    int64_t wait(const std::string& key, int64_t now);
    void add(const std::string& key, int64_t now);
    // Takes back the key's latest event.
    void takeBack(const std::string& key);
    // Every event of the key.
    void forget(const std::string& key) { events_.erase(key); }

private:
    void dropPassed(int64_t now);

    size_t limit_;
    int64_t window_;
    std::map<std::string, std::deque<int64_t>> events_;
    size_t dropAt_ = 1024;  // keys at which the passed ones are dropped next
};

class Store {
public:
    // Opens the store file (":memory:" for a store that lasts as long as this object), creating it
    // and seeding it from the fixtures ("controller/action" -> reply) when it is new. Throws
    // std::runtime_error when the file cannot be opened.
    Store(const std::string& file, const std::map<std::string, platform::Value>& fixtures, StoreOptions options = {});
    ~Store();

    static constexpr int64_t kSessionSeconds = 30 * 24 * 3600;
    static constexpr int64_t kSmsCodeSeconds = 10 * 60;
    // The status code of a refusal for a limit ("try later"): neither a wrong password's or code's
    // (-1) nor any other the application knows (1 success, -1004 an ended session).
    static constexpr int kTryLaterCode = -1005;
    // Codes waiting for their use at once, so that code requests cannot fill the memory; a phone
    // that a member holds, or an address whose code for that phone and use waits (the new one
    // replaces it), gets its code however many wait.
    static constexpr size_t kSmsCodesAtOnce = 10000;
    // Codes sent to one phone (all uses together): one a minute, five an hour, for the addresses
    // that are not the proven ones of the phone's member, together; as many more for those proven
    // addresses, together. Each is tried once, so this also bounds the guesses at a phone's codes.
    static constexpr size_t kCodesPerPhoneMinute = 1, kCodesPerPhoneHour = 5;
    // Codes one client address has sent in an hour.
    static constexpr size_t kCodesPerAddressHour = 10;
    // Wrong passwords of one member (its login and its password change) in kPasswordWindowSeconds:
    // from the addresses that have not proven themselves, together, and from any one address; then
    // those addresses' logins are refused until the window of the first wrong one has passed.
    static constexpr int64_t kPasswordWindowSeconds = 15 * 60;
    static constexpr size_t kWrongPasswordsPerMember = 5, kWrongPasswordsPerMemberAndAddress = 5;
    // The latest addresses a member has proven itself from, kept for each member.
    static constexpr size_t kProvenAddressesPerMember = 16;
    // Password checks (logins) one client address asks for in kPasswordWindowSeconds.
    static constexpr size_t kPasswordChecksPerAddress = 20;
    // The password every member of the fixtures opens with (the scenarios type it).
    static constexpr const char* kFixturePassword = "demo1234";

    // The reply to an action, or none when the store keeps nothing the action concerns (the
    // fixture answers it then). `messaging` gets what a successful action asks of the member's
    // messaging account.
    std::optional<platform::Value> answer(const std::string& action, Params params,
                                          std::optional<MessagingChange>* messaging = nullptr);
    // What the messaging service is to be told when the server starts: the renames of an older
    // store's changed phones, then every account with a messaging password of its own.
    std::vector<MessagingChange> messagingAccounts();
    // The uploaded picture at its address path ("/upload/orig/<name>"), asked for with the session
    // key `session` (may be empty), or none when no upload has that name. A public picture of an
    // earlier version's upload answers at its old name too.
    std::optional<UploadedPicture> uploadedPicture(const std::string& path, const std::string& session);

private:
    using Handler = platform::Value (Store::*)(const Params&);
    static const std::map<std::string, Handler>& handlers();
    // The actions that change what opens a member's messaging account, or its name.
    using AccountHandler = platform::Value (Store::*)(const Params&, std::optional<MessagingChange>&);
    static const std::map<std::string, AccountHandler>& accountHandlers();

    // Runs `step` with the lock held, in a transaction; a storage error becomes a refusal.
    platform::Value locked(const std::function<platform::Value()>& step);

    void createTables();
    // Brings a store written by an earlier version up to date: new columns, sessions without an
    // end dropped, passwords kept as typed hashed, members without one given the fixtures', the
    // shared messaging password taken out, uploads renamed unguessably, login names that stayed
    // behind a phone change moved to the phone.
    void upgrade();
    // The members whose phone changed while their login name stayed: the name follows the phone,
    // and the messaging account is to be renamed at the start (renamedAccounts_).
    void loginNamesFollowPhones();
    void addColumn(const std::string& table, const std::string& column, const std::string& definition);
    // Uploads of the names an earlier version gave ("up<id>.jpg", guessable) get unguessable ones,
    // the records that name them following; those of a certification request become private.
    void renameOldUploads();
    // The old names that the public pictures among those uploads keep answering at.
    void keepOldUploadNames();
    void seed();
    void seedMember(const platform::Value& row);
    void giveFixturePassword();

    // Replies.
    platform::Value ok(const std::string& action, platform::Value info) const;
    platform::Value refused(const std::string& message) const;
    // A refusal for a limit, of status kTryLaterCode: "<what>，请N分钟后再试".
    platform::Value tryLater(const std::string& what, int64_t waitSeconds) const;
    const platform::Value& templateInfo(const std::string& action) const;
    // The template's keys filled from the record ("" for what it lacks); lists and other values
    // that are not texts stay as the template has them.
    platform::Value shaped(const std::string& action, const platform::Value& record) const;
    std::string nameIn(const std::string& action, const std::string& list, const std::string& id) const;
    std::string subjectName(const std::string& id) const;

    // Members and sessions.
    std::optional<platform::Value> member(int64_t id);
    std::optional<platform::Value> memberByPhone(const std::string& phone);
    void saveMember(const platform::Value& record);
    int64_t seconds() const { return options_.clock(); }
    std::optional<platform::Value> sessionMember(const Params& params);
    std::optional<int64_t> sessionMemberId(const std::string& session);
    // The stored hash; "" for none.
    std::string passwordHash(int64_t memberId);
    void setPassword(int64_t memberId, const std::string& password);
    // A refusal while wrong passwords lock the member's password for the client's address; else the
    // check is counted as a wrong password until takeBackPasswordCheck() (its password was right),
    // so that checks running at once count too.
    std::optional<platform::Value> startPasswordCheck(int64_t memberId, const std::string& client);
    void takeBackPasswordCheck(int64_t memberId, const std::string& client);
    // The client's address has shown that it is the member's: the member's lock spares it, and its
    // codes are counted apart from others'.
    bool isProven(int64_t memberId, const std::string& client) const;
    void proveAddress(int64_t memberId, const std::string& client);
    // The member has a new password, set from the client's address: the wrong passwords counted
    // against the member and from that address are forgotten, and only that address is proven.
    void newPasswordFrom(int64_t memberId, const std::string& client);
    std::string newSession(int64_t memberId);
    // Every session of the member but `kept`.
    void endSessions(int64_t memberId, const std::string& kept = "");
    // The member's own messaging password (made on first use), or none when its login password
    // opens its messaging account.
    std::optional<std::string> ownMessagingPassword(int64_t memberId);
    // The messaging account `name` of the member is to open with `password`.
    MessagingChange messagingChange(int64_t memberId, const std::string& name, const std::string& password);
    // After a phone change: the member's messaging account `from` moves to the name `to`.
    MessagingChange messagingRename(int64_t memberId, const std::string& from, const std::string& to);
    // After a password change or reset: the account follows the new password, unless the member's
    // messaging password is its own.
    std::optional<MessagingChange> messagingPasswordChange(const platform::Value& member, const std::string& password);
    bool follows(int64_t memberId, int64_t followedId);
    platform::Value memberReply(const std::string& action, platform::Value record, const std::string& session);
    // A row with the current name, avatar and badges of its member.
    platform::Value withMember(platform::Value row);

    // Rows of the record tables (questions, answers, trends, replies).
    struct Query {
        std::string where = "1";  // over the columns id, member_id, parent_id, created
        std::vector<std::string> binds;
        bool newestFirst = true;
        std::string cursor;  // the id the previous page ended at; "" or "0" for the first page
    };
    std::vector<platform::Value> rows(const std::string& table, const Query& query);
    std::optional<platform::Value> row(const std::string& table, const std::string& id);
    void insertRow(const std::string& table, const platform::Value& record, int64_t memberId, int64_t parentId);
    void updateRow(const std::string& table, const platform::Value& record);
    int64_t nextId(const std::string& table);
    platform::Value page(const std::string& listKey, std::vector<platform::Value> list);

    // SMS codes, each for one use ("register", "reset" or "phone" of a member), one phone and the
    // client address that asked for it.
    struct SentCode {
        std::string code;
        int64_t expires = 0;
        bool spent = false;  // by a wrong guess; it keeps its place in the table
    };
    platform::Value sendCode(const std::string& action, const std::string& use, const Params& params);
    // None when the request's "sCode" is the code sent for the use and its "sMobile" at its client
    // address's request (it is used up then), else the refusal. A wrong guess spends the code; a
    // guess from another address does not reach it.
    std::optional<platform::Value> takeCode(const std::string& use, const Params& params);

    // Pictures: uploads answered at "upload/thumb/<name>" and "upload/orig/<name>".
    // Checks the picture that the request carries, without the lock, for Params::picture().
    void checkPicture(const std::string& action, Params& params);
    // The new upload's name.
    std::string storeUpload(const std::string& bytes, int64_t memberId, bool isPrivate);
    platform::Value pictures(const std::string& attachments);

    // The login, which takes the lock itself: the password is compared without it.
    platform::Value login(const Params&, std::optional<MessagingChange>& messaging);
    // The actions.
    platform::Value sendRegistrationCode(const Params&);
    platform::Value sendResetCode(const Params&);
    platform::Value sendPhoneCode(const Params&);
    platform::Value registerMember(const Params&, std::optional<MessagingChange>& messaging);
    platform::Value forgotPassword(const Params&, std::optional<MessagingChange>& messaging);
    platform::Value editPassword(const Params&, std::optional<MessagingChange>& messaging);
    platform::Value editPhone(const Params&, std::optional<MessagingChange>& messaging);
    platform::Value profile(const Params&);
    platform::Value personPage(const Params&);
    platform::Value editProfile(const Params&);
    platform::Value follow(const Params&);
    platform::Value uploadPicture(const Params&);
    platform::Value ask(const Params&);
    platform::Value askList(const Params&);
    platform::Value myAsks(const Params&);
    platform::Value myAnswers(const Params&);
    platform::Value askInfo(const Params&);
    platform::Value answerList(const Params&);
    platform::Value answer(const Params&);
    platform::Value adopt(const Params&);
    platform::Value raisePrize(const Params&);
    platform::Value thank(const Params&);
    platform::Value postTrend(const Params&);
    platform::Value memberTrends(const Params&);
    platform::Value circleTrends(const Params&);
    platform::Value universityTrends(const Params&);
    platform::Value deleteTrend(const Params&);
    platform::Value reply(const Params&);
    platform::Value replyList(const Params&);
    platform::Value deleteReply(const Params&);
    platform::Value praise(const Params&);
    platform::Value wish(const Params&);
    platform::Value applySenior(const Params&);

    std::map<std::string, platform::Value> fixtures_;
    StoreOptions options_;
    std::mutex mutex_;
    // Held while a picture is checked: one at a time, so that uploads at once cost one picture's
    // memory (a picture that decodes only whole holds all its pixels).
    std::mutex checkingPicture_;
    SQLite::Database db_;
    std::map<std::string, SentCode> codes_;  // by use, phone and address (codeKey)
    // By phone, and the codes a member's proven addresses ask for by "<phone> owner".
    RateLimit codesPerPhoneMinute_{kCodesPerPhoneMinute, 60}, codesPerPhoneHour_{kCodesPerPhoneHour, 3600},
        codesPerAddress_{kCodesPerAddressHour, 3600};
    // By member; by member and address.
    RateLimit wrongPasswords_{kWrongPasswordsPerMember, kPasswordWindowSeconds},
        wrongPasswordsFrom_{kWrongPasswordsPerMemberAndAddress, kPasswordWindowSeconds},
        passwordChecks_{kPasswordChecksPerAddress, kPasswordWindowSeconds};
    std::map<int64_t, std::deque<std::string>> provenAddresses_;  // by member, latest last
    uint64_t messagingOrder_ = 0;
    std::vector<MessagingChange> renamedAccounts_;  // by loginNamesFollowPhones(), until the start
};

}  // namespace apiserver
