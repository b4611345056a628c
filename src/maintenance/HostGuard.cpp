#include "maintenance/HostGuard.h"

#include "platform/HostProcesses.h"

namespace {

// Long enough not to busy the processor, short enough that the run goes on
// almost as soon as the host has gone.
constexpr unsigned HostPollInterval = 50;

} // namespace

bool CloseHostApplication(CUserPrompts& prompts, Question question, const std::string& strQuestion,
                          CHostProcesses* pHost)
{
    if (pHost->FindInstances().empty())
        return true;
    if (!prompts.AskYesNo(question, strQuestion))
        return false;

    // Looked up again: the user may have closed or started one while the
    // question was open.
    for (int nPid : pHost->FindInstances())
        pHost->RequestClose(nPid);

    const uint64_t nTimeout = pHost->CloseTimeout(HostCloseTimeout);
    const uint64_t nStart = pHost->NowMillis();
    while (!pHost->FindInstances().empty()) {
        if (pHost->NowMillis() - nStart > nTimeout) {
            prompts.ShowFrameworkBox(HostCloseTimeoutText);
            break;
        }
        pHost->SleepMillis(HostPollInterval);
    }
    return true;
}
