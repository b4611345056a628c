// Exit statuses of every command.
#pragma once

inline constexpr int ExitSuccess = 0;
// The operation ran and failed (nothing of it was done), or was refused.
inline constexpr int ExitFailed = 1;
// Bad usage or bad input: nothing was done.
inline constexpr int ExitBadUsage = 2;
// Only part was done: some mailboxes were done, others failed.
inline constexpr int ExitPartial = 3;
// Stopped by signal nSignal (Ctrl-C's SIGINT: 130, SIGTERM: 143, SIGHUP:
// 129), as shells number such ends; the mailbox at work was left as it was.
constexpr int ExitInterruptedBy(int nSignal)
{
    return 128 + nSignal;
}
