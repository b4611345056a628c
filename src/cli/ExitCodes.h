// Exit statuses of every command.
#pragma once

inline constexpr int ExitSuccess = 0;
// The operation ran and failed, or was aborted.
inline constexpr int ExitFailed = 1;
// Bad usage or bad input: nothing was done.
inline constexpr int ExitBadUsage = 2;
