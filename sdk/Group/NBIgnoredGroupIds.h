#pragma once
// What a group record asks for its push flag: the group ids whose push notifications the user
// turned off (the push manager's list). Handed to each record by whoever makes or loads it; none
// answers that no group is ignored.
#include <functional>
#include <string>
#include <vector>

using NBIgnoredGroupIdsSource = std::function<std::vector<std::string>()>;
