#pragma once
// A choice of up to four levels of named items (name and key per level); none until set.
#include <optional>
#include <string>

class HZLocation {
public:
    std::optional<std::string> sectionOneName, sectionOneKey;
    std::optional<std::string> sectionTwoName, sectionTwoKey;
    std::optional<std::string> sectionThreeName, sectionThreeKey;
    std::optional<std::string> sectionFourName, sectionFourKey;
};
