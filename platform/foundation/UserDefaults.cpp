/*
 * Holds the defaults as one ordered JSON object in memory, guarded by a mutex, and writes it to a
 * property-list file when it has changed. Typed getters call objectForKey, which copies the value
 * under the lock, and then convert that copy. Setters go through setObject, which checks the value
 * and marks the store dirty. synchronize and the destructor write only when there is a file path
 * and something changed.
 */
#include "platform/foundation/UserDefaults.h"

#include <cstdlib>
#include <filesystem>

#include "platform/foundation/HomeFolder.h"
#include "platform/foundation/PropertyList.h"

namespace platform {
namespace {

// The leading decimal number of a text ("12abc" -> 12), 0 when there is none.
double leadingNumber(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

}  // namespace

UserDefaults& UserDefaults::standardUserDefaults() {
    // Built on the first call; the static's destructor writes any pending changes at normal
    // process exit.
    static UserDefaults standard(standardFilePath());
    return standard;
}

std::string UserDefaults::standardFilePath() {
    std::string folder = libraryPath() + "/Preferences";
    makePrivateFolder(folder);
    return folder + "/" + kBundleIdentifier + ".plist";
}

UserDefaults::UserDefaults() = default;

UserDefaults::UserDefaults(std::string filePath) : filePath_(std::move(filePath)) {
    auto stored = readPropertyListFile(filePath_);
    // A file that fails to read or holds something other than a dictionary leaves the store empty
    // and not dirty, so nothing is written back until a change is made.
    if (stored && stored->is_object()) values_ = std::move(*stored);
}

UserDefaults::~UserDefaults() {
    std::lock_guard lock(mutex_);
    // Last chance to write; a failed write cannot be reported from a destructor and is dropped.
    synchronizeLocked();
}

std::optional<Value> UserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    // The value is returned as a copy, so the caller keeps it after the lock is released.
    return *it;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    auto value = objectForKey(key);
    if (!value) return std::nullopt;
    if (value->is_string()) return value->get<std::string>();
    // Integers give their decimal text (42 gives "42"); floats use the JSON serialization (2.5
    // gives "2.5").
    if (value->is_number_integer()) return std::to_string(value->get<int64_t>());
    if (value->is_number_float()) return value->dump();
    return std::nullopt;
}

int64_t UserDefaults::integerForKey(const std::string& key) const {
    auto value = objectForKey(key);
    if (!value) return 0;
    if (value->is_number_integer()) return value->get<int64_t>();
    // Floats and strings go through doubleForKey, which looks the key up again, and are then
    // truncated toward zero: 3.9 gives 3, "12abc" gives 12.
    if (value->is_number_float() || value->is_string()) return static_cast<int64_t>(doubleForKey(key));
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    return 0;
}

double UserDefaults::doubleForKey(const std::string& key) const {
    auto value = objectForKey(key);
    if (!value) return 0;
    if (value->is_number()) return value->get<double>();
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    if (value->is_string()) return leadingNumber(value->get<std::string>());
    return 0;
}

bool UserDefaults::boolForKey(const std::string& key) const {
    auto value = objectForKey(key);
    if (!value) return false;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) return value->get<double>() != 0;
    if (value->is_string()) {
        const auto& text = value->get_ref<const std::string&>();
        // Only these four spellings count as words. Any other text is true only when its leading
        // number is non-zero, so "2" and "0.5" are true while "Yes" and "no" are false.
        return text == "YES" || text == "yes" || text == "true" || text == "TRUE" || leadingNumber(text) != 0;
    }
    return false;
}

std::optional<Bytes> UserDefaults::dataForKey(const std::string& key) const {
    auto value = objectForKey(key);
    // Only binary values qualify; a string is never decoded into bytes.
    if (!value || !value->is_binary()) return std::nullopt;
    return Bytes(value->get_binary().begin(), value->get_binary().end());
}

Value UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    return values_;
}

bool UserDefaults::setObject(const Value& value, const std::string& key) {
    // Storing a null is a removal and always counts as success.
    if (value.is_null()) {
        removeObjectForKey(key);
        return true;
    }
    // A refused value returns before the lock is taken, so neither values_ nor dirty_ changes.
    if (!isPropertyListValue(value)) return false;
    std::lock_guard lock(mutex_);
    values_[key] = value;
    dirty_ = true;
    return true;
}

void UserDefaults::setString(const std::string& value, const std::string& key) { setObject(Value(value), key); }
void UserDefaults::setInteger(int64_t value, const std::string& key) { setObject(Value(value), key); }
void UserDefaults::setDouble(double value, const std::string& key) { setObject(Value(value), key); }
void UserDefaults::setBool(bool value, const std::string& key) { setObject(Value(value), key); }
void UserDefaults::setData(const Bytes& value, const std::string& key) { setObject(Value::binary(value), key); }

void UserDefaults::removeObjectForKey(const std::string& key) {
    std::lock_guard lock(mutex_);
    // Removing a key that is not there leaves the store clean, so no needless write follows.
    if (values_.erase(key) > 0) dirty_ = true;
}

bool UserDefaults::synchronize() {
    std::lock_guard lock(mutex_);
    return synchronizeLocked();
}

// Caller must hold mutex_.
bool UserDefaults::synchronizeLocked() {
    // Memory-only stores and unchanged stores report success without touching the disk.
    if (filePath_.empty() || !dirty_) return true;
    if (!writePropertyListFile(values_, filePath_)) return false;
    // dirty_ is cleared only after a successful write, so a failed write is tried again by the
    // next synchronize or by the destructor.
    dirty_ = false;
    return true;
}

}  // namespace platform
