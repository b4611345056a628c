// Ctrl-C as the command line's Abort button: while a catcher lives, the first
// SIGINT only raises a flag that the run reads at its next check; a second
// one meets the default action, for a user who will not wait.
#pragma once

#include <csignal>

class CInterruptCatcher {
public:
    CInterruptCatcher() = default;
    ~CInterruptCatcher();
    CInterruptCatcher(const CInterruptCatcher&) = delete;
    CInterruptCatcher& operator=(const CInterruptCatcher&) = delete;

    // Starts catching (idempotent); the flag starts cleared.
    void Catch();
    static bool IsInterrupted();
    static void Clear();

private:
    bool m_bCatching = false;
    struct sigaction m_previousAction {};
};
