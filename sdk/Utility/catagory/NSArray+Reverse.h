#pragma once
// List reversal and joining.
#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "sdk/Utility/catagory/NSDictionary+SafeValue.h"

// A new list with the elements in reverse order.
template <typename T>
std::vector<T> reversedArray(const std::vector<T>& list) {
    return std::vector<T>(list.rbegin(), list.rend());
}

// The elements' texts (texts as they are, numbers in decimal) joined by the delimiter.
template <typename T>
std::string toStringWithDelimeter(const std::vector<T>& list, const std::string& delimiter) {
    std::string joined;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i > 0) joined += delimiter;
        if constexpr (std::is_arithmetic_v<T>)
            joined += nb_stringFromValue(platform::Value(list[i]));
        else
            joined += list[i];
    }
    return joined;
}

// Reverses the list in place.
template <typename T>
void reverse(std::vector<T>& list) {
    if (list.size() < 2) return;
    for (size_t i = 0, j = list.size() - 1; i < j; ++i, --j) std::swap(list[i], list[j]);
}
