// The actions the store answers: each checks what it is sent, changes the store and answers in its
// fixture's shape, or refuses with a message for the person.
#include <SQLiteCpp/Statement.h>

#include <algorithm>

#include "tools/apiserver/RecordText.h"
#include "tools/apiserver/Secrets.h"
#include "tools/apiserver/Store.h"

namespace apiserver {

using platform::Value;

namespace {

// The shared refusal for every action that needs a session; sessionMember() finding no member for
// the request leads to it.
constexpr const char* kNotLoggedIn = "请先登录";
// Refusal of sendPhoneCode and editPhone when another member holds the phone; the member's own
// phone is no refusal.
constexpr const char* kPhoneTaken = "该手机号已被使用";
// The bounty goes up by this much when no amount is sent.
constexpr int kPrizeStep = 10;

// Records keep their ids as texts; this turns the "ID" text into the number that the SQL binds and
// the id comparisons use.
int64_t idOf(const Value& record) { return number(text(record, "ID")); }

// Counters are texts in the records.
void addTo(Value& record, const char* key, int64_t delta) {
    // The counter never drops below zero: "0" with -1 stays "0", "3" with +1 becomes "4".
    record[key] = std::to_string(std::max<int64_t>(0, number(text(record, key)) + delta));
}

}  // namespace

// ---- members

// The slow hash is compared without the lock, so that it holds up no other request: the hash is
// read under the lock, compared, and the outcome applied under the lock again, unless the password
// changed meanwhile (it is compared with the new one then). Each login sets the member's messaging
// account: the service may have started afresh, or someone made the name's account meanwhile.
Value Store::login(const Params& params, std::optional<MessagingChange>& messaging) {
    // A round ends without an answer only when the stored hash changed between its two locked
    // steps; after three such rounds the login is refused as a wrong password.
    for (int round = 0; round < 3; ++round) {
        int64_t memberId = 0;
        std::string hash;
        Value refusal = locked([&]() -> Value {
            auto record = memberByPhone(params.get("sMobile"));
            if (!record) return refused("该手机号尚未注册");
            // The address's limit is asked first and the check is added only after
            // startPasswordCheck() lets it through, so an attempt refused by the member's lock
            // does not also spend one of the address's checks.
            if (int64_t wait = passwordChecks_.wait(params.client(), seconds())) return tryLater("登录过于频繁", wait);
            // From here the attempt already counts as a wrong password, so logins running at once
            // while the hash is compared outside the lock all count against the limits.
            if (auto lockedOut = startPasswordCheck(idOf(*record), params.client())) return *lockedOut;
            passwordChecks_.add(params.client(), seconds());
            // Kept so that the second step can see whether a change or reset replaced the hash
            // while it was compared.
            hash = passwordHash(idOf(*record));
            memberId = idOf(*record);
            return Value();
        });
        // memberId is set only on the path that returns the null Value, so while it stays 0 the
        // first step refused (unknown phone, a limit or the lock) and that refusal is the answer.
        if (memberId == 0) return refusal;
        // "" (a member without a password) is no hash: no password opens it.
        const bool opens = passwordMatches(hash, params.get("sPass"));
        Value reply = locked([&]() -> Value {
            // A password set meanwhile makes this comparison meaningless: the counted check is
            // taken back and the null Value sends the loop to a new round with the new hash.
            if (passwordHash(memberId) != hash) {
                takeBackPasswordCheck(memberId, params.client());
                return Value();
            }
            // A wrong password leaves the check counted, as one wrong password of the member and
            // of this address.
            if (!opens) return refused("密码错误");
            // A right password takes the check back and proves the address, so that the member's
            // lock spares it from then on.
            takeBackPasswordCheck(memberId, params.client());
            proveAddress(memberId, params.client());
            // Read again under the lock, so the reply carries the record as it is now; a member
            // removed meanwhile gets the unknown-phone refusal.
            auto record = member(memberId);
            if (!record) return refused("该手机号尚未注册");
            // The account opens with the member's own messaging password when it has one, else
            // with the login password just typed, which the store does not keep.
            messaging = messagingChange(memberId, text(*record, "sLoginName"),
                                        ownMessagingPassword(memberId).value_or(params.get("sPass")));
            // Each login starts a new session; the member's earlier ones stay.
            return memberReply("member/login", *record, newSession(memberId));
        });
        // Null only when the hash changed; a refusal or the member reply ends the loop.
        if (!reply.is_null()) return reply;
    }
    return refused("密码错误");
}

Value Store::sendRegistrationCode(const Params& params) {
    // The registration code goes only to a phone no member holds, the reset code only to one a
    // member holds.
    if (memberByPhone(params.get("sMobile"))) return refused("该手机号已注册");
    return sendCode("member/sendregsms", "register", params);
}

Value Store::sendResetCode(const Params& params) {
    if (!memberByPhone(params.get("sMobile"))) return refused("该手机号尚未注册");
    return sendCode("member/sendforgotsms", "reset", params);
}

// The code of a phone change is the member's own.
Value Store::sendPhoneCode(const Params& params) {
    auto me = sessionMember(params);
    if (!me) return refused(kNotLoggedIn);
    auto holder = memberByPhone(params.get("sMobile"));
    if (holder && idOf(*holder) != idOf(*me)) return refused(kPhoneTaken);
    // The use carries the member's id, so editPhone's takeCode with the same use finds only a code
    // this member asked for; the member's own current phone is allowed through.
    return sendCode("member/sendeditphonesms", "phone " + text(*me, "ID"), params);
}

// The new member's messaging account opens with its password, made afresh.
Value Store::registerMember(const Params& params, std::optional<MessagingChange>& messaging) {
    const std::string phone = params.get("sMobile"), chosen = params.get("sPass");
    // Both checks come before takeCode, so a request refused for them does not spend the code.
    if (phone.empty() || chosen.empty()) return refused("请输入手机号和密码");
    if (memberByPhone(phone)) return refused("该手机号已注册");
    if (auto refusal = takeCode("register", params)) return *refusal;
    // The new id is one past the highest: with members 1 to 7 it is 8, and 1 in an empty table.
    SQLite::Statement last(db_, "SELECT COALESCE(MAX(id), 0) + 1 FROM members");
    last.executeStep();
    // The record starts from the registration fixture's info; the session key (SID) and the other
    // two keys erased here are not kept in the member record, and memberReply builds the reply.
    Value record = templateInfo("member/register");
    record.erase("SID");
    record.erase("sNimbrelPass");
    record.erase("arrAskRandAd");
    record["ID"] = std::to_string(last.getColumn(0).getInt64());
    record["sLoginName"] = phone;
    record["sPhone"] = phone;
    if (!params.get("sStudentType").empty()) record["StudentTypeID"] = params.get("sStudentType");
    // The template's sBeGoodAt holds an id here: it is copied to BeGoodAtID before the next line
    // replaces sBeGoodAt with its name, so the order matters.
    record["BeGoodAtID"] = text(record, "sBeGoodAt");
    record["sBeGoodAt"] = subjectName(text(record, "sBeGoodAt"));
    // A new member has no fans, whatever the template holds.
    record["lFans"] = "0";
    saveMember(record);
    // The password is set first; newPasswordFrom then proves the registering address only.
    setPassword(idOf(record), chosen);
    newPasswordFrom(idOf(record), params.client());
    // An empty messaging password marks that the member's login password opens its messaging
    // account, so ownMessagingPassword() gives none for it.
    SQLite::Statement loginPasswordOpensMessaging(db_, "UPDATE members SET messaging_password = '' WHERE id = ?");
    loginPasswordOpensMessaging.bind(1, idOf(record));
    loginPasswordOpensMessaging.exec();
    // The chosen password opens the account, and fresh says that an account already of this name
    // is not the member's.
    messaging = messagingChange(idOf(record), phone, chosen);
    messaging->fresh = true;
    return memberReply("member/register", record, newSession(idOf(record)));
}

// A reset ends every session of the member, and lifts the member's lock for wrong passwords.
Value Store::forgotPassword(const Params& params, std::optional<MessagingChange>& messaging) {
    auto record = memberByPhone(params.get("sMobile"));
    if (!record) return refused("该手机号尚未注册");
    // The new password is checked before takeCode, so an empty one does not spend the code.
    if (params.get("sPass").empty()) return refused("请输入新密码");
    if (auto refusal = takeCode("reset", params)) return *refusal;
    setPassword(idOf(*record), params.get("sPass"));
    // Forgetting the member's wrong passwords lifts its lock; only the resetting address is
    // proven, and every session, this request's included, ends.
    newPasswordFrom(idOf(*record), params.client());
    endSessions(idOf(*record));
    // None when the member's messaging password is its own, for the account then does not follow
    // the login password.
    messaging = messagingPasswordChange(*record, params.get("sPass"));
    return ok("member/forgotpass", Value::object());
}

// A change ends the member's other sessions; the one that made it goes on. The old password counts
// as a login would (a session taken must not guess it), but is compared under the lock: a change
// needs a session and its limits bound how long it holds the lock.
Value Store::editPassword(const Params& params, std::optional<MessagingChange>& messaging) {
    auto me = sessionMember(params);
    if (!me) return refused(kNotLoggedIn);
    // The same order as the login: the address's limit, then the member's lock, then the check
    // counted before the comparison.
    if (int64_t wait = passwordChecks_.wait(params.client(), seconds())) return tryLater("操作过于频繁", wait);
    if (auto lockedOut = startPasswordCheck(idOf(*me), params.client())) return *lockedOut;
    passwordChecks_.add(params.client(), seconds());
    // A wrong old password leaves the check counted as a wrong password; the comparison runs under
    // the lock here.
    if (!passwordMatches(passwordHash(idOf(*me)), params.get("sOldPass"))) return refused("原密码错误");
    takeBackPasswordCheck(idOf(*me), params.client());
    // Checked only after the old password proved right, so an empty new password still takes the
    // check back.
    if (params.get("sPass").empty()) return refused("请输入新密码");
    setPassword(idOf(*me), params.get("sPass"));
    newPasswordFrom(idOf(*me), params.client());
    // The session in SID, the one making the change, is the only one kept.
    endSessions(idOf(*me), params.get("SID"));
    messaging = messagingPasswordChange(*me, params.get("sPass"));
    return ok("member/editpass", Value::object());
}

// The login name is the phone, and the messaging account's name: both follow it, so the former
// number opens nothing and is free to register. The member keeps its id, records, follows and
// sessions, and its messaging account under the new name.
Value Store::editPhone(const Params& params, std::optional<MessagingChange>& messaging) {
    auto me = sessionMember(params);
    if (!me) return refused(kNotLoggedIn);
    const std::string phone = params.get("sMobile");
    // Both checks come before takeCode, so a missing or taken phone does not spend the code.
    if (phone.empty()) return refused("请输入手机号");
    auto holder = memberByPhone(phone);
    if (holder && idOf(*holder) != idOf(*me)) return refused(kPhoneTaken);
    if (auto refusal = takeCode("phone " + text(*me, "ID"), params)) return *refusal;
    // Read before the record is overwritten, for the rename; confirming the same phone changes no
    // account.
    const std::string former = text(*me, "sLoginName");
    (*me)["sPhone"] = phone;
    (*me)["sLoginName"] = phone;
    saveMember(*me);
    if (former != phone) messaging = messagingRename(idOf(*me), former, phone);
    return ok("member/editphone", Value::object());
}

Value Store::profile(const Params& params) {
    auto me = sessionMember(params);
    std::optional<Value> record;
    // MemberID is looked up first, then sLoginName as a phone (the login name is the phone), then
    // the session's member; with none of them the reply is the refusal.
    if (!params.get("MemberID").empty())
        record = member(number(params.get("MemberID")));
    else if (!params.get("sLoginName").empty())
        record = memberByPhone(params.get("sLoginName"));
    else
        record = me;
    if (!record) return refused("用户不存在");
    (*record)["bAttention"] = me && follows(idOf(*me), idOf(*record)) ? "1" : "0";
    return ok("member/profile", shaped("member/profile", *record));
}

Value Store::personPage(const Params& params) {
    // Only MemberID chooses the member here; the session only decides bAttention.
    auto record = member(number(params.get("MemberID")));
    if (!record) return refused("用户不存在");
    auto me = sessionMember(params);
    (*record)["bAttention"] = me && follows(idOf(*me), idOf(*record)) ? "1" : "0";
    return ok("member/attent", shaped("member/attent", *record));
}

// The identity changes here too, but only as it may elsewhere: to senior only for a senior the
// certification has confirmed. The phone does not: it changes with the code sent to it (editphone),
// and the editor sends it unchanged.
Value Store::editProfile(const Params& params) {
    auto me = sessionMember(params);
    if (!me) return refused(kNotLoggedIn);
    Value& record = *me;
    const std::string phone = params.get("sPhone"), identity = params.get("StudentTypeID");
    // An empty phone, or the current one, passes; any other is refused and left to editPhone.
    if (!phone.empty() && phone != text(record, "sPhone"))
        return refused("修改手机号需验证码，请在“修改联系号码”中修改");
    // Only a change of identity is checked: examinee is always allowed, senior only once
    // bSeniorAuthentication is "1".
    if (!identity.empty() && identity != text(record, "StudentTypeID")) {
        if (identity != "examinee" && identity != "senior") return refused("身份不正确");
        if (identity == "senior" && text(record, "bSeniorAuthentication") != "1")
            return refused("研究生身份需先通过学长学姐认证");
    }
    const std::string avatar = params.get("sAvatar");
    // A value not starting with "http" stands for the picture the request carries, stored public
    // under the fixtures' address form; an "http" value leaves the avatar as it is.
    if (!avatar.empty() && avatar.rfind("http", 0) != 0) {
        if (!params.picture()) return refused("头像图片无法读取");
        record["sAvatar"] =
            std::string(kFixtureBase) + "upload/orig/" + storeUpload(*params.picture(), idOf(record), false);
    }
    // These keys change only when sent, while the signature is always written, so a request
    // without one clears it.
    for (const char* key : {"sName", "SexID", "StudentTypeID"})
        if (!params.get(key).empty()) record[key] = params.get(key);
    record["sSignature"] = params.get("sSignature");
    // A coded field changes its shown name with its id; an id no table knows keeps the old name.
    struct Coded {
        const char* idKey;
        const char* nameKey;
        std::string name;
    };
    // Every name is looked up before the loop, whether or not its id changes.
    const Coded coded[] = {
        {"NowUniversityID", "sNowUniversity",
         nameIn("university/university", "arrUniversity", params.get("NowUniversityID"))},
        {"UniversityID", "sUniversity", nameIn("university/university", "arrUniversity", params.get("UniversityID"))},
        {"SpecialityID", "sSpeciality", subjectName(params.get("SpecialityID"))},
    };
    for (const auto& field : coded) {
        const std::string id = params.get(field.idKey);
        // An empty or unchanged id is skipped; a new id no table knows is stored while the shown
        // name stays the old one.
        if (id.empty() || id == text(record, field.idKey)) continue;
        record[field.idKey] = id;
        if (!field.name.empty()) record[field.nameKey] = field.name;
    }
    std::string names;
    // Ids split on ';' or ','; with 3 known and 9 not, "3,9" stays as BeGoodAtID while sBeGoodAt
    // shows only 3's name, names joined by '、'. Both keys are always written, so an absent
    // BeGoodAtID clears them.
    for (const auto& id : split(params.get("BeGoodAtID"), ";,")) {
        std::string name = subjectName(id);
        if (name.empty()) continue;
        names += (names.empty() ? "" : "、") + name;
    }
    record["BeGoodAtID"] = params.get("BeGoodAtID");
    record["sBeGoodAt"] = names;
    saveMember(record);
    return ok("member/editprofile", Value::object());
}

// Following a member, or no longer following one already followed.
Value Store::follow(const Params& params) {
    auto me = sessionMember(params);
    if (!me) return refused(kNotLoggedIn);
    auto followed = member(number(params.get("AttentionMemberID")));
    if (!followed) return refused("用户不存在");
    if (idOf(*followed) == idOf(*me)) return refused("不能关注自己");
    // The action toggles: a follow already there is removed, else one is inserted.
    const bool wasFollowing = follows(idOf(*me), idOf(*followed));
    SQLite::Statement change(db_, wasFollowing ? "DELETE FROM follows WHERE member_id = ? AND followed_id = ?"
                                               : "INSERT INTO follows VALUES (?, ?)");
    change.bind(1, idOf(*me));
    change.bind(2, idOf(*followed));
    change.exec();
    // The followed member's fan count moves with it and is stored, never going below zero.
    addTo(*followed, "lFans", wasFollowing ? -1 : 1);
    saveMember(*followed);
    Value reply = ok("myattention/attent", {{"lFans", text(*followed, "lFans")}});
    // Unfollowing keeps the success status and the fixture's shape, changing only the message.
    if (wasFollowing) reply["status"]["message"] = "已取消关注";
    return reply;
}

// A picture of the member's certification ("Member") is served to that member only.
Value Store::uploadPicture(const Params& params) {
    auto me = sessionMember(params);
    if (!me) return refused(kNotLoggedIn);
    if (!params.picture()) return refused("图片无法读取");
    // An sType of "Member" marks a certification picture, stored private and served only to its
    // member.
    return ok("attach/uploadpic", {{"ID", storeUpload(*params.picture(), idOf(*me), params.get("sType") == "Member")}});
}

// ---- questions and answers

Value Store::ask(const Params& params) {
    auto me = sessionMember(params);
    if (!me) return refused(kNotLoggedIn);
    if (params.get("sDescription").empty()) return refused("请输入问题内容");
    // Starts from the member's record in the question template's keys, so the question shows its
    // author's fields.
    Value record = shaped("ask/askinfo", *me);
    record["ID"] = std::to_string(nextId("questions"));
    record["MemberID"] = text(*me, "ID");
    record["sDescription"] = params.get("sDescription");
    record["arrPic"] = pictures(params.get("sAttach"));
    record["SpecialityID"] = params.get("SpecialityID");
    record["sSpeciality"] = subjectName(params.get("SpecialityID"));
    record["dNewDate"] = now();
    // Kept as sent only when its number is positive, else "", so the bounty list (lType "2")
    // leaves it out.
    record["lPrize"] = number(params.get("lPrize")) > 0 ? params.get("lPrize") : "";
    record["lAnswer"] = "0";
    record["bAnswered"] = "0";
    insertRow("questions", record, idOf(*me), 0);
    return ok("ask/ask", {{"ID", text(record, "ID")}});
}

// Type "2" is the bounty list: the questions with a prize.
Value Store::askList(const Params& params) {
    Query query;
    query.cursor = params.get("PaginationID");
    // Replaces the default "1"; the speciality condition is appended with AND either way.
    if (params.get("lType") == "2") query.where = "CAST(json_extract(record, '$.lPrize') AS INTEGER) > 0";
    if (!params.get("SpecialityID").empty()) {
        query.where += " AND json_extract(record, '$.SpecialityID') = ?";
        query.binds.push_back(params.get("SpecialityID"));
    }
    return ok("ask/asklist", page("arrAsk", rows("questions", query)));
}

Value Store::myAsks(const Params& params) {
    // Fields in the Query's order: where, binds, newestFirst, cursor; MemberID goes through
    // number() so the bind is a plain number.
    Query query{"member_id = ?", {std::to_string(number(params.get("MemberID")))}, true, params.get("PaginationID")};
    return ok("ask/myask", page("arrAsk", rows("questions", query)));
}

Value Store::myAnswers(const Params& params) {
    const std::string memberId = std::to_string(number(params.get("MemberID")));
    Query query{"member_id = ?", {memberId}, true, params.get("PaginationID")};
    Value info = page("arrAnswer", rows("answers", query));
    // Counts every answer of the member, not the page: SUM of the comparison counts the adopted
    // ones, and COALESCE gives 0 when the member has none.
    SQLite::Statement counts(db_,
                             "SELECT COUNT(*), COALESCE(SUM(json_extract(record, '$.bAdopt') = '1'), 0) FROM answers "
                             "WHERE member_id = ?");
    counts.bind(1, number(memberId));
    counts.executeStep();
    info["lTotal"] = std::to_string(counts.getColumn(0).getInt64());
    info["lAdopt"] = std::to_string(counts.getColumn(1).getInt64());
    // In the fixture's order of keys.
    Value shapedInfo = Value::object();
    // Keys in the template's order, each taking the built value when there is one and the
    // template's otherwise.
    for (const auto& [key, value] : templateInfo("ask/myanswer").items()) shapedInfo[key] = info.value(key, value);
    return ok("ask/myanswer", shapedInfo);
}

Value Store::askInfo(const Params& params) {
    auto question = row("questions", params.get("AskID"));
    if (!question) return refused("问题不存在");
    return ok("ask/askinfo", *question);
}

Value Store::answerList(const Params& params) {
    // Answers run oldest first, unlike the question lists.
    Query query{"parent_id = ?", {std::to_string(number(params.get("AskID")))}, false, params.get("PaginationID")};
    return ok("ask/answerlist", page("arrAnswer", rows("answers", query)));
}

Value Store::answer(const Params& params) {
    auto me = sessionMember(params);
    if (!me) return refused(kNotLoggedIn);
    auto question = row("questions", params.get("AskID"));
    if (!question) return refused("问题不存在");
    // Text or attached pictures are enough; only both empty is refused.
    if (params.get("sDescription").empty() && params.get("sAttach").empty()) return refused("请输入回答内容");
    Value record = Value::object();
    // Each key of the template's first answer takes the member's value when the member record has
    // that key, so the answer carries its author's fields.
    for (const auto& [key, value] : templateInfo("ask/answerlist")["arrAnswer"][0].items())
        record[key] = me->contains(key) ? (*me)[key] : value;
    record["ID"] = std::to_string(nextId("answers"));
    record["AskID"] = text(*question, "ID");
    record["MemberID"] = text(*me, "ID");
    record["sDescription"] = params.get("sDescription");
    record["arrPic"] = pictures(params.get("sAttach"));
    record["dNewDate"] = now();
    record["bAdopt"] = "0";
    record["bThanks"] = "0";
    // The question's text and date are copied in so that the member's answer list can show them
    // without reading the question.
    record["sAskDescription"] = text(*question, "sDescription");
    record["dAskNewDate"] = text(*question, "dNewDate");
    insertRow("answers", record, idOf(*me), idOf(*question));
    // The question counts the new answer and is marked answered.
    addTo(*question, "lAnswer", 1);
    (*question)["bAnswered"] = "1";
    updateRow("questions", *question);
    return ok("ask/answer", {{"ID", text(record, "ID")}});
}

Value Store::adopt(const Params& params) {
    auto me = sessionMember(params);
    if (!me) return refused(kNotLoggedIn);
    auto question = row("questions", params.get("AskID"));
    auto chosen = row("answers", params.get("AnswerID"));
    // The answer must belong to the question named.
    if (!question || !chosen || text(*chosen, "AskID") != text(*question, "ID")) return refused("回答不存在");
    if (text(*question, "MemberID") != text(*me, "ID")) return refused("只有提问者才能采纳回答");
    // A question adopts one answer only: once any has bAdopt "1", every further adoption is
    // refused, of the same answer too.
    SQLite::Statement adopted(
        db_, "SELECT COUNT(*) FROM answers WHERE parent_id = ? AND json_extract(record, '$.bAdopt') = '1'");
    adopted.bind(1, idOf(*question));
    adopted.executeStep();
    if (adopted.getColumn(0).getInt() > 0) return refused("该问题已采纳过回答");
    (*chosen)["bAdopt"] = "1";
    updateRow("answers", *chosen);
    return ok("ask/adopt", Value::object());
}

// The bounty goes up by its step, or to the amount sent when that is more.
Value Store::raisePrize(const Params& params) {
    auto me = sessionMember(params);
    if (!me) return refused(kNotLoggedIn);
    auto question = row("questions", params.get("AskID"));
    if (!question) return refused("问题不存在");
    if (text(*question, "MemberID") != text(*me, "ID")) return refused("只有提问者才能提高悬赏");
    // With a prize of "30", nothing sent gives 40, "35" gives 40, and "100" gives 100.
    int64_t prize = std::max(number(text(*question, "lPrize")) + kPrizeStep, number(params.get("lPrize")));
    (*question)["lPrize"] = std::to_string(prize);
    updateRow("questions", *question);
    return ok("ask/setprize", {{"lPrize", std::to_string(prize)}});
}

Value Store::thank(const Params& params) {
    auto me = sessionMember(params);
    if (!me) return refused(kNotLoggedIn);
    auto question = row("questions", params.get("AskID"));
    auto thanked = row("answers", params.get("AnswerID"));
    if (!question || !thanked || text(*thanked, "AskID") != text(*question, "ID")) return refused("回答不存在");
    if (text(*question, "MemberID") != text(*me, "ID")) return refused("只有提问者才能感谢回答");
    (*thanked)["bThanks"] = "1";
    updateRow("answers", *thanked);
    return ok("ask/thanks", Value::object());
}

// ---- trends and their replies

Value Store::postTrend(const Params& params) {
    auto me = sessionMember(params);
    if (!me) return refused(kNotLoggedIn);
    if (params.get("sContent").empty() && params.get("sAttach").empty()) return refused("请输入动态内容");
    Value record = Value::object();
    for (const auto& [key, value] : templateInfo("mydynamic/dynamic")["arrDynamic"][0].items())
        record[key] = value.is_string() ? Value(text(*me, key.c_str())) : value;
    record["ID"] = std::to_string(nextId("trends"));
    record["MemberID"] = text(*me, "ID");
    // A senior's trend shows the senior's university, anyone else's the one they study at now.
    if (text(*me, "StudentTypeID") != "senior") record["sUniversity"] = text(*me, "sNowUniversity");
    record["sContent"] = params.get("sContent");
    record["arrPic"] = pictures(params.get("sAttach"));
    record["lReply"] = "0";
    record["lZan"] = "0";
    record["lView"] = "0";
    record["dNewDate"] = now();
    // In the fixtures' address form; the server puts its own address in when it answers.
    record["sShareUrl"] = std::string(kFixtureBase) + "share/dynamic/" + text(record, "ID");
    insertRow("trends", record, idOf(*me), 0);
    return ok("mydynamic/post", {{"ID", text(record, "ID")}});
}

Value Store::memberTrends(const Params& params) {
    Query query{"member_id = ?", {std::to_string(number(params.get("MemberID")))}, true, params.get("PaginationID")};
    return ok("mydynamic/dynamic", page("arrDynamic", rows("trends", query)));
}

Value Store::circleTrends(const Params& params) {
    Query query;
    query.cursor = params.get("PaginationID");
    return ok("mydynamic/universitycircle", page("arrDynamic", rows("trends", query)));
}

// The trends of the members who study at that university now.
Value Store::universityTrends(const Params& params) {
    Query query{"member_id IN (SELECT id FROM members WHERE json_extract(record, '$.NowUniversityID') = ?)",
                {params.get("NowUniversityID")},
                true,
                params.get("PaginationID")};
    return ok("mydynamic/nowuniversitycircle", page("arrDynamic", rows("trends", query)));
}

Value Store::deleteTrend(const Params& params) {
    auto me = sessionMember(params);
    if (!me) return refused(kNotLoggedIn);
    auto trend = row("trends", params.get("MyDynamicID"));
    if (!trend) return refused("动态不存在");
    if (text(*trend, "MemberID") != text(*me, "ID")) return refused("只能删除自己的动态");
    // The trend's replies and praises go with it, so none are left naming a removed trend.
    for (const char* sql : {"DELETE FROM trend_replies WHERE parent_id = ?", "DELETE FROM praises WHERE trend_id = ?",
                            "DELETE FROM trends WHERE id = ?"}) {
        SQLite::Statement remove(db_, sql);
        remove.bind(1, idOf(*trend));
        remove.exec();
    }
    return ok("mydynamic/del", Value::object());
}

// A reply under a trend, to its author or to the member named.
Value Store::reply(const Params& params) {
    auto me = sessionMember(params);
    if (!me) return refused(kNotLoggedIn);
    auto trend = row("trends", params.get("MyDynamicID"));
    if (!trend) return refused("动态不存在");
    if (params.get("sContent").empty()) return refused("请输入回复内容");
    // The member named in MemberID, else the trend's author; when neither exists the reply's "to"
    // fields stay "".
    auto to = member(number(params.get("MemberID")));
    if (!to) to = member(number(text(*trend, "MemberID")));
    Value record = {{"ID", std::to_string(nextId("trend_replies"))},
                    {"MemberID", text(*me, "ID")},
                    {"ToMemberID", to ? text(*to, "ID") : ""},
                    {"from", text(*me, "sName")},
                    {"to", to ? text(*to, "sName") : ""},
                    {"sContent", params.get("sContent")},
                    {"sAvatar", text(*me, "sAvatar")}};
    insertRow("trend_replies", record, idOf(*me), idOf(*trend));
    addTo(*trend, "lReply", 1);
    updateRow("trends", *trend);
    return ok("mydynamic/reply", {{"ID", text(record, "ID")}});
}

Value Store::replyList(const Params& params) {
    Query query{
        "parent_id = ?", {std::to_string(number(params.get("MyDynamicID")))}, false, params.get("PaginationID")};
    return ok("mydynamic/replylist", page("arrMyDynamicReply", rows("trend_replies", query)));
}

// A reply goes by its author or by the trend's.
Value Store::deleteReply(const Params& params) {
    auto me = sessionMember(params);
    if (!me) return refused(kNotLoggedIn);
    // The reply's author and its trend's author may both delete it; with the trend gone only the
    // reply's author may.
    const int64_t replyId = number(params.get("MyDynamicReplyID"));
    SQLite::Statement query(db_, "SELECT member_id, parent_id FROM trend_replies WHERE id = ?");
    query.bind(1, replyId);
    if (!query.executeStep()) return refused("回复不存在");
    auto trend = row("trends", std::to_string(query.getColumn(1).getInt64()));
    if (query.getColumn(0).getInt64() != idOf(*me) && (!trend || text(*trend, "MemberID") != text(*me, "ID")))
        return refused("只能删除自己的回复");
    SQLite::Statement remove(db_, "DELETE FROM trend_replies WHERE id = ?");
    remove.bind(1, replyId);
    remove.exec();
    // The trend's count drops only when the trend still exists, never below zero.
    if (trend) {
        addTo(*trend, "lReply", -1);
        updateRow("trends", *trend);
    }
    return ok("mydynamic/delreply", Value::object());
}

Value Store::praise(const Params& params) {
    auto me = sessionMember(params);
    if (!me) return refused(kNotLoggedIn);
    auto trend = row("trends", params.get("MyDynamicID"));
    if (!trend) return refused("动态不存在");
    // exec() gives the rows changed: 0 means the insert was ignored, which is how a repeated
    // praise is told.
    SQLite::Statement insert(db_, "INSERT OR IGNORE INTO praises VALUES (?, ?)");
    insert.bind(1, idOf(*me));
    insert.bind(2, idOf(*trend));
    if (insert.exec() == 0) return refused("你已经赞过了");
    addTo(*trend, "lZan", 1);
    updateRow("trends", *trend);
    return ok("mydynamic/zan", {{"lZan", text(*trend, "lZan")}});
}

// ---- wishes and certification

Value Store::wish(const Params& params) {
    auto me = sessionMember(params);
    if (!me) return refused(kNotLoggedIn);
    Value record = Value::object();
    // Each location key is stored as sent, "" when absent.
    for (const char* key : {"ProvinceID", "UniversityID", "CollegeID", "SpecialityID"}) record[key] = params.get(key);
    record["dNewDate"] = now();
    SQLite::Statement insert(db_, "INSERT INTO wishes (member_id, record) VALUES (?, ?)");
    insert.bind(1, idOf(*me));
    insert.bind(2, record.dump());
    insert.exec();
    return ok("member/uploadrequirement", Value::object());
}

// A certification request waits for review; the member's request state says so until then.
Value Store::applySenior(const Params& params) {
    auto me = sessionMember(params);
    if (!me) return refused(kNotLoggedIn);
    // A certified member and one whose request waits are refused before anything is checked.
    if (text(*me, "bSeniorAuthentication") == "1") return refused("你已通过学长学姐认证");
    if (text(*me, "SeniorRequestStatusID") == "wait") return refused("认证申请正在审核中");
    if (params.get("sName").empty() || params.get("sIDPic").empty() || params.get("sCertPic").empty())
        return refused("请填写姓名并上传证件照片");
    // The pictures are the member's own uploads, and from now on private.
    const std::string pictures[] = {params.get("sIDPic"), params.get("sCertPic")};
    // Every picture must be this member's upload before any is changed, so a refusal leaves all of
    // them as they were.
    for (const auto& name : pictures) {
        SQLite::Statement own(db_, "SELECT 1 FROM uploads WHERE name = ? AND member_id = ?");
        own.bind(1, name);
        own.bind(2, idOf(*me));
        if (!own.executeStep()) return refused("请先上传证件照片");
    }
    // Private from now on: served only to their member.
    for (const auto& name : pictures) {
        SQLite::Statement hide(db_, "UPDATE uploads SET private = 1 WHERE name = ?");
        hide.bind(1, name);
        hide.exec();
    }
    Value record = Value::object();
    for (const char* key :
         {"sName", "SexID", "dBirthday", "UniversityID", "SpecialityID", "dSenior", "sIDPic", "sCertPic"})
        record[key] = params.get(key);
    SQLite::Statement insert(db_, "INSERT INTO certifications (member_id, record) VALUES (?, ?)");
    insert.bind(1, idOf(*me));
    insert.bind(2, record.dump());
    insert.exec();
    (*me)["SeniorRequestStatusID"] = "wait";
    saveMember(*me);
    return ok("member/applysenior", Value::object());
}

}  // namespace apiserver
