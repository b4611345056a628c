// Shared pieces of the wizard's tests: dialogs answered from a script, a
// host process table with no Zarvell in it, an installation (working
// directory and program folder) below a temporary folder, and a fixture
// that runs the real wizard sheet on it without a modal loop.
#pragma once

#include "TempDir.h"

#include "platform/DesktopServices.h"
#include "platform/HostProcesses.h"
#include "platform/RegistryFile.h"
#include "ui/JxPropertySheet.h"
#include "ui/WizardApp.h"
#include "ui/WizardDialogs.h"
#include "ui/WizardPage.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace WizardTest {

// Answers every box and dialog from its script and records what it was
// shown, in order ("framework: text", "system: text", "question: text",
// "folder: title", "files: filter", "browse: title").
class CScriptedDialogs : public CWizardDialogs {
public:
    // Script.
    bool m_bCloseHost = true;
    bool m_bTakeBackup = false;
    // The backup folder chosen; empty: the picker is cancelled.
    std::string m_strBackupFolder;
    // One selection per open-file dialog, in the dialog's form; a dialog
    // with no selection left is cancelled.
    std::vector<std::vector<std::string>> m_arrFileChoices;
    // One folder per folder browser; "" or none left: cancelled.
    std::vector<std::string> m_arrFolderChoices;
    // Runs while a question is on screen, as a user acting meanwhile.
    std::function<void(const std::string&)> m_pfnOnQuestion;

    // Record.
    std::vector<std::string> m_arrShown;

    void ShowFrameworkBox(const std::string& strText) override;
    bool AskYesNo(Question question, const std::string& strText) override;
    void ShowSystemBox(const std::string& strText) override;
    bool ChooseFolder(const std::string& strTitle, const std::string& strInitialFolder,
                      std::string* pstrFolder) override;
    bool ChooseFiles(const std::string& strFilter, std::vector<std::string>* pParts) override;
    bool BrowseForFolder(const std::string& strTitle, std::string* pstrFolder) override;
};

// No Zarvell is running.
class CNoHost : public CHostProcesses {
public:
    std::vector<int> FindInstances() override { return {}; }
    bool RequestClose(int) override { return false; }
    uint64_t NowMillis() override { return 0; }
    void SleepMillis(unsigned) override {}
};

// Zarvell is running until it is asked to close.
class CRunningHost : public CNoHost {
public:
    std::vector<int> FindInstances() override { return m_bRunning ? std::vector<int>{4242} : std::vector<int>{}; }
    bool RequestClose(int) override
    {
        m_bRunning = false;
        return true;
    }

private:
    bool m_bRunning = true;
};

// A message of an installation's mailbox.
struct SampleMessage {
    std::string strSubject;
    bool bDeleted = false;
};

// A working directory "work/" (with "Temp" and "UserFolders") and a
// program folder "program/" below a temporary folder.
class CInstallation {
public:
    CInstallation();

    // Both end with the separator.
    const std::string& WorkDir() const { return m_strWorkDir; }
    const std::string& ProgramDir() const { return m_strProgramDir; }
    std::string Base(const std::string& strRelative) const { return m_strWorkDir + strRelative; }

    // A mailbox at WorkDir()+strRelative holding the messages, deleted ones
    // marked as Zarvell marks them.
    void AddMailbox(const std::string& strRelative, const std::vector<SampleMessage>& arrMessages);
    // n live messages "Message 1" ... "Message n".
    void AddMailbox(const std::string& strRelative, int nMessages);
    // A mailbox whose data file has nDataSize bytes (mostly a hole) beside an
    // empty index: only its size is ever looked at.
    void AddSizedMailbox(const std::string& strRelative, uint64_t nDataSize);
    // The subjects of the live messages, read without changing anything.
    std::vector<std::string> Subjects(const std::string& strRelative) const;
    // A file with these bytes at WorkDir()+strRelative (folders made).
    void WriteWorkFile(const std::string& strRelative, const std::string& strBytes) const;
    // A program at strPath that appends its arguments as one line to
    // strLogName in the temporary folder, then ends.
    void AddLoggingProgram(const std::string& strPath, const std::string& strLogName) const;
    // The lines that programs made by AddLoggingProgram have logged; waits
    // (up to 10 s) for at least nAtLeast of them, since they run detached.
    std::vector<std::string> LoggedLines(const std::string& strLogName, size_t nAtLeast) const;

    CTempDir m_dir;

private:
    std::string m_strWorkDir;
    std::string m_strProgramDir;
};

// The wizard on an installation: the real application object, sheet and
// pages, with scripted dialogs, no Zarvell, a registry in the temporary
// folder and the desktop's opener replaced by a logging program. The sheet
// is shown (not run modally); buttons are pressed by clicking them.
class CWizardTest : public testing::Test {
protected:
    void SetUp() override;
    // Closes the sheet and checks that no top-level window is left open.
    void TearDown() override;

    // Makes the application (over pEnv, or the real system) and the sheet,
    // and shows it; an earlier sheet goes first.
    void StartWizard(CEnv* pEnv = nullptr);

    // The sheet's control (button, divider) or the active page's control
    // with that identifier.
    template <class T> T* Control(int nId) const
    {
        T* pControl = m_pSheet->findChild<T*>(QString::number(nId), Qt::FindDirectChildrenOnly);
        if (!pControl && m_pSheet->GetActivePage())
            pControl = m_pSheet->GetActivePage()->findChild<T*>(QString::number(nId));
        return pControl;
    }
    QPushButton* Button(int nId) const { return Control<QPushButton>(nId); }
    // Clicks a button (nothing happens when it is disabled).
    void Click(int nId) const;
    // Selects the welcome page's row for nOption, as the user would.
    void SelectOption(int nOption) const;
    // Active page's template.
    int ActiveTemplate() const;
    // Runs fnAction inside the run started next, at the first pump of the
    // event queue at which fnWhen holds, as a user acting while the run
    // goes on. Nothing happens once the test has ended.
    void DuringRun(std::function<bool()> fnWhen, std::function<void()> fnAction);
    // Enabled state of Back, Next, Finish, Cancel as "BNFC" with '-' for a
    // disabled one, e.g. "B-FC".
    std::string WizardButtons() const;

    CInstallation m_inst;
    CScriptedDialogs m_dialogs;
    CNoHost m_noHost;
    // The host table the next StartWizard uses.
    CHostProcesses* m_pHost = &m_noHost;
    std::unique_ptr<CRegistryFile> m_pRegistry;
    std::unique_ptr<CDesktopServices> m_pDesktop;
    std::unique_ptr<CWizardApp> m_pApp;
    std::unique_ptr<CJxPropertySheet> m_pSheet;
    // Set when the test ends: a DuringRun still waiting gives up.
    std::shared_ptr<bool> m_pTestEnded = std::make_shared<bool>(false);
};

// The log the fixture's desktop opener writes.
inline constexpr const char* OpenerLog = "opener.log";

} // namespace WizardTest
