// The wizard's third page, for the two migrations: one line of
// instructions, the list of the chosen older files, a progress bar, Browse
// (which asks for the files and runs the migration at once) and Abort.
//
// The page's logic is CMigrationRunner, which hands each file to the
// page-free migrations the command line uses too (CMailboxMigration,
// CTemplateMigration); this page is its view: the status line, the list, the
// progress bar,
// the pump through which Abort is seen, the boxes, the open-file dialog and
// the folder browser, and the locking of Browse and the wizard's buttons
// while a run is active. Every operation: user-interface thread only.
#pragma once

#include "migration/MigrationView.h"
#include "ui/HyperLink.h"
#include "ui/ProgressCtrl.h"
#include "ui/WizardPage.h"

#include <QListWidget>
#include <QPushButton>

#include <memory>

class CMigrationRunner;
class CWizardApp;

inline constexpr const char* MigratePageTitle = "Migrate MailBox / Template";
inline constexpr int MigratePageWidthUnits = 280;
inline constexpr int MigratePageHeightUnits = 130;

inline constexpr int IdMigrateLabel = 1010;
inline constexpr int IdChosenFileList = 1005;
inline constexpr int IdMigrateProgress = 1012;
inline constexpr int IdBrowseButton = 1006;
inline constexpr int IdMigrateAbortButton = 1011;
// Alt+B is Back, as in every wizard: Browse is reached with Alt+R.
inline constexpr const char* BrowseButtonText = "B&rowse";
inline constexpr const char* ChosenFilesAccessibleName = "Chosen files";
inline constexpr const char* MigrateAbortButtonText = "&Abort";

class CMigrateTemplatePage : public CWizardPage, public CMigrationView {
    Q_OBJECT

public:
    explicit CMigrateTemplatePage(CWizardApp& app, QWidget* pParent = nullptr);
    ~CMigrateTemplatePage() override;

    // Label in bold with the option's instruction, list and progress bar
    // emptied, Abort forgotten, Back and Finish usable. The chosen files
    // and the older installation's folder stay.
    bool OnSetActive() override;
    // Back always leads to the welcome page.
    int OnWizardBack() override { return TemplateStartPage; }
    QPushButton* GetDefaultButton() const override;

    // Browse: asks for the older files (for templates, first for the older
    // installation's folder, once) and migrates them; the completion text is
    // shown when the migration completed. Returns when the run has ended.
    void OnBrowse();
    // Abort: the running migration stops at its next progress report.
    void OnAbort();

    CMigrationRunner& GetRunner() const { return *m_pRunner; }

    // The migration view.
    void SetListNames(const std::vector<std::string>& arrNames) override;
    void LockForRun(bool bRunning) override;
    bool ChooseFiles(const std::string& strFilter, std::vector<std::string>* pParts) override;
    bool ChooseFolder(const std::string& strTitle, std::string* pstrFolder) override;
    void SetLabel(const std::string& strText) override;
    void PumpMessages() override;
    void ShowProgress(const CProgressBar& bar) override;
    void ShowFrameworkBox(const std::string& strText) override;
    bool AskYesNo(Question question, const std::string& strText) override;
    void ShowSystemBox(const std::string& strText) override;

private:
    CWizardApp* m_pApp;
    // In tab order, which is the order they are made in.
    CHyperLink m_label;
    QListWidget m_list;
    CProgressCtrl m_progress;
    QPushButton m_btnBrowse;
    QPushButton m_btnAbort;
    std::unique_ptr<CMigrationRunner> m_pRunner;
};
