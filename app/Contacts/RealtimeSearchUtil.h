#pragma once
// The incremental search of the searchable lists: as the user types, a list of records is searched
// for the text (a plain substring test, any letter case) on the serial queue
// "cn.realtimeSearch.queue", and the matching records are reported to a block there.
//
// Each search works on the list it was given when asked (the caller may change its own list
// meanwhile), and only the latest one reports: a search superseded by a later call, or stopped,
// never calls its block.
#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::dispatch {
class Queue;
}

class RealtimeSearchUtil {
public:
    // A record of a searched list: an object (as the list holds it, e.g. a shared pointer) or a text.
    using Records = std::vector<std::any>;
    // The text a record is searched by; none when the record does not answer.
    using Selector = std::function<std::optional<std::string>(const std::any& record)>;
    using ResultBlock = std::function<void(const std::optional<Records>& results)>;

    // The one shared instance, made on first use.
    static RealtimeSearchUtil& currentUtil();
    RealtimeSearchUtil();

    // The selector of an operation of the records' class: records held as std::shared_ptr<T>
    // answer it, any other record does not.
    template <class T, class R>
    static Selector collationStringSelector(R (T::*operation)() const) {
        return [operation](const std::any& record) -> std::optional<std::string> {
            const auto* object = std::any_cast<std::shared_ptr<T>>(&record);
            if (!object || !*object) return std::nullopt;
            return std::string(((**object).*operation)());
        };
    }
    // A list's records, as this search takes them.
    template <class T>
    static Records records(const std::vector<T>& list) {
        return Records(list.begin(), list.end());
    }

    // The block runs on the search queue and must not call back into the utility; the screens
    // move its result to the main queue.
    // With a list, a text and a block, searches the list for the text (without a selector, the
    // records that are texts are searched and others skipped) and reports the matches, in list
    // order, to the block; an empty text reports the whole list. With any of the three missing, no
    // search starts: the previous call's block, when there is one, gets the given list at once.
    void realtimeSearchWithSource(std::optional<Records> source, std::optional<std::string> searchText,
                                  Selector selector, ResultBlock resultBlock);
    // Stops the latest search: it no longer reports.
    void realtimeSearchStop();
    // Whether the search text is empty or, in lower case, inside the text; NO when either is missing.
    static bool realtimeSearchString(const std::optional<std::string>& searchText,
                                     const std::optional<std::string>& text);

    // Stays YES; no search reads it.
    bool asWholeSearch() const { return asWholeSearch_; }
    const std::shared_ptr<platform::dispatch::Queue>& searchQueue() const { return searchQueue_; }

private:
    struct Search;
    // Starts the stored search for the text, superseding every earlier one.
    void realtimeSearch(const std::string& searchText);
    // Puts the search's work on the search queue.
    void searchBegin(std::shared_ptr<const Search> search);
    void run(const Search& search);

    bool asWholeSearch_ = true;
    std::shared_ptr<platform::dispatch::Queue> searchQueue_;
    // The latest call's state (main thread).
    std::optional<Records> source_;
    Selector selector_;
    ResultBlock resultBlock_;
    // Moved on by every search and stop; a search reports only while it still holds the number.
    std::mutex reportMutex_;
    uint64_t latest_ = 0;
};
