#pragma once
// The user's defaults: a small key-value store kept as an XML property list in the home folder
// at Library/Preferences/<bundle id>.plist.
//
// Values are property-list values (see PropertyList.h). Changes are held in memory and written by
// synchronize(), and once more when the store goes away (the standard store at normal process
// exit), so the next process reads them. All operations may be called from any thread.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace platform {

inline constexpr const char* kBundleIdentifier = "com.brevano.app";

class UserDefaults {
public:
    // The process-wide store of the application's bundle id, read from its file on first use.
    static UserDefaults& standardUserDefaults();
    // The file the standard store lives in.
    static std::string standardFilePath();

    // A store kept in memory only (tests).
    UserDefaults();
    // A store backed by the property-list file at the path; a missing or unreadable file reads as
    // an empty store (and is only replaced when something is written).
    explicit UserDefaults(std::string filePath);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The stored value; nullopt when the key holds nothing.
    std::optional<Value> objectForKey(const std::string& key) const;
    // A text; a stored number is given as its decimal text; nullopt for anything else.
    std::optional<std::string> stringForKey(const std::string& key) const;
    // A number, a boolean or a text with a leading number; 0 otherwise.
    int64_t integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    // A boolean, a number other than 0, or the texts "YES", "yes", "true", "TRUE" or a non-zero
    // number; false otherwise.
    bool boolForKey(const std::string& key) const;
    // Stored data; nullopt for anything else.
    std::optional<Bytes> dataForKey(const std::string& key) const;
    // Everything stored, as one dictionary.
    Value dictionaryRepresentation() const;

    // Stores a value. A null removes the key; a value that no property list can hold (see
    // PropertyList.h) is refused and false is answered, leaving the store as it was.
    bool setObject(const Value& value, const std::string& key);
    void setString(const std::string& value, const std::string& key);
    void setInteger(int64_t value, const std::string& key);
    void setDouble(double value, const std::string& key);
    void setBool(bool value, const std::string& key);
    void setData(const Bytes& value, const std::string& key);
    void removeObjectForKey(const std::string& key);

    // Writes pending changes to the file; true when the file is up to date (always true for a
    // store in memory).
    bool synchronize();

private:
    bool synchronizeLocked();

    mutable std::mutex mutex_;
    std::string filePath_;  // empty: memory only
    Value values_ = Value::object();
    bool dirty_ = false;
};

}  // namespace platform
