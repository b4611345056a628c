#include "maintenance/PageRunObserver.h"

#include <utility>

CPageRunObserver::CPageRunObserver(CRunContext& context, MaintenanceOperation operation,
                                   std::vector<TreeItemId> arrItems)
    : m_context(context), m_operation(operation), m_arrItems(std::move(arrItems))
{
}

bool CPageRunObserver::ShouldProcess(size_t nMailbox)
{
    return nMailbox < m_arrItems.size() && m_context.IsItemChecked(m_arrItems[nMailbox]);
}

void CPageRunObserver::OnPassStarted(size_t nMailboxes)
{
    m_context.SetProgressRange(static_cast<int>(nMailboxes));
    m_context.SetProgressStep(1);
}

void CPageRunObserver::OnMailboxReached(size_t, bool bProcess)
{
    const bool bStep =
        m_operation == MaintenanceOperation::CleanBackup ? bProcess : m_operation != MaintenanceOperation::Compact;
    if (bStep)
        m_context.StepProgress();
}

void CPageRunObserver::OnProgress(const MailboxProgress& progress)
{
    // Only a compaction's bar tells how far into a mailbox it is.
    if (m_operation != MaintenanceOperation::Compact)
        return;
    if (progress.nDone == 0) {
        // The bar keeps what its 16 bits can hold of the count, as it always has.
        m_context.SetProgressRange(static_cast<int>(progress.nTotal));
        m_context.SetProgressStep(1);
    } else {
        m_context.StepProgress();
    }
}
