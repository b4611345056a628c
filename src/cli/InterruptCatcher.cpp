#include "InterruptCatcher.h"

namespace {

volatile std::sig_atomic_t g_bInterrupted = 0;

extern "C" void OnInterrupt(int)
{
    g_bInterrupted = 1;
}

} // namespace

CInterruptCatcher::~CInterruptCatcher()
{
    if (m_bCatching)
        ::sigaction(SIGINT, &m_previousAction, nullptr);
}

void CInterruptCatcher::Catch()
{
    if (m_bCatching)
        return;
    g_bInterrupted = 0;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    m_bCatching = ::sigaction(SIGINT, &action, &m_previousAction) == 0;
}

bool CInterruptCatcher::IsInterrupted()
{
    return g_bInterrupted != 0;
}

void CInterruptCatcher::Clear()
{
    g_bInterrupted = 0;
}
