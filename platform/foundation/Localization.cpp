/*
 * Looks up localized texts in a JSON table that is cached per resources path, and fills the "%@"
 * placeholders of formats. The table is loaded under a mutex and handed out as a shared pointer to
 * an immutable value, so a lookup keeps its copy alive even while another thread replaces it.
 */
#include "platform/foundation/Localization.h"

#include <memory>
#include <mutex>

#include "platform/foundation/Resources.h"
#include "platform/foundation/ValueHelpers.h"

namespace platform {

namespace {

// The table of the current resources folder, read again only when that folder changes.
std::shared_ptr<const Value> table() {
    static std::mutex mutex;
    static std::string loadedFrom;
    static std::shared_ptr<const Value> loaded;

    std::string path = resourcePath("Localizable.json");
    std::lock_guard lock(mutex);
    // The path is asked for on every call, so a change of resources folder triggers a reload. A
    // failed read or a non-object file is cached as an empty object and is not retried until the
    // path changes.
    if (!loaded || path != loadedFrom) {
        std::optional<Value> parsed = readJsonFile(path);
        loaded = std::make_shared<const Value>(parsed && parsed->is_object() ? std::move(*parsed) : Value::object());
        loadedFrom = path;
    }
    return loaded;
}

}  // namespace

std::string localizedString(const std::string& key, const std::string& fallback) {
    auto entries = table();
    auto it = entries->find(key);
    if (it != entries->end() && it->is_string()) return it->get<std::string>();
    // Example: a missing key "ok" with an empty fallback gives "ok".
    return fallback.empty() ? key : fallback;
}

}  // namespace platform

std::string platform::formatText(const std::string& format, const std::vector<std::string>& arguments) {
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        // Trace: "%@ of %@" with {"3"} gives "3 of ", since the second argument is missing. A "%"
        // at the end, or before any character other than "@" or "%", is copied as it is.
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '@') {
            if (next < arguments.size()) out.append(arguments[next]);
            ++next;
            ++i;
        } else if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%') {
            out.push_back('%');
            ++i;
        } else {
            out.push_back(format[i]);
        }
    }
    return out;
}
