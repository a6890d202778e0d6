#pragma once
// The API server's state: members and their sessions, questions and answers, trends and their
// replies, follows, praises, wishes, certification requests and uploaded pictures, kept in one
// SQLite file (made readable by its owner only). A new store is seeded from the fixtures, so it
// starts with what the fixture replies show; from then on the actions that change things change the
// store, and the lists are read from it. Every reply keeps the shape of its action's fixture (the
// fixture is the template of its keys). Records keep addresses in the fixtures' form
// ("http://127.0.0.1:8680/..."); the server puts its own address in when it answers.
//
// Secrets: passwords are kept as salted slow hashes (Secrets.h); each member has a random messaging
// password of its own, given in the login and registration replies; a session key lasts
// kSessionSeconds from its login, and a member's keys end when the password is reset (all of them)
// or changed (all but the one that changed it). Registration, the password reset and the phone
// change need the SMS code that their code action sent to that phone: it lasts kSmsCodeSeconds,
// serves once and stands kSmsCodeAttempts wrong guesses. Uploaded pictures get unguessable names;
// the certification request's pictures are served to their member only. Every member of the
// fixtures opens with kFixturePassword; no member without a password logs in.
//
// Against guessing and flooding (the limits below, on the store's clock, kept in memory so that a
// restart clears them): codes sent to a phone, whatever their use, and codes a client address asks
// for; wrong code guesses for a phone across its codes; wrong passwords of a member (at the login
// and the password change); password checks a client address asks for. The password is compared
// without the store's lock, so that a login's slow hash holds up no other request, and an uploaded
// picture is read through without it, so that a large one holds up none either.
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
    // Seconds until the key may have another event; 0 when it may now.
    int64_t wait(const std::string& key, int64_t now);
    void add(const std::string& key, int64_t now);
    // Takes back the key's latest event.
    void takeBack(const std::string& key);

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
    static constexpr int kSmsCodeAttempts = 5;
    // Codes waiting for their use at once, so that code requests cannot fill the memory; a phone
    // that a member holds gets its code however many wait.
    static constexpr size_t kSmsCodesAtOnce = 10000;
    // Codes sent to one phone (all uses together): one a minute, five an hour.
    static constexpr size_t kCodesPerPhoneMinute = 1, kCodesPerPhoneHour = 5;
    // Codes one client address has sent in an hour.
    static constexpr size_t kCodesPerAddressHour = 10;
    // Wrong code guesses for one phone in an hour, across its codes and uses; then its codes are
    // refused until the hour of the first has passed.
    static constexpr size_t kWrongCodesPerPhoneHour = 5;
    // Wrong passwords of one member (its login and its password change) in kPasswordWindowSeconds;
    // then its password is not checked until the window of the first has passed.
    static constexpr int64_t kPasswordWindowSeconds = 15 * 60;
    static constexpr size_t kWrongPasswordsPerMember = 5;
    // Password checks (logins) one client address asks for in kPasswordWindowSeconds.
    static constexpr size_t kPasswordChecksPerAddress = 20;
    // The password every member of the fixtures opens with (the scenarios type it).
    static constexpr const char* kFixturePassword = "demo1234";

    // The reply to an action, or none when the store keeps nothing the action concerns (the
    // fixture answers it then).
    std::optional<platform::Value> answer(const std::string& action, Params params);
    // Every member's messaging account: login name and messaging password.
    std::vector<std::pair<std::string, std::string>> messagingAccounts();
    // The uploaded picture at its address path ("/upload/orig/<name>"), asked for with the session
    // key `session` (may be empty), or none when no upload has that name. A public picture of an
    // earlier version's upload answers at its old name too.
    std::optional<UploadedPicture> uploadedPicture(const std::string& path, const std::string& session);

private:
    using Handler = platform::Value (Store::*)(const Params&);
    static const std::map<std::string, Handler>& handlers();

    // Runs `step` with the lock held, in a transaction; a storage error becomes a refusal.
    platform::Value locked(const std::function<platform::Value()>& step);

    void createTables();
    // Brings a store written by an earlier version up to date: new columns, sessions without an
    // end dropped, passwords kept as typed hashed, members without one given the fixtures', the
    // shared messaging password taken out, uploads renamed unguessably.
    void upgrade();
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
    // A refusal for a limit: "<what>，请N分钟后再试".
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
    // A refusal while the member's wrong passwords lock its password; else the check is counted as
    // a wrong password until takeBackPasswordCheck() (its password was right), so that checks
    // running at once count too.
    std::optional<platform::Value> startPasswordCheck(int64_t memberId);
    void takeBackPasswordCheck(int64_t memberId);
    std::string newSession(int64_t memberId);
    // Every session of the member but `kept`.
    void endSessions(int64_t memberId, const std::string& kept = "");
    // Made on first use.
    std::string messagingPassword(int64_t memberId);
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

    // SMS codes, each for one use ("register", "reset" or "phone" of a member) and one phone.
    struct SentCode {
        std::string code;
        int64_t expires = 0;
        int attemptsLeft = 0;
    };
    platform::Value sendCode(const std::string& action, const std::string& use, const Params& params);
    // None when `code` is the one sent for the use and phone (it is used up then), else the
    // refusal. A wrong guess counts against the code (kSmsCodeAttempts) and against its phone
    // (kWrongCodesPerPhoneHour).
    std::optional<platform::Value> takeCode(const std::string& use, const std::string& phone, const std::string& code);

    // Pictures: uploads answered at "upload/thumb/<name>" and "upload/orig/<name>".
    // Checks the picture that the request carries, without the lock, for Params::picture().
    void checkPicture(const std::string& action, Params& params);
    // The new upload's name.
    std::string storeUpload(const std::string& bytes, int64_t memberId, bool isPrivate);
    platform::Value pictures(const std::string& attachments);

    // The login, which takes the lock itself: the password is compared without it.
    platform::Value login(const Params&);
    // The actions.
    platform::Value sendRegistrationCode(const Params&);
    platform::Value sendResetCode(const Params&);
    platform::Value sendPhoneCode(const Params&);
    platform::Value registerMember(const Params&);
    platform::Value forgotPassword(const Params&);
    platform::Value editPassword(const Params&);
    platform::Value editPhone(const Params&);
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
    std::map<std::string, SentCode> codes_;  // by use and phone
    RateLimit codesPerPhoneMinute_{kCodesPerPhoneMinute, 60}, codesPerPhoneHour_{kCodesPerPhoneHour, 3600},
        codesPerAddress_{kCodesPerAddressHour, 3600}, wrongCodes_{kWrongCodesPerPhoneHour, 3600};
    RateLimit wrongPasswords_{kWrongPasswordsPerMember, kPasswordWindowSeconds},
        passwordChecks_{kPasswordChecksPerAddress, kPasswordWindowSeconds};
};

}  // namespace apiserver
