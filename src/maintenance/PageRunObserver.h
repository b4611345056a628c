// The processing page's side of a maintenance run: the mailboxes it chooses
// are the checked items of its tree, read when the run reaches each one;
// its progress bar goes as the page's bar always has (a compaction sets the
// range to each mailbox's message count and steps once per message; backup
// and repair step once per mailbox of the tree, clean/backup once per checked
// one); the questions, boxes, pump and Abort are the page's own.
// UI thread only; the context must outlive the observer.
#pragma once

#include "maintenance/RunContext.h"
#include "maintenance/RunObserver.h"
#include "maintenance/TreeModel.h"

#include <string>
#include <vector>

class CPageRunObserver final : public CRunObserver {
public:
    // arrItems: the tree item of each mailbox the run is given, in the same
    // order.
    CPageRunObserver(CRunContext& context, MaintenanceOperation operation, std::vector<TreeItemId> arrItems);

    bool ShouldProcess(size_t nMailbox) override;
    void PumpEvents() override { m_context.PumpMessages(); }
    bool AbortRequested() override { return m_context.IsAbortRequested(); }
    bool ChooseFolder(const std::string& strTitle, const std::string& strInitialFolder,
                      std::string* pstrFolder) override
    {
        return m_context.ChooseFolder(strTitle, strInitialFolder, pstrFolder);
    }
    void ShowFrameworkBox(const std::string& strText) override { m_context.ShowFrameworkBox(strText); }
    bool AskYesNo(Question question, const std::string& strText) override
    {
        return m_context.AskYesNo(question, strText);
    }
    void ShowSystemBox(const std::string& strText) override { m_context.ShowSystemBox(strText); }

    void OnPassStarted(size_t nMailboxes) override;
    void OnMailboxReached(size_t nMailbox, bool bProcess) override;
    void OnProgress(const MailboxProgress& progress) override;

private:
    CRunContext& m_context;
    MaintenanceOperation m_operation;
    std::vector<TreeItemId> m_arrItems;
};
