// The migration page without its toolkit: the work list of chosen old files
// and the names shown for them, the folder of the older installation, and
// the two runs it starts from Browse: old mailboxes through
// CMailboxMigration, old templates through CTemplateMigration, one file at a
// time. The wizard's page shows what it is told through its CMigrationView,
// which also holds the Abort flag; the view never calls back into the
// runner.
//
// The runner is the observer of the migrations it begins: it passes their
// questions and boxes to the view, pumps the view, reads its Abort flag, and
// shows each progress report as the status text and as a step of the page's
// bar, whose range is the report's total.
//
// UI thread only. Conversions run synchronously on it, inside OnBrowse or
// RunMigration, which block until every chosen file is done; the view is
// pumped between files and at each progress report. The view, the registry,
// the host table and the env given must outlive the runner.
#pragma once

class CRunScope;

#include "maintenance/AppContext.h"
#include "migration/MailboxMigration.h"
#include "migration/MigrationObserver.h"
#include "migration/MigrationSetup.h"
#include "migration/MigrationView.h"
#include "migration/TemplateMigration.h"

#include <functional>
#include <string>
#include <vector>

inline constexpr const char* MailboxInstructionText =
    "Click Browse button for selecting previous Zarvell version Mailboxes";
inline constexpr const char* TemplateInstructionText =
    "Click Browse button for selecting previous Zarvell version Templates";
// Shown instead of the completion text when chosen mailboxes or templates
// were not migrated: the number of them and of all chosen files, then their
// names.
inline constexpr const char* MailboxMigrationFailedFormat = "Mailbox Migration failed for %d of %d files: ";
inline constexpr const char* TemplateMigrationFailedFormat = "Template Migration failed for %d of %d files: ";
inline constexpr const char* FailedNamesSeparator = ", ";
inline constexpr const char* OldInstallPathText = "Please specify the Zarvell Velmora 3.0 installed path";
inline constexpr const char* OldInstallFolderTitle = "Select the folder where \"ZVL\" application is installed.";
inline constexpr const char* MailboxFileFilter = "MailBox (*.qbx)|*.qbx||";
inline constexpr const char* TemplateFileFilter = "MailBox (*.qtf)|*.qtf||";

// A chosen old mailbox or template that was not migrated, and why.
struct MigrationFailure {
    std::string strPath;
    std::string strReason;
    bool operator==(const MigrationFailure&) const = default;
};

class CMigrationRunner : public CMigrationObserver {
public:
    // fnWorkingDir gives Zarvell's working directory (ending with the
    // separator) when a run needs it.
    CMigrationRunner(CMigrationView& view, std::function<std::string()> fnWorkingDir, MigrationSetup setup = {});
    ~CMigrationRunner() override;

    CMigrationRunner(const CMigrationRunner&) = delete;
    CMigrationRunner& operator=(const CMigrationRunner&) = delete;

    // The page became active for nOption (a WizardOption): instruction text,
    // Abort cleared, list emptied, bar at 0, Back and Finish offered. The
    // work list stays.
    void OnSetActive(int nOption);

    // Browse: chooses old files (and, for templates, the old installation
    // folder once), runs the migration of nOption over them, shows the
    // completion text when it completed, and clears Abort again.
    void OnBrowse(int nOption);

    // Empties the work list and the list of names.
    void ClearChosenFiles();
    // Adds a selection in the open-file dialog's form (see
    // CMigrationView::ChooseFiles) to the work list and the list of names.
    void CollectChosenFiles(const std::vector<std::string>& arrParts);

    // Runs the migration of nOption over the work list, when it is not empty,
    // inside scope (the caller's hold on the installation; when it is not
    // held, its problem is shown and nothing is done). Its completion text is
    // shown only when it returned 0, Abort was not pressed and no chosen
    // file failed; when files failed (and Abort was not pressed) the status
    // line names them instead. True when the completion text was shown.
    bool RunMigration(int nOption, const CRunScope& scope);

    // Converts each old mailbox of the work list through the converter
    // library, in order; a file that fails never keeps the later ones from
    // being converted. Every file not converted is listed by
    // GetFailedFiles. 1 when the user declined to close Zarvell (nothing
    // done, no file listed); 0 otherwise, also when the library is missing
    // or incomplete (then every file is listed).
    int MigrateMailboxes();

    // Migrates each template of the work list from the old installation
    // folder; every template not migrated is listed by GetFailedFiles. 1
    // when the user declined to close Zarvell (no file read); 0 otherwise.
    // Abort does not end it early.
    int MigrateTemplates();

    // The observer of the runs, for CMailboxMigration and
    // CTemplateMigration: each is passed on to the view, and a progress
    // report shows "Migrating <current>  of <total> mails " and moves the
    // bar one step within a range of nTotal.
    void PumpMessages() override;
    bool AbortRequested() const override;
    void OnProgress(int nCurrent, int nTotal) override;
    void ShowFrameworkBox(const std::string& strText) override;
    bool AskYesNo(Question question, const std::string& strText) override;
    void ShowSystemBox(const std::string& strText) override;

    // The old files the last run did not migrate, in work-list order.
    const std::vector<MigrationFailure>& GetFailedFiles() const { return m_arrFailedFiles; }

    const std::vector<std::string>& GetFiles() const { return m_arrFiles; }
    const std::vector<std::string>& GetListNames() const { return m_arrListNames; }
    const std::string& GetOldInstallDir() const { return m_strOldInstallDir; }
    // The old installation's folder, without a trailing separator.
    void SetOldInstallDir(std::string strFolder);

private:
    void AddChosenFile(const std::string& strPath);
    // The status line naming the failed files, counted by pszFormat; returns
    // its text.
    std::string ShowFailedFiles(const char* pszFormat);
    // The run's entry in the run log: each file of the work list with what
    // became of it, and strResult.
    void RecordRun(int nOption, const CRunScope& scope, const std::string& strResult);
    // Records a migrated file in the installation's migration record, or
    // lists one that was not migrated.
    void NoteResult(const char* pszKind, const std::string& strWorkDir, const std::string& strPath,
                    MigrationFileResult result);

    CMigrationView* m_pView;
    std::function<std::string()> m_pfnWorkingDir;
    MigrationSetup m_setup;
    std::string m_strOldInstallDir;
    // The work list: full path of each chosen file, in the dialog's order.
    std::vector<std::string> m_arrFiles;
    // The names the page lists for them.
    std::vector<std::string> m_arrListNames;
    std::vector<MigrationFailure> m_arrFailedFiles;
};
