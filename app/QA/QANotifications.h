#pragma once
// The notifications the question screens post to one another.

// A question or an answer was added or changed: the lists showing it reload.
inline constexpr const char* kRefreshNotification = "RefreshAnswerOrQuestion";
