#include "tools/apiserver/Store.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <iostream>
#include <set>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "platform/media/Picture.h"
#include "tools/apiserver/RecordText.h"
#include "tools/apiserver/Secrets.h"

namespace apiserver {

using platform::Value;

namespace {

constexpr int kPageSize = 20;
// The member fields that rows of other tables repeat: a row shows its member as the member is now.
constexpr const char* kMemberFields[] = {"sName",  "sLoginName",           "sAvatar", "SexID", "StudentTypeID",
                                         "lLevel", "bSeniorAuthentication"};
// The tables of records, each a JSON object in the fixtures' shape.
constexpr const char* kRecordTables[] = {"questions", "answers", "trends", "trend_replies"};
constexpr const char* kWrongCode = "验证码错误或已失效";

// The SMS codes' table keeps a code by its use, its phone and the client address that asked for it.
std::string codeKey(const std::string& use, const std::string& phone, const std::string& client) {
    return use + " " + phone + " " + client;
}

// Base64 as pictures are sent: line breaks are skipped, and a "+" that a form decoder turned into
// a space is read back as "+". None when the text is not Base64.
std::optional<std::string> base64Decode(const std::string& encoded) {
    std::string clean;
    for (char c : encoded) {
        if (c == '\r' || c == '\n' || c == '\t') continue;
        clean += c == ' ' ? '+' : c;
    }
    if (clean.empty() || clean.size() % 4 != 0) return std::nullopt;
    std::string bytes(clean.size() / 4 * 3, '\0');
    int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                 reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
    if (length < 0) return std::nullopt;
    size_t padding = clean.size() - clean.find_last_not_of('=') - 1;
    bytes.resize(static_cast<size_t>(length) - std::min<size_t>(padding, 2));
    return bytes;
}

int64_t systemSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::string timestamp() { return std::to_string(systemSeconds()); }

// The store file and the journals SQLite keeps beside it are for the server's owner alone; SQLite
// gives the journals it makes the file's mode.
const std::string& ownerOnly(const std::string& file) {
    if (file.empty() || file == ":memory:") return file;
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::chmod((file + suffix).c_str(), 0600);
    return file;
}

void logSms(const std::string& phone, const std::string& code) {
    std::cerr << "apiserver: SMS to " << phone << ": code " << code << std::endl;
}

// A phone number as the code actions take it (and write it to the log): digits only.
bool isPhoneNumber(const std::string& phone) {
    return !phone.empty() && phone.size() <= 20 && phone.find_first_not_of("0123456789") == std::string::npos;
}

// Calls `visit` with every text in the value.
void forEachText(Value& value, const std::function<void(Value& text)>& visit) {
    if (value.is_structured())
        for (auto& item : value) forEachText(item, visit);
    else if (value.is_string())
        visit(value);
}

// Where a text names an upload: the text is its name, or the address of its picture
// (".../upload/orig/<name>", ".../upload/thumb/<name>"). The folder before the name ("" for a name
// alone) and the name; none for any other text.
std::optional<std::pair<std::string, std::string>> uploadNamedBy(const std::string& text) {
    const size_t nameAt = text.rfind('/') + 1;  // 0 without a slash
    std::string folder = text.substr(0, nameAt);
    if (!(folder.empty() || folder.ends_with("/upload/orig/") || folder.ends_with("/upload/thumb/")))
        return std::nullopt;
    return std::pair{std::move(folder), text.substr(nameAt)};
}

// Renames, in every text of the value, the uploads that `renamed` holds.
bool renameUploadsIn(Value& value, const std::map<std::string, std::string>& renamed) {
    bool changed = false;
    forEachText(value, [&](Value& text) {
        auto named = uploadNamedBy(text.get<std::string>());
        auto it = named ? renamed.find(named->second) : renamed.end();
        if (it == renamed.end()) return;
        text = named->first + it->second;
        changed = true;
    });
    return changed;
}

// The fit a picture is checked in: it is read through to its last row, but only a few rows of it
// are held at a time.
constexpr platform::media::PictureFit kCheckFit{64, 64};

}  // namespace

int64_t RateLimit::wait(const std::string& key, int64_t now) {
    auto it = events_.find(key);
    if (it == events_.end()) return 0;
    auto& times = it->second;
    while (!times.empty() && times.front() <= now - window_) times.pop_front();
    if (times.empty()) {
        events_.erase(it);
        return 0;
    }
    return times.size() < limit_ ? 0 : times[times.size() - limit_] + window_ - now;
}

void RateLimit::add(const std::string& key, int64_t now) {
    events_[key].push_back(now);
    if (events_.size() >= dropAt_) dropPassed(now);
}

void RateLimit::takeBack(const std::string& key) {
    auto it = events_.find(key);
    if (it == events_.end()) return;
    it->second.pop_back();
    if (it->second.empty()) events_.erase(it);
}

// Each key's events are in order: a key whose latest has passed has no other.
void RateLimit::dropPassed(int64_t now) {
    std::erase_if(events_, [&](const auto& entry) { return entry.second.back() <= now - window_; });
    dropAt_ = std::max<size_t>(1024, 2 * events_.size());
}

std::string text(const Value& record, const char* key) {
    auto it = record.find(key);
    if (it == record.end()) return "";
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number()) return it->dump();
    return "";
}

