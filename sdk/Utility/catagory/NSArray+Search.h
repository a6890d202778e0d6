#pragma once
// Text search over lists: an element is searched by its own text, or by the stringValue() of an
// element that adopts NSArraySearchableItem. Other elements match only an empty search text.
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

class NSArraySearchableItem {
public:
    virtual ~NSArraySearchableItem() = default;
    virtual std::string stringValue() const = 0;
};

// The search text occurs in the text, ignoring case (full Unicode case folding).
bool nb_containsIgnoringCase(const std::string& text, const std::string& searchText);

namespace nb_search_detail {

inline std::optional<std::string> searchableText(const std::string& text) { return text; }
inline std::optional<std::string> searchableText(const NSArraySearchableItem& item) { return item.stringValue(); }
template <typename T>
std::optional<std::string> searchableText(const std::shared_ptr<T>& element) {
    if (!element) return std::nullopt;
    return searchableText(*element);
}
template <typename T>
std::optional<std::string> searchableText(const T& element) {
    if constexpr (std::is_base_of_v<NSArraySearchableItem, T>)
        return element.stringValue();
    else
        return std::nullopt;
}

}  // namespace nb_search_detail

// The elements that match, in the list's order; an empty search text matches every element. A
// limit below 1 means no limit.
template <typename T>
std::vector<T> searchInArray(const std::vector<T>& list, const std::string& criteria, int64_t countLimit) {
    std::vector<T> matches;
    for (const T& element : list) {
        if (countLimit >= 1 && static_cast<int64_t>(matches.size()) >= countLimit) break;
        if (criteria.empty()) {
            matches.push_back(element);
            continue;
        }
        auto text = nb_search_detail::searchableText(element);
        if (text && nb_containsIgnoringCase(*text, criteria)) matches.push_back(element);
    }
    return matches;
}

template <typename T>
std::vector<T> searchByCritera(const std::vector<T>& list, const std::string& criteria, int64_t countLimit) {
    return searchInArray(list, criteria, countLimit);
}
