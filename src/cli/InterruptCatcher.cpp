/*
 * Keeps the first caught signal in one process-wide flag, which the static methods read and clear;
 * an object itself only remembers the handlers it replaced.
 */
#include "InterruptCatcher.h"

namespace {

volatile std::sig_atomic_t g_nSignal = 0;

extern "C" void OnInterrupt(int nSignal)
{
    if (g_nSignal == 0)
        g_nSignal = nSignal;
}

} // namespace

CInterruptCatcher::~CInterruptCatcher()
{
    if (!m_bCatching)
        return;
    for (size_t i = 0; i < std::size(CaughtSignals); ++i)
        ::sigaction(CaughtSignals[i], &m_arrPrevious[i], nullptr);
}

void CInterruptCatcher::Catch()
{
    if (m_bCatching)
        return;
    // Cleared before the handlers go in, so a signal arriving during the loop below still counts.
    g_nSignal = 0;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // The reset is per signal: SIGTERM after SIGINT still reaches OnInterrupt, which keeps SIGINT.
    action.sa_flags = SA_RESETHAND;
    m_bCatching = true;
    for (size_t i = 0; i < std::size(CaughtSignals); ++i)
        ::sigaction(CaughtSignals[i], &action, &m_arrPrevious[i]);
}

bool CInterruptCatcher::IsInterrupted()
{
    return g_nSignal != 0;
}

int CInterruptCatcher::GetSignal()
{
    return g_nSignal;
}

void CInterruptCatcher::Clear()
{
    g_nSignal = 0;
}
