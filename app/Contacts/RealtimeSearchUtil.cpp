/*
 * Implements a generation-counted search. Each call stores the caller's list, selector and block,
 * advances latest_ under reportMutex_, and posts a snapshot Search to the serial queue. run checks
 * its number before filtering and again, under the mutex, before reporting, so a stop or a newer
 * search silences every older one.
 */
#include "app/Contacts/RealtimeSearchUtil.h"

#include "platform/dispatch/Queue.h"
#include "platform/foundation/TextCase.h"

struct RealtimeSearchUtil::Search {
    uint64_t number;
    std::string text;
    Records source;
    Selector selector;
    ResultBlock resultBlock;
};

RealtimeSearchUtil& RealtimeSearchUtil::currentUtil() {
    // Never destroyed, so the `this` captured by queued work stays valid.
    static RealtimeSearchUtil* util = new RealtimeSearchUtil();  // kept for the process's queue work
    return *util;
}

RealtimeSearchUtil::RealtimeSearchUtil() : searchQueue_(platform::dispatch::Queue::serial("cn.realtimeSearch.queue")) {}

void RealtimeSearchUtil::realtimeSearchWithSource(std::optional<Records> source, std::optional<std::string> searchText,
                                                  Selector selector, ResultBlock resultBlock) {
    if (!source || !searchText || !resultBlock) {
        {
            std::lock_guard lock(reportMutex_);
            // Advancing the number silences any pending search before the previous block gets the
            // raw list, which may itself be missing.
            ++latest_;
        }
        if (resultBlock_) resultBlock_(source);
        return;
    }
    source_ = std::move(source);
    selector_ = std::move(selector);
    resultBlock_ = std::move(resultBlock);
    realtimeSearch(*searchText);
}

void RealtimeSearchUtil::realtimeSearch(const std::string& searchText) {
    uint64_t number;
    {
        std::lock_guard lock(reportMutex_);
        number = ++latest_;
    }
    // The snapshot copies the stored list, so later changes by the caller do not reach this
    // search.
    searchBegin(std::make_shared<const Search>(Search{number, searchText, *source_, selector_, resultBlock_}));
}

void RealtimeSearchUtil::searchBegin(std::shared_ptr<const Search> search) {
    searchQueue_->async([this, search] { run(*search); });
}

void RealtimeSearchUtil::run(const Search& search) {
    auto stillLatest = [&] {
        std::lock_guard lock(reportMutex_);
        return search.number == latest_;
    };
    // A search that was superseded while it waited in the queue skips the filtering work entirely.
    if (!stillLatest()) return;
    Records results;
    if (search.text.empty()) {
        results = search.source;
    } else {
        const std::string needle = platform::lowercaseString(search.text);
        for (const auto& record : search.source) {
            std::optional<std::string> key;
            if (search.selector) {
                // A selector that answers nothing gives an empty key, which never contains the
                // non-empty needle.
                key = search.selector(record).value_or("");
            } else if (const auto* text = std::any_cast<std::string>(&record)) {
                key = *text;
            }
            if (key && platform::lowercaseString(*key).find(needle) != std::string::npos) results.push_back(record);
        }
    }
    // Held while reporting, so that a stop or a new search that returned has no report after it.
    std::lock_guard lock(reportMutex_);
    if (search.number == latest_) search.resultBlock(results);
}

void RealtimeSearchUtil::realtimeSearchStop() {
    std::lock_guard lock(reportMutex_);
    ++latest_;
}

bool RealtimeSearchUtil::realtimeSearchString(const std::optional<std::string>& searchText,
                                              const std::optional<std::string>& text) {
    if (!searchText || !text) return false;
    // Example: "Ab" against "xaby" lowers both to "ab" and "xaby" and returns true.
    return searchText->empty() ||
           platform::lowercaseString(*text).find(platform::lowercaseString(*searchText)) != std::string::npos;
}
