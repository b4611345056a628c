// Exit statuses of every command.
#pragma once

inline constexpr int ExitSuccess = 0;
// The operation ran and failed (nothing of it was done), or was refused.
inline constexpr int ExitFailed = 1;
// Bad usage or bad input: nothing was done.
inline constexpr int ExitBadUsage = 2;
// Only part was done: some mailboxes were done, others failed.
inline constexpr int ExitPartial = 3;
// Stopped by Ctrl-C; the mailbox at work was left as it was.
inline constexpr int ExitInterrupted = 130;
