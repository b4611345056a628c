// The wizard's second page: the installation's mailboxes as a tree with
// check boxes, one button that runs the maintenance operation picked on the
// welcome page (compact, backup, repair or clean/backup), a progress bar,
// an Abort button and a prompt line that shows the result when a run ends.
//
// The runs are CMaintenanceRuns, the same ones the command line uses; this
// page is their run context (abort flag, pump, check boxes, progress bar,
// prompt line, boxes and folder picker) and their view (its own button and
// note, and the wizard's buttons, which stay locked while a run is active).
// Each time the page is shown it rebuilds the tree from the disk. A run
// stays on the user-interface thread and pumps events between units of
// work, which is when a click on Abort or on a check box is served.
//
// Every operation: user-interface thread only.
#pragma once

#include "maintenance/ProcessPageView.h"
#include "maintenance/RunContext.h"
#include "ui/CheckTreeCtrl.h"
#include "ui/HyperLink.h"
#include "ui/ProgressCtrl.h"
#include "ui/WizardPage.h"

#include <QPlainTextEdit>
#include <QPushButton>

#include <map>
#include <memory>
#include <string>

class CMailboxDiscovery;
class CMaintenanceRuns;
class CRunScope;
class CWizardApp;

// Shown in the header; the trailing blanks go when the header stores it.
inline constexpr const char* ProcessPageTitle = "Process MailBox  ";
inline constexpr int ProcessPageWidthUnits = 280;
inline constexpr int ProcessPageHeightUnits = 130;

inline constexpr int IdPromptLabel = 1013;
inline constexpr int IdMailboxTree = 1002;
inline constexpr int IdProcessProgress = 1008;
inline constexpr int IdProcessButton = 1004;
inline constexpr int IdAbortButton = 1011;
inline constexpr int IdCompactNote = 1015;
inline constexpr int IdNotDoneText = 1016;
inline constexpr const char* NotDoneAccessibleName = "Mailboxes not done";
inline constexpr const char* MailboxTreeAccessibleName = "Mailboxes";
// A red mailbox's description, for those who cannot tell its colour.
inline constexpr const char* NeedsCompactionText = "needs compaction";
inline constexpr const char* AbortButtonText = "&Abort";

class CProcessPage : public CWizardPage, public CRunContext, public CProcessPageView {
    Q_OBJECT

public:
    explicit CProcessPage(CWizardApp& app, QWidget* pParent = nullptr);
    ~CProcessPage() override;

    // Prompt in bold, progress bar empty, the tree rebuilt from the disk for
    // the current option, the option's texts, Abort forgotten; Back and
    // Finish usable.
    bool OnSetActive() override;
    // Back always leads to the welcome page.
    int OnWizardBack() override { return TemplateStartPage; }
    QPushButton* GetDefaultButton() const override;

    // Rebuilds the tree and its table of base paths from the disk below the
    // working directory; a missing or unreadable folder leaves just the root.
    void FillMailboxTree();
    // The operation button: runs the option's operation with the wizard
    // locked; the result is left in the prompt line. Returns when the run
    // has ended, whichever way.
    void OnProcess();
    // The Abort button: the run stops at its next check. Without a run it
    // has no lasting effect, as every run forgets an earlier Abort.
    void OnAbort() { RequestAbort(); }

    // Tree item -> mailbox base path, as the last fill left it.
    const std::map<TreeItemId, std::string>& GetItemPaths() const { return m_mapItemPath; }

    // The run context.
    void PumpMessages() override;
    bool IsItemChecked(TreeItemId item) override;
    void SetPrompt(const std::string& strText) override;
    // In a read-only text box below the buttons, in place of the compaction
    // note; scrolls when long, and can be read and copied with the keyboard.
    void ShowNotDone(const std::string& strText) override;
    bool ChooseFolder(const std::string& strTitle, const std::string& strInitialFolder,
                      std::string* pstrFolder) override;
    void ShowFrameworkBox(const std::string& strText) override;
    bool AskYesNo(Question question, const std::string& strText) override;
    void ShowSystemBox(const std::string& strText) override;

    // The page view.
    void SetProcessButtonText(const std::string& strText) override;
    void EnableProcessButton(bool bEnable) override;
    void ShowCompactNote(bool bShow) override;
    void LockWizard() override;
    void UnlockWizard() override;

protected:
    // The option's texts and the tree's images.
    void OnInitDialog() override;
    void ShowProgress(const CProgressBar& bar) override;

private:
    std::unique_ptr<CMaintenanceRuns> MakeRuns(CRunScope& scope);
    void SetOperationTexts(int nOption);

    CWizardApp* m_pApp;
    // In tab order, which is the order they are made in.
    CHyperLink m_lblPrompt;
    CCheckTreeCtrl m_tree;
    CProgressCtrl m_progress;
    QPushButton m_btnProcess;
    QPushButton m_btnAbort;
    CHyperLink m_lblCompactNote;
    QPlainTextEdit m_txtNotDone;
    std::unique_ptr<CMailboxDiscovery> m_pDiscovery;
    std::map<TreeItemId, std::string> m_mapItemPath;
    std::string m_strWorkingDir;
};
