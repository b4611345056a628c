// Fakes and builders for the tests of the maintenance runs: a run context
// that records what a run shows and answers its questions from a script, a
// page view, a host process table, and a small installation below a temporary folder built through the store.
#pragma once

#include "RecordingReporter.h"
#include "TempDir.h"

#include "maintenance/AppContext.h"
#include "maintenance/FileSetRoutines.h"
#include "maintenance/MailboxDiscovery.h"
#include "maintenance/MaintenanceRuns.h"
#include "maintenance/MemoryTreeModel.h"
#include "maintenance/PageRunObserver.h"
#include "maintenance/ProcessPageView.h"
#include "maintenance/ProcessSteps.h"
#include "maintenance/RunContext.h"
#include "maintenance/RunScope.h"
#include "platform/FileErrorReporter.h"
#include "platform/HostProcesses.h"
#include "store/Mailbox.h"
#include "store/MailboxFormat.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace RunsTest {

class CFakeRunContext : public CRunContext {
public:
    // Script.
    bool m_bCloseHostAnswer = true;
    bool m_bBackupAnswer = false;
    std::string m_strFolderChoice;
    bool m_bFolderChosen = true;
    std::set<TreeItemId> m_arrChecked;
    // Abort is pressed during this pump call (1 = the first); 0 = never.
    int m_nAbortAtPump = 0;
    // Called during every pump with its number, to act like a user meanwhile.
    std::function<void(int)> m_onPump;

    // Record.
    int m_nPumps = 0;
    std::string m_strPrompt;
    std::string m_strNotDone;
    std::vector<std::string> m_arrPrompts;
    std::vector<std::string> m_arrBoxes;
    std::vector<std::string> m_arrQuestions;
    std::vector<std::string> m_arrFolderTitles;
    // The bar as it was shown after each change, "position/upper".
    std::vector<std::string> m_arrBar;

    void PumpMessages() override
    {
        ++m_nPumps;
        if (m_nPumps == m_nAbortAtPump)
            RequestAbort();
        if (m_onPump)
            m_onPump(m_nPumps);
    }
    bool IsItemChecked(TreeItemId item) override { return m_arrChecked.count(item) != 0; }
    void SetPrompt(const std::string& strText) override
    {
        m_strPrompt = strText;
        m_arrPrompts.push_back(strText);
    }
    void ShowNotDone(const std::string& strText) override { m_strNotDone = strText; }
    bool ChooseFolder(const std::string& strTitle, const std::string&, std::string* pstrFolder) override
    {
        m_arrFolderTitles.push_back(strTitle);
        if (!m_bFolderChosen)
            return false;
        *pstrFolder = m_strFolderChoice;
        return true;
    }
    void ShowFrameworkBox(const std::string& strText) override { m_arrBoxes.push_back(strText); }
    void ShowSystemBox(const std::string& strText) override { m_arrBoxes.push_back(strText); }
    bool AskYesNo(Question question, const std::string& strText) override
    {
        m_arrQuestions.push_back(strText);
        if (question == Question::TakeBackup)
            return m_bBackupAnswer;
        return m_bCloseHostAnswer;
    }

protected:
    void ShowProgress(const CProgressBar& bar) override
    {
        m_arrBar.push_back(std::to_string(bar.GetPos()) + "/" + std::to_string(bar.GetUpper()));
    }
};

class CFakeView : public CProcessPageView {
public:
    CFakeView(CFakeRunContext& context) : m_context(context) {}

    std::vector<std::string> m_arrButtonTexts;
    std::vector<std::string> m_arrEvents;
    bool m_bNoteShown = true;
    bool m_bButtonEnabled = true;
    bool m_bLocked = false;

    void SetProcessButtonText(const std::string& strText) override { m_arrButtonTexts.push_back(strText); }
    void EnableProcessButton(bool bEnable) override
    {
        m_bButtonEnabled = bEnable;
        m_arrEvents.push_back(bEnable ? "enable" : "disable");
    }
    void ShowCompactNote(bool bShow) override { m_bNoteShown = bShow; }
    void LockWizard() override
    {
        m_bLocked = true;
        m_arrEvents.push_back("lock");
    }
    void UnlockWizard() override
    {
        m_bLocked = false;
        m_arrEvents.push_back("unlock");
    }

private:
    CFakeRunContext& m_context;
};

// A host process table with instances that end when asked (or not).
class CFakeHost : public CHostProcesses {
public:
    std::vector<int> m_arrRunning;
    bool m_bEndsWhenAsked = true;
    int m_nCloseRequests = 0;

    std::vector<int> FindInstances() override { return m_arrRunning; }
    bool RequestClose(int) override
    {
        ++m_nCloseRequests;
        if (m_bEndsWhenAsked)
            m_arrRunning.clear();
        return true;
    }
    uint64_t NowMillis() override { return m_nNow += 1000; }
    void SleepMillis(unsigned) override {}

private:
    uint64_t m_nNow = 0;
};

struct TestMessage {
    std::string strHeader;
    std::string strBody;
    std::vector<std::string> arrAttachments;
};

