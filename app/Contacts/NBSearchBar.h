#pragma once
// The search bar of the searchable lists: no bar background, a rounded white field inset by 8
// points, and a way to retitle the cancel button.
#include <string>

#include "platform/ui/Search.h"

class NBSearchBar : public ui::SearchBar {
public:
    // The bar's height in the lists that show it.
    static constexpr double kHeight = 44;

    explicit NBSearchBar(const ui::Rect& frame = {});

    // The first direct subview that is a button gets the title; without one nothing happens.
    void setCancelButtonTitle(const std::string& title);
};
