// Ctrl-C, and the SIGTERM and SIGHUP a system or a closed terminal sends, as
// the command line's Abort button: while a catcher lives, the first of them
// only raises a flag that the run reads at its next check, so the run stops
// where it is safe, removes its half-written copies, reports and logs what it
// did; a second one of the same kind meets the default action, for a user
// who will not wait.
#pragma once

#include <csignal>
#include <iterator>

class CInterruptCatcher {
public:
    CInterruptCatcher() = default;
    ~CInterruptCatcher();
    CInterruptCatcher(const CInterruptCatcher&) = delete;
    CInterruptCatcher& operator=(const CInterruptCatcher&) = delete;

    // Starts catching (idempotent); the flag starts cleared.
    void Catch();
    static bool IsInterrupted();
    // The signal that interrupted, 0 for none.
    static int GetSignal();
    static void Clear();

private:
    static constexpr int CaughtSignals[] = {SIGINT, SIGTERM, SIGHUP};

    bool m_bCatching = false;
    struct sigaction m_arrPrevious[sizeof CaughtSignals / sizeof CaughtSignals[0]]{};
};