int64_t number(const std::string& value) {
    try {
        size_t used = 0;
        long long parsed = std::stoll(value, &used);
        return used == value.size() ? parsed : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

std::string now() {
    std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
    return buffer;
}

std::vector<std::string> split(const std::string& list, const std::string& separators) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find_first_of(separators, start);
        if (end == std::string::npos) end = list.size();
        if (end > start) pieces.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::string Params::get(const std::string& name) const {
    for (const auto& [key, value] : pairs_)
        if (key == name) return value;
    return "";
}

const std::map<std::string, Store::Handler>& Store::handlers() {
    static const std::map<std::string, Handler> table = {
        {"member/sendregsms", &Store::sendRegistrationCode},
        {"member/sendforgotsms", &Store::sendResetCode},
        {"member/sendeditphonesms", &Store::sendPhoneCode},
        {"member/profile", &Store::profile},
        {"member/attent", &Store::personPage},
        {"member/editprofile", &Store::editProfile},
        {"myattention/attent", &Store::follow},
        {"attach/uploadpic", &Store::uploadPicture},
        {"ask/ask", &Store::ask},
        {"ask/asklist", &Store::askList},
        {"ask/myask", &Store::myAsks},
        {"ask/myanswer", &Store::myAnswers},
        {"ask/askinfo", &Store::askInfo},
        {"ask/answerlist", &Store::answerList},
        {"ask/answer", &Store::answer},
        {"ask/adopt", &Store::adopt},
        {"ask/setprize", &Store::raisePrize},
        {"ask/thanks", &Store::thank},
        {"mydynamic/post", &Store::postTrend},
        {"mydynamic/dynamic", &Store::memberTrends},
        {"mydynamic/universitycircle", &Store::circleTrends},
        {"mydynamic/nowuniversitycircle", &Store::universityTrends},
        {"mydynamic/del", &Store::deleteTrend},
        {"mydynamic/reply", &Store::reply},
        {"mydynamic/replylist", &Store::replyList},
        {"mydynamic/delreply", &Store::deleteReply},
        {"mydynamic/zan", &Store::praise},
        {"member/uploadrequirement", &Store::wish},
        {"member/applysenior", &Store::applySenior},
    };
    return table;
}

const std::map<std::string, Store::AccountHandler>& Store::accountHandlers() {
    static const std::map<std::string, AccountHandler> table = {
        {"member/register", &Store::registerMember},
        {"member/forgotpass", &Store::forgotPassword},
        {"member/editpass", &Store::editPassword},
        {"member/editphone", &Store::editPhone},
    };
    return table;
}

Store::Store(const std::string& file, const std::map<std::string, Value>& fixtures, StoreOptions options)
    : fixtures_(fixtures),
      options_(std::move(options)),
      db_(ownerOnly(file), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE) {
    if (!options_.clock) options_.clock = systemSeconds;
    if (!options_.sendSms) options_.sendSms = logSms;
    db_.exec("PRAGMA journal_mode=WAL");
    createTables();
    upgrade();
    SQLite::Statement seeded(db_, "SELECT COUNT(*) FROM meta WHERE key = 'seeded'");
    seeded.executeStep();
    if (seeded.getColumn(0).getInt() == 0) seed();
}

Store::~Store() = default;

Value Store::locked(const std::function<Value()>& step) {
    std::lock_guard lock(mutex_);
    try {
        SQLite::Transaction transaction(db_);
        Value reply = step();
        transaction.commit();
        return reply;
    } catch (const std::exception& e) {
        return refused(std::string("服务器存储出错：") + e.what());
    }
}

void Store::createTables() {
    db_.exec(
        "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT);"
        "CREATE TABLE IF NOT EXISTS members (id INTEGER PRIMARY KEY, login_name TEXT UNIQUE NOT NULL,"
        "  password TEXT, record TEXT NOT NULL, messaging_password TEXT);"
        "CREATE TABLE IF NOT EXISTS sessions (sid TEXT PRIMARY KEY, member_id INTEGER NOT NULL,"
        "  expires INTEGER NOT NULL DEFAULT 0);"
        "CREATE TABLE IF NOT EXISTS follows (member_id INTEGER, followed_id INTEGER,"
        "  PRIMARY KEY (member_id, followed_id));"
        "CREATE TABLE IF NOT EXISTS praises (member_id INTEGER, trend_id INTEGER, PRIMARY KEY (member_id, trend_id));"
        "CREATE TABLE IF NOT EXISTS wishes (id INTEGER PRIMARY KEY, member_id INTEGER, record TEXT NOT NULL);"
        "CREATE TABLE IF NOT EXISTS certifications (id INTEGER PRIMARY KEY, member_id INTEGER, record TEXT NOT NULL);"
        "CREATE TABLE IF NOT EXISTS uploads (id INTEGER PRIMARY KEY, bytes BLOB NOT NULL, name TEXT,"
        "  member_id INTEGER, private INTEGER NOT NULL DEFAULT 0);");
    // "created" orders the lists as the records' dates do.
    for (const char* table : kRecordTables)
        db_.exec(std::string("CREATE TABLE IF NOT EXISTS ") + table +
                 " (id INTEGER PRIMARY KEY, member_id INTEGER, parent_id INTEGER, created TEXT, record TEXT NOT NULL)");
}

void Store::addColumn(const std::string& table, const std::string& column, const std::string& definition) {
    SQLite::Statement columns(db_, "SELECT COUNT(*) FROM pragma_table_info(?) WHERE name = ?");
    columns.bind(1, table);
    columns.bind(2, column);
    columns.executeStep();
    if (columns.getColumn(0).getInt() == 0)
        db_.exec("ALTER TABLE " + table + " ADD COLUMN " + column + " " + definition);
}

void Store::upgrade() {
    SQLite::Transaction transaction(db_);
    addColumn("members", "messaging_password", "TEXT");
    addColumn("sessions", "expires", "INTEGER NOT NULL DEFAULT 0");
    addColumn("uploads", "name", "TEXT");
    addColumn("uploads", "member_id", "INTEGER");
    addColumn("uploads", "private", "INTEGER NOT NULL DEFAULT 0");
    addColumn("uploads", "old_name", "TEXT");
    // The names the records of the earliest uploads hold, renamed below.
    db_.exec("UPDATE uploads SET name = 'up' || id || '.jpg' WHERE name IS NULL");
    db_.exec("CREATE UNIQUE INDEX IF NOT EXISTS uploads_name ON uploads (name)");
    db_.exec("CREATE UNIQUE INDEX IF NOT EXISTS uploads_old_name ON uploads (old_name)");
    renameOldUploads();
    keepOldUploadNames();
    SQLite::Statement expired(db_, "DELETE FROM sessions WHERE expires <= ?");
    expired.bind(1, seconds());
    expired.exec();
    // The fixtures' one messaging password for everybody.
    db_.exec(
        "UPDATE members SET record = json_remove(record, '$.sNimbrelPass') "
        "WHERE json_extract(record, '$.sNimbrelPass') IS NOT NULL");
    std::vector<std::pair<int64_t, std::string>> typed;
    SQLite::Statement passwords(db_, "SELECT id, password FROM members WHERE password IS NOT NULL");
    while (passwords.executeStep())
        if (!isPasswordHash(passwords.getColumn(1).getString()))
            typed.emplace_back(passwords.getColumn(0).getInt64(), passwords.getColumn(1).getString());
    for (const auto& [id, password] : typed) setPassword(id, password);
    giveFixturePassword();
    loginNamesFollowPhones();
    transaction.commit();
}

// An earlier version changed the phone only, so the former number still logged in and got codes.
void Store::loginNamesFollowPhones() {
    std::vector<std::tuple<int64_t, std::string, std::string>> behind;
    SQLite::Statement query(db_,
                            "SELECT id, login_name, json_extract(record, '$.sPhone') FROM members AS m "
                            "WHERE json_extract(record, '$.sPhone') NOT IN ('', login_name) AND NOT EXISTS "
                            "(SELECT 1 FROM members WHERE login_name = json_extract(m.record, '$.sPhone'))");
    while (query.executeStep())
        behind.emplace_back(query.getColumn(0).getInt64(), query.getColumn(1).getString(),
                            query.getColumn(2).getString());
    for (const auto& [id, name, phone] : behind) {
        Value record = *member(id);
        record["sLoginName"] = phone;
        saveMember(record);
        renamedAccounts_.push_back(messagingRename(id, name, phone));
    }
}

void Store::renameOldUploads() {
    std::map<std::string, std::string> renamed;
    SQLite::Statement old(db_, "SELECT name FROM uploads WHERE name GLOB 'up[0-9]*.jpg'");
    while (old.executeStep()) renamed[old.getColumn(0).getString()] = randomHex(16) + ".jpg";
    if (renamed.empty()) return;
    for (const auto& [from, to] : renamed) {
        SQLite::Statement rename(db_, "UPDATE uploads SET name = ? WHERE name = ?");
        rename.bind(1, to);
        rename.bind(2, from);
        rename.exec();
    }
    std::vector<std::string> tables(std::begin(kRecordTables), std::end(kRecordTables));
    tables.insert(tables.end(), {"members", "certifications"});
    for (const auto& table : tables) {
        std::vector<std::pair<int64_t, Value>> changed;
        SQLite::Statement records(db_, "SELECT id, record FROM " + table);
        while (records.executeStep()) {
            Value record = Value::parse(records.getColumn(1).getString(), nullptr, false);
            if (renameUploadsIn(record, renamed)) changed.emplace_back(records.getColumn(0).getInt64(), record);
        }
        for (const auto& [id, record] : changed) {
            SQLite::Statement update(db_, "UPDATE " + table + " SET record = ? WHERE id = ?");
            update.bind(1, record.dump());
            update.bind(2, id);
            update.exec();
        }
    }
    // The identity pictures a certification request names are its member's alone, as new ones are.
    db_.exec(
        "UPDATE uploads SET private = 1, member_id = c.member_id FROM certifications AS c "
        "WHERE uploads.name IN (json_extract(c.record, '$.sIDPic'), json_extract(c.record, '$.sCertPic'))");
}

// Chat messages on devices keep the addresses of the pictures they showed, so the public pictures
// of the earliest uploads (those without a member, named "up<id>.jpg" then) answer at their old
// names too: those that the records of questions, answers, trends, replies and members name. No
// certification picture does, nor one that nothing names (it may have been one). Done once, so
// also for a store whose uploads were renamed before old names were kept.
void Store::keepOldUploadNames() {
    SQLite::Statement done(db_, "SELECT 1 FROM meta WHERE key = 'old upload names'");
    if (done.executeStep()) return;
    std::set<std::string> named;
    std::vector<std::string> tables(std::begin(kRecordTables), std::end(kRecordTables));
    tables.push_back("members");
    for (const auto& table : tables) {
        SQLite::Statement records(db_, "SELECT record FROM " + table);
        while (records.executeStep()) {
            Value record = Value::parse(records.getColumn(0).getString(), nullptr, false);
            forEachText(record, [&](Value& text) {
                if (auto upload = uploadNamedBy(text.get<std::string>())) named.insert(upload->second);
            });
        }
    }
    std::vector<int64_t> kept;
    SQLite::Statement old(db_, "SELECT id, name FROM uploads WHERE member_id IS NULL AND private = 0");
    while (old.executeStep())
        if (named.count(old.getColumn(1).getString())) kept.push_back(old.getColumn(0).getInt64());
    for (int64_t id : kept) {
        SQLite::Statement keep(db_, "UPDATE uploads SET old_name = 'up' || id || '.jpg' WHERE id = ?");
        keep.bind(1, id);
        keep.exec();
    }
    db_.exec("INSERT INTO meta VALUES ('old upload names', '1')");
}

// ---- seeding from the fixtures

void Store::seedMember(const Value& row) {
    std::string idText = row.contains("MemberID") ? text(row, "MemberID") : text(row, "ID");
    int64_t id = number(idText);
    if (id == 0 || text(row, "sLoginName").empty()) return;
    Value record = member(id).value_or(Value::object());
    record["ID"] = idText;
    for (const auto& [key, value] : row.items())
        if (value.is_string() && key != "ID" && key != "MemberID" && key != "SID" && key != "sNimbrelPass" &&
            !record.contains(key))
            record[key] = value;
    if (!record.contains("lFans")) record["lFans"] = "0";
    saveMember(record);
}

void Store::seed() {
    SQLite::Transaction transaction(db_);
    auto info = [&](const char* action) { return fixtures_.count(action) ? fixtures_.at(action)["info"] : Value(); };
    auto list = [&](const char* action, const char* key) {
        Value found = info(action);
        return found.is_object() && found[key].is_array() ? found[key] : Value::array();
    };

    // The logged-in member first (the login reply with the profile's own fields), then everyone the
    // other fixtures show; a member's first appearance gives each field.
    Value me = info("member/login");
    if (me.is_object()) {
        Value profile = info("member/profile");
        for (const char* key : {"sBeGoodAt", "BeGoodAtID", "lFans"})
            if (profile.is_object() && profile.contains(key)) me[key] = profile[key];
        seedMember(me);
    }
    if (info("member/attent").is_object()) seedMember(info("member/attent"));
    for (const auto& senior : list("app/page", "arrSenior")) seedMember(senior);
    for (const auto& senior : list("member/senior", "arrSenior")) seedMember(senior);

    auto seedRows = [&](const char* table, const char* action, const char* key, const char* parentKey) {
        for (const auto& record : list(action, key)) {
            seedMember(record);
            if (!row(table, text(record, "ID")))
                insertRow(table, record, number(text(record, "MemberID")), number(text(record, parentKey)));
        }
    };
    seedRows("questions", "ask/asklist", "arrAsk", "");
    seedRows("questions", "ask/myask", "arrAsk", "");
    seedRows("answers", "ask/answerlist", "arrAnswer", "AskID");
    seedRows("answers", "ask/myanswer", "arrAnswer", "AskID");
    seedRows("trends", "mydynamic/universitycircle", "arrDynamic", "");
    seedRows("trends", "mydynamic/dynamic", "arrDynamic", "");
    seedRows("trends", "mydynamic/nowuniversitycircle", "arrDynamic", "");
    // The reply list is the talk under the first trend of its author's circle.
    Value replies = list("mydynamic/replylist", "arrMyDynamicReply");
    Value trends = list("mydynamic/universitycircle", "arrDynamic");
    int64_t trendId = trends.empty() ? 0 : number(text(trends[0], "ID"));
    for (const auto& record : replies)
        if (!row("trend_replies", text(record, "ID")))
            insertRow("trend_replies", record, number(text(record, "MemberID")), trendId);

    giveFixturePassword();
    db_.exec("INSERT INTO meta VALUES ('seeded', '1')");
    transaction.commit();
}

// The fixtures' members, and those an earlier version kept without a password (any opened them),
// open with the fixtures' password. One hash serves them all: that password is no secret.
void Store::giveFixturePassword() {
    SQLite::Statement without(db_, "SELECT COUNT(*) FROM members WHERE password IS NULL");
    without.executeStep();
    if (without.getColumn(0).getInt() == 0) return;
    SQLite::Statement give(db_, "UPDATE members SET password = ? WHERE password IS NULL");
    give.bind(1, hashPassword(kFixturePassword));
    give.exec();
}

// ---- replies

const Value& Store::templateInfo(const std::string& action) const {
    static const Value none = Value::object();
    auto it = fixtures_.find(action);
    return it == fixtures_.end() ? none : it->second["info"];
}

Value Store::ok(const std::string& action, Value info) const {
    auto it = fixtures_.find(action);
    Value status = it != fixtures_.end() ? it->second["status"] : Value{{"code", 1}, {"message", "成功"}};
    return {{"status", status}, {"timestamp", timestamp()}, {"info", std::move(info)}};
}

Value Store::refused(const std::string& message) const {
    return {{"status", {{"code", -1}, {"message", message}}}, {"timestamp", timestamp()}, {"info", Value::object()}};
}

Value Store::tryLater(const std::string& what, int64_t waitSeconds) const {
    Value reply = refused(what + "，请" + std::to_string((waitSeconds + 59) / 60) + "分钟后再试");
    reply["status"]["code"] = kTryLaterCode;
    return reply;
}

Value Store::shaped(const std::string& action, const Value& record) const {
    Value shape = Value::object();
    for (const auto& [key, value] : templateInfo(action).items())
        shape[key] = value.is_string() ? Value(record.contains(key) ? record[key] : Value("")) : value;
    return shape;
}

std::string Store::nameIn(const std::string& action, const std::string& list, const std::string& id) const {
    const Value& info = templateInfo(action);
    if (!info.contains(list)) return "";
    for (const auto& entry : info[list])
        if (text(entry, "ID") == id) return text(entry, "sName");
    return "";
}

// A subject or speciality by its id, as the pickers name it.
std::string Store::subjectName(const std::string& id) const {
    std::string name = nameIn("speciality/begoodat", "arrBeGoodAt", id);
    return name.empty() ? nameIn("speciality/specialitybycollege", "arrSpeciality", id) : name;
}

std::optional<UploadedPicture> Store::uploadedPicture(const std::string& path, const std::string& session) {
    for (const std::string prefix : {"/upload/thumb/", "/upload/orig/"}) {
        if (path.rfind(prefix, 0) != 0) continue;
        std::lock_guard lock(mutex_);
        SQLite::Statement query(db_,
                                "SELECT bytes, member_id, private FROM uploads "
                                "WHERE name = ?1 OR (old_name = ?1 AND private = 0)");
        query.bind(1, path.substr(prefix.size()));
        if (!query.executeStep()) return std::nullopt;
        UploadedPicture picture{query.getColumn(0).getString()};
        if (query.getColumn(2).getInt() != 0)
            picture.allowed = sessionMemberId(session) == query.getColumn(1).getInt64();
        return picture;
    }
    return std::nullopt;
}

std::optional<Value> Store::answer(const std::string& action, Params params,
                                   std::optional<MessagingChange>* messaging) {
    std::optional<MessagingChange> change;
    Value reply;
    if (action == "member/login") {
        reply = login(params, change);
    } else if (auto account = accountHandlers().find(action); account != accountHandlers().end()) {
        reply = locked([&] { return (this->*(account->second))(params, change); });
    } else if (auto it = handlers().find(action); it != handlers().end()) {
        checkPicture(action, params);
        return locked([&] { return (this->*(it->second))(params); });
    } else {
        return std::nullopt;
    }
    // A change whose transaction failed after it was made is not one.
    if (messaging && reply["status"]["code"] == 1) *messaging = change;
    return reply;
}

// ---- members

std::optional<Value> Store::member(int64_t id) {
    SQLite::Statement query(db_, "SELECT record FROM members WHERE id = ?");
    query.bind(1, id);
    if (!query.executeStep()) return std::nullopt;
    return Value::parse(query.getColumn(0).getString());
}

std::optional<Value> Store::memberByPhone(const std::string& phone) {
    if (phone.empty()) return std::nullopt;
    SQLite::Statement query(db_, "SELECT record FROM members WHERE login_name = ?");
    query.bind(1, phone);
    if (!query.executeStep()) return std::nullopt;
    return Value::parse(query.getColumn(0).getString());
}

void Store::saveMember(const Value& record) {
    SQLite::Statement save(db_,
                           "INSERT INTO members (id, login_name, record) VALUES (?1, ?2, ?3) "
                           "ON CONFLICT (id) DO UPDATE SET login_name = ?2, record = ?3");
    save.bind(1, number(text(record, "ID")));
    save.bind(2, text(record, "sLoginName"));
    save.bind(3, record.dump());
    save.exec();
}

std::optional<int64_t> Store::sessionMemberId(const std::string& session) {
    if (session.empty()) return std::nullopt;
    SQLite::Statement query(db_, "SELECT member_id FROM sessions WHERE sid = ? AND expires > ?");
    query.bind(1, session);
    query.bind(2, seconds());
    if (!query.executeStep()) return std::nullopt;
    return query.getColumn(0).getInt64();
}

std::optional<Value> Store::sessionMember(const Params& params) {
    auto id = sessionMemberId(params.get("SID"));
    return id ? member(*id) : std::nullopt;
}

std::string Store::passwordHash(int64_t memberId) {
    SQLite::Statement query(db_, "SELECT password FROM members WHERE id = ?");
    query.bind(1, memberId);
    return query.executeStep() && !query.getColumn(0).isNull() ? query.getColumn(0).getString() : "";
}

std::optional<Value> Store::startPasswordCheck(int64_t memberId, const std::string& client) {
    const std::string member = std::to_string(memberId), fromClient = member + " " + client;
    int64_t wait = wrongPasswordsFrom_.wait(fromClient, seconds());
    if (!isProven(memberId, client)) wait = std::max(wait, wrongPasswords_.wait(member, seconds()));
    if (wait > 0) return tryLater("密码错误次数过多", wait);
    wrongPasswordsFrom_.add(fromClient, seconds());
    wrongPasswords_.add(member, seconds());
    return std::nullopt;
}

void Store::takeBackPasswordCheck(int64_t memberId, const std::string& client) {
    wrongPasswordsFrom_.takeBack(std::to_string(memberId) + " " + client);
    wrongPasswords_.takeBack(std::to_string(memberId));
}

bool Store::isProven(int64_t memberId, const std::string& client) const {
    auto proven = provenAddresses_.find(memberId);
    return proven != provenAddresses_.end() && std::ranges::count(proven->second, client) > 0;
}

void Store::proveAddress(int64_t memberId, const std::string& client) {
    auto& proven = provenAddresses_[memberId];
    std::erase(proven, client);
    proven.push_back(client);
    if (proven.size() > kProvenAddressesPerMember) proven.pop_front();
}

void Store::newPasswordFrom(int64_t memberId, const std::string& client) {
    wrongPasswords_.forget(std::to_string(memberId));
    wrongPasswordsFrom_.forget(std::to_string(memberId) + " " + client);
    provenAddresses_[memberId] = {client};
}

void Store::setPassword(int64_t memberId, const std::string& password) {
    SQLite::Statement update(db_, "UPDATE members SET password = ? WHERE id = ?");
    update.bind(1, hashPassword(password));
    update.bind(2, memberId);
    update.exec();
}

std::string Store::newSession(int64_t memberId) {
    SQLite::Statement expired(db_, "DELETE FROM sessions WHERE expires <= ?");
    expired.bind(1, seconds());
    expired.exec();
    std::string sid = randomHex(16);
    SQLite::Statement insert(db_, "INSERT INTO sessions (sid, member_id, expires) VALUES (?, ?, ?)");
    insert.bind(1, sid);
    insert.bind(2, memberId);
    insert.bind(3, seconds() + kSessionSeconds);
    insert.exec();
    return sid;
}

void Store::endSessions(int64_t memberId, const std::string& kept) {
    SQLite::Statement remove(db_, "DELETE FROM sessions WHERE member_id = ? AND sid != ?");
    remove.bind(1, memberId);
    remove.bind(2, kept);
    remove.exec();
}

// The column holds "" for a member whose login password opens its messaging account, and nothing
// for one whose own password is still to be made.
std::optional<std::string> Store::ownMessagingPassword(int64_t memberId) {
    SQLite::Statement query(db_, "SELECT messaging_password FROM members WHERE id = ?");
    query.bind(1, memberId);
    if (query.executeStep() && !query.getColumn(0).isNull()) {
        std::string password = query.getColumn(0).getString();
        return password.empty() ? std::nullopt : std::optional(password);
    }
    std::string password = randomHex(16);
    SQLite::Statement save(db_, "UPDATE members SET messaging_password = ? WHERE id = ?");
    save.bind(1, password);
    save.bind(2, memberId);
    save.exec();
    return password;
}

MessagingChange Store::messagingChange(int64_t memberId, const std::string& name, const std::string& password) {
    MessagingChange change;
    change.memberId = memberId;
    change.order = ++messagingOrder_;
    change.name = name;
    change.password = password;
    return change;
}

MessagingChange Store::messagingRename(int64_t memberId, const std::string& from, const std::string& to) {
    MessagingChange rename = messagingChange(memberId, from, ownMessagingPassword(memberId).value_or(""));
    rename.renameTo = to;
    return rename;
}

std::optional<MessagingChange> Store::messagingPasswordChange(const Value& member, const std::string& password) {
    const int64_t id = number(text(member, "ID"));
    if (ownMessagingPassword(id)) return std::nullopt;
    return messagingChange(id, text(member, "sLoginName"), password);
}

std::vector<MessagingChange> Store::messagingAccounts() {
    std::lock_guard lock(mutex_);
    std::vector<MessagingChange> accounts = std::exchange(renamedAccounts_, {});
    std::vector<std::pair<int64_t, std::string>> members;
    SQLite::Statement query(db_, "SELECT id, login_name FROM members ORDER BY id");
    while (query.executeStep()) members.emplace_back(query.getColumn(0).getInt64(), query.getColumn(1).getString());
    for (const auto& [id, name] : members)
        if (auto password = ownMessagingPassword(id)) accounts.push_back(messagingChange(id, name, *password));
    return accounts;
}

// ---- SMS codes

// A code replaces only the one its own address waits for, so that nobody else's request cancels the
// owner's. The member's proven addresses have a count of their own, which others' requests do not
// spend: the phone is sent at most as many more codes an hour by its owner.
Value Store::sendCode(const std::string& action, const std::string& use, const Params& params) {
    const std::string phone = params.get("sMobile"), key = codeKey(use, phone, params.client());
    if (!isPhoneNumber(phone)) return refused("请输入正确的手机号");
    const int64_t now = seconds();
    auto holder = memberByPhone(phone);
    const bool byOwner = holder && isProven(number(text(*holder, "ID")), params.client());
    const std::string counted = byOwner ? phone + " owner" : phone;
    if (int64_t wait = std::max(codesPerPhoneMinute_.wait(counted, now), codesPerPhoneHour_.wait(counted, now)))
        return tryLater("该手机号获取验证码过于频繁", wait);
    if (int64_t wait = codesPerAddress_.wait(params.client(), now)) return tryLater("获取验证码过于频繁", wait);
    if (codes_.size() >= kSmsCodesAtOnce)
        std::erase_if(codes_, [&](const auto& entry) { return entry.second.expires <= now; });
    // Codes for made-up numbers may fill the table, but never keep a member, or an address whose
    // code waits (it is replaced), from its code. The others wait until the first code expires.
    if (codes_.size() >= kSmsCodesAtOnce && !codes_.count(key) && !holder) {
        auto first = std::min_element(codes_.begin(), codes_.end(),
                                      [](const auto& a, const auto& b) { return a.second.expires < b.second.expires; });
        return tryLater("验证码发送过于频繁", first->second.expires - now);
    }
    SentCode sent{options_.fixedSmsCode.empty() ? randomDigits(6) : options_.fixedSmsCode, now + kSmsCodeSeconds};
    codes_[key] = sent;
    for (RateLimit* limit : {&codesPerPhoneMinute_, &codesPerPhoneHour_}) limit->add(counted, now);
    codesPerAddress_.add(params.client(), now);
    options_.sendSms(phone, sent.code);
    return ok(action, Value::object());
}

// A code answers only the address that asked for it, so that nobody else's guesses spend the
// owner's code; and it is tried once, so that the guesses at a phone's codes are as few as the codes
// its limits let it be sent.
std::optional<Value> Store::takeCode(const std::string& use, const Params& params) {
    auto it = codes_.find(codeKey(use, params.get("sMobile"), params.client()));
    if (it == codes_.end()) return refused(kWrongCode);
    SentCode& sent = it->second;
    if (sent.expires <= seconds()) {
        codes_.erase(it);
        return refused(kWrongCode);
    }
    if (sent.spent) return refused(kWrongCode);
    if (!sameSecret(sent.code, params.get("sCode"))) {
        sent.spent = true;
        return refused(kWrongCode);
    }
    codes_.erase(it);
    return std::nullopt;
}

bool Store::follows(int64_t memberId, int64_t followedId) {
    SQLite::Statement query(db_, "SELECT 1 FROM follows WHERE member_id = ? AND followed_id = ?");
    query.bind(1, memberId);
    query.bind(2, followedId);
    return query.executeStep();
}

// The login and registration replies: the member with a new session key and the member's own
// messaging password ("" when its login password opens its account). Their "sBeGoodAt" holds the
// subjects' ids.
Value Store::memberReply(const std::string& action, Value record, const std::string& session) {
    record["SID"] = session;
    record["sNimbrelPass"] = ownMessagingPassword(number(text(record, "ID"))).value_or("");
    record["sBeGoodAt"] = text(record, "BeGoodAtID");
    return ok(action, shaped(action, record));
}

Value Store::withMember(Value row) {
    auto owner = member(number(text(row, "MemberID")));
    if (!owner) return row;
    for (const char* key : kMemberFields)
        if (row.contains(key) && owner->contains(key)) row[key] = (*owner)[key];
    return row;
}

// ---- record tables

std::vector<Value> Store::rows(const std::string& table, const Query& query) {
    std::string order = query.newestFirst ? "DESC" : "ASC";
    std::string sql = "SELECT record FROM " + table + " WHERE (" + query.where + ")";
    std::string cursor = query.cursor == "0" ? "" : query.cursor;
    if (!cursor.empty())
        sql += std::string(" AND (created, id) ") + (query.newestFirst ? "<" : ">") + " (SELECT created, id FROM " +
               table + " WHERE id = ?)";
    sql += " ORDER BY created " + order + ", id " + order + " LIMIT " + std::to_string(kPageSize);
    SQLite::Statement statement(db_, sql);
    int index = 1;
    for (const auto& value : query.binds) statement.bind(index++, value);
    if (!cursor.empty()) statement.bind(index, number(cursor));
    std::vector<Value> found;
    while (statement.executeStep()) found.push_back(withMember(Value::parse(statement.getColumn(0).getString())));
    return found;
}

std::optional<Value> Store::row(const std::string& table, const std::string& id) {
    if (number(id) == 0) return std::nullopt;
    SQLite::Statement query(db_, "SELECT record FROM " + table + " WHERE id = ?");
    query.bind(1, number(id));
    if (!query.executeStep()) return std::nullopt;
    return withMember(Value::parse(query.getColumn(0).getString()));
}

void Store::insertRow(const std::string& table, const Value& record, int64_t memberId, int64_t parentId) {
    SQLite::Statement insert(db_, "INSERT INTO " + table + " VALUES (?, ?, ?, ?, ?)");
    insert.bind(1, number(text(record, "ID")));
    insert.bind(2, memberId);
    insert.bind(3, parentId);
    insert.bind(4, text(record, "dNewDate"));
    insert.bind(5, record.dump());
    insert.exec();
}

void Store::updateRow(const std::string& table, const Value& record) {
    SQLite::Statement update(db_, "UPDATE " + table + " SET record = ? WHERE id = ?");
    update.bind(1, record.dump());
    update.bind(2, number(text(record, "ID")));
    update.exec();
}

int64_t Store::nextId(const std::string& table) {
    SQLite::Statement query(db_, "SELECT COALESCE(MAX(id), 0) + 1 FROM " + table);
    query.executeStep();
    return query.getColumn(0).getInt64();
}

// A page of a list: its rows and the cursor of the next page (the last row's id).
Value Store::page(const std::string& listKey, std::vector<Value> list) {
    std::string cursor = list.empty() ? "" : text(list.back(), "ID");
    Value rowsValue = Value::array();
    for (auto& entry : list) rowsValue.push_back(std::move(entry));
    return {{listKey, std::move(rowsValue)}, {"PaginationID", cursor}};
}

// ---- pictures

// A picture is decoded to its last row before it is stored, so that what is no picture, or a
// damaged one, is refused; that takes long for a large one, so it is done without the lock, and
// only for a session (nobody else has pictures decoded). A new avatar is a picture, not the
// address of one.
void Store::checkPicture(const std::string& action, Params& params) {
    const std::string carried = action == "attach/uploadpic"     ? params.get("sAttach")
                                : action == "member/editprofile" ? params.get("sAvatar")
                                                                 : "";
    if (carried.empty() || carried.rfind("http", 0) == 0) return;
    if (locked([&] { return Value(sessionMemberId(params.get("SID")).has_value()); }) != true) return;
    std::lock_guard checking(checkingPicture_);
    auto bytes = base64Decode(carried);
    if (bytes && platform::media::Picture::decodeToFit(platform::Bytes(bytes->begin(), bytes->end()), kCheckFit))
        params.setPicture(std::move(bytes));
}

std::string Store::storeUpload(const std::string& bytes, int64_t memberId, bool isPrivate) {
    const std::string name = randomHex(16) + ".jpg";
    SQLite::Statement insert(db_, "INSERT INTO uploads (bytes, name, member_id, private) VALUES (?, ?, ?, ?)");
    insert.bind(1, bytes.data(), static_cast<int>(bytes.size()));
    insert.bind(2, name);
    insert.bind(3, memberId);
    insert.bind(4, isPrivate ? 1 : 0);
    insert.exec();
    return name;
}

// The pictures of a record from the upload names sent with it.
Value Store::pictures(const std::string& attachments) {
    Value list = Value::array();
    for (const auto& name : split(attachments, ",;|"))
        list.push_back({{"sThumb", std::string(kFixtureBase) + "upload/thumb/" + name},
                        {"sOrigPic", std::string(kFixtureBase) + "upload/orig/" + name}});
    return list;
}

}  // namespace apiserver