// What a reader sees of one message, without the identifier lines the store
// stamps into every header it writes.
struct MessageContent {
    std::string strHeader;
    std::string strBody;
    std::vector<std::string> arrAttachments;
    bool operator==(const MessageContent&) const = default;
};

inline void PrintTo(const MessageContent& m, std::ostream* os)
{
    *os << "{header=" << testing::PrintToString(m.strHeader) << ", body=" << testing::PrintToString(m.strBody) << ", "
        << m.arrAttachments.size() << " attachment(s)}";
}

std::string WithoutIdentifierLines(const std::string& strHeader);

// Messages numbered from 1, each a little different, some with attachments.
std::vector<TestMessage> MakeMessages(int nCount, const std::string& strTag);
MessageContent ContentOf(const TestMessage& message);

// The live messages of a mailbox, read without creating or locking anything.
std::vector<MessageContent> ReadMessages(const std::string& strBase);
std::vector<MessageContent> Contents(const std::vector<TestMessage>& arrMessages);

// Every file of the set that exists: extension -> bytes.
std::map<std::string, std::string> FileSetBytes(const std::string& strBase);

// A working directory below a temporary folder, with "Temp" and "UserFolders"
// unless told otherwise, mailboxes built through the store, and discovery's
// tables over it.
// The runs as the processing page starts them (CProcessSteps without a
// view: the run over the installation's tables through CPageRunObserver,
// its result line into the context's prompt), with a run scope of their
// own, taken when they are made and dropped with them, as a front end would
// hold one around a run.
class CPageRuns {
public:
    CPageRuns(std::unique_ptr<CRunScope> pScope, CRunContext& context,
              const std::map<TreeItemId, std::string>& mapItemPath, std::string strUserFoldersDir,
              const Services& services);

    // The run of WizardOption nOption; nothing for any other option.
    void Run(int nOption);
    void CompactMailboxes() { Run(OptionCompact); }
    void RepairMailboxes() { Run(OptionRepair); }
    void BackupMailboxes() { Run(OptionBackup); }
    void CleanBackupMailboxes() { Run(OptionCleanBackup); }

    const RunReport& GetLastReport() const { return m_runs.GetLastReport(); }
    std::string GetTempMailboxPath() const { return m_runs.GetTempMailboxPath(); }
    CMaintenanceRuns& Core() { return m_runs; }

private:
    std::unique_ptr<CRunScope> m_pScope;
    CRunContext& m_context;
    const std::map<TreeItemId, std::string>& m_mapItemPath;
    CMaintenanceRuns m_runs;
};

class CInstallation {
public:
    explicit CInstallation(bool bTempFolder = true, bool bUserFolders = true);

    const std::string& WorkDir() const { return m_strWorkDir; }
    std::string Base(const std::string& strRelative) const { return m_strWorkDir + strRelative; }
    std::string TempBase() const { return m_strWorkDir + "Temp/Repair_Mailbox"; }
    // The note that marks the temporary mailbox as the only complete copy.
    std::string RestoreNotePath() const { return TempBase() + ".restore"; }
    bool RestoreNoteExists() const { return std::filesystem::exists(RestoreNotePath()); }

    // Writes the messages into a new mailbox at WorkDir()+strRelative.
    std::string AddMailbox(const std::string& strRelative, const std::vector<TestMessage>& arrMessages);
    // Sets the deleted flag of the nth record (0-based, in file order).
    void MarkDeleted(const std::string& strRelative, int nRecord);
    // Opens and closes the mailbox once: every opening rewrites the index
    // header's counts, so only a settled mailbox can be compared byte for
    // byte with itself after a run that opened it.
    void Settle(const std::string& strRelative);

    // Runs discovery; afterwards Item() finds a mailbox's tree item.
    void Discover(int nOption = OptionCompact, CEnv* pEnv = CEnv::Default());
    TreeItemId Item(const std::string& strRelative) const;

    // What this installation's runs are handed: file errors go to
    // m_reporter, and the host table is pHost or one that finds no host.
    Services RunServices(CEnv* pEnv = CEnv::Default(), CHostProcesses* pHost = nullptr);
    // Runs bound to this installation's tables, holding the installation
    // until they go (nothing is held while another holder has it).
    std::unique_ptr<CPageRuns> MakeRuns(CRunContext& context, CEnv* pEnv = CEnv::Default(),
                                        CHostProcesses* pHost = nullptr);

    CTempDir m_dir;
    CMemoryTreeModel m_tree;
    CMailboxDiscovery m_discovery{CEnv::Default()};
    MailboxTables m_tables;
    CFakeHost m_noHost;
    CRecordingReporter m_reporter;

private:
    std::string m_strWorkDir;
};

// A test of one run: an installation, the page the run talks to, and the
// store's file-error boxes recorded rather than printed.
class CRunTest : public testing::Test {
protected:
    void Check(const std::string& strRelative) { m_context.m_arrChecked.insert(m_inst.Item(strRelative)); }

    CInstallation m_inst;
    CFakeRunContext m_context;
    CRecordingReporter& m_reporter = m_inst.m_reporter;
};

} // namespace RunsTest
